/*
 * Turns one parameter point and a seed into a summary of measured blocks. The discarded blocks and
 * the measured ones run one after another on a single state and a single stream of draws, so the
 * order of the calls decides the numbers that come out. Each measured block yields one record, and
 * the summary is formed from all records at the end.
 */
#include "tools/batch/PointRun.h"

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "core/Failure.h"
#include "core/RandomStream.h"
#include "core/Simulation.h"
#include "core/SimulationTemplates.h"
#include "tools/kernels/Wolff.h"

namespace ising::batch {

std::uint64_t pointSeed(std::uint64_t runSeed, std::size_t index) {
    // Depends on the run seed and the index alone, so a point gets the same seed whatever thread,
    // shard or resumed run computes it. Mixing both inputs before the XOR keeps neighbouring
    // indices from giving closely related seeds.
    return splitMix64Of(splitMix64Of(runSeed) ^ splitMix64Of(0xA5A5A5A5u + static_cast<std::uint64_t>(index)));
}

PointSummary runPoint(const RunSettings& settings, const PointParameters& point, std::uint64_t seed) {
    auto state = std::make_unique<SimulationState>();
    // initialise seeds the stream afresh; for a point that is the point's own seed
    // instead of the clock, so that the run can be repeated.
    RandomStream draws;
    draws.fixSeed(seed);
    initialise(*state, draws, std::to_string(settings.size), point.temperatureText, std::to_string(settings.sweeps),
               point.fieldText, 0);

    std::optional<WolffUpdate> wolff;
    if (settings.algorithm == Algorithm::Wolff) wolff.emplace(*state);
    const auto runBlock = [&](const std::function<void()>& hook) {
        if (wolff) {
            // Counted afresh for each block, so that the acceptance recorded below belongs to that
            // block alone.
            wolff->resetCounts();
            runMeasurementBlockWith(*state, [&] { wolff->sweep(*state, draws); }, hook);
            if (!std::isfinite(state->SumE2) || !std::isfinite(state->SumM2)) throw Failure(OverflowMessage);
        } else {
            runMeasurementBlock(*state, draws, hook);
        }
    };

    for (std::int32_t b = 0; b < settings.discard; ++b) runBlock({});
    if (wolff) wolff->freeze(*state, draws);

    SweepMoments moments;
    // Taken after the discarded blocks, so the reference comes from the lattice they leave and not
    // from the random start.
    moments.setReference(state->E, std::fabs(state->M));
    const std::function<void()> hook = [&] { moments.add(state->E, state->M); };
    const double sites = static_cast<double>(state->NSquared);
    std::vector<BlockRecord> records;
    records.reserve(static_cast<std::size_t>(settings.blocks));
    for (std::int32_t b = 0; b < settings.blocks; ++b) {
        moments.clear();
        runBlock(hook);
        const Observables shown = computeObservables(*state);
        BlockRecord record;
        record.acceptance = shown.Acceptance;
        // The mean cluster size as a fraction of the lattice: 3000 flipped spins in 10 clusters on
        // 10000 sites give 300 / 10000 = 0.03. A block without clusters records 0 instead of
        // dividing by zero.
        if (wolff)
            record.acceptance = wolff->clusters() > 0 ? static_cast<double>(wolff->flippedSpins()) /
                                                            static_cast<double>(wolff->clusters()) / sites
                                                      : 0.0;
        record.energy = shown.Energy;
        record.energySquared = shown.SpecificHeat;
        record.magnetisation = shown.Magnetization;
        record.magnetisationSquared = shown.Susceptibility;
        moments.fill(record);
        records.push_back(record);
    }
    PointSummary summary = summarise(records, state->N, state->T);
    summary.tau = moments.correlationTimes();
    return summary;
}

}  // namespace ising::batch
