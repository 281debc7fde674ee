// --series FILE.h5: the measured sweeps of every point, read back; byte for byte
// the same file after interruptions and --resume, and after shards and merge;
// paths and shards that cannot be used are refused with exit status 2.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "batch/files/ResultTable.h"
#include "batch/files/SeriesFile.h"
#include "tests/batch/BatchProgram.h"

namespace ising::batch::run {
namespace {

using namespace ising::batch::test;

// Two sizes, a window that narrows with L, both field signs: 16 points.
const std::vector<std::string> studyRun = {"--seed",   "5",  "--sizes",  "4,6",  "--temperatures", "2.269+-1/L:4",
                                           "--fields", "0,-0.3", "--sweeps", "30", "--blocks", "4",
                                           "--discard", "1", "--algorithm", "wolff"};

class Series : public BatchProgram {
protected:
    fs::path path(const std::string& name) const { return folder_ / name; }

    // The run's shards in the given order, each with its series (part-K.csv and
    // part-K.h5), merged into all.csv and all.h5; `merge` is the merge command
    // without its outputs.
    void runShardsAndMerge(const std::vector<std::string>& arguments, const std::vector<int>& order,
                           std::vector<std::string>& merge) {
        merge = {"merge"};
        for (const int k : order) {
            const std::string part = "part-" + std::to_string(k);
            const Outcome shard = run(with(arguments, {"--shard", std::to_string(k) + "/" + std::to_string(order.size()),
                                                       "--output", path(part + ".csv").string(), "--series",
                                                       path(part + ".h5").string()}));
            ASSERT_EQ(shard.exitCode, 0) << shard.err;
            merge.push_back(path(part + ".csv").string());
        }
        const Outcome merged =
            run(with(merge, {"--output", path("all.csv").string(), "--series", path("all.h5").string()}));
        ASSERT_EQ(merged.exitCode, 0) << merged.err;
    }
};

// The file holds every kept sweep; its E and M give back the run's own averages,
// and --series-every K keeps every K-th of the same sweeps.
TEST_F(Series, HoldsEverySweepOfEveryPointAndGivesBackTheColumns) {
    for (const char* algorithm : {"metropolis", "checkerboard", "wolff"}) {
        SCOPED_TRACE(algorithm);
        const auto arguments = changed(studyRun, "--algorithm", algorithm);
        const Outcome whole = run(with(arguments, {"--output", path("a.csv").string(), "--series", path("a.h5").string()}));
        ASSERT_EQ(whole.exitCode, 0) << whole.err;
        const Outcome thinned = run(with(arguments, {"--series", path("b.h5").string(), "--series-every", "7"}));
        ASSERT_EQ(thinned.exitCode, 0) << thinned.err;
        const files::ResultTable table(slurp(path("a.csv")));
        const files::SeriesReader all(path("a.h5").string()), every7(path("b.h5").string());
        ASSERT_EQ(all.points().size(), 16u);
        EXPECT_EQ(all.run().points, 16u);
        EXPECT_EQ(all.run().runSeed, 5u);
        EXPECT_EQ(all.run().commandLine.rfind("ising-batch --algorithm ", 0), 0u) << all.run().commandLine;
        EXPECT_EQ(all.run().commandLine.find("--series"), std::string::npos);
        for (std::uint64_t index = 0; index < 16; ++index) {
            EXPECT_EQ(all.points()[index], index);
            const files::SeriesPoint point = all.point(index);
            ASSERT_EQ(point.count, 120u);
            EXPECT_EQ(point.size, static_cast<std::int32_t>(table.number(index, "size")));
            EXPECT_EQ(point.temperature, table.number(index, "temperature"));
            EXPECT_EQ(point.field, table.number(index, "field"));
            EXPECT_EQ(point.algorithm, algorithm);
            EXPECT_EQ(point.sweeps, 30);
            EXPECT_EQ(point.every, 1);
            std::vector<std::int64_t> e(120), m(120);
            std::vector<double> f(120);
            ASSERT_TRUE(all.holdsFourierPower());
            all.read(index, 0, 120, e.data(), m.data(), f.data());
            const double sites = point.size * point.size;
            double energy = 0.0, absM = 0.0, m2 = 0.0, power = 0.0;
            for (std::size_t k = 0; k < 120; ++k) {
                energy += (static_cast<double>(e[k]) - point.field * static_cast<double>(m[k])) / sites / 120.0;
                absM += std::fabs(static_cast<double>(m[k])) / sites / 120.0;
                m2 += static_cast<double>(m[k]) * static_cast<double>(m[k]) / 120.0;
                power += f[k] / 120.0;
                EXPECT_LE(std::abs(e[k]), 2 * point.size * point.size);
                EXPECT_EQ(std::abs(m[k]) % 2, (point.size * point.size) % 2);
            }
            EXPECT_NEAR(energy, table.number(index, "e"), 1e-12);
            EXPECT_NEAR(absM, table.number(index, "abs_m"), 1e-12);
            // The second-moment xi from the series' <M^2> and <F> is the run's own
            // (to the float32 that F is kept as).
            const double ratio = m2 / power - 1.0;
            const double xi = std::copysign(std::sqrt(std::fabs(ratio)), ratio) / (2.0 * std::sin(M_PI / point.size));
            EXPECT_NEAR(xi, table.number(index, "xi"), 1e-6 * std::fabs(xi) + 1e-9);
            const files::SeriesPoint thin = every7.point(index);
            ASSERT_EQ(thin.count, 120u / 7u);
            EXPECT_EQ(thin.every, 7);
            std::vector<std::int64_t> e7(thin.count), m7(thin.count);
            std::vector<double> f7(thin.count);
            every7.read(index, 0, thin.count, e7.data(), m7.data(), f7.data());
            for (std::size_t k = 0; k < thin.count; ++k) {
                EXPECT_EQ(e7[k], e[7 * k + 6]);
                EXPECT_EQ(m7[k], m[7 * k + 6]);
                EXPECT_EQ(f7[k], f[7 * k + 6]);
            }
        }
        for (const auto& name : filesInFolder()) fs::remove(path(name));
    }
}

TEST_F(Series, IsByteIdenticalAfterSigkillAndResume) {
    const auto arguments = with(interruptibleRun, {"--series", path("s.h5").string()});
    const Outcome whole = run(arguments);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const std::string wholeSeries = slurp(path("s.h5"));
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"s.h5"});
    fs::remove(path("s.h5"));
    int interruptions = 0;
    for (const std::size_t moment : {1, 20, 45}) {
        SCOPED_TRACE("killed at " + std::to_string(moment) + " lines");
        const auto output = with(arguments, {"--output", path("r.csv").string(), "--threads", moment == 20 ? "1" : "3"});
        if (interrupt(output, path(".r.csv.partial"), SIGKILL, moment)) {
            ++interruptions;
            EXPECT_TRUE(fs::is_directory(path(".s.h5.partial.d")));
            EXPECT_FALSE(fs::exists(path("s.h5")));
        }
        const Outcome resumed = run(with(output, {"--resume"}));
        ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
        EXPECT_EQ(slurp(path("r.csv")), whole.out);
        EXPECT_EQ(slurp(path("s.h5")), wholeSeries);
        EXPECT_TRUE(files::SeriesReader(path("s.h5").string()).holdsFourierPower());  // F through the side files
        EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"r.csv", "s.h5"}));
        fs::remove(path("r.csv"));
        fs::remove(path("s.h5"));
    }
    EXPECT_GE(interruptions, 2);

    // The side file of a point whose row was written has gone: nothing to resume.
    const auto output = with(arguments, {"--output", path("r.csv").string()});
    ASSERT_TRUE(interrupt(output, path(".r.csv.partial"), SIGKILL, 5));
    fs::remove(path(".s.h5.partial.d/1"));
    const Outcome refused = run(with(output, {"--resume"}));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("--resume: the series of point 1 is missing"), std::string::npos) << refused.err;
    // Nor may the series be left out or named otherwise.
    for (const auto& other : {with(interruptibleRun, {"--output", path("r.csv").string()}),
                              changed(output, "--series", path("t.h5").string())}) {
        const Outcome differs = run(with(other, {"--resume"}));
        EXPECT_EQ(differs.exitCode, 2);
        EXPECT_NE(differs.err.find("--series: "), std::string::npos) << differs.err;
    }
    // Nor without --resume, with the same command line, which goes on too; with
    // --restart the run starts afresh, side files and all.
    const Outcome plain = run(output);
    EXPECT_EQ(plain.exitCode, 2);
    EXPECT_NE(plain.err.find("the series of point 1 is missing"), std::string::npos) << plain.err;
    ASSERT_EQ(run(with(output, {"--restart"})).exitCode, 0);
    EXPECT_EQ(slurp(path("s.h5")), wholeSeries);
    EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"r.csv", "s.h5"}));
}

