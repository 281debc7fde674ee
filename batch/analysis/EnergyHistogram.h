#pragma once
// What histogram reweighting keeps of a point's per-sweep series at H = 0: for each
// bond sum B that the sweeps met (E = -B), how many sweeps met it and their sums of
// |m|, m^2 and m^4 (m = M / N^2, N^2 the sites of the lattice, whichever it is), and
// of f = F / N^4 (F the Fourier power for xi, when the series holds it). Every
// product of the energy with a function of m
// follows from these, since E is the same for all sweeps of a bin; so the series
// itself never needs to be kept.
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "batch/simulation/lattice/Lattices.h"

namespace ising::batch::analysis {

struct EnergyBin {
    std::int64_t bonds = 0;  // B = sum over bonds of s s'
    std::int64_t count = 0;  // sweeps with this B
    double absM = 0.0;       // sum of |m| over them
    double m2 = 0.0;         // sum of m^2
    double m4 = 0.0;         // sum of m^4
    double f = 0.0;          // sum of F / N^4 (0 without F)

    // The sums of the sweeps of another bin of the same B added, or taken away.
    EnergyBin& operator+=(const EnergyBin& other) {
        count += other.count;
        absM += other.absM;
        m2 += other.m2;
        m4 += other.m4;
        f += other.f;
        return *this;
    }
    EnergyBin& operator-=(const EnergyBin& other) {
        count -= other.count;
        absM -= other.absM;
        m2 -= other.m2;
        m4 -= other.m4;
        f -= other.f;
        return *this;
    }
};

// The bins that sweeps filled, in ascending order of B.
class EnergyHistogram {
public:
    const std::vector<EnergyBin>& bins() const { return bins_; }
    std::int64_t sweeps() const { return sweeps_; }

    // Adds another histogram's sweeps.
    void add(const EnergyHistogram& other);

    // From bins already in ascending order of B, each with sweeps in it.
    static EnergyHistogram fromBins(std::vector<EnergyBin> bins);

private:
    std::vector<EnergyBin> bins_;
    std::int64_t sweeps_ = 0;
};

// Turns one point's series, read in order, into energy histograms of `groups`
// consecutive parts: the point's blocks shared out in order, block b of `blocks`
// going to part b * groups / blocks, so that every part holds whole blocks. The
// parts are what the jackknife leaves out one at a time. A series that keeps every
// `every`-th measured sweep only (sweeps every - 1, 2 every - 1, ... counted across
// the blocks) has sweepsPerBlock * blocks / every values, each in the part of the
// block it was measured in. Memory stays bounded by the distinct bond sums met: the
// open part is counted on a dense window of B values that grows as needed (up to
// DenseWindow plus 8 per sweep of the part; values further apart are counted in
// sparse bins), and turned into its bins when the part ends.
class SeriesHistogrammer {
public:
    // The lattice `kind` of side `size`, `blocks` blocks of `sweepsPerBlock`
    // measured sweeps, every `every`-th kept, 1 <= groups <= blocks with kept sweeps
    // in every part. Throws std::invalid_argument otherwise.
    SeriesHistogrammer(std::int32_t size, std::int64_t sweepsPerBlock, std::int32_t blocks, std::int32_t groups,
                       std::int64_t every = 1, lattice::LatticeKind kind = lattice::DefaultLattice);

    // The most parts, up to `most`, that such a series can be shared out into with
    // kept sweeps in every part (0 when it keeps none).
    static std::int32_t mostGroups(std::int64_t sweepsPerBlock, std::int32_t blocks, std::int64_t every,
                                   std::int32_t most);

    // The next kept sweeps' coupling energies E = -B and magnetisations M, as the
    // series file holds them (equal lengths), and their Fourier powers F (the same
    // length, or none for a series without them). Throws std::invalid_argument when
    // they are more than the series holds or a value is impossible on the lattice
    // (|E| beyond the bonds, |M| beyond the sites, or off the steps that the
    // lattice's E and M take: lattice::hasState).
    void add(std::span<const std::int64_t> energies, std::span<const std::int64_t> magnetisations,
             std::span<const double> powers = {});

    // The parts' histograms. Throws std::invalid_argument unless every kept sweep
    // was added.
    std::vector<EnergyHistogram> finish();

    // The kept sweeps the series holds.
    std::int64_t total() const { return total_; }

private:
    struct Sums {
        std::int64_t count = 0;
        double absM = 0.0, m2 = 0.0, m4 = 0.0, f = 0.0;
    };
    void closeGroup();
    Sums& cell(std::int64_t bonds);
    // Moves the window's counts into the sparse bins.
    void spill();

    static constexpr std::int64_t DenseWindow = 4096;

    lattice::LatticeKind kind_;
    std::int32_t size_;
    double sites_;
    std::int64_t maxBonds_;
    std::int64_t sweepsPerBlock_;
    std::int32_t blocks_, groups_;
    std::int64_t every_, total_;
    std::int64_t added_ = 0;
    std::int32_t openGroup_ = 0;
    std::int64_t groupEnd_ = 0;  // the first sweep after the open group
    std::int64_t low_ = 0;       // the B of window_[0]
    std::vector<Sums> window_;
    std::int64_t addedInGroup_ = 0;
    std::map<std::int64_t, Sums> sparse_;  // B -> sums, of values far from the window
    std::vector<EnergyHistogram> done_;
};

}  // namespace ising::batch::analysis
