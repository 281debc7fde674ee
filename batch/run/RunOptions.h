#pragma once
// The run command's options: what every point is simulated with, which points,
// where the rows go.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/run/Points.h"
#include "batch/simulation/PointSettings.h"

namespace ising::batch::run {

using simulation::Algorithm;
using simulation::algorithmName;
using simulation::RunSettings;

enum class OutputFormat { Csv, Table };

inline constexpr double DefaultCheckpointSeconds = 300.0;
// The field of a run given neither --field nor --fields (before record format 4: 1).
inline constexpr double DefaultField = 0.0;

struct RunOptions {
    RunSettings run;
    std::optional<std::uint64_t> seed;  // none: seeded from the clock
    std::int32_t threads = 0;           // 0: every core the process may use
    OutputFormat format = OutputFormat::Csv;
    std::optional<std::string> output;  // none (or "-" given): standard output
    std::optional<std::string> series;  // --series FILE: the measured sweeps' E and M
    std::int32_t seriesEvery = 1;       // every K-th measured sweep kept in the series
    bool seriesDiscarded = false;       // --series-discarded: the discarded sweeps too, apart
    PointGrid points;
    std::optional<Shard> shard;  // none: every point
    // Seconds between two checkpoints of a running point: by default
    // DefaultCheckpointSeconds with --output and --seed, else none; 0: none.
    double checkpointSeconds = 0.0;
    bool resume = false;
    bool restart = false;  // --restart: an interrupted run's files are discarded
    bool help = false;
    // --repeated-points: a size, temperature or field may come more than once.
    bool repeatedPoints = false;
    // What the command line asks that may not be what was meant ("warning: ..."),
    // said on standard error before the run starts.
    std::vector<std::string> warnings;
    // The options of the run's identity (OptionInfo::identity), as given
    // (name -> value): a resumed run and the shards of a merge must agree on them.
    // (--series is one, but shards and the series file's own record of the
    // command line leave it out.)
    std::map<std::string, std::string> settings;
};

// One option of the run command: the one place that lists them.
struct OptionInfo {
    std::string_view name;
    // Whether it shapes the output, so that a resumed run and the shards of a
    // merge must agree on it (not so: where the rows go, how many threads, which
    // shard, how often checkpoints are made, --resume itself, --help, --version).
    bool identity;
    // Its rows of --help's option table, each line ending in a line end.
    std::string_view help;
};

// Every option of a run (with --help and --version), in the order of --help.
const std::vector<OptionInfo>& runOptionTable();

// The names of the options that parseRunOptions reads (without -h), for checks
// against the table.
std::vector<std::string> parsedRunOptionNames();

// Reads the arguments (without the program name). Numbers follow the desktop
// program's Integer text and Real text rules. Throws cli::UsageError, whose what()
// starts with the option concerned (or, for an unknown option, says which one)
// and quotes the value once.
RunOptions parseRunOptions(const std::vector<std::string>& arguments);

// The text of --help.
std::string runHelpText();

}  // namespace ising::batch::run
