// A running point's checkpoint is checked in every part before the point goes on
// from it: a body whose digest is right but whose values no run reaches (a spin of
// 0 or 2^30, a cluster count of 2^62, totals that are not the lattice's) is
// refused, naming the checkpoint, instead of corrupting memory or hanging.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "batch/files/Checkpoint.h"
#include "batch/simulation/CheckpointStore.h"
#include "batch/simulation/PointRun.h"
#include "core/NumberFormat.h"
#include "tests/batch/fuzz/PointCheckpoints.h"

namespace ising::batch::simulation {
namespace {

// Keeps the body a point saves when it is told to stop after so many sweeps.
using fuzz::StopAfter;

const RunSettings settingsOf(Algorithm algorithm) { return {10, 4, 1, algorithm}; }

PointParameters pointOf(std::int32_t size) { return {plainRealFormat(2.3), plainRealFormat(0.1), 2.3, 0.1, size}; }

// The body of the point stopped after `sweeps` sweeps.
std::string bodyAfter(Algorithm algorithm, std::int32_t size, int sweeps) {
    const StopAfter store(sweeps);
    PointExtras extras;
    extras.checkpoints = &store;
    EXPECT_THROW(runPoint(settingsOf(algorithm), pointOf(size), 5, 1, extras), Stopped);
    return store.body();
}

// Runs the point on from `body`; the refusal's text, or "accepted".
std::string resumed(Algorithm algorithm, std::int32_t size, const std::string& body) {
    const StopAfter store(1 << 30);
    PointExtras extras;
    extras.checkpoints = &store;
    extras.resumeFrom = &body;
    try {
        runPoint(settingsOf(algorithm), pointOf(size), 5, 1, extras);
    } catch (const files::CheckpointRefused& refusal) {
        return refusal.what();
    }
    return "accepted";
}

template <class T>
void put(std::string& body, std::size_t at, T value) {
    ASSERT_LE(at + sizeof value, body.size());
    std::memcpy(body.data() + at, &value, sizeof value);
}

template <class T>
T got(const std::string& body, std::size_t at) {
    T value{};
    std::memcpy(&value, body.data() + at, sizeof value);
    return value;
}

// Where the parts of the engines lie, counted from the body's end (see each keep()).
namespace wolff {
constexpr std::size_t Sums = 32, Calibrations = Sums + 48, Counts = Calibrations + 40, NextDraw = Counts + 8,
                      Stream = NextDraw + 2048 + 32, Totals = Stream + 16;
// The cells of the L = 8 lattice: 2 colours x 8 rows x (4 + 2) bytes.
constexpr std::size_t Cells = Totals + 96;
}  // namespace wolff
namespace checkerboard {
// The words of the L = 8 bit lattice: 2 colours x (1 + 2 x 12 of halo) words.
constexpr std::size_t Sums = 32, Accepted = Sums + 8, Totals = Accepted + 16, Sweeps = Totals + 8,
                      Words = Sweeps + 400, Halo = 12 * 8;
}
namespace core {
constexpr std::size_t Stream = 32, Sums = Stream + 56, Spins = Sums + 4 * 16;  // E, M, ... then the 4 x 4 spins
}

TEST(CheckpointBody, PartsNoRunReachesAreRefusedBeforeTheyAreUsed) {
    const std::string measuring = bodyAfter(Algorithm::Wolff, 8, 25);      // frozen, in a measured block
    const std::string calibrating = bodyAfter(Algorithm::Wolff, 8, 5);     // in the discarded block
    const std::string banded = bodyAfter(Algorithm::Checkerboard, 8, 25);
    const std::string core = bodyAfter(Algorithm::Metropolis, 4, 25);
    const auto end = [](const std::string& body, std::size_t back) { return body.size() - back; };
    struct Case {
        const char* name;
        Algorithm algorithm;
        std::int32_t size;
        const std::string& body;
        std::function<void(std::string&)> spoil;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"wolff as saved", Algorithm::Wolff, 8, measuring, [](std::string&) {}, "accepted"},
        {"calibrating wolff as saved", Algorithm::Wolff, 8, calibrating, [](std::string&) {}, "accepted"},
        {"checkerboard as saved", Algorithm::Checkerboard, 8, banded, [](std::string&) {}, "accepted"},
        {"metropolis as saved", Algorithm::Metropolis, 4, core, [](std::string&) {}, "accepted"},
        // A site of 0 let a cluster grow past its members' buffer.
        {"a wolff spin of 0", Algorithm::Wolff, 8, measuring,
         [&](std::string& b) { put<std::int8_t>(b, end(b, wolff::Cells) + 20, 0); }, "spins other than +1 and -1"},
        {"a wolff spin of 3", Algorithm::Wolff, 8, measuring,
         [&](std::string& b) { put<std::int8_t>(b, end(b, wolff::Cells) + 45, 3); }, "spins other than +1 and -1"},
        // About 2^62 clusters per sweep: the point would never end.
        {"2^62 clusters per sweep", Algorithm::Wolff, 8, measuring,
         [&](std::string& b) { put<std::int64_t>(b, end(b, wolff::Counts) + 8, std::int64_t{1} << 62); },
         "counts no run of its lattice reaches"},
        {"2^40 calibrating sweeps", Algorithm::Wolff, 8, calibrating,
         [&](std::string& b) { put<std::int64_t>(b, end(b, wolff::Counts) + 16, (std::int64_t{1} << 40) + 1); },
         "counts no run of its lattice reaches"},
        // Counts as large as an int64 holds are no overflow for the check.
        {"2^61 clusters counted", Algorithm::Wolff, 8, measuring,
         [&](std::string& b) { put<std::int64_t>(b, end(b, wolff::Counts) + 24, std::int64_t{1} << 61); }, "accepted"},
        {"a draw beyond those in hand", Algorithm::Wolff, 8, measuring,
         [&](std::string& b) { put<std::uint64_t>(b, end(b, wolff::NextDraw), 4096); },
         "counts no run of its lattice reaches"},
        {"wolff totals off", Algorithm::Wolff, 8, measuring,
         [&](std::string& b) { put(b, end(b, wolff::Totals), got<std::int64_t>(b, end(b, wolff::Totals)) + 4); },
         "totals other than its lattice's"},
        {"a stream of zeros", Algorithm::Wolff, 8, measuring,
         [&](std::string& b) { std::memset(b.data() + end(b, wolff::Stream), 0, 32); }, "a random stream stuck at 0"},
        {"checkerboard sweeps off", Algorithm::Checkerboard, 8, banded,
         [&](std::string& b) { put<std::uint64_t>(b, end(b, checkerboard::Sweeps), 7); },
         "another number of sweeps than its position"},
        // Every bit is a spin: one flipped leaves the totals wrong; a copy in the halo
        // is renewed before it is read, so a stale one does no harm.
        {"a checkerboard spin flipped", Algorithm::Checkerboard, 8, banded,
         [&](std::string& b) {
             const std::size_t first = end(b, checkerboard::Words) + checkerboard::Halo;  // colour 0's word 0
             put<std::uint8_t>(b, first, static_cast<std::uint8_t>(got<std::uint8_t>(b, first) ^ 4));
         },
         "totals other than its lattice's"},
        {"a stale halo copy", Algorithm::Checkerboard, 8, banded,
         [&](std::string& b) {
             const std::size_t halo = end(b, checkerboard::Words);
             put<std::uint8_t>(b, halo, static_cast<std::uint8_t>(~got<std::uint8_t>(b, halo)));
         },
         "accepted"},
        // A spin of 2^30 overflowed the core's sweep (and gave e = -1.97E23).
        {"a core spin of 2^30", Algorithm::Metropolis, 4, core,
         [&](std::string& b) { put<std::int32_t>(b, end(b, core::Spins), 1 << 30); }, "spins other than +1 and -1"},
        {"a core spin of 0", Algorithm::Metropolis, 4, core,
         [&](std::string& b) { put<std::int32_t>(b, end(b, core::Spins) + 8, 0); }, "spins other than +1 and -1"},
        {"core M off", Algorithm::Metropolis, 4, core,
         [&](std::string& b) { put(b, end(b, core::Sums) + 8, got<double>(b, end(b, core::Sums) + 8) + 2.0); },
         "or sums that do not fit them"},
        {"a position beyond the run", Algorithm::Wolff, 8, measuring,
         [](std::string& b) { put<std::int32_t>(b, 22, 6); }, "a position beyond the run"},
    };
    for (const Case& c : cases) {
        std::string body = c.body;
        c.spoil(body);
        const std::string outcome = resumed(c.algorithm, c.size, body);
        EXPECT_NE(outcome.find(c.says), std::string::npos) << c.name << ": " << outcome;
        if (outcome != "accepted") {
            EXPECT_NE(outcome.find("the checkpoint 'point-0' is damaged"), std::string::npos) << outcome;
        }
    }
}

}  // namespace
}  // namespace ising::batch::simulation
