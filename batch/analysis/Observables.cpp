#include "batch/analysis/Observables.h"

namespace ising::batch::analysis {

PointSummary summarise(const std::vector<BlockRecord>& blocks, std::int32_t size, double temperature) {
    const auto column = [&](double BlockRecord::*member) {
        std::vector<double> values;
        values.reserve(blocks.size());
        for (const BlockRecord& block : blocks) values.push_back(block.*member);
        return values;
    };
    const double sites = static_cast<double>(size) * size;
    PointSummary summary;
    summary.acceptance = meanWithError(column(&BlockRecord::acceptance));
    summary.e = meanWithError(column(&BlockRecord::energy));
    summary.e2 = meanWithError(column(&BlockRecord::energySquared));
    summary.m = meanWithError(column(&BlockRecord::magnetisation));
    summary.m2 = meanWithError(column(&BlockRecord::magnetisationSquared));
    const Estimate absM = meanWithError(column(&BlockRecord::meanAbsM));
    summary.absM = {absM.value / sites, absM.error / sites};
    // Variances about the reference values: <x^2> - <x>^2 with x = E - E0 or |M| - A0.
    summary.c = jackknife({column(&BlockRecord::meanDE), column(&BlockRecord::meanDE2)},
                          [&](const std::vector<double>& mean) {
                              return (mean[1] - mean[0] * mean[0]) / (sites * temperature * temperature);
                          });
    summary.chi = jackknife({column(&BlockRecord::meanDA), column(&BlockRecord::meanDA2)},
                            [&](const std::vector<double>& mean) {
                                return (mean[1] - mean[0] * mean[0]) / (sites * temperature);
                            });
    const double sites4 = sites * sites * sites * sites;
    const Estimate m4 = meanWithError(column(&BlockRecord::meanM4));
    summary.m4 = {m4.value / sites4, m4.error / sites4};
    summary.binder = jackknife({column(&BlockRecord::meanM2), column(&BlockRecord::meanM4)},
                               [](const std::vector<double>& mean) { return 1.0 - mean[1] / (3.0 * mean[0] * mean[0]); });
    return summary;
}

void SweepMoments::fill(BlockRecord& record) const {
    const double n = count_ > 0 ? static_cast<double>(count_) : 1.0;
    record.meanAbsM = sumA_ / n;
    record.meanDE = sumDE_ / n;
    record.meanDE2 = sumDE2_ / n;
    record.meanDA = sumDA_ / n;
    record.meanDA2 = sumDA2_ / n;
    record.meanM2 = sumM2_ / n;
    record.meanM4 = sumM4_ / n;
}

}  // namespace ising::batch::analysis
