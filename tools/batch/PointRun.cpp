#include "tools/batch/PointRun.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/Failure.h"
#include "core/RandomStream.h"
#include "core/Simulation.h"
#include "core/SimulationTemplates.h"
#include "tools/kernels/Wolff.h"

namespace ising::batch {

std::uint64_t pointSeed(std::uint64_t runSeed, std::size_t index) {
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
    return summarise(records, state->N, state->T);
}

std::vector<PointSummary> runPoints(const RunSettings& settings, const std::vector<PointParameters>& points,
                                    std::uint64_t runSeed, int threads,
                                    const std::function<void(std::size_t done)>& pointDone) {
    std::vector<PointSummary> results(points.size());
    std::vector<std::exception_ptr> failures(points.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex doneMutex;
    std::size_t done = 0;

    const auto work = [&] {
        for (;;) {
            if (stop.load()) return;
            const std::size_t index = next.fetch_add(1);
            if (index >= points.size()) return;
            try {
                results[index] = runPoint(settings, points[index], pointSeed(runSeed, index));
            } catch (...) {
                failures[index] = std::current_exception();
                stop.store(true);
                return;
            }
            std::lock_guard lock(doneMutex);
            ++done;
            if (pointDone) pointDone(done);
        }
    };
    const auto count = static_cast<std::size_t>(std::max(1, threads));
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < std::min(count, points.size()); ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();

    for (std::size_t index = 0; index < points.size(); ++index) {
        if (!failures[index]) continue;
        const std::string where = "temperature " + points[index].temperatureText + ", field " +
                                  points[index].fieldText + ": ";
        try {
            std::rethrow_exception(failures[index]);
        } catch (const std::exception& failure) {
            throw PointFailure(where + failure.what());
        }
    }
    return results;
}

}  // namespace ising::batch
