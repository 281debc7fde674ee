// The series reader takes nothing in a file on trust: every attribute, dataset and
// value is checked before it is used, and a damaged file of this program is
// refused before the HDF5 library reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>

#include "batch/files/PointLimits.h"
#include "batch/files/ResultTable.h"
#include "batch/files/SeriesFile.h"
#include "batch/simulation/Algorithms.h"
#include "tests/batch/files/CraftedSeries.h"
#include "tests/support/ScratchFolder.h"

namespace ising::batch::files {
namespace {

using SeriesReading = test_support::ScratchFolderTest;
using crafted::CraftedSeries;

// Everything a reader of the file does: the run, every point, every value.
void readAll(const std::string& path) {
    // Each call opens the file anew, so whatever the reader refuses or warns about on opening
    // happens again here, ahead of any reading of points.
    const SeriesReader reader(path);
    // The buffers hold one chunk and are reused for every point, so the memory needed does not
    // grow with the count a file declares. A declared series of 2^34 values would otherwise have
    // to be allocated before its values were read.
    std::vector<std::int64_t> e(SeriesChunk), m(SeriesChunk);
    std::vector<double> f(SeriesChunk);
    for (const std::uint64_t index : reader.points()) {
        const SeriesPoint point = reader.point(index);
        for (std::uint64_t first = 0; first < point.count; first += SeriesChunk) {
            // The last chunk is cut to what is left. The subtraction is unsigned but cannot wrap,
            // because the loop runs only while first < point.count, and a count of 0 never enters
            // it.
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(SeriesChunk, point.count - first));
            // A reader whose file holds no Fourier power throws when it is given a buffer for F,
            // so such files get a null pointer and have only E and M read.
            reader.read(index, first, n, e.data(), m.data(), reader.holdsFourierPower() ? f.data() : nullptr);
        }
        // Discarded sweeps are numbered from 0 in their own series. A point that keeps none has a
        // count of 0 and skips this loop, so readDiscarded is not called for it.
        for (std::uint64_t first = 0; first < point.discarded; first += SeriesChunk) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(SeriesChunk, point.discarded - first));
            reader.readDiscarded(index, first, n, e.data(), m.data(), reader.holdsFourierPower() ? f.data() : nullptr);
        }
    }
}

// Turns the outcome of a full read into text that a test can search: the refusal's message, or
// "accepted" when nothing was thrown. Only FileError is caught, so any other exception escapes and
// fails the calling test instead of passing for a refusal.
std::string refusalOf(const std::string& path) {
    try {
        readAll(path);
    } catch (const FileError& refusal) {
        return refusal.what();
    }
    return "accepted";
}

