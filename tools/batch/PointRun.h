#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "BatchOptions.h"
#include "SimulationState.h"
#include "Statistics.h"

namespace ising::batch {

struct RunSettings {
    std::int32_t size = 30;
    std::int32_t sweeps = 1000;
    std::int32_t blocks = 100;
    std::int32_t discard = 10;
    Algorithm algorithm = Algorithm::Metropolis;
};

// The same accumulation as the core's measurement block, with any update in place
// of the Metropolis sweep: SweepsPerStep times update, add E, E*E, M, M*M, call the hook.
template <class Update>
void runBlockWith(SimulationState& state, Update&& update, const std::function<void()>& perSweepHook) {
    state.AcceptedFlips = 0.0;
    state.SumE = 0.0;
    state.SumE2 = 0.0;
    state.SumM = 0.0;
    state.SumM2 = 0.0;
    const std::int32_t count = state.SweepsPerStep;
    for (std::int32_t k = 0; k < count; ++k) {
        update();
        state.SumE = state.SumE + state.E;
        state.SumE2 = state.E * state.E + state.SumE2;
        state.SumM = state.SumM + state.M;
        state.SumM2 = state.M * state.M + state.SumM2;
        if (perSweepHook) perSweepHook();
    }
}

// The seed of point `index` of a run seeded with `runSeed`.
std::uint64_t pointSeed(std::uint64_t runSeed, std::size_t index);

// Runs one point: initialise, a fresh random start lattice from the stream seeded
// with `seed`, `discard` blocks to equilibrate, `blocks` measured blocks.
// Failures of the core (ising::Failure) pass through.
PointSummary runPoint(const RunSettings& settings, const PointParameters& point, std::uint64_t seed);

// A point that failed, with the point named in the message.
class PointFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs every point on `threads` threads (at least 1); results in input order and
// independent of the thread count. `pointDone` (may be empty) is called after each
// point, from the worker threads, one call at a time. If points fail, the others
// stop early and the failure of the first failing point in input order is thrown
// as a PointFailure.
std::vector<PointSummary> runPoints(const RunSettings& settings, const std::vector<PointParameters>& points,
                                    std::uint64_t runSeed, int threads,
                                    const std::function<void(std::size_t done)>& pointDone = {});

}  // namespace ising::batch
