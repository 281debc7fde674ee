#pragma once
// What one point of a run is simulated with: its own parameters (L, T, H) and the
// settings every point of the run shares.
#include <cstdint>
#include <map>
#include <string>

#include <optional>

#include "batch/analysis/Observables.h"
#include "batch/simulation/Algorithms.h"

namespace ising::batch::simulation {

// One (L, T, H) point. The texts are what the desktop core's initialise reads; the
// values are what those texts read back as, so the two never disagree.
struct PointParameters {
    std::string temperatureText;
    std::string fieldText;
    double temperature = 0.0;
    double field = 0.0;
    std::int32_t size = 30;
};

// A point that runs until the standard error of one of its results reaches
// `error`: a pilot of the run's blocks (spent as equilibration) tells the error per
// block, and the point then measures the blocks that reach it, at least the run's
// blocks and at most `maxSweeps` measured sweeps.
struct TargetError {
    analysis::Estimate analysis::PointSummary::*estimate = &analysis::PointSummary::binder;
    double error = 0.0;
    std::int64_t maxSweeps = 0;
    std::string text;  // as given: OBS=E

};

// What every point of a run is simulated with (each point has its own size, and
// may have sweeps, blocks and discard of its size's own).
struct RunSettings {
    std::int32_t sweeps = 1000;
    std::int32_t blocks = 100;
    std::int32_t discard = 10;
    Algorithm algorithm = Algorithm::Metropolis;
    lattice::LatticeKind lattice = lattice::DefaultLattice;
    // Sizes whose sweeps, blocks or discard differ from the values above.
    std::map<std::int32_t, std::int32_t> sweepsBySize{}, blocksBySize{}, discardBySize{};
    std::optional<TargetError> target{};

    // The settings a point of size L runs with: its size's own lengths where it
    // has them (the result has no per-size lengths left).
    RunSettings forSize(std::int32_t size) const {
        RunSettings own;
        own.sweeps = sweeps;
        own.blocks = blocks;
        own.discard = discard;
        own.algorithm = algorithm;
        own.lattice = lattice;
        own.target = target;
        if (const auto at = sweepsBySize.find(size); at != sweepsBySize.end()) own.sweeps = at->second;
        if (const auto at = blocksBySize.find(size); at != blocksBySize.end()) own.blocks = at->second;
        if (const auto at = discardBySize.find(size); at != discardBySize.end()) own.discard = at->second;
        return own;
    }
    bool lengthsBySize() const { return !sweepsBySize.empty() || !blocksBySize.empty() || !discardBySize.empty(); }
};

}  // namespace ising::batch::simulation