// Each case is written to its own file, read from end to end, and the outcome compared with the
// expected message. Checking the message, not just that something was thrown, shows that the
// intended check refused the file: a case stopped by another check fails.
TEST_F(SeriesReading, RefusesWhatNoRunWrites) {
    // Starts from a new valid file for every case and applies one change to it, so no case
    // inherits another's damage and the refusal can be traced to that change alone.
    const auto edit = [](std::function<void(CraftedSeries&)> change) {
        CraftedSeries file;
        change(file);
        return file;
    };
    struct Case {
        const char* name;
        CraftedSeries file;
        // A part of the expected refusal, or "accepted". It is searched for within the whole
        // message, so a case may leave out the path and any wording that does not matter to it.
        std::string message;
    };
    // The shift is done in the 64-bit hsize_t, since 1 << 34 would overflow an int.
    const auto huge = hsize_t{1} << 34;
    // The point's 10 discarded sweeps (10 sweeps, discard 1, every 1).
    const auto withDiscarded = [](CraftedSeries& f) {
        // The attribute and the lengths of the three datasets must all say 10. The cases below
        // call this first and then break just one of them, so that the other checks still pass.
        f.point["discarded"] = std::uint64_t{10};
        crafted::Dataset e, m, power;
        // F is stored as 32-bit floats, unlike the integers of E and M; a dataset F of 64-bit
        // floats is refused further down.
        power.type = H5T_IEEE_F32LE;
        // Values stay within the limits of the 4 x 4 lattice: E cycles through -16, -8 and 0, M
        // runs from 0 to 8 and F from 0 to 1.5. The "discarded sweeps" case therefore has to be
        // accepted.
        for (int k = 0; k < 10; ++k) {
            e.values.push_back(-16 + 8 * (k % 3));
            m.values.push_back(2 * (k % 5));
            power.reals.push_back(0.5 * (k % 4));
        }
        f.datasets["E_discarded"] = e;
        f.datasets["M_discarded"] = m;
        f.datasets["F_discarded"] = power;
    };
    // The crafted point has L = 4, which gives 16 sites and 32 bonds. So |E| may reach 32, |M| may
    // reach 16 and F may reach 16 x 16 = 256. The cases with 33, -17 and 257 sit one step beyond
    // these limits, and F = 256 sits exactly on its limit and is accepted.
    const Case cases[] = {
        {"valid", CraftedSeries(), "accepted"},
        // Attributes of another shape or type: one of shape (3,) was read into a scalar.
        {"size of shape (3,)", edit([](CraftedSeries& f) { f.point["size"] = std::vector<std::int32_t>{4, 4, 4}; }),
         "point 0's attribute size is not one value of the type a series file gives it"},
        {"points of shape (3,)", edit([](CraftedSeries& f) { f.run["points"] = std::vector<std::int32_t>{1, 1, 1}; }),
         "the file's attribute points is not one value"},
        {"temperature as float", edit([](CraftedSeries& f) { f.point["temperature"] = 2.3f; }),
         "point 0's attribute temperature is not one value"},
        {"algorithm as a number", edit([](CraftedSeries& f) { f.point["algorithm"] = std::int32_t{2}; }),
         "point 0's attribute algorithm is not one value"},
        {"seed signed", edit([](CraftedSeries& f) { f.point["seed"] = std::int32_t{9}; }),
         "point 0's attribute seed is not one value"},
        {"no blocks", edit([](CraftedSeries& f) { f.point.erase("blocks"); }), "point 0's attribute blocks is missing"},
        // Values beyond what the lattice allows (INT64_MIN reached llabs(-E)).
        {"E = INT64_MIN", edit([](CraftedSeries& f) { f.datasets["E"].values[3] = INT64_MIN; }),
         "point 0 (L = 4): sweep 3 has E = -9223372036854775808, beyond what the lattice allows"},
        {"E = 33", edit([](CraftedSeries& f) { f.datasets["E"].values[39] = 33; }), "sweep 39 has E = 33"},
        {"M = -17", edit([](CraftedSeries& f) { f.datasets["M"].values[0] = -17; }), "sweep 0 has M = -17"},
        // Settings no run has (a temperature of 1e-300 hung the study's search).
        {"T = 1e-300", edit([](CraftedSeries& f) { f.point["temperature"] = 1e-300; }), "point 0 is at T = "},
        {"T = -5", edit([](CraftedSeries& f) { f.point["temperature"] = -5.0; }), "point 0 is at T = "},
        {"H = inf", edit([](CraftedSeries& f) { f.point["field"] = std::numeric_limits<double>::infinity(); }),
         "point 0 is at T = "},
        {"size 8192", edit([](CraftedSeries& f) { f.point["size"] = std::int32_t{8192}; }),
         "point 0 has the size 8192 with wolff: not what a run writes"},
        {"odd checkerboard", edit([](CraftedSeries& f) { f.point["algorithm"] = std::string("checkerboard"); f.point["size"] = std::int32_t{5}; }),
         "has the size 5 with checkerboard"},
        {"unknown algorithm", edit([](CraftedSeries& f) { f.point["algorithm"] = std::string("swendsen"); }),
         "point 0 is of the algorithm 'swendsen'"},
        // The lattice's attribute, reserved: none is the square lattice, as is "square".
        {"square lattice", edit([](CraftedSeries& f) { f.point["lattice"] = std::string("square"); }), "accepted"},
        {"unknown lattice", edit([](CraftedSeries& f) { f.point["lattice"] = std::string("hexagonal"); }),
         "point 0 is on the lattice 'hexagonal'"},
        {"lattice as a number", edit([](CraftedSeries& f) { f.point["lattice"] = std::int32_t{1}; }),
         "point 0's attribute lattice is not one value"},
        // The discarded sweeps (--series-discarded): sweeps x discard / every of
        // them, in datasets of their own that are checked like E and M.
        {"discarded sweeps", edit(withDiscarded), "accepted"},
        {"discarded miscounted", edit([&](CraftedSeries& f) { withDiscarded(f); f.point["discarded"] = std::uint64_t{9}; }),
         "point 0 keeps 9 discarded sweeps of 10: not what a run writes"},
        {"discarded without data", edit([&](CraftedSeries& f) { withDiscarded(f); f.datasets.erase("M_discarded"); }),
         "point 0 has no M_discarded"},
        {"discarded short", edit([&](CraftedSeries& f) { withDiscarded(f); f.datasets["E_discarded"].values.pop_back(); }),
         "point 0's dataset E_discarded holds 9 values where the point keeps 10"},
        {"discarded beyond the lattice", edit([&](CraftedSeries& f) { withDiscarded(f); f.datasets["M_discarded"].values[3] = 17; }),
         "sweep 3 has M_discarded = 17, beyond what the lattice allows"},
        {"discarded power below 0", edit([&](CraftedSeries& f) { withDiscarded(f); f.datasets["F_discarded"].reals[2] = -1.0; }),
         "sweep 2 has F_discarded = -1, beyond what the lattice allows"},
        {"one block", edit([](CraftedSeries& f) { f.point["blocks"] = std::int32_t{1}; }), "point 0 has 1 blocks"},
        {"every beyond the sweeps", edit([](CraftedSeries& f) { f.point["every"] = std::int32_t{41}; }), "every 41th kept"},
        {"another index", edit([](CraftedSeries& f) { f.point["point"] = std::uint64_t{5}; }), "point 0 says it is point 5"},
        {"beyond the run", edit([](CraftedSeries& f) { f.pointName = "1"; f.point["point"] = std::uint64_t{1}; }),
         "/points/1 is not a point"},
        {"no points", edit([](CraftedSeries& f) { f.run["points"] = std::uint64_t{0}; }), "a run of 0 points"},
        // Datasets of another type, shape or length than the point declares.
        {"E as int32", edit([](CraftedSeries& f) { f.datasets["E"].type = H5T_STD_I32LE; }),
         "point 0's dataset E is not of the type"},
        {"M of rank 2", edit([](CraftedSeries& f) { f.datasets["M"].rank = 2; }), "point 0's dataset M is not a series of one dimension"},
        {"E one too long", edit([](CraftedSeries& f) { f.datasets["E"].values.push_back(0); }),
         "point 0's dataset E holds 41 values where the point keeps 40"},
        {"no M", edit([](CraftedSeries& f) { f.datasets.erase("M"); }), "point 0 has no M"},
        // The Fourier power: in every point of a file of format 2, none before.
        {"format 1 without F", CraftedSeries(1), "accepted"},
        {"format 1 with F", edit([](CraftedSeries& f) { f.run["format"] = std::int32_t{1}; }), "accepted"},
        {"format 2 without F", edit([](CraftedSeries& f) { f.datasets.erase("F"); }), "point 0 has no F"},
        {"format 3", edit([](CraftedSeries& f) { f.run["format"] = std::int32_t{3}; }),
         "is a series file of format 3; this program reads formats 1 to 2"},
        {"F as float64", edit([](CraftedSeries& f) { f.datasets["F"].type = H5T_IEEE_F64LE; }),
         "point 0's dataset F is not of the type"},
        {"F as int32", edit([](CraftedSeries& f) {
             f.datasets["F"].reals.clear();
             // Still 40 values, as many as the point keeps, so the length is right and only the
             // type is left to refuse.
             f.datasets["F"].values.assign(40, 1);
             f.datasets["F"].type = H5T_STD_I32LE;
         }),
         "point 0's dataset F is not of the type"},
        {"F short", edit([](CraftedSeries& f) { f.datasets["F"].reals.pop_back(); }),
         "point 0's dataset F holds 39 values where the point keeps 40"},
        {"F negative", edit([](CraftedSeries& f) { f.datasets["F"].reals[5] = -0.5; }), "sweep 5 has F = -0.5"},
        {"F NaN", edit([](CraftedSeries& f) { f.datasets["F"].reals[7] = std::nan(""); }), "sweep 7 has F = "},
        {"F beyond the sites squared", edit([](CraftedSeries& f) { f.datasets["F"].reals[39] = 257.0; }),
         "sweep 39 has F = 257, beyond what the lattice allows"},
        {"F at the sites squared", edit([](CraftedSeries& f) { f.datasets["F"].reals[39] = 256.0; }), "accepted"},
        {"another filter", edit([](CraftedSeries& f) { f.datasets["E"].fletcher = true; }),
         "point 0's dataset E is stored in a way this program does not write"},
        // A declared 2^34-value series of which nothing is stored (it was read for hours).
        {"sparse 2^34", edit([&](CraftedSeries& f) {
             // 2^17 sweeps times 2^17 blocks makes 2^34 values, the length every dataset is then
             // given. The counts agree with each other, so the file gets past the length check and
             // is refused for its storage. Each factor fits an int32, which the product would not.
             f.point["sweeps"] = std::int32_t{1 << 17};
             f.point["blocks"] = std::int32_t{1 << 17};
             for (auto& [name, set] : f.datasets) set.length = huge;
         }),
         "point 0's dataset E is not all in the file"},
    };
    // Crafted files carry no digest, so reading them prints warnings. They are captured to keep
    // the test's output readable and are not checked here.
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        // The case's name becomes the file name, so it must be unique and must not contain a
        // slash.
        const std::string path = (folder_ / (std::string(c.name) + ".h5")).string();
        crafted::write(path, c.file);
        const std::string refusal = refusalOf(path);
        EXPECT_NE(refusal.find(c.message), std::string::npos) << c.name << ": " << refusal;
        // A refusal must also name the file, so that someone reading many files can tell which one
        // was refused. "accepted" carries no path and is left out of this check.
        if (refusal != "accepted") {
            EXPECT_NE(refusal.find(path), std::string::npos) << c.name << ": " << refusal;
        }
    }
    // Ends the capture and drops the text. GoogleTest allows one capture of stderr at a time, so
    // leaving it open would abort the next test that starts one.
    testing::internal::GetCapturedStderr();
}

