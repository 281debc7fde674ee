#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "core/RandomStream.h"
#include "batch/kernels/ClusterGrowth.h"
#include "batch/kernels/ColourLattice.h"

namespace ising::batch::kernels {

// Wolff single-cluster updates on the byte-per-spin lattice. Neighbours join a
// cluster with probability 1 - exp(-2/T). The field acts through a ghost spin that
// every site is bonded to with strength |H|: a site aligned with the field joins
// the ghost with probability 1 - exp(-2|H|/T), and a cluster that reaches the ghost
// is left as it is (it would have to take the whole field with it). This samples
// the Boltzmann distribution exactly for any H.
//
// A sweep is a fixed number of clusters, chosen so that the clusters take N * N
// sites on average (N * N spin flips at H = 0; in a field, clusters that reach the
// ghost count too). The count must stay fixed while measuring: ending a sweep when a
// quota of sites is reached would make the measuring times depend on the clusters
// and bias the averages towards the states left by large clusters. It is found while
// the update calibrates (equilibration), where each sweep builds clusters until they
// have taken N * N sites, the excess carried into the next sweep. freeze() ends the
// calibration. The clusters of a random start are small and grow for some sweeps
// (at the critical temperature about 25 sweeps at N = 256, 50 to 90 at N = 1024),
// so only the later calibrating sweeps count: with P the largest power of two up to
// their number, the mean cluster size of the sweeps from P / 2 on sets the count,
// N * N over it. Before that, freeze() calibrates on to at least MinimumCalibration
// sweeps, and then on to the next power of two while the mean of the sweeps
// [P / 2, P) is more than SettledGrowth times that of [P / 4, P / 2): the clusters
// are still growing.
//
// Draws, in order: the seed site's i and j (as RandomStream::nextInt), then a real
// for each test (the seed's ghost bond when it is aligned with the field; for each
// member in the order of joining, its neighbours at i - 1, i + 1, j - 1, j + 1: a
// real for each aligned neighbour's bond, and after a join the new member's ghost
// bond when aligned with the field). The update owns its stream and takes draws from
// it a block ahead of use.
class WolffUpdate {
public:
    // Calibrating sweeps before the number of clusters per sweep is fixed, at least.
    static constexpr std::int64_t MinimumCalibration = 32;
    // The growth of the mean cluster size between the parts of the calibration below
    // which the clusters count as grown.
    static constexpr double SettledGrowth = 1.3;

    // Works on `lattice` from then on, with `stream`'s draws; B and M are counted
    // once here and then kept current by differences.
    WolffUpdate(ColourLattice& lattice, double temperature, double field, const RandomStream& stream);

    void sweep();

    // Ends the calibration (see above).
    void freeze();
    bool frozen() const { return clustersPerSweep_ > 0; }
    std::int64_t clustersPerSweep() const { return clustersPerSweep_; }

    // Grows one cluster from a random site and flips it unless it reached the
    // ghost. Returns the number of sites taken into it.
    std::int64_t cluster();

    const LatticeCounts& totals() const { return totals_; }

    // Since construction or the last resetCounts().
    std::int64_t clusters() const { return clusters_; }
    std::int64_t flippedSpins() const { return flipped_; }
    void resetCounts() {
        clusters_ = 0;
        flipped_ = 0;
    }

    // What a checkpoint keeps of it besides the lattice: its stream and the draws
    // in hand, the totals, the calibration and the block's counts. Archive::value(x)
    // writes or reads x.
    template <class Archive>
    void keep(Archive& archive) {
        archive.value(totals_);
        draws_.keep(archive);
        for (std::int64_t* count : {&carried_, &clustersPerSweep_, &calibratingSweeps_, &clusters_, &flipped_})
            archive.value(*count);
        for (Calibration* part : {&quarter_, &half_, &current_}) archive.value(*part);
        archive.check([&] { return totals_ == lattice_->count(); }, "totals other than its lattice's");
        // Never beyond the draws in hand; the counts as sweeps leave them (while it
        // calibrates, every sweep of the point has been one calibrating sweep).
        archive.check(
            [&] {
                std::int64_t most = 0;
                bool counts = clusters_ >= 0 && flipped_ >= 0 &&
                              (__builtin_mul_overflow(clusters_, sites_, &most) || flipped_ <= most);
                for (const Calibration* part : {&quarter_, &half_, &current_})
                    counts = counts && part->clusters >= 0 && part->sites >= part->clusters;
                return draws_.next() <= DrawsAhead::Block && carried_ >= 0 && carried_ <= sites_ && clustersPerSweep_ >= 0 &&
                       clustersPerSweep_ <= sites_ && calibratingSweeps_ >= 0 &&
                       (frozen() || calibratingSweeps_ == archive.sweepsDone()) && counts;
            },
            "counts no run of its lattice reaches");
    }

private:
    struct Calibration {
        std::int64_t clusters = 0, sites = 0;
    };
    void calibratingSweep();
    bool settled() const;
    void describeNeighbours();

    ColourLattice* lattice_;
    std::int32_t n_;
    std::int64_t sites_;
    // A bond is taken when a raw draw x has x >> 11 below these, exactly as
    // nextReal() < p (RandomStream::realBound).
    std::uint64_t bondThreshold_;
    std::uint64_t ghostThreshold_;
    double field_;
    LatticeCounts totals_;
    DrawsAhead draws_;
    std::int64_t carried_ = 0;
    std::int64_t clustersPerSweep_ = 0;  // 0 while calibrating
    std::int64_t calibratingSweeps_ = 0;
    // Of the calibrating sweeps [P / 4, P / 2), [P / 2, P) and [P, now), P the largest
    // power of two up to their number.
    Calibration quarter_, half_, current_;
    std::int64_t clusters_ = 0;
    std::int64_t flipped_ = 0;
    // Each byte of the lattice's storage has a kind (colour, parity of i, and which
    // edges the site is on), and each kind the offsets of its four neighbours
    // (i - 1, i + 1, j - 1, j + 1) from it.
    std::vector<std::uint8_t> kinds_;
    std::vector<std::array<std::int32_t, 4>> neighbours_;
    std::vector<std::uint32_t> members_;  // the cluster, as offsets into the lattice's storage
};

}  // namespace ising::batch::kernels
