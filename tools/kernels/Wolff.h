#pragma once
#include <cstdint>
#include <vector>

#include "core/RandomStream.h"
#include "core/SimulationState.h"

namespace ising::batch {

// Reverses Spin(i, j) and keeps E and M current by differences, exactly as a
// Metropolis flip does (also for N = 2, where a neighbour counts twice).
void flipSpin(SimulationState& state, std::int32_t i, std::int32_t j);

// Wolff single-cluster updates on the core's state. Neighbours join a cluster with
// probability 1 - exp(-2/T). The field acts through a ghost spin that every site is
// bonded to with strength |H|: a site aligned with the field joins the ghost with
// probability 1 - exp(-2|H|/T), and a cluster that reaches the ghost is left as it is
// (it would have to take the whole field with it). This samples the Boltzmann
// distribution exactly for any H.
//
// A sweep is a fixed number of clusters, chosen so that the clusters take N * N sites
// on average: while the update is calibrating (equilibration) each sweep builds
// clusters until they have taken N * N sites, the excess carried into the next sweep;
// freeze() then fixes the number of clusters per sweep to N * N over the mean number
// of sites per cluster so far. The count must be fixed while measuring: ending a
// sweep when a size quota is reached would make the measuring times depend on the
// clusters and bias the averages towards the states left by large clusters. With
// H = 0 every cluster is flipped, so a sweep is N * N spin flips on average.
class WolffUpdate {
public:
    // Takes N, T and H from the state as initialise left them. Works on that very
    // state object from then on (it keeps the addresses of its spins).
    explicit WolffUpdate(SimulationState& state);

    void sweep(SimulationState& state, RandomStream& stream);

    // Ends the calibration. Without any cluster built yet, one calibrating sweep runs first.
    void freeze(SimulationState& state, RandomStream& stream);
    bool frozen() const { return clustersPerSweep_ > 0; }
    std::int64_t clustersPerSweep() const { return clustersPerSweep_; }

    // Since construction or the last resetCounts().
    std::int64_t clusters() const { return clusters_; }
    std::int64_t flippedSpins() const { return flipped_; }
    void resetCounts() {
        clusters_ = 0;
        flipped_ = 0;
    }

private:
    // Grows one cluster from a random site; flips it unless it reached the ghost.
    // Returns the number of sites taken into it.
    std::int64_t oneCluster(SimulationState& state, RandomStream& stream);

    const SimulationState* state_;
    std::int32_t n_;
    std::int64_t sites_;
    double bondProbability_;
    double ghostProbability_;
    double field_;
    std::int64_t carried_ = 0;
    std::int64_t clustersPerSweep_ = 0;  // 0 while calibrating
    std::int64_t calibrationClusters_ = 0;
    std::int64_t calibrationSites_ = 0;
    std::int64_t clusters_ = 0;
    std::int64_t flipped_ = 0;
    // Sites are addressed as cells: their offset from Spin(1, 1) in the state's lattice.
    std::int32_t* spins_ = nullptr;         // &Spin(1, 1) of the state
    std::vector<std::int32_t> cellOfSite_;  // cell of site i-1 + (j-1) N
    std::vector<std::int32_t> neighbours_;  // four cells per cell
    std::vector<std::int32_t> members_;     // the cluster, as cells
};

}  // namespace ising::batch