// Two runs with one --series: the second never removes what the first, killed,
// left for its resume; it is refused naming it, and the first goes on.
TEST_F(Series, ANewRunLeavesAnotherRunsSideFilesAlone) {
    const auto first = with(interruptibleRun, {"--series", path("x.h5").string(), "--output", path("a.csv").string()});
    const Outcome whole = run(changed(first, "--output", path("whole.csv").string()));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    ASSERT_TRUE(interrupt(first, path(".a.csv.partial"), SIGKILL, 5));
    const auto left = filesInFolder();
    const Outcome second = run(with(smallRun, {"--series", path("x.h5").string(), "--output", path("b.csv").string()}));
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_NE(second.err.find("holds the series of an interrupted run"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("--restart"), std::string::npos) << second.err;
    EXPECT_EQ(filesInFolder(), left);
    const Outcome resumed = run(first);
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(slurp(path("a.csv")), slurp(path("whole.csv")));
}

TEST_F(Series, OfShardsMergeByteIdenticalToTheWholeRun) {
    const Outcome whole = run(with(studyRun, {"--series", path("whole.h5").string()}));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    std::vector<std::string> merge;
    runShardsAndMerge(studyRun, {2, 1, 0}, merge);
    if (HasFatalFailure()) return;
    EXPECT_EQ(slurp(path("all.csv")), whole.out);
    EXPECT_EQ(slurp(path("all.h5")), slurp(path("whole.h5")));
    EXPECT_TRUE(files::SeriesReader(path("all.h5").string()).holdsFourierPower());  // the shards' F carried over
    EXPECT_FALSE(fs::exists(path(".all.h5.partial.d")));

    // A shard's series file changed since its run, or missing, is refused.
    const std::string kept = slurp(path("part-1.h5"));
    std::string altered = kept;
    altered[altered.size() / 2] ^= 1;
    std::ofstream(path("part-1.h5"), std::ios::binary) << altered;
    const Outcome changedFile = run(with(merge, {"--series", path("x.h5").string()}));
    EXPECT_EQ(changedFile.exitCode, 2);
    EXPECT_NE(changedFile.err.find("part-1.h5' has changed since its run"), std::string::npos) << changedFile.err;
    fs::remove(path("part-1.h5"));
    EXPECT_EQ(run(with(merge, {"--series", path("x.h5").string()})).exitCode, 2);
    EXPECT_FALSE(fs::exists(path("x.h5")));
    std::ofstream(path("part-1.h5"), std::ios::binary) << kept;

    // Shards without series files have nothing to join, and cannot join those with.
    const Outcome plain = run(with(studyRun, {"--shard", "1/3", "--output", path("part-1.csv").string()}));
    ASSERT_EQ(plain.exitCode, 0);
    const Outcome mixed = run(with(merge, {"--series", path("x.h5").string()}));
    EXPECT_EQ(mixed.exitCode, 2);
    EXPECT_NE(mixed.err.find("has a series file but"), std::string::npos) << mixed.err;
    const Outcome none = run({"merge", path("part-1.csv").string(), "--series", path("x.h5").string()});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("the shards have no series files"), std::string::npos) << none.err;
}