// A file without a head is read after the same checks, and said once to be read
// unchecked; one of this program's own files is read without a word.
TEST_F(SeriesReading, SaysOnceThatAFileWithoutItsDigestIsReadUnchecked) {
    const std::string old = (folder_ / "old.h5").string(), own = (folder_ / "own.h5").string();
    // Written straight through the HDF5 library's format without the head that SeriesWriter puts
    // in front, which is what makes this file count as one without a digest.
    crafted::write(old, CraftedSeries());
    {
        // The run declares one point but none is added. That is enough here, because the test only
        // opens this file and asks whether it was verified; it does not read its points.
        SeriesRun run;
        run.points = 1;
        SeriesWriter writer(own, run);
        // The file is closed, and the writer destroyed at the end of the block, before a reader
        // opens it.
        writer.close();
    }
    testing::internal::CaptureStderr();
    // The first of two openings of the same file; readAll opens it again. Two readers must give
    // one warning between them.
    EXPECT_FALSE(SeriesReader(old).verified());
    readAll(old);
    EXPECT_TRUE(SeriesReader(own).verified());
    const std::string said = testing::internal::GetCapturedStderr();
    // Compared as a whole, not searched, so a second warning for the old file or a single word
    // about the program's own file would fail the test.
    EXPECT_EQ(said, "ising-batch: warning: '" + old +
                        "' has no digest of its own (written by an older version?): its bytes are read unchecked\n");
}

