#pragma once
// A point's run on any engine: its blocks, its measurements, its series and its
// checkpoints. Shared by the engines' runners (Engines.cpp) and the point's run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "batch/files/Checkpoint.h"
#include "batch/simulation/Engine.h"
#include "batch/simulation/PointRun.h"

namespace ising::batch::simulation::detail {

using analysis::BlockRecord;
using analysis::PointSummary;
using analysis::SweepMoments;
using files::CheckpointReader;
using files::CheckpointWriter;
using kernels::LatticeCounts;


// A checkpoint's body begins with its kind; a running point's then says where its
// series recorder stood (whether it has one, its bytes, its sweeps seen).
enum class Kind : std::uint8_t { Running = 1, Finished = 2 };

// What a running point's checkpoint holds before the point's own state: where the
// point's series stood, when it has one.
struct RunningHead {
    std::uint8_t hasSeries = 0;
    files::SeriesStore::Recorder::Position series;

    template <class Archive>
    void keep(Archive& archive) {
        archive.value(hasSeries);
        archive.value(series.bytes);
        archive.value(series.seen);
    }
};

// A point's blocks on one engine, from the start or from a checkpoint: `discard`
// unmeasured blocks, then `blocks` measured, each sweep of those feeding the
// moments (E, M and the Fourier power) and the series.
template <Engine E>
class PointLoop {
public:
    PointLoop(const RunSettings& settings, std::int32_t size, E& engine, const PointExtras& extras)
        : settings_(settings), size_(size), engine_(engine), extras_(extras), fourier_(size) {
        // The clock is read every so many sweeps, about a million sites' worth.
        const double sites = static_cast<double>(size) * size;
        clockStride_ = static_cast<std::int32_t>(std::clamp(1e6 / sites, 1.0, 4096.0));
        untilClock_ = clockStride_;
        lastSave_ = std::chrono::steady_clock::now();
    }

    PointSummary run(double temperature) {
        if (extras_.resumeFrom) load(*extras_.resumeFrom);
        const std::int32_t total = settings_.discard + settings_.blocks;
        for (; at_.block < total; ++at_.block, at_.sweep = 0) {
            const bool measured = at_.block >= settings_.discard;
            if (at_.sweep == 0) startBlock(measured);
            while (at_.sweep < settings_.sweeps) {
                engine_.sweep();
                ++at_.sweep;
                if (measured) measure();
                if (extras_.checkpoints && extras_.checkpoints->saving()) checkpointIfDue();
            }
            BlockRecord record = engine_.endBlock();
            if (measured) {
                moments_.fill(record);
                records_.push_back(record);
            }
        }
        PointSummary summary = summarise(records_, size_, temperature);
        summary.tau = moments_.correlationTimes();
        return summary;
    }

private:
    void startBlock(bool measured) {
        if (at_.block == settings_.discard) {
            engine_.equilibrated();
            const auto [e0, m0] = engine_.current();
            moments_.setReference(e0, std::fabs(m0));
        }
        engine_.startBlock();
        if (measured) moments_.clear();
    }

    void measure() {
        const auto [e, m] = engine_.current();
        moments_.add(e, m, engine_.fourierPower(fourier_));
        if (extras_.series) {
            const LatticeCounts now = engine_.counts();
            extras_.series->add(-now.bonds, now.magnetisation);
        }
    }

    // After a sweep: a checkpoint when the interval is over, and one before the
    // point stops when the run has been asked to.
    void checkpointIfDue() {
        if (extras_.checkpoints->stopping()) {
            save();
            throw Stopped{};
        }
        if (--untilClock_ > 0) return;
        untilClock_ = clockStride_;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastSave_ < extras_.checkpoints->interval()) return;
        save();
        lastSave_ = std::chrono::steady_clock::now();
    }

    // A checkpoint that cannot be written (a full disk, a folder removed) costs only
    // the time since the last one: the point goes on, and says so once.
    void save() {
        try {
            CheckpointWriter writer;
            writer.value(Kind::Running);
            RunningHead head;
            if (extras_.series) head = {1, extras_.series->checkpoint()};
            head.keep(writer);
            keep(writer);
            extras_.checkpoints->write(extras_.index, writer.bytes());
        } catch (const std::exception& failure) {
            if (warned_) return;
            warned_ = true;
            std::cerr << "ising-batch: warning: point " + std::to_string(extras_.index) + ": " + failure.what() +
                             "; the point goes on without this checkpoint\n";
        }
    }

    void load(const std::string& body) {
        CheckpointReader reader(body, extras_.checkpoints->nameOf(extras_.index));
        if (reader.get<Kind>() != Kind::Running) throw reader.damaged("not of a running point");
        RunningHead().keep(reader);  // read before the point is taken up (seriesPositionOf)
        keep(reader);
        reader.finish();
        if (at_.block < 0 || at_.block > settings_.discard + settings_.blocks || at_.sweep < 0 ||
            at_.sweep > settings_.sweeps)
            throw reader.damaged("a position beyond the run");
    }

    // What a checkpoint keeps of the point, written or read in this order.
    template <class Archive>
    void keep(Archive& archive) {
        archive.value(at_.block);
        archive.value(at_.sweep);
        archive.values(records_, static_cast<std::size_t>(settings_.blocks));
        moments_.keep(archive);
        engine_.keep(archive);
    }

    struct Position {
        std::int32_t block = 0;  // the discarded blocks first
        std::int32_t sweep = 0;  // sweeps done in it
    };

    const RunSettings& settings_;
    std::int32_t size_;
    E& engine_;
    const PointExtras& extras_;
    kernels::FourierPower fourier_;
    Position at_;
    std::vector<BlockRecord> records_;
    SweepMoments moments_;
    std::int32_t clockStride_ = 1, untilClock_ = 1;
    bool warned_ = false;
    std::chrono::steady_clock::time_point lastSave_;
};


// Runs a point of size `size` at `temperature` on `engine`.
template <Engine E>
PointSummary runOn(const RunSettings& settings, std::int32_t size, double temperature, E& engine,
                   const PointExtras& extras) {
    return PointLoop<E>(settings, size, engine, extras).run(temperature);
}

}  // namespace ising::batch::simulation::detail