// --series-discarded keeps the discarded sweeps (every K-th, counted on their own)
// in datasets apart: the rows, the measured sweeps' series and what fss and plot
// make of the file are those of the run without it; with local updates, which
// change nothing at the end of the discarded blocks, the discarded sweeps are the
// first sweeps a run without discard keeps.
TEST_F(Series, DiscardedSweepsAreKeptApartAsTheStartOfARunWithoutDiscard) {
    const std::vector<std::string> base = {"--seed", "5", "--sizes", "4,6", "--temperatures", "2.1,2.4", "--field", "0",
                                           "--sweeps", "20", "--blocks", "6", "--discard", "3"};
    for (const char* algorithm : {"metropolis", "checkerboard", "wolff"}) {
        const bool local = std::string(algorithm) != "wolff";
        const auto arguments = with(base, {"--algorithm", algorithm});
        const Outcome started = run(with(changed(changed(arguments, "--discard", "0"), "--blocks", "9"),
                                         {"--series", path("z.h5").string()}));
        ASSERT_EQ(started.exitCode, 0) << started.err;
        for (const char* every : {"1", "3"}) {
            SCOPED_TRACE(std::string(algorithm) + " every " + every);
            const auto kept = with(arguments, {"--series-every", every});
            const Outcome plain = run(with(kept, {"--series", path("c.h5").string()}));
            const Outcome also = run(with(kept, {"--series", path("a.h5").string(), "--series-discarded"}));
            ASSERT_EQ(plain.exitCode, 0) << plain.err;
            ASSERT_EQ(also.exitCode, 0) << also.err;
            EXPECT_EQ(also.out, plain.out);
            const files::SeriesReader a(path("a.h5").string()), c(path("c.h5").string()), z(path("z.h5").string());
            EXPECT_NE(a.run().commandLine.find(" --series-discarded"), std::string::npos) << a.run().commandLine;
            const std::size_t k = std::stoul(every);
            for (std::uint64_t index = 0; index < 4; ++index) {
                const files::SeriesPoint withDiscarded = a.point(index), without = c.point(index);
                EXPECT_EQ(without.discarded, 0u);
                ASSERT_EQ(withDiscarded.discarded, 60 / k);
                ASSERT_EQ(withDiscarded.count, without.count);
                std::vector<std::int64_t> e(without.count), m(without.count), e0(without.count), m0(without.count);
                std::vector<double> f(without.count), f0(without.count);
                a.read(index, 0, e.size(), e.data(), m.data(), f.data());
                c.read(index, 0, e0.size(), e0.data(), m0.data(), f0.data());
                EXPECT_EQ(e, e0);
                EXPECT_EQ(m, m0);
                EXPECT_EQ(f, f0);
                std::vector<std::int64_t> ed(withDiscarded.discarded), md(withDiscarded.discarded);
                std::vector<double> fd(withDiscarded.discarded);
                a.readDiscarded(index, 0, ed.size(), ed.data(), md.data(), fd.data());
                EXPECT_THROW(c.readDiscarded(index, 0, 1, ed.data(), md.data()), files::FileError);
                if (!local) continue;
                std::vector<std::int64_t> ez(180), mz(180);
                std::vector<double> fz(180);
                z.read(index, 0, 180, ez.data(), mz.data(), fz.data());
                for (std::size_t j = 0; j < ed.size(); ++j) {
                    EXPECT_EQ(ed[j], ez[k * j + k - 1]) << j;
                    EXPECT_EQ(md[j], mz[k * j + k - 1]) << j;
                    EXPECT_EQ(fd[j], fz[k * j + k - 1]) << j;
                }
            }
            if (k == 1) {
                const Outcome fssWith = run({"fss", path("a.h5").string()});
                const Outcome fssWithout = run({"fss", path("c.h5").string()});
                ASSERT_EQ(fssWith.exitCode, 0) << fssWith.err;
                EXPECT_EQ(fssWith.out, fssWithout.out);
#ifdef ISING_BATCH_PLOT
                fs::create_directory(path("rows"));
                std::ofstream(path("rows/r.csv")) << plain.out;
                for (const char* series : {"a.h5", "c.h5"})
                    ASSERT_EQ(run({"plot", path("rows/r.csv").string(), path(series).string(), "--output",
                                   path(std::string(series) + ".svg").string()})
                                  .exitCode,
                              0);
                EXPECT_EQ(slurp(path("a.h5.svg")), slurp(path("c.h5.svg")));
                fs::remove_all(path("rows"));
#endif
            }
            for (const char* name : {"a.h5", "c.h5", "a.h5.svg", "c.h5.svg"}) fs::remove(path(name));
        }
        fs::remove(path("z.h5"));
    }
    // Shards keep theirs, and merge joins them into the whole run's bytes.
    const auto discarded = with(base, {"--series-every", "3", "--series-discarded"});
    ASSERT_EQ(run(with(discarded, {"--series", path("whole.h5").string()})).exitCode, 0);
    std::vector<std::string> merge;
    runShardsAndMerge(discarded, {0, 1}, merge);
    if (HasFatalFailure()) return;
    EXPECT_EQ(slurp(path("all.h5")), slurp(path("whole.h5")));
    EXPECT_EQ(files::SeriesReader(path("all.h5").string()).point(3).discarded, 20u);

    // It needs a series to go into.
    const Outcome refused = run(with(base, {"--series-discarded"}));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("--series-discarded: needs --series FILE"), std::string::npos) << refused.err;
}