// Bytes changed anywhere in one of the program's files (some made the library copy
// overlapping memory or loop forever) are found before the library opens it.
TEST_F(SeriesReading, RefusesADamagedFileBeforeTheLibraryReadsIt) {
    const std::string path = (folder_ / "s.h5").string();
    SeriesRun run;
    run.points = 2;
    {
        SeriesWriter writer(path, run);
        for (std::uint64_t p = 0; p < 2; ++p) {
            // 1000 sweeps in 5 blocks give the 5000 values named at the end; with L = 8 there are
            // 64 sites and 128 bonds.
            SeriesPoint info{p, 8, 2.3, 0.0, "wolff", 1000, 5, 1, 1, 3, 5000};
            // The writer asks for the series through this callback, n values at a time, and k
            // starts at 0 in each call. E runs from -128 to -64, M from 0 to 64 and F from 0 to 4,
            // all within the limits of L = 8, so the undamaged file passes the checks on values.
            writer.add(info, [&](std::int64_t* e, std::int64_t* m, double* f, std::size_t n) {
                for (std::size_t k = 0; k < n; ++k)
                    e[k] = -128 + 4 * static_cast<std::int64_t>(k % 17), m[k] = 2 * (k % 33), f[k] = 0.5 * (k % 9);
            });
        }
        writer.close();
    }
    // The undamaged file must read without a refusal, or the refusals below would prove nothing
    // about the changed bytes.
    readAll(path);
    const std::string good = test_support::slurp(path);
    // A fixed seed flips the same bits in every run, so a failure can be repeated.
    std::mt19937_64 random(24);
    for (int trial = 0; trial < 40; ++trial) {
        // Each trial damages a new copy of the good bytes, so exactly one bit differs from the
        // original and flips do not add up or cancel.
        std::string bytes = good;
        // Half the flips in the head, half in the HDF5 file after it.
        const std::size_t at = trial % 2 == 0 ? random() % SeriesHeadBytes
                                              : SeriesHeadBytes + random() % (good.size() - SeriesHeadBytes);
        // An exclusive or with a single set bit changes the byte whatever its value, so no trial
        // leaves the file as it was.
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
        // The temporary stream is flushed and closed at the end of this statement, before
        // refusalOf opens the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        // A flip in the head must give this same message. It must not make the file pass for one
        // without a digest, which would only be warned about and then read unchecked.
        EXPECT_NE(refusalOf(path).find("is damaged: its bytes do not match its digest"), std::string::npos)
            << "byte " << at;
    }
    // Cut short, or lengthened.
    for (const std::string& bytes : {good.substr(0, good.size() - 1), good + "x"}) {
        // One byte less or one byte more, with all the others unchanged: the length counts as part
        // of what is checked.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_NE(refusalOf(path).find("is damaged"), std::string::npos);
    }
}

