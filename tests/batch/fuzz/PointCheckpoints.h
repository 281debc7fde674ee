#pragma once
// Checkpoints of small points for the fuzz targets and their seeds: the settings
// of the points, a store that keeps the body a point saves when told to stop
// after so many sweeps, and the run of a point from a body.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "batch/simulation/Algorithms.h"
#include "batch/simulation/CheckpointStore.h"
#include "batch/simulation/PointRun.h"
#include "core/NumberFormat.h"

namespace ising::batch::fuzz {

using simulation::Algorithm;

class StopAfter final : public simulation::CheckpointStore {
public:
    explicit StopAfter(int sweeps) : sweeps_(sweeps) {}
    bool saving() const override { return true; }
    std::chrono::duration<double> interval() const override { return std::chrono::hours(1); }
    bool stopping() const override { return ++polls_ > sweeps_; }
    void write(std::size_t, std::string_view body) const override { body_ = body; }
    std::string nameOf(std::size_t index) const override { return "point-" + std::to_string(index); }
    const std::string& body() const { return body_; }

private:
    int sweeps_;
    mutable int polls_ = 0;
    mutable std::string body_;
};

// The algorithm of row `k` (modulo their number) of the table of algorithms.
inline Algorithm algorithmOf(std::size_t k) {
    const auto rows = simulation::algorithms();
    return rows[k % rows.size()].algorithm;
}

// 4 measured blocks of 10 sweeps after 1 discarded, L = 8 (a size of every algorithm).
inline simulation::RunSettings pointSettings(Algorithm algorithm) { return {10, 4, 1, algorithm}; }
inline simulation::PointParameters pointOf(Algorithm) {
    return {plainRealFormat(2.3), plainRealFormat(0.1), 2.3, 0.1, 8};
}

// Runs the point of `algorithm`, from `body` when given; stops after `stopAfter`
// sweeps, keeping its checkpoint in `store`.
inline void runSmallPoint(Algorithm algorithm, const std::string* body, const StopAfter& store) {
    simulation::PointExtras extras;
    extras.checkpoints = &store;
    extras.resumeFrom = body;
    try {
        simulation::runPoint(pointSettings(algorithm), pointOf(algorithm), 5, 1, extras);
    } catch (const simulation::Stopped&) {
    }
}

}  // namespace ising::batch::fuzz