// Sweeps, blocks and discard per size reach the point's run, its row and its
// series: each size's rows are those of a run that gives every size that size's
// lengths; resumed after a kill and as merged shards, the run gives the same bytes.
TEST_F(Series, LengthsPerSizeReachThePointsRowsAndSeries) {
    const std::vector<std::string> base = {"--seed", "5", "--sizes", "4,6", "--temperatures", "2,2.5,3",
                                           "--algorithm", "wolff"};
    const auto bySize = with(base, {"--sweeps", "4:30,6:12", "--blocks", "4:4,6:6", "--discard", "6:3,1"});
    const Outcome whole = run(with(bySize, {"--series", path("whole.h5").string()}));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_NE(whole.err.find("4 to 6 blocks of 12 to 30 sweeps after 1 to 3 discarded (by size)"), std::string::npos)
        << whole.err;
    const struct {
        std::int32_t size, sweeps, blocks, discard;
    } lengths[] = {{4, 30, 4, 1}, {6, 12, 6, 3}};
    const std::vector<std::string> rows = lines(whole.out);
    ASSERT_EQ(rows.size(), 7u);
    const files::ResultTable table(whole.out);
    const files::SeriesReader series(path("whole.h5").string());
    for (const auto& own : lengths) {
        SCOPED_TRACE("L = " + std::to_string(own.size));
        const Outcome plain = run(with(base, {"--sweeps", std::to_string(own.sweeps), "--blocks",
                                              std::to_string(own.blocks), "--discard", std::to_string(own.discard)}));
        ASSERT_EQ(plain.exitCode, 0) << plain.err;
        const std::vector<std::string> plainRows = lines(plain.out);
        for (std::size_t index = 0; index < 6; ++index) {
            if (static_cast<std::int32_t>(table.number(index, "size")) != own.size) continue;
            EXPECT_EQ(rows[index + 1], plainRows[index + 1]);
            EXPECT_EQ(table.number(index, "sweeps"), own.sweeps);
            EXPECT_EQ(table.number(index, "blocks"), own.blocks);
            const files::SeriesPoint point = series.point(index);
            EXPECT_EQ(point.sweeps, own.sweeps);
            EXPECT_EQ(point.blocks, own.blocks);
            EXPECT_EQ(point.discard, own.discard);
            EXPECT_EQ(point.count, static_cast<std::uint64_t>(own.sweeps * own.blocks));
        }
    }
    // Killed and resumed (a run long enough to be cut), and as merged shards: the same bytes.
    const std::vector<std::string> longer = {"--seed", "11", "--sizes", "8,24", "--temperatures", "1.5:3:0.05",
                                             "--sweeps", std::string("8:50,") + InterruptibleSweeps, "--blocks",
                                             "24:3,4", "--discard", "1", "--series", path("s.h5").string()};
    const Outcome longerWhole = run(longer);
    ASSERT_EQ(longerWhole.exitCode, 0) << longerWhole.err;
    const std::string longerSeries = slurp(path("s.h5"));
    fs::remove(path("s.h5"));
    int interruptions = 0;
    for (const std::size_t moment : {5, 40}) {
        SCOPED_TRACE("killed at " + std::to_string(moment) + " lines");
        const auto output = with(longer, {"--output", path("r.csv").string()});
        if (interrupt(output, path(".r.csv.partial"), SIGKILL, moment)) ++interruptions;
        const Outcome resumed = run(with(output, {"--resume"}));
        ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
        EXPECT_EQ(slurp(path("r.csv")), longerWhole.out);
        EXPECT_EQ(slurp(path("s.h5")), longerSeries);
        fs::remove(path("r.csv"));
        fs::remove(path("s.h5"));
    }
    EXPECT_GE(interruptions, 1);
    std::vector<std::string> merge;
    runShardsAndMerge(bySize, {0, 1}, merge);
    if (HasFatalFailure()) return;
    EXPECT_EQ(slurp(path("all.csv")), whole.out);
    EXPECT_EQ(slurp(path("all.h5")), slurp(path("whole.h5")));
}

