// Writes the seeds of the fuzz targets of files from real files of small runs: a
// series file, result files, a shard's run record and checkpoint bodies of every
// algorithm. Usage: make_fuzz_seeds FOLDER (one folder per target inside it).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/files/RunRecord.h"
#include "batch/run/Commands.h"
#include "tests/batch/fuzz/FuzzScratch.h"
#include "tests/batch/fuzz/PointCheckpoints.h"

namespace {

namespace fs = std::filesystem;
using namespace ising::batch;

// Copies the whole stream buffer in binary, so NULs and line ends survive; a file that cannot be
// opened gives an empty string, not an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the target's folder when needed and truncates an existing seed, so a second run into the
// same folder replaces seeds of the same name.
void seed(const fs::path& folder, const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(folder / target);
    std::ofstream(folder / target / name, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[1];
    // Removed again on every return from here on, so the runs' files must be read before main
    // ends.
    const fuzz::Scratch scratch("ising-fuzz-seeds");
    const std::vector<std::string> small = {"--algorithm", "wolff",   "--size", "4",    "--temperatures", "2.2:2.4:0.2",
                                            "--field",     "0",       "--sweeps", "30", "--blocks",       "4",
                                            "--discard",   "1",       "--seed", "3",    "--threads",      "1"};
    std::vector<std::string> whole = small, shard = small;
    whole.insert(whole.end(), {"--output", scratch.path("run.csv"), "--series", scratch.path("run.h5")});
    shard.insert(shard.end(), {"--shard", "0/2", "--output", scratch.path("p.csv")});
    // The shard runs only once the whole run has succeeded; a failure of either ends here, before
    // any seed is written.
    if (run::runCommand(whole) != 0 || run::runCommand(shard) != 0) return 1;

    const std::string series = slurp(scratch.path("run.h5")), rows = slurp(scratch.path("run.csv"));
    const std::string shardRows = slurp(scratch.path("p.csv")), record = slurp(scratch.path("p.csv.run"));
    // The odd first byte picks the target's raw-bytes mode.
    seed(folder, "fuzz_series", "file", "\x01" + series);
    // One zero byte picks the edit mode with no edits; an empty input would be turned away at
    // once.
    seed(folder, "fuzz_series", "edits-none", std::string(1, '\0'));
    // A size of (3,), a temperature as a float, E one too long.
    seed(folder, "fuzz_series", "edits-some", std::string("\x00\x00\x01\x05\x02\x00\x03\x03\x0a\x00\x29", 11));
    // 0x1E parts rows from record; here the unsharded rows meet the shard's record, below the
    // shard's own rows do.
    seed(folder, "fuzz_result_rows", "run", rows + "\x1e" + record);
    seed(folder, "fuzz_result_rows", "shard", shardRows + "\x1e" + record);
    seed(folder, "fuzz_run_record", "shard", record);
    seed(folder, "fuzz_run_record", "fresh", files::recordText({{"--seed", "3"}, {"--size", "4"}}, 2, std::nullopt));
    for (std::size_t a = 0; a < simulation::algorithms().size(); ++a)
        for (const int sweeps : {5, 25}) {
            // With 10 discarded sweeps and then blocks of 10, 5 stops among the discarded and 25
            // inside the second measured block. The store counts its polls, so each run needs a
            // new one.
            const fuzz::StopAfter store(sweeps);
            fuzz::runSmallPoint(fuzz::algorithmOf(a), nullptr, store);
            // Row number first, then the body, as the target splits its input.
            seed(folder, "fuzz_checkpoint", std::to_string(a) + "-" + std::to_string(sweeps),
                 std::string(1, static_cast<char>(a)) + store.body());
        }
    return 0;
}
