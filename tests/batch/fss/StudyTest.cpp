// Series files, written by the program's series writer, read back into a study;
// the studies fss refuses; the xi/L of result rows.
#include <gtest/gtest.h>


#include <cmath>
#include <fstream>
#include <iterator>
#include <tuple>

#include "batch/files/ResultColumns.h"
#include "batch/files/ResultTable.h"
#include "batch/fss/Study.h"
#include "tests/batch/fss/StudyFiles.h"
#include "tests/support/ScratchFolder.h"

namespace ising::batch::fss {
namespace {

using fixture::madePoint;
using fixture::MadePoint;

// Gives each test a scratch folder for the series files and tables it makes up, which are then
// read back through readStudy and readXiPoints.
class SeriesFiles : public test_support::ScratchFolderTest {
protected:
    // Returns the full path, since readStudy takes paths and its messages are compared with them.
    std::string write(const std::string& name, const std::vector<MadePoint>& points) const {
        const std::string path = (folder_ / name).string();
        fixture::writeSeries(path, points);
        return path;
    }
};

// Every kept sweep is read (more than one piece of the reader), its E taken as the
// coupling energy, into the part of the block it was measured in: with --series-every
// 7, value v is sweep 7 (v + 1) - 1. At a run's own temperature reweighting gives
// the plain means, so those of all sweeps and of all but each part show where every
// sweep went.
TEST_F(SeriesFiles, ReadBackEverySweepIntoThePartOfItsBlock) {
    // 4 blocks of 30 sweeps with every 7th kept: 7 does not divide 30, so the kept sweeps fall
    // unevenly into the blocks, and a reader that split the values into equal parts would be found
    // out.
    MadePoint thinned = madePoint(8, 2.25, 30, 4, 2);
    thinned.info.every = 7;
    // Whole-number division: 120 / 7 gives 17 values, the last of them sweep 118. The sweeps after
    // it fill no further step of 7.
    thinned.info.count = 30 * 4 / 7;
    // The larger lattice is written first, so the order of the sizes in the study has to come from
    // sorting and not from the file.
    const std::vector<MadePoint> points = {madePoint(16, 2.3, 10000, 4, 7), thinned};
    const Study study = readStudy({write("s.h5", points)}, 1);
    EXPECT_EQ(study.points, 2u);
    // Counts the values kept in the file, not the sweeps that were run: 17 for the thinned point,
    // not 120.
    EXPECT_EQ(study.sweeps, 40000 + 17);
    EXPECT_EQ(study.parts, 4);
    ASSERT_EQ(study.sizes.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const MadePoint& p = points[1 - k];  // sizes ascend: L = 8 first
        const analysis::HistogramCombination& size = study.sizes[k];
        ASSERT_EQ(size.size(), p.info.size);
        const double t = p.info.temperature, sites = p.info.size * p.info.size;
        // The sums of E and |M| over each part.
        std::vector<double> e(4, 0.0), m(4, 0.0), n(4, 0.0);
        for (std::size_t v = 0; v < p.info.count; ++v) {
            // Values 0 to 3 are sweeps 6, 13, 20 and 27, so part 0; value 4 is sweep 34, and 34 /
            // 30 gives part 1. The last, sweep 118, is in part 3. The four parts thus hold 4, 4, 4
            // and 5 values.
            const std::size_t part = ((v + 1) * static_cast<std::size_t>(p.info.every) - 1) /
                                     static_cast<std::size_t>(p.info.sweeps);
            e[part] += static_cast<double>(p.energies[v]) / sites;
            m[part] += std::abs(static_cast<double>(p.magnetisations[v])) / sites;
            n[part] += 1.0;
        }
        // The mean of all values outside part `left`. It divides by the number of values and not
        // of parts, because the parts can differ in length. With left = -1 no part is skipped.
        const auto meanWithout = [&](const std::vector<double>& sums, int left) {
            double sum = 0.0, count = 0.0;
            for (int part = 0; part < 4; ++part)
                if (part != left) sum += sums[part], count += n[part];
            return sum / count;
        };
        // -1 stands for the whole data; 0 to 3 leave out one part each. A value put into the wrong
        // part would keep the whole mean right but shift two of the others.
        for (int left = -1; left < 4; ++left) {
            const analysis::Reweighted r = left < 0 ? size.whole() : size.leavingOut(left);
            EXPECT_NEAR(r.value(analysis::Observable::Energy, t), meanWithout(e, left), 1e-9) << "L = " << p.info.size;
            EXPECT_NEAR(r.value(analysis::Observable::AbsMagnetisation, t), meanWithout(m, left), 1e-9);
        }
    }
}

TEST_F(SeriesFiles, StudiesFssCannotUseAreRefusedNamingTheFileAndPoint) {
    const std::string good = write("good.h5", {madePoint(4, 2.3, 10, 4, 0), madePoint(8, 2.3, 10, 4, 1)});
    const std::string field = write("field.h5", {madePoint(4, 2.3, 10, 4, 0, 0.1)});
    const std::string single = write("single.h5", {madePoint(4, 2.3, 10, 1, 0)});
    MadePoint impossible = madePoint(4, 2.3, 10, 4, 0);
    impossible.energies[5] = -33;
    const std::string bad = write("impossible.h5", {impossible});
    MadePoint shortSeries = madePoint(4, 2.3, 10, 4, 0);
    --shortSeries.info.count;
    const std::string cut = write("short.h5", {shortSeries});
    MadePoint sparse = madePoint(4, 2.3, 10, 4, 0);
    sparse.info.every = 30;
    sparse.info.count = 1;
    const std::string thin = write("thin.h5", {sparse});
    MadePoint cubic = madePoint(4, 4.5, 10, 4, 0);
    cubic.info.lattice = lattice::LatticeKind::Cubic;
    const std::string otherLattice = write("cubic.h5", {cubic});
    std::ofstream((folder_ / "text.h5").string()) << "not hdf5\n";
    struct Case {
        std::vector<std::string> files;
        std::int32_t minSize;
        std::string message;
    };
    for (const Case& c : {Case{{field}, 1, "is at H = 0.1; fss works on runs at H = 0"},
                          Case{{single}, 1, "point 0 has 1 blocks of 10 sweeps after 3, every 1th kept: not what a run writes"},
                          Case{{good, good}, 1, "is the same run's point as"},
                          Case{{bad}, 1, "'" + bad + "': point 0 (L = 4): sweep 5 has E = -33, beyond what the lattice allows"},
                          Case{{cut}, 1, "point 0's dataset E holds 39 values where the point keeps 40"},
                          Case{{thin}, 1, "keeps too few sweeps (every 30th) for two parts"},
                          Case{{(folder_ / "text.h5").string()}, 1, "text.h5' is not an HDF5 file"},
                          Case{{(folder_ / "missing.h5").string()}, 1, "missing.h5': No such file"},
                          Case{{good}, 16, "no points of L >= 16"},
                          Case{{good, otherLattice}, 1,
                               "'" + otherLattice + "', point 0 (L = 4, T = 4.5) is of the cubic lattice, '" + good +
                                   "', point 0 (L = 4, T = 2.3) of the square lattice: fss analyses one lattice at a time"}}) {
        try {
            readStudy(c.files, c.minSize);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const StudyError& refusal) {
            EXPECT_NE(std::string(refusal.what()).find(c.message), std::string::npos) << refusal.what();
        }
    }
}

TEST_F(SeriesFiles, ASmallerMinimumSizeAndFewerBlocksShapeTheStudy) {
    // The block counts 30, 6, 40 and 25 all differ, so the number of parts shows which points were
    // taken into account.
    const std::string path = write("s.h5", {madePoint(4, 2.3, 10, 30, 0), madePoint(8, 2.3, 10, 6, 1),
                                            madePoint(8, 2.4, 10, 40, 2), madePoint(16, 2.3, 10, 25, 3)});
    const Study all = readStudy({path}, 1);
    ASSERT_EQ(all.sizes.size(), 3u);
    EXPECT_EQ(all.parts, 6);  // the fewest blocks of any point
    EXPECT_EQ(all.points, 4u);
    EXPECT_EQ(all.sweeps, 10 * (30 + 6 + 40 + 25));
    // Both runs of L = 8 go into one entry of the study, with their temperatures ascending.
    EXPECT_EQ(all.sizes[1].temperatures(), (std::vector<double>{2.3, 2.4}));
    const Study large = readStudy({path}, 8);
    ASSERT_EQ(large.sizes.size(), 2u);
    EXPECT_EQ(large.sizes[0].size(), 8);
    // Only the point of 25 blocks is left, and the parts are then held to the upper limit instead
    // of following the blocks.
    EXPECT_EQ(readStudy({path}, 16).parts, MostJackknifeParts);
}

// What plot reads: the points at H = 0, the others listed in the files' order
// (and not checked further: their series are never read); only such points is an
// empty study, not a refusal.
TEST_F(SeriesFiles, PointsAtOtherFieldsAreLeftOutWhenAsked) {
    // Too few kept sweeps for fss, which does not hold that against a point left out.
    MadePoint broken = madePoint(8, 2.5, 10, 4, 2, -0.25);
    broken.info.every = 30;
    broken.info.count = 1;
    const std::string mixed = write("mixed.h5", {madePoint(4, 2.3, 10, 4, 0), madePoint(8, 2.3, 10, 4, 1, 0.5),
                                                 broken, madePoint(4, 2.4, 10, 4, 3)});
    const std::string field = write("field.h5", {madePoint(16, 2.2, 10, 4, 0, 0.1)});
    const Study study = readStudy({mixed, field}, 1, OtherFields::LeaveOut);
    ASSERT_EQ(study.sizes.size(), 1u);
    EXPECT_EQ(study.sizes[0].temperatures(), (std::vector<double>{2.3, 2.4}));
    EXPECT_EQ(study.points, 2u);
    ASSERT_EQ(study.otherFields.size(), 3u);
    const auto& [file, size, temperature, h] = study.otherFields[1];
    EXPECT_EQ(file, mixed);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(temperature, 2.5);
    EXPECT_EQ(h, -0.25);
    EXPECT_EQ(study.otherFields[2].file, field);

    const Study none = readStudy({field}, 1, OtherFields::LeaveOut);
    EXPECT_TRUE(none.sizes.empty());
    EXPECT_EQ(none.otherFields.size(), 1u);
    EXPECT_THROW(readStudy({mixed}, 1), StudyError);
}

// Rows at H = 0 of the sizes asked for, by size in ascending temperature, xi / L.
TEST_F(SeriesFiles, XiOverLComesFromTheRowsAtZeroField) {
    const std::string header = files::csvHeader();
    std::string rows = header + "\n";
    const auto row = [&](double t, double h, int size, double xi, double error) {
        std::vector<std::string> cells(files::ColumnCount, "1");
        cells[static_cast<std::size_t>(files::Column::Temperature)] = std::to_string(t);
        cells[static_cast<std::size_t>(files::Column::Field)] = std::to_string(h);
        cells[static_cast<std::size_t>(files::Column::Size)] = std::to_string(size);
        cells[static_cast<std::size_t>(files::Column::Algorithm)] = "wolff";
        cells[static_cast<std::size_t>(files::Column::Blocks)] = "2";
        cells[static_cast<std::size_t>(files::Column::CorrelationLength)] = std::to_string(xi);
        cells[static_cast<std::size_t>(files::Column::CorrelationLengthError)] = std::to_string(error);
        std::string line;
        for (const std::string& cell : cells) line += (line.empty() ? "" : ",") + cell;
        rows += line + "\n";
    };
    row(2.3, 0.0, 8, 7.2, 0.08);
    row(2.2, 0.0, 8, 8.0, 0.16);
    row(2.2, 0.5, 8, 1.0, 0.1);
    row(2.2, 0.0, 4, 4.0, 0.1);
    row(2.25, 0.0, 16, 14.4, 0.32);
    std::ofstream((folder_ / "a.csv").string()) << rows;
    const XiPoints points = readXiPoints({(folder_ / "a.csv").string()}, 8);
    ASSERT_EQ(points.size(), 2u);
    ASSERT_EQ(points.at(8).size(), 2u);
    EXPECT_EQ(points.at(8)[0].temperature, 2.2);
    EXPECT_DOUBLE_EQ(points.at(8)[0].value, 1.0);
    EXPECT_DOUBLE_EQ(points.at(8)[0].error, 0.02);
    EXPECT_DOUBLE_EQ(points.at(8)[1].value, 0.9);
    EXPECT_DOUBLE_EQ(points.at(16)[0].value, 0.9);

    std::ofstream((folder_ / "old.csv").string()) << header.substr(0, header.find(",xi")) << "\n";
    // A row no run writes is refused, not cast (1e300), dropped (0.5) or used (T = -5).
    const std::string good = rows;
    for (const auto& [name, t, size] : {std::tuple{"huge.csv", 2.2, std::string("1e300")},
                                        {"half.csv", 2.2, std::string("0.5")}, {"cold.csv", -5.0, std::string("8")}}) {
        rows = good;
        row(t, 0.0, 8, 7.0, 0.1);
        const std::string last = rows.substr(rows.rfind('\n', rows.size() - 2) + 1);
        std::string cells = last;
        const std::size_t at = static_cast<std::size_t>(files::Column::Size);
        std::size_t start = 0;
        for (std::size_t k = 0; k < at; ++k) start = cells.find(',', start) + 1;
        cells.replace(start, cells.find(',', start) - start, size);
        std::ofstream((folder_ / name).string()) << good + cells;
    }
    for (const auto& [file, message] : {std::pair{std::string("old.csv"), std::string("old.csv': no columns xi")},
                                        {"missing.csv", "cannot read '"},
                                        {"huge.csv", "huge.csv': line 7, column 'size': '1e300' is not a lattice size"},
                                        {"half.csv", "half.csv': line 7, column 'size': '0.5' is not a lattice size"},
                                        {"cold.csv", "cold.csv': line 7, column 'temperature': '-5.000000' is not a temperature"}}) {
        try {
            readXiPoints({(folder_ / file).string()}, 1);
            ADD_FAILURE() << "accepted " << file;
        } catch (const StudyError& refusal) {
            EXPECT_NE(std::string(refusal.what()).find(message), std::string::npos) << refusal.what();
        }
    }
}

// On every lattice, the series' Fourier power is the one xi is made of: one run per
// size, so that reweighting at its own temperature gives the plain means, and xi/L
// from the series is the result rows' xi / L (to the float32 that F is kept as).
TEST(LatticeSeries, ReweightXiOverLAsTheRowsGiveItOnEveryLattice) {
    for (const char* lattice : {"square", "triangular", "honeycomb", "cubic"}) {
        SCOPED_TRACE(lattice);
        const fixture::StudyRun& run = fixture::studyRun(
            std::string("xi-") + lattice, {"--lattice", lattice, "--sizes", "4,6", "--temperature", "3.5", "--field", "0",
                                           "--algorithm", "wolff", "--sweeps", "40", "--blocks", "4", "--seed", "3"});
        const Study study = readStudy({run.series}, 1);
        ASSERT_TRUE(study.reweightsXi());
        std::ifstream in(run.results);
        const files::ResultTable rows(std::string(std::istreambuf_iterator<char>(in), {}));
        ASSERT_EQ(rows.rows(), study.sizes.size());
        for (std::size_t k = 0; k < rows.rows(); ++k) {
            const analysis::HistogramCombination& size = study.sizes[k];
            EXPECT_EQ(size.size(), static_cast<std::int32_t>(rows.number(k, "size")));
            const double expected = rows.number(k, "xi") / size.size();
            EXPECT_NEAR(size.whole().value(analysis::Observable::CorrelationLengthOverSize, rows.number(k, "temperature")),
                        expected, 1e-6 * std::fabs(expected))
                << "L = " << size.size();
        }
    }
}

}  // namespace
}  // namespace ising::batch::fss