TEST_F(Series, PathsThatCannotBeWrittenAreRefusedWithExitStatus2) {
    fs::create_directory(path("folder"));
    std::ofstream(path("read-only.h5")) << "kept";
    fs::permissions(path("read-only.h5"), fs::perms::owner_read);
    struct Case {
        std::string series;
        std::string mention;
    };
    for (const Case& c : std::vector<Case>{{path("folder").string(), "is a folder"},
                                            {"/dev/null", "is not a regular file"},
                                            {path("read-only.h5").string(), "read-only"},
                                            {path("missing/s.h5").string(), "cannot create"}}) {
        const Outcome refused = run(with(smallRun, {"--series", c.series}));
        EXPECT_EQ(refused.exitCode, 2) << c.series;
        EXPECT_EQ(refused.err.rfind("ising-batch: --series '" + c.series + "': ", 0), 0u) << refused.err;
        EXPECT_NE(refused.err.find(c.mention), std::string::npos) << refused.err;
        EXPECT_EQ(refused.out, "");
    }
    EXPECT_EQ(slurp(path("read-only.h5")), "kept");
    // A run writing the file holds it (held before its first point, it cannot end meanwhile).
    const pid_t first = startHeld(with(interruptibleRun, {"--series", path("s.h5").string()}));
    ASSERT_TRUE(waitFor([&] { return fs::exists(path(".s.h5.partial.d")); }));
    const Outcome second = run(with(smallRun, {"--series", path("s.h5").string()}));
    release();
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_NE(second.err.find("another run is writing"), std::string::npos) << second.err;
    EXPECT_EQ(finish(first).exitCode, 0);
}