// A file of format 1, as ising-batch 1.1.0 wrote it (tests/batch/data/older-series:
// a Wolff run at H = 0 with its result rows): read as it was, with E and M only.
TEST(OlderSeries, OfFormat1IsReadWithoutTheFourierPower) {
    const std::string folder = std::string(ISING_BATCH_TEST_DATA) + "/older-series/";
    const SeriesReader reader(folder + "study.h5");
    EXPECT_EQ(reader.run().format, 1);
    // The format and the digest are separate matters: this file is of format 1 and still verified,
    // whereas the crafted files of format 2 have no digest.
    EXPECT_TRUE(reader.verified());
    EXPECT_FALSE(reader.holdsFourierPower());
    const ResultTable rows(test_support::slurp(folder + "study.csv"));
    // The result rows are looked up by point index below, so the test stops here if there is not
    // one row for each point.
    ASSERT_EQ(reader.points().size(), rows.rows());
    for (const std::uint64_t index : reader.points()) {
        const SeriesPoint point = reader.point(index);
        // Stops the test on another count, since the mean below divides by a literal 160.
        ASSERT_EQ(point.count, 160u);
        std::vector<std::int64_t> e(point.count), m(point.count);
        std::vector<double> f(point.count);
        // The whole series is read in one call, and without a buffer for F, as a file of format 1
        // requires.
        reader.read(index, 0, point.count, e.data(), m.data());
        double energy = 0.0;
        // The mean energy per site: each sweep's total is divided by the L x L sites and by the
        // 160 sweeps. It is compared with the program's own result row, where the tolerance of
        // 1e-12 leaves room for rounding only.
        for (const std::int64_t value : e) energy += static_cast<double>(value) / (point.size * point.size) / 160.0;
        EXPECT_NEAR(energy, rows.number(index, "e"), 1e-12) << "point " << index;
        try {
            reader.read(index, 0, point.count, e.data(), m.data(), f.data());
            // Reached only if the read did not throw. The failure is recorded without ending the
            // test, so the remaining points are still tried.
            ADD_FAILURE() << "F read from a file of format 1";
        } catch (const FileError& refusal) {
            EXPECT_NE(std::string(refusal.what()).find("of format 1, which holds no Fourier power F"), std::string::npos)
                << refusal.what();
        }
    }
}

// The readers check files against the sizes the run's table of algorithms gives.
TEST(PointLimits, AreTheSizesOfTheAlgorithmsTable) {
    for (const simulation::AlgorithmRow& row : simulation::algorithms()) {
        const auto sizes = sizesOf(row.name);
        // sizesOf returns an empty optional for a name it does not know, so this must hold before
        // sizes is dereferenced in the loop.
        ASSERT_TRUE(sizes) << row.name;
        const simulation::SizeRange own = row.sizesOn(lattice::LatticeKind::Square);
        // Every size is compared, not only the ends of the range, so a rule such as the
        // checkerboard's refusal of odd sizes is covered as well. Starting at -2 and ending two
        // past the largest size takes in negative sizes, zero and sizes just too large.
        for (std::int32_t size = -2; size <= LargestSize + 2; ++size)
            EXPECT_EQ(sizes->holds(size), own.holds(size)) << row.name << ", L = " << size;
    }
    // An unknown name gives no range at all, not an empty or a default one. The reader's case with
    // the algorithm 'swendsen' above is refused by name in the same way.
    EXPECT_FALSE(sizesOf("swendsen"));
}

}  // namespace
}  // namespace ising::batch::files
