#pragma once
// The run command's options: what every point is simulated with, which points,
// where the rows go.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "batch/run/Points.h"
#include "batch/simulation/PointSettings.h"

namespace ising::batch::run {

using simulation::Algorithm;
using simulation::algorithmName;
using simulation::RunSettings;

enum class OutputFormat { Csv, Table };

inline constexpr double DefaultCheckpointSeconds = 300.0;

struct RunOptions {
    RunSettings run;
    std::optional<std::uint64_t> seed;  // none: seeded from the clock
    std::int32_t threads = 0;           // 0: every core
    OutputFormat format = OutputFormat::Csv;
    std::optional<std::string> output;  // none (or "-" given): standard output
    std::optional<std::string> series;  // --series FILE: the measured sweeps' E and M
    std::int32_t seriesEvery = 1;       // every K-th measured sweep kept in the series
    PointGrid points;
    std::optional<Shard> shard;  // none: every point
    // Seconds between two checkpoints of a running point: by default
    // DefaultCheckpointSeconds with --output and --seed, else none; 0: none.
    double checkpointSeconds = 0.0;
    bool resume = false;
    bool help = false;
    // The options that shape the output, as given (name -> value). A resumed run
    // and the shards of a merge must agree on them; --threads, --output, --shard
    // and --resume are not among them (--series is, but shards and the series
    // file's own record of the command line leave it out).
    std::map<std::string, std::string> settings;
};

// Reads the arguments (without the program name). Numbers follow the desktop
// program's Integer text and Real text rules. Throws cli::UsageError, whose what()
// starts with the option concerned (or, for an unknown option, says which one)
// and quotes the value once.
RunOptions parseRunOptions(const std::vector<std::string>& arguments);

// The text of --help.
std::string runHelpText();

}  // namespace ising::batch::run