// Series and results are told apart by content everywhere: a series file of any
// name but one in .csv is written and read back by fss as a series (a results
// file named .h5 as results); a name in .csv, or an existing file that is not a
// series, is refused for --series of a run and of merge, and left as it was.
TEST_F(Series, IsToldFromResultsByItsContent) {
    const auto atZero = test::changed(studyRun, "--fields", "0");
    ASSERT_EQ(run(with(atZero, {"--series", path("s.dat").string(), "--output", path("r.csv").string()})).exitCode, 0);
    fs::copy_file(path("r.csv"), path("results.h5"));
    for (const std::vector<std::string>& inputs :
         {std::vector<std::string>{path("s.dat").string(), path("r.csv").string()},
          std::vector<std::string>{path("results.h5").string(), path("s.dat").string()}}) {
        const Outcome read = run(with({"fss"}, inputs));
        EXPECT_EQ(read.exitCode, 0) << read.err;
    }
    const Outcome none = run({"fss", path("results.h5").string()});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("no series file"), std::string::npos) << none.err;

    struct Case {
        std::vector<std::string> arguments;
        std::string series, says;
    };
    const std::string kept = slurp(path("results.h5"));
    ASSERT_EQ(run(with(smallRun, {"--shard", "0/1", "--output", path("p.csv").string(), "--series",
                                  path("p.h5").string()}))
                  .exitCode,
              0);
    const std::vector<std::string> merge = {"merge", path("p.csv").string()};
    for (const Case& c : std::vector<Case>{
             {smallRun, path("new.csv").string(), "a series file is HDF5, not CSV"},
             {smallRun, path("NEW.CSV").string(), "a series file is HDF5, not CSV"},
             {smallRun, path("results.h5").string(), "is there and is not a series file (HDF5)"},
             {merge, path("results.h5").string(), "is there and is not a series file (HDF5)"},
         }) {
        SCOPED_TRACE(c.arguments.front() + " --series " + c.series);
        const Outcome refused = run(with(c.arguments, {"--series", c.series}));
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find("--series '" + c.series + "': "), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
    }
    EXPECT_FALSE(fs::exists(path("new.csv")));
    EXPECT_EQ(slurp(path("results.h5")), kept);
}

