// Series files read back, and the studies fss refuses.
#include <gtest/gtest.h>

#include <fstream>

#include "batch/fss/Study.h"
#include "tests/batch/fss/SeriesWriter.h"
#include "tests/support/ScratchFolder.h"

namespace ising::batch::fss {
namespace {

using SeriesFiles = test_support::ScratchFolderTest;

// A point with made-up but possible sweeps: B and M of a 4 x 4 lattice.
fixture::SimulatedPoint madePoint(std::int32_t size, double t, std::int64_t sweeps, std::int32_t blocks,
                               std::int64_t index, double field = 0.0) {
    fixture::SimulatedPoint p;
    p.point = {size, t, field, "wolff", sweeps, blocks, 3, 99, index};
    for (std::int64_t k = 0; k < sweeps * blocks; ++k) {
        p.bonds.push_back(2LL * size * size - 8 * (k % 7));
        p.magnetisations.push_back(static_cast<std::int64_t>(size) * size - 2 * (k % 5));
    }
    return p;
}

TEST_F(SeriesFiles, ReadBackEveryPointsSettingsAndSweepsInTheOrderOfTheirIndex) {
    // More sweeps than one piece of the reader, points written out of order.
    const std::vector<fixture::SimulatedPoint> points = {madePoint(16, 2.3, 40000, 3, 7), madePoint(8, 2.25, 10, 2, 2)};
    const std::string path = (folder_ / "s.h5").string();
    fixture::writeSeriesFile(path, points);
    std::vector<SeriesPoint> seen;
    std::vector<std::vector<std::int64_t>> bonds, magnetisations;
    readSeriesFile(path, [&](const SeriesPoint& point, const std::function<void(const SeriesChunk&)>& read) {
        seen.push_back(point);
        bonds.emplace_back();
        magnetisations.emplace_back();
        read([&](std::span<const std::int64_t> b, std::span<const std::int64_t> m) {
            bonds.back().insert(bonds.back().end(), b.begin(), b.end());
            magnetisations.back().insert(magnetisations.back().end(), m.begin(), m.end());
        });
    });
    ASSERT_EQ(seen.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const fixture::SimulatedPoint& p = points[1 - k];
        EXPECT_EQ(seen[k].index, p.point.index);
        EXPECT_EQ(seen[k].size, p.point.size);
        EXPECT_EQ(seen[k].temperature, p.point.temperature);
        EXPECT_EQ(seen[k].algorithm, "wolff");
        EXPECT_EQ(seen[k].sweeps, p.point.sweeps);
        EXPECT_EQ(seen[k].blocks, p.point.blocks);
        EXPECT_EQ(seen[k].seed, 99u);
        EXPECT_EQ(bonds[k], p.bonds);
        EXPECT_EQ(magnetisations[k], p.magnetisations);
    }
}

TEST_F(SeriesFiles, StudiesFssCannotUseAreRefusedNamingTheFileAndPoint) {
    const auto write = [&](const std::string& name, const std::vector<fixture::SimulatedPoint>& points) {
        const std::string path = (folder_ / name).string();
        fixture::writeSeriesFile(path, points);
        return path;
    };
    const std::string good = write("good.h5", {madePoint(4, 2.3, 10, 4, 0), madePoint(8, 2.3, 10, 4, 1)});
    const std::string field = write("field.h5", {madePoint(4, 2.3, 10, 4, 0, 0.1)});
    const std::string single = write("single.h5", {madePoint(4, 2.3, 10, 1, 0)});
    fixture::SimulatedPoint impossible = madePoint(4, 2.3, 10, 4, 0);
    impossible.bonds[5] = 33;
    const std::string bad = write("impossible.h5", {impossible});
    fixture::SimulatedPoint shortSeries = madePoint(4, 2.3, 10, 4, 0);
    shortSeries.bonds.pop_back();
    shortSeries.magnetisations.pop_back();
    const std::string cut = write("short.h5", {shortSeries});
    std::ofstream((folder_ / "text.h5").string()) << "not hdf5\n";
    struct Case {
        std::vector<std::string> files;
        std::int32_t minSize;
        std::string message;
    };
    for (const Case& c : {Case{{field}, 1, "is at H = 0.1; fss works on runs at H = 0"},
                          Case{{single}, 1, "has a single block"},
                          Case{{good, good}, 1, "is the same run's point as"},
                          Case{{bad}, 1, "'" + bad + "', point 0 (L = 4, T = 2.3): sweep 5 has B = 33"},
                          Case{{cut}, 1, "B and M must hold one value for each of the 40 measured sweeps"},
                          Case{{(folder_ / "text.h5").string()}, 1, "not an HDF5 file"},
                          Case{{(folder_ / "missing.h5").string()}, 1, "missing.h5"},
                          Case{{good}, 16, "no points of L >= 16"}}) {
        try {
            readStudy(c.files, c.minSize);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const StudyError& refusal) {
            EXPECT_NE(std::string(refusal.what()).find(c.message), std::string::npos) << refusal.what();
        }
    }
}

TEST_F(SeriesFiles, ASmallerMinimumSizeAndFewerBlocksShapeTheStudy) {
    const std::string path = (folder_ / "s.h5").string();
    fixture::writeSeriesFile(path, {madePoint(4, 2.3, 10, 30, 0), madePoint(8, 2.3, 10, 6, 1), madePoint(8, 2.4, 10, 40, 2),
                                 madePoint(16, 2.3, 10, 25, 3)});
    const Study all = readStudy({path}, 1);
    ASSERT_EQ(all.sizes.size(), 3u);
    EXPECT_EQ(all.parts, 6);  // the fewest blocks of any point
    EXPECT_EQ(all.points, 4u);
    EXPECT_EQ(all.sweeps, 10 * (30 + 6 + 40 + 25));
    EXPECT_EQ(all.sizes[1].temperatures(), (std::vector<double>{2.3, 2.4}));
    const Study large = readStudy({path}, 8);
    ASSERT_EQ(large.sizes.size(), 2u);
    EXPECT_EQ(large.sizes[0].size(), 8);
    EXPECT_EQ(readStudy({(folder_ / "s.h5").string()}, 16).parts, MostJackknifeParts);
}

}  // namespace
}  // namespace ising::batch::fss
