// A point's checkpoint file: what is written is read back bit for bit, and a file
// that is damaged or belongs elsewhere is refused, saying why.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "batch/files/Checkpoint.h"
#include "batch/files/RunRecord.h"
#include "core/Version.h"
#include "tests/support/ScratchFolder.h"

namespace ising::batch::files {
namespace {

using Checkpoints = test_support::ScratchFolderTest;
using test_support::slurp;

TEST_F(Checkpoints, ReadBackBitForBit) {
    CheckpointWriter writer;
    writer.put<std::int64_t>(-3);
    // These two doubles show up any rounding: the first differs from 1.0 in its last bit alone,
    // the second is the smallest positive subnormal, which becomes 0 if subnormals are flushed.
    writer.put(std::nextafter(1.0, 2.0));
    writer.put(std::numeric_limits<double>::denorm_min());
    writer.put(std::vector<std::int8_t>{1, -1, -1, 1});
    writer.put(std::vector<double>{0.5, -0.0});
    const std::string path = checkpointPath(folder_.string(), 12);
    writeCheckpoint(path, 0x1234, 12, writer.bytes());
    const auto body = readCheckpoint(path, 0x1234, 12);
    ASSERT_TRUE(body.has_value());
    // The reader hands values out in the order they were put, so each get below has to repeat the
    // type and place of its put above.
    CheckpointReader reader(*body, path);
    EXPECT_EQ(reader.get<std::int64_t>(), -3);
    EXPECT_EQ(reader.get<double>(), std::nextafter(1.0, 2.0));
    EXPECT_EQ(reader.get<double>(), std::numeric_limits<double>::denorm_min());
    std::vector<std::int8_t> spins(4);
    // The span's size sets how many spins are read, so the vector is given its 4 elements first;
    // getVector below finds the length itself and returns 2 doubles although it is passed 8.
    reader.get(std::span<std::int8_t>(spins));
    EXPECT_EQ(spins, (std::vector<std::int8_t>{1, -1, -1, 1}));
    const auto doubles = reader.getVector<double>(8);
    ASSERT_EQ(doubles.size(), 2u);
    // -0.0 == 0.0 holds, so comparing values would miss a lost sign; only the sign bit tells them
    // apart.
    EXPECT_TRUE(std::signbit(doubles[1]));
    reader.finish();
    EXPECT_FALSE(std::filesystem::exists(path + ".partial"));
    // Point 13 was never written: a file that does not exist gives an empty optional, not a
    // CheckpointRefused.
    EXPECT_FALSE(readCheckpoint(checkpointPath(folder_.string(), 13), 0x1234, 13).has_value());
}

TEST_F(Checkpoints, DamagedOrForeignOnesAreRefusedSayingWhy) {
    const std::string path = checkpointPath(folder_.string(), 5);
    const auto fresh = [&] { writeCheckpoint(path, 77, 5, std::string(100, 'x')); };
    // Rewrites the whole file after a change made in memory; binary mode on the way out keeps the
    // bytes the case did not touch as they were.
    const auto edit = [&](const std::function<void(std::string&)>& change) {
        std::string text = slurp(path);
        change(text);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    };
    // spoil alters the file on disk, while identity and index are what the reader asks for. A case
    // can therefore fail through either side: "another run" leaves the file alone and asks for 78
    // where 77 was written.
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::uint64_t identity;
        std::size_t index;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"cut short", [&] { edit([](std::string& t) { t.resize(t.size() - 30); }); }, 77, 5, "is damaged"},
        {"a byte changed", [&] { edit([](std::string& t) { t[t.size() - 40] = 'y'; }); }, 77, 5, "does not match"},
        {"another run", [] {}, 78, 5, "of another run"},
        {"another point", [] {}, 77, 6, "is of point 5"},
        {"an older format",
         [&] {
             // Only the format and program values are replaced, and the refusal has to name the
             // old version even though the file's bytes have changed too. Building the head from
             // the current constants keeps the case valid when they move on.
             edit([](std::string& t) {
                 const std::string head = "format=" + std::to_string(RecordFormat) + "\nprogram=" + programVersion();
                 const std::size_t at = t.find(head);
                 t = t.substr(0, at) + "format=1\nprogram=0.9" + t.substr(at + head.size());
             });
         },
         77, 5, "was written by ising-batch 0.9 (format 1)"},
        {"not a checkpoint", [&] { std::ofstream(path, std::ios::trunc) << "hello\n"; }, 77, 5, "not a checkpoint"},
    };
    // Each case starts from a newly written file of run 77, point 5, so no damage carries over to
    // the next.
    for (const Case& c : cases) {
        fresh();
        c.spoil();
        try {
            (void)readCheckpoint(path, c.identity, c.index);
            ADD_FAILURE() << c.name << ": taken up";
        } catch (const CheckpointRefused& refused) {
            // A substring is enough, so the rest of the wording is free to change. An exception of
            // another type is not caught here and ends the test as failed.
            EXPECT_NE(std::string(refused.what()).find(c.says), std::string::npos) << c.name << ": " << refused.what();
        }
    }
}

// Checkpoints that older versions wrote (kept in the test data as they were
// written: 1.0.0 before the checkerboard's numbers changed, 1.1.0 before the
// convergence column) are refused, naming their version.
TEST(Checkpoint, OneOfAnOlderVersionIsRefusedNamingIt) {
    for (const auto& [folder, says] : {std::pair{"older-run", "1.0.0 (format 3)"}, std::pair{"run-1.1.0", "1.1.0 (format 5)"}}) {
        const std::string path = std::string(ISING_BATCH_TEST_DATA) + "/" + folder + "/checkpoints/point-0";
        try {
            (void)readCheckpoint(path, 0, 0);
            ADD_FAILURE() << folder << ": taken up";
        } catch (const CheckpointRefused& refused) {
            // The old versions are literals because the stored files are fixed; this program's own
            // version is asked for, so a new release needs no edit here.
            EXPECT_NE(std::string(refused.what())
                          .find("was written by ising-batch " + std::string(says) + "; this is ising-batch " +
                                std::string(programVersion())),
                      std::string::npos)
                << refused.what();
        }
    }
}

}  // namespace
}  // namespace ising::batch::files
