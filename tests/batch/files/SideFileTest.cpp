// The side files of a running series are checked against their digests before a
// resumed run goes on with them: a finished point's against the digest its
// recorder listed when it finished, a checkpointed point's bytes before its
// checkpoint against the digest the checkpoint holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "batch/files/SeriesStore.h"
#include "tests/support/ScratchFolder.h"

namespace ising::batch::files {
namespace {

using SideFiles = test_support::ScratchFolderTest;

// Flips `bits` bits of the file, from byte `at` on.
void flip(const std::filesystem::path& file, std::size_t at, int bits) {
    std::string bytes = test_support::slurp(file);
    for (int k = 0; k < bits; ++k) bytes[at + 3 * k] = static_cast<char>(bytes[at + 3 * k] ^ (1 << (k % 8)));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

void record(SeriesStore::Recorder& recorder, int sweeps) {
    for (int k = 0; k < sweeps; ++k) recorder.add(-2 * (k % 9), 4 - (k % 5), 0.5 * (k % 3));
}

TEST_F(SideFiles, ChangedSinceTheyWereWrittenAreRefusedOnResume) {
    const std::string series = (folder_ / "o.h5").string();
    const std::filesystem::path side = folder_ / ".o.h5.partial.d";
    constexpr std::uint64_t Values = 40000;
    SeriesStore::Recorder::Position at;
    {
        SeriesStore store(series, Values, 1);
        auto finished = store.recorder(0);
        record(*finished, Values);
        finished->finish();
        auto running = store.recorder(4);
        record(*running, 30000);
        at = running->checkpoint();
        // Sweeps after the checkpoint, a buffer's worth written when the run ended.
        record(*running, 9000);
    }
    const auto indexOf = [](std::size_t row) { return row; };
    const std::vector<SeriesStore::Checkpointed> checkpointed = {{4, false, at.bytes}};
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* says;  // empty: taken up
    };
    const std::string saved0 = test_support::slurp(side / "0"), saved4 = test_support::slurp(side / "4.part");
    ASSERT_GT(saved4.size(), at.bytes + 8);
    const auto restore = [&] {
        std::ofstream(side / "0", std::ios::binary | std::ios::trunc) << saved0;
        std::ofstream(side / "4.part", std::ios::binary | std::ios::trunc) << saved4;
    };
    const Case cases[] = {
        {"as left", [] {}, ""},
        {"4 bits of a finished point", [&] { flip(side / "0", 1000, 4); },
         "the series of point 0 in '"},
        {"4 bits early in a checkpointed point", [&] { flip(side / "4.part", 16, 4); },
         "the series of a checkpointed point in '"},
        // After the checkpoint's bytes: cut away when the point goes on.
        {"a bit after the checkpoint", [&] { flip(side / "4.part", at.bytes + 8, 1); }, ""},
    };
    for (const Case& c : cases) {
        restore();
        c.spoil();
        std::string outcome = "taken up";
        try {
            SeriesStore store(series, Values, 1);
            store.keep(1, indexOf, checkpointed);
            auto running = store.recorder(4, &at);
            record(*running, static_cast<int>(Values - 30000));
            running->finish();
            store.build({}, 1, [](std::size_t) { return SeriesPoint{0, 4, 2.3, 0.0, "wolff", 100, 400, 1, 1, 1, 0}; });
        } catch (const FileError& refusal) {
            outcome = refusal.what();
        }
        if (*c.says == '\0') {
            EXPECT_EQ(outcome, "taken up") << c.name;
        } else {
            EXPECT_NE(outcome.find(c.says), std::string::npos) << c.name << ": " << outcome;
            EXPECT_NE(outcome.find("has changed since"), std::string::npos) << c.name << ": " << outcome;
        }
    }
}

}  // namespace
}  // namespace ising::batch::files
