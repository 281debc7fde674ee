#pragma once
#include <cstdint>
#include <vector>

#include "core/RandomStream.h"
#include "batch/kernels/ColourLattice.h"

namespace ising::batch::kernels {

// Wolff single-cluster updates on the byte-per-spin lattice. Neighbours join a
// cluster with probability 1 - exp(-2/T). The field acts through a ghost spin that
// every site is bonded to with strength |H|: a site aligned with the field joins
// the ghost with probability 1 - exp(-2|H|/T), and a cluster that reaches the ghost
// is left as it is (it would have to take the whole field with it). This samples
// the Boltzmann distribution exactly for any H.
//
// A sweep is a fixed number of clusters, chosen so that the clusters take N * N sites
// on average: while the update is calibrating (equilibration) each sweep builds
// clusters until they have taken N * N sites, the excess carried into the next sweep;
// freeze() then fixes the number of clusters per sweep to N * N over the mean number
// of sites per cluster so far. The count must be fixed while measuring: ending a
// sweep when a size quota is reached would make the measuring times depend on the
// clusters and bias the averages towards the states left by large clusters. With
// H = 0 every cluster is flipped, so a sweep is N * N spin flips on average.
//
// Draws from the stream, in order: the seed site's i and j (nextInt), then a real
// for each test (the seed's ghost bond when it is aligned with the field; for each
// member in the order of joining, its neighbours at i - 1, i + 1, j - 1, j + 1: a
// real for each aligned neighbour's bond, and after a join the new member's ghost
// bond when aligned with the field).
class WolffUpdate {
public:
    // Works on `lattice` from then on; B and M are counted once here and then kept
    // current by differences.
    WolffUpdate(ColourLattice& lattice, double temperature, double field);

    void sweep(RandomStream& stream);

    // Ends the calibration. Without any cluster built yet, one calibrating sweep runs first.
    void freeze(RandomStream& stream);
    bool frozen() const { return clustersPerSweep_ > 0; }
    std::int64_t clustersPerSweep() const { return clustersPerSweep_; }

    const LatticeCounts& totals() const { return totals_; }

    // Since construction or the last resetCounts().
    std::int64_t clusters() const { return clusters_; }
    std::int64_t flippedSpins() const { return flipped_; }
    void resetCounts() {
        clusters_ = 0;
        flipped_ = 0;
    }

    // What a checkpoint keeps of it besides the lattice and the stream.
    template <class Archive>
    void keep(Archive& archive) {
        archive.value(totals_);
        for (std::int64_t* count : {&carried_, &clustersPerSweep_, &calibrationClusters_, &calibrationSites_,
                                    &clusters_, &flipped_})
            archive.value(*count);
    }

private:
    // Grows one cluster from a random site; flips it unless it reached the ghost.
    // Returns the number of sites taken into it.
    std::int64_t oneCluster(RandomStream& stream);

    ColourLattice* lattice_;
    std::int32_t n_;
    std::int64_t sites_;
    // A bond is taken when a raw draw x has x >> 11 below these, exactly as
    // nextReal() < p (RandomStream::realBound).
    std::uint64_t bondThreshold_;
    std::uint64_t ghostThreshold_;
    double field_;
    LatticeCounts totals_;
    std::int64_t carried_ = 0;
    std::int64_t clustersPerSweep_ = 0;  // 0 while calibrating
    std::int64_t calibrationClusters_ = 0;
    std::int64_t calibrationSites_ = 0;
    std::int64_t clusters_ = 0;
    std::int64_t flipped_ = 0;
    std::vector<std::size_t> rowStarts_;  // offset of row j of colour c at 2 j + c
    std::vector<std::uint32_t> members_;  // the cluster, as j << 12 | i
};

}  // namespace ising::batch::kernels
