#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace ising::batch {

// What one measurement block leaves behind.
struct BlockRecord {
    // The five values of the block as the desktop program shows them
    // (computeObservables), except that for Wolff updates the acceptance is the
    // block's mean flipped cluster size over N * N.
    double acceptance = 0.0;
    double energy = 0.0;          // <E> / N^2
    double energySquared = 0.0;   // <E^2> / N^4
    double magnetisation = 0.0;   // <M> / N^2
    double magnetisationSquared = 0.0;  // <M^2> / N^4
    // Per-sweep means gathered by the per-sweep hook, taken about fixed reference
    // values (the same for all blocks of a point) so that the fluctuations do not
    // drown in rounding: dE = E - E0, dA = |M| - A0.
    double meanAbsM = 0.0;  // <|M|>
    double meanDE = 0.0;
    double meanDE2 = 0.0;
    double meanDA = 0.0;
    double meanDA2 = 0.0;
};

struct Estimate {
    double value = 0.0;
    double error = 0.0;  // standard error
};

// Mean and standard error of the mean of independent values (at least 2).
Estimate meanWithError(const std::vector<double>& values);

// Jackknife over blocks for a quantity that is a function of block means: the value
// from all blocks and the jackknife standard error from the leave-one-out values.
// f receives the means of `columns` (each one value per block) over the chosen blocks.
Estimate jackknife(const std::vector<std::vector<double>>& columns,
                   const std::function<double(const std::vector<double>&)>& f);

struct PointSummary {
    Estimate acceptance, e, e2, m, m2, absM, c, chi;
};

// c = (<E^2> - <E>^2) / (N^2 T^2) and chi = (<M^2> - <|M|>^2) / (N^2 T), both by
// jackknife; the other quantities as means over blocks with their standard errors.
PointSummary summarise(const std::vector<BlockRecord>& blocks, std::int32_t size, double temperature);

// Accumulates one block's per-sweep values (the per-sweep hook feeds it).
class SweepMoments {
public:
    void setReference(double energy, double absMagnetisation) {
        e0_ = energy;
        a0_ = absMagnetisation;
    }
    void clear() { count_ = 0, sumA_ = sumDE_ = sumDE2_ = sumDA_ = sumDA2_ = 0.0; }
    void add(double energy, double magnetisation);
    // Fills the hook's part of the record.
    void fill(BlockRecord& record) const;

private:
    double e0_ = 0.0, a0_ = 0.0;
    std::int64_t count_ = 0;
    double sumA_ = 0.0, sumDE_ = 0.0, sumDE2_ = 0.0, sumDA_ = 0.0, sumDA2_ = 0.0;
};

}  // namespace ising::batch
