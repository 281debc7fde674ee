/*
 * Reduces per-sweep sums to block means, and the blocks of a point to its summary.
 * SweepMoments::fill writes one block's means into a BlockRecord; summarise then reads the records
 * column by column, averaging plain quantities with meanWithError and passing nonlinear
 * combinations of means to jackknife. summariseStudy adds the correlation length and the
 * derivatives in beta. The reference values E0 and A0 cancel in every variance and covariance
 * formed here, so they are not passed in, but they must be the same for all blocks of a point.
 */
#include "batch/analysis/Observables.h"

#include <cmath>

#include "batch/simulation/lattice/Square.h"

namespace ising::batch::analysis {

namespace {

// The second-moment correlation length from <M^2> and <F>; see summarise.
double correlationLength(double m2, double f, double waveFactor) {
    // The negated comparisons catch NaN as well as zero and negative values.
    if (!(waveFactor > 0.0) || !(f > 0.0)) return 0.0;
    const double r = m2 / f - 1.0;
    // The sign is moved outside the root, so a noisy ratio below 1 gives a negative length, not
    // NaN. With waveFactor 0.5, a ratio of 5 gives 2 / 0.5 = 4 and a ratio of 0.75 gives -0.5 /
    // 0.5 = -1.
    return std::copysign(std::sqrt(std::fabs(r)), r) / waveFactor;
}

// The columns of a study: xi and the derivatives in beta, by jackknife.
template <class Column>
void summariseStudy(PointSummary& summary, const Column& column, const Geometry& geometry) {
    const double sites = geometry.sites;
    summary.xi = jackknife({column(&BlockRecord::meanM2), column(&BlockRecord::meanF)}, [&](const std::vector<double>& mean) {
        return correlationLength(mean[0], mean[1], geometry.waveFactor);
    });
    // mean: <dE>, <M^2>, <M^4>, <dE M^2>, <dE M^4>
    summary.dBinderDBeta =
        jackknife({column(&BlockRecord::meanDE), column(&BlockRecord::meanM2), column(&BlockRecord::meanM4),
                   column(&BlockRecord::meanDEM2), column(&BlockRecord::meanDEM4)},
                  [](const std::vector<double>& mean) {
                      const double d2 = -(mean[3] - mean[0] * mean[1]);
                      const double d4 = -(mean[4] - mean[0] * mean[2]);
                      // The quotient rule on 1 - <M^4> / (3 <M^2>^2), with one factor <M^2>
                      // cancelled. For <M^2> = 2, <M^4> = 5, d2 = 1 and d4 = 4 it is -(8 - 10) /
                      // 24 = 1/12.
                      return -(mean[1] * d4 - 2.0 * mean[2] * d2) / (3.0 * mean[1] * mean[1] * mean[1]);
                  });
    summary.dAbsMDBeta = jackknife(
        {column(&BlockRecord::meanDE), column(&BlockRecord::meanDA), column(&BlockRecord::meanDEDA)},
        [&](const std::vector<double>& mean) { return -(mean[2] - mean[0] * mean[1]) / sites; });
}

}  // namespace

PointSummary summarise(const std::vector<BlockRecord>& blocks, std::int32_t size, double temperature) {
    // L = 1 has no wave vector but k = 0.
    return summarise(blocks, {static_cast<double>(size) * size, size < 2 ? 0.0 : lattice::SquareLattice(size).waveFactor()},
                     temperature);
}

PointSummary summarise(const std::vector<BlockRecord>& blocks, const Geometry& geometry, double temperature) {
    // Keeps the order of the blocks, so that entry k of each column belongs to the same block.
    const auto column = [&](double BlockRecord::*member) {
        std::vector<double> values;
        values.reserve(blocks.size());
        for (const BlockRecord& block : blocks) values.push_back(block.*member);
        return values;
    };
    const double sites = geometry.sites;
    PointSummary summary;
    summary.acceptance = meanWithError(column(&BlockRecord::acceptance));
    summary.e = meanWithError(column(&BlockRecord::energy));
    summary.e2 = meanWithError(column(&BlockRecord::energySquared));
    summary.m = meanWithError(column(&BlockRecord::magnetisation));
    summary.m2 = meanWithError(column(&BlockRecord::magnetisationSquared));
    // Dividing by a constant scales value and error alike, so no jackknife is needed here or for
    // m4.
    const Estimate absM = meanWithError(column(&BlockRecord::meanAbsM));
    summary.absM = {absM.value / sites, absM.error / sites};
    // Variances about the reference values: <x^2> - <x>^2 with x = E - E0 or |M| - A0.
    summary.c = jackknife({column(&BlockRecord::meanDE), column(&BlockRecord::meanDE2)},
                          [&](const std::vector<double>& mean) {
                              // With <dE> = 2, <dE^2> = 8, 4 sites and T = 2: (8 - 4) / (4 * 4) =
                              // 0.25.
                              return (mean[1] - mean[0] * mean[0]) / (sites * temperature * temperature);
                          });
    summary.chi = jackknife({column(&BlockRecord::meanDA), column(&BlockRecord::meanDA2)},
                            [&](const std::vector<double>& mean) {
                                return (mean[1] - mean[0] * mean[0]) / (sites * temperature);
                            });
    const double sites4 = sites * sites * sites * sites;
    const Estimate m4 = meanWithError(column(&BlockRecord::meanM4));
    summary.m4 = {m4.value / sites4, m4.error / sites4};
    // Equal |M| in all sweeps gives <M^4> = <M^2>^2 and 2/3; Gaussian M gives <M^4> = 3 <M^2>^2
    // and 0.
    summary.binder = jackknife({column(&BlockRecord::meanM2), column(&BlockRecord::meanM4)},
                               [](const std::vector<double>& mean) { return 1.0 - mean[1] / (3.0 * mean[0] * mean[0]); });
    summariseStudy(summary, column, geometry);
    return summary;
}

void SweepMoments::fill(BlockRecord& record) const {
    // A block without sweeps has zero sums after clear, so dividing by 1 records zeros instead of
    // NaN. The sums are left as they are: clear must run before the next block.
    const double n = count_ > 0 ? static_cast<double>(count_) : 1.0;
    record.meanAbsM = sumA_ / n;
    record.meanDE = sumDE_ / n;
    record.meanDE2 = sumDE2_ / n;
    record.meanDA = sumDA_ / n;
    record.meanDA2 = sumDA2_ / n;
    record.meanM2 = sumM2_ / n;
    record.meanM4 = sumM4_ / n;
    record.meanDEM2 = sumDEM2_ / n;
    record.meanDEM4 = sumDEM4_ / n;
    record.meanDEDA = sumDEDA_ / n;
    record.meanF = sumF_ / n;
}

}  // namespace ising::batch::analysis
