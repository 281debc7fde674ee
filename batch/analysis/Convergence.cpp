/*
 * Looks for leftover drift by comparing a point's early blocks with its late ones. For each
 * moment, momentOf gives one value per block, meanWithError reduces each half to a mean and error,
 * and welch turns the pair into t and p. convergenceOf keeps the moment with the smallest p, which
 * alone decides the verdict.
 */
#include "batch/analysis/Convergence.h"

#include <gsl/gsl_cdf.h>

#include <cmath>

#include "batch/analysis/Estimators.h"
#include "batch/analysis/Gsl.h"
#include "batch/analysis/Observables.h"

namespace ising::batch::analysis {

namespace {

// The block's value of a moment, per site as its result column has it.
double momentOf(const BlockRecord& block, DriftMoment moment, double sites) {
    const double sites2 = sites * sites;
    switch (moment) {
        case DriftMoment::Energy: return block.energy;
        case DriftMoment::EnergySquared: return block.energySquared;
        case DriftMoment::AbsMagnetisation: return block.meanAbsM / sites;
        case DriftMoment::MagnetisationSquared: return block.magnetisationSquared;
        case DriftMoment::MagnetisationFourth: return block.meanM4 / (sites2 * sites2);
        case DriftMoment::FourierPower: return block.meanF / sites2;
        case DriftMoment::Magnetisation: return block.magnetisation;
        case DriftMoment::Count: break;
    }
    return 0.0;
}

// Welch's t of the two halves and its two-sided p-value.
struct Welch {
    double t = 0.0, p = 1.0;
};

Welch welch(const Estimate& a, const Estimate& b, double perHalf) {
    const double va = a.error * a.error, vb = b.error * b.error;
    const double difference = b.value - a.value;
    // Halves without any scatter would divide by zero: equal means give t = 0 and p = 1, different
    // ones an infinite t with p = 0, which counts as drift.
    if (va + vb == 0.0) return difference == 0.0 ? Welch{} : Welch{std::copysign(INFINITY, difference), 0.0};
    const double t = difference / std::sqrt(va + vb);
    // With perHalf = 4 and va = vb this is 4 va^2 / (2 va^2 / 3) = 6; with one variance 0 it falls
    // to 3.
    const double dof = (va + vb) * (va + vb) / ((va * va + vb * vb) / (perHalf - 1.0));
    quietGsl();
    return {t, 2.0 * gsl_cdf_tdist_Q(std::fabs(t), dof)};
}

}  // namespace

std::string_view verdictName(Convergence::Verdict verdict) {
    switch (verdict) {
        case Convergence::Verdict::Converged: return "yes";
        case Convergence::Verdict::Drifted: return "no";
        case Convergence::Verdict::TooFewBlocks: break;
    }
    return "too_few_blocks";
}

Convergence convergenceOf(const std::vector<BlockRecord>& blocks, double sites, bool inField) {
    Convergence verdict;
    if (blocks.size() < static_cast<std::size_t>(MinConvergenceBlocks)) return verdict;
    const std::size_t half = blocks.size() / 2;
    // Stopping one short, at 6 of 7, drops Magnetisation, so it must stay the last enumerator
    // before Count.
    const std::size_t compared = DriftMomentCount - (inField ? 0 : 1);  // m last
    verdict.compared = static_cast<std::int32_t>(compared);
    bool first = true;
    for (std::size_t k = 0; k < compared; ++k) {
        const auto moment = static_cast<DriftMoment>(k);
        std::vector<double> early, late;
        for (std::size_t b = 0; b < half; ++b) {
            early.push_back(momentOf(blocks[b], moment, sites));
            // With 9 blocks half is 4: the late half starts at block 5 and block 4 is skipped.
            late.push_back(momentOf(blocks[blocks.size() - half + b], moment, sites));
        }
        const Estimate a = meanWithError(early), b = meanWithError(late);
        const Welch test = welch(a, b, static_cast<double>(half));
        // Very large |t| can all round to p = 0, so ties go to the larger |t|.
        if (first || test.p < verdict.p || (test.p == verdict.p && std::fabs(test.t) > std::fabs(verdict.t))) {
            verdict.moment = moment;
            verdict.firstHalf = a.value;
            verdict.secondHalf = b.value;
            verdict.t = test.t;
            verdict.p = test.p;
            first = false;
        }
    }
    // For 6 moments the limit is about 1.67e-4.
    verdict.verdict = verdict.p < FamilyWiseRate / static_cast<double>(compared) ? Convergence::Verdict::Drifted
                                                                                   : Convergence::Verdict::Converged;
    return verdict;
}

}  // namespace ising::batch::analysis