// A run refused once its output is open (its series cannot be written, or it
// does not match the run it would resume) leaves none of the output's files
// behind when they hold nothing yet, and what an interrupted run left as it was.
TEST_F(Series, ARunRefusedAfterItsOutputIsOpenLeavesOnlyWhatHasValue) {
    fs::create_directory(path("folder"));
    const std::vector<std::string> output = {"--output", path("out.csv").string()};
    const auto outputFiles = [&] {
        std::vector<std::string> names;
        for (const std::string& name : filesIn(folder_))
            if (name.rfind(".out.", 0) == 0) names.push_back(name);
        return names;
    };
    for (const std::string& series : {path("missing/s.h5").string(), path("folder").string()}) {
        SCOPED_TRACE(series);
        const Outcome refused = run(with(interruptibleRun, with(output, {"--series", series})));
        EXPECT_EQ(refused.exitCode, 2) << refused.err;
        EXPECT_EQ(outputFiles(), std::vector<std::string>{});
    }
    // Rows of an interrupted run (without a series), then a resume with one: another
    // command line, refused; the rows, their record and checkpoints stay.
    // On one thread: the points come one by one, slowly enough to be cut.
    const auto oneByOne = with(interruptibleRun, {"--threads", "1"});
    ASSERT_TRUE(interrupt(with(oneByOne, output), path(".out.csv.partial"), SIGKILL, 5));
    const std::string rows = slurp(path(".out.csv.partial"));
    const auto left = outputFiles();
    const Outcome refused = run(with(oneByOne, with(output, {"--series", path("s.h5").string(), "--resume"})));
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_EQ(outputFiles(), left);
    EXPECT_EQ(slurp(path(".out.csv.partial")), rows);
}

}  // namespace
}  // namespace ising::batch::run
