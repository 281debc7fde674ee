#pragma once
// Series files for the fss tests: studies run by the program's own run command
// (seeded Wolff runs written with --series and --output), and made-up points
// written with the program's own series writer. All in a folder of the test
// process, removed when it ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "batch/files/SeriesFile.h"
#include "batch/run/Commands.h"

namespace ising::batch::fss::fixture {

// The process's folder under the system's temporary folder.
inline const std::filesystem::path& processFolder() {
    struct Folder {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("ising-fss-test-" + std::to_string(::getpid()));
        Folder() {
            std::filesystem::remove_all(path);
            std::filesystem::create_directories(path);
        }
        ~Folder() { std::filesystem::remove_all(path); }
    };
    static const Folder folder;
    return folder.path;
}

// What a run of a study wrote: its series file and its result rows.
struct StudyRun {
    std::string series, results;
};

// Runs `arguments` (a run's options) with --series NAME.h5 and --output NAME.csv
// in the process's folder, once per process and name.
inline const StudyRun& studyRun(const std::string& name, const std::vector<std::string>& arguments) {
    static std::map<std::string, StudyRun> done;
    if (const auto found = done.find(name); found != done.end()) return found->second;
    const StudyRun files{(processFolder() / (name + ".h5")).string(), (processFolder() / (name + ".csv")).string()};
    std::vector<std::string> all = arguments;
    all.insert(all.end(), {"--threads", "2", "--series", files.series, "--output", files.results});
    EXPECT_EQ(run::runCommand(all), 0) << "the run of " << name;
    return done.emplace(name, files).first->second;
}

// A made-up point: its settings and its series as the file holds them.
struct MadePoint {
    files::SeriesPoint info;
    std::vector<std::int64_t> energies, magnetisations;
    std::vector<double> powers;  // F; none: 0 for every sweep
};

// A point of `blocks` blocks of `sweeps` possible but made-up sweeps of the L x L
// lattice (E = -B and M of some state), info.count of them.
inline MadePoint madePoint(std::int32_t size, double temperature, std::int32_t sweeps, std::int32_t blocks,
                           std::uint64_t index, double field = 0.0) {
    MadePoint p;
    p.info.point = index;
    p.info.size = size;
    p.info.temperature = temperature;
    p.info.field = field;
    p.info.algorithm = "wolff";
    p.info.sweeps = sweeps;
    p.info.blocks = blocks;
    p.info.discard = 3;
    p.info.seed = 99;
    p.info.count = static_cast<std::uint64_t>(sweeps) * static_cast<std::uint64_t>(blocks);
    for (std::uint64_t k = 0; k < p.info.count; ++k) {
        p.energies.push_back(-(2LL * size * size - 8 * static_cast<std::int64_t>(k % 7)));
        p.magnetisations.push_back(static_cast<std::int64_t>(size) * size - 2 * static_cast<std::int64_t>(k % 5));
    }
    return p;
}

// Writes the points with the program's series writer, in the order given.
inline void writeSeries(const std::string& path, const std::vector<MadePoint>& points) {
    files::SeriesRun run;
    run.program = "fss test";
    run.commandLine = "ising-batch --algorithm wolff";
    // A run holds every index up to the largest.
    for (const MadePoint& p : points) run.points = std::max<std::uint64_t>(run.points, p.info.point + 1);
    files::SeriesWriter writer(path, run);
    for (const MadePoint& p : points) {
        std::size_t next = 0;
        writer.add(p.info, [&](std::int64_t* e, std::int64_t* m, double* f, std::size_t n) {
            for (std::size_t k = 0; k < n; ++k, ++next) {
                e[k] = p.energies[next];
                m[k] = p.magnetisations[next];
                f[k] = p.powers.empty() ? 0.0 : p.powers[next];
            }
        });
    }
    writer.close();
}

}  // namespace ising::batch::fss::fixture
