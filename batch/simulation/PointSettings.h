#pragma once
// What one point of a run is simulated with: its own parameters (L, T, H) and the
// settings every point of the run shares.
#include <cstdint>
#include <string>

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

// What every point of a run is simulated with (each point has its own size).
struct RunSettings {
    std::int32_t sweeps = 1000;
    std::int32_t blocks = 100;
    std::int32_t discard = 10;
    Algorithm algorithm = Algorithm::Metropolis;
    lattice::LatticeKind lattice = lattice::DefaultLattice;
};

}  // namespace ising::batch::simulation
