#include "batch/run/RunOptions.h"

#include <cmath>
#include <limits>

#include "batch/cli/CommandLine.h"
#include "batch/files/ResultColumns.h"
#include "batch/kernels/ColourLattice.h"
#include "core/Failure.h"
#include "core/SimulationState.h"
#include "core/TextConversions.h"

namespace ising::batch::run {

using files::MaxPoints;

const char* algorithmName(Algorithm algorithm) {
    switch (algorithm) {
        case Algorithm::Wolff: return "wolff";
        case Algorithm::Checkerboard: return "checkerboard";
        case Algorithm::Metropolis: break;
    }
    return "metropolis";
}

namespace {

using cli::integerOption;
using cli::realOption;
using cli::refuse;
using cli::refuseConversion;

// Any 32-bit seed: 0 to 4294967295 in decimal, and what Integer text reads (its
// hexadecimal forms and negative decimals, as the 32-bit pattern: -1 is $FFFFFFFF).
std::uint32_t seedOption(const std::string& option, const std::string& value) {
    try {
        return static_cast<std::uint32_t>(integerFromText(value));
    } catch (const Failure& failure) {
        std::size_t pos = value.find_first_not_of(' ');
        if (pos != std::string::npos && value[pos] == '+') ++pos;
        const std::string digits = pos == std::string::npos ? "" : value.substr(pos);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            refuseConversion(option, value, failure);
        std::uint64_t number = 0;
        for (const char digit : digits) {
            number = number * 10 + static_cast<std::uint64_t>(digit - '0');
            if (number > 0xFFFFFFFFu) refuse(option, value, "the seed must be from 0 to 4294967295");
        }
        return static_cast<std::uint32_t>(number);
    }
}

Shard shardOption(const std::string& option, const std::string& value) {
    const auto slash = value.find('/');
    const std::string expected = "expected K/M with 0 <= K < M, for example 0/4";
    if (slash == std::string::npos) refuse(option, value, expected);
    Shard shard;
    try {
        const std::int32_t k = integerFromText(value.substr(0, slash));
        const std::int32_t m = integerFromText(value.substr(slash + 1));
        if (k < 0 || m < 1 || k >= m) refuse(option, value, expected);
        shard.index = static_cast<std::uint32_t>(k);
        shard.count = static_cast<std::uint32_t>(m);
    } catch (const Failure&) {
        refuse(option, value, expected);
    }
    return shard;
}

// "X" or "FROM:TO:STEP" (the latter only when `range`).
ValueSteps stepsOf(const std::string& option, const std::string& text, bool range) {
    if (!range) return {realOption(option, text, text), 0.0, 1};
    const auto first = text.find(':');
    const auto second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
    if (second == std::string::npos || text.find(':', second + 1) != std::string::npos)
        refuse(option, text, "expected FROM:TO:STEP, for example 1.5:3.5:0.1");
    const double from = realOption(option, text, text.substr(0, first));
    const double to = realOption(option, text, text.substr(first + 1, second - first - 1));
    const double step = realOption(option, text, text.substr(second + 1));
    if (from == to) return {from, 0.0, 1};
    if (step == 0.0) refuse(option, text, "the step must not be 0");
    const double intervals = (to - from) / step;
    if (!std::isfinite(intervals) || intervals < 0.0)
        refuse(option, text, "the step does not lead from FROM to TO");
    if (intervals + 1.0 > static_cast<double>(MaxPoints))
        refuse(option, text, "more than " + std::to_string(MaxPoints) + " points");
    // A small allowance so that 1.5:3.5:0.1 ends at 3.5 despite rounding.
    return {from, step, static_cast<std::size_t>(std::floor(intervals + 1e-9)) + 1};
}

// The first and the last value as read back. The values rise or fall steadily, so
// these are the extremes: what holds for them holds for every value.
std::pair<double, double> extremes(const std::string& option, const std::string& text, const ValueSteps& steps) {
    try {
        return {steps.at(0).second, steps.at(steps.size() - 1).second};
    } catch (const Failure&) {
        refuse(option, text, "the value is beyond the range of a double");
    }
}

// What the options' readers gather before the values that depend on one another
// are checked: the texts of size, temperatures and fields as given.
struct Given {
    std::optional<std::pair<std::string, std::string>> size, temperatures, fields;
};

// The run's options and how each is read. Options that shape the output are
// recorded in options.settings afterwards (all but --threads, --output and --shard).
cli::CommandLine optionTable(RunOptions& options, Given& given) {
    const auto remember = [](std::optional<std::pair<std::string, std::string>>& where) {
        return [&where](const std::string& o, const std::string& v) { where = {{o, v}}; };
    };
    cli::CommandLine line;
    line.value("--size",
               [&](const std::string& o, const std::string& v) {
                   // The range depends on the algorithm, which may come later.
                   options.run.size = integerOption(o, v, INT32_MIN, INT32_MAX, "");
                   given.size = {{o, v}};
               })
        .value("--temperature", remember(given.temperatures))
        .value("--temperatures", remember(given.temperatures))
        .excludes("--temperature", "--temperatures")
        .value("--field", remember(given.fields))
        .value("--fields", remember(given.fields))
        .excludes("--field", "--fields")
        .value("--sweeps",
               [&](const std::string& o, const std::string& v) {
                   options.run.sweeps = integerOption(o, v, 1, INT32_MAX, "the number of sweeps must be at least 1");
               })
        .value("--blocks",
               [&](const std::string& o, const std::string& v) {
                   options.run.blocks =
                       integerOption(o, v, 2, INT32_MAX, "at least 2 blocks are needed for a standard error");
               })
        .value("--discard",
               [&](const std::string& o, const std::string& v) {
                   options.run.discard =
                       integerOption(o, v, 0, INT32_MAX, "the number of blocks must not be negative");
               })
        .value("--algorithm",
               [&](const std::string& o, const std::string& v) {
                   if (v == "metropolis")
                       options.run.algorithm = Algorithm::Metropolis;
                   else if (v == "wolff")
                       options.run.algorithm = Algorithm::Wolff;
                   else if (v == "checkerboard")
                       options.run.algorithm = Algorithm::Checkerboard;
                   else
                       refuse(o, v, "expected metropolis, checkerboard or wolff");
               })
        .value("--seed", [&](const std::string& o, const std::string& v) { options.seed = seedOption(o, v); })
        .value("--threads",
               [&](const std::string& o, const std::string& v) {
                   options.threads = integerOption(o, v, 1, 4096, "the number of threads must be from 1 to 4096");
               })
        .value("--format",
               [&](const std::string& o, const std::string& v) {
                   if (v == "csv")
                       options.format = OutputFormat::Csv;
                   else if (v == "table")
                       options.format = OutputFormat::Table;
                   else
                       refuse(o, v, "expected csv or table");
               })
        .value("--output",
               [&](const std::string& o, const std::string& v) {
                   if (v.empty()) refuse(o, v, "the file name is empty");
                   if (v != "-") options.output = v;
               })
        .value("--shard", [&](const std::string& o, const std::string& v) { options.shard = shardOption(o, v); })
        .flag("--resume", [&] { options.resume = true; });
    return line;
}

// --size against the algorithm's range.
void checkSize(const RunSettings& run, const std::pair<std::string, std::string>& given) {
    const auto& [o, v] = given;
    const std::int32_t size = run.size;
    switch (run.algorithm) {
        case Algorithm::Metropolis:
            if (size < 1 || size > MaxLatticeSize)
                refuse(o, v, "the lattice size must be from 1 to 100 with --algorithm metropolis "
                             "(checkerboard and wolff take up to 4096)");
            break;
        case Algorithm::Checkerboard:
            if (size < 4 || size > kernels::ColourLattice::MaxSize || size % 2 != 0)
                refuse(o, v, "--algorithm checkerboard needs an even lattice size from 4 to 4096");
            break;
        case Algorithm::Wolff:
            if (size < kernels::ColourLattice::MinSize || size > kernels::ColourLattice::MaxSize)
                refuse(o, v, "the lattice size must be from 1 to 4096 with --algorithm wolff");
            break;
    }
}

// --temperature T or --temperatures FROM:TO:STEP (default 1), every one of them
// usable as a temperature.
ValueSteps temperatureSteps(const std::optional<std::pair<std::string, std::string>>& given) {
    if (!given) return {1.0, 0.0, 1};
    const auto& [o, v] = *given;
    const ValueSteps temperatures = stepsOf(o, v, o == "--temperatures");
    const auto [first, last] = extremes(o, v, temperatures);
    for (const double t : {first, last}) {
        if (!(t > 0.0)) refuse(o, v, "every temperature must be above 0");
        // Below this T*T is no longer a normal double, and the specific heat divides by it.
        if (t * t < std::numeric_limits<double>::min())
            refuse(o, v, "every temperature must be at least 1.5E-154 (the specific heat divides by T^2)");
    }
    return temperatures;
}

// --field H or --fields FROM:TO:STEP (default 1).
ValueSteps fieldSteps(const std::optional<std::pair<std::string, std::string>>& given) {
    if (!given) return {1.0, 0.0, 1};
    const auto& [o, v] = *given;
    ValueSteps fields = stepsOf(o, v, o == "--fields");
    (void)extremes(o, v, fields);
    return fields;
}

// What --resume and --shard need besides themselves.
void checkCombinations(const RunOptions& options) {
    if (options.resume && !options.seed)
        throw cli::UsageError("--resume: without --seed the run was seeded from the clock, so there is nothing to "
                              "resume; give the --seed of the interrupted run");
    if (options.resume && !options.output) throw cli::UsageError("--resume: needs --output FILE");
    if (options.shard && !options.seed)
        throw cli::UsageError("--shard: needs --seed, so that every shard draws the streams of the whole run");
    if (options.shard && !options.output)
        throw cli::UsageError("--shard: needs --output FILE (merge reads the run record written beside it)");
}

}  // namespace

RunOptions parseRunOptions(const std::vector<std::string>& arguments) {
    RunOptions options;
    Given given;
    cli::CommandLine line = optionTable(options, given);
    options.help = line.parse(arguments);
    for (const auto& [name, value] : line.given())
        if (name != "--threads" && name != "--output" && name != "--shard") options.settings[name] = value;

    if (given.size) checkSize(options.run, *given.size);
    const ValueSteps temperatures = temperatureSteps(given.temperatures);
    const ValueSteps fields = fieldSteps(given.fields);
    if (temperatures.size() * fields.size() > MaxPoints)
        throw cli::UsageError("--temperatures with --fields: more than " + std::to_string(MaxPoints) + " points");
    options.points = PointGrid(temperatures, fields);
    checkCombinations(options);
    return options;
}

std::string runHelpText() {
    return R"(ising-batch: the Ising simulation of the desktop program, run from the command line.

For every (T, H) point: a random start lattice, D blocks to equilibrate, then B
measurement blocks of K sweeps each. One line of results per point, with means and
standard errors over the blocks, written as soon as the point (and every point
before it) is done.

Usage:
  ising-batch [--size N] [--temperature T | --temperatures FROM:TO:STEP]
              [--field H | --fields FROM:TO:STEP] [--sweeps K] [--blocks B]
              [--discard D] [--algorithm metropolis|checkerboard|wolff] [--seed S]
              [--threads J] [--format csv|table] [--output FILE] [--resume]
              [--shard K/M]
  ising-batch merge FILE... [--output FILE]      (see ising-batch merge --help)

Options (--name VALUE or --name=VALUE, each at most once):
  --size N            lattice side (default 30): 1 to 100 with metropolis, even
                      from 4 to 4096 with checkerboard, 1 to 4096 with
                      wolff                                          e.g. --size 64
  --temperature T     one temperature, at least 1.5E-154 (default 1)  e.g. --temperature 2.269
  --temperatures FROM:TO:STEP
                      temperatures FROM, FROM+STEP, ... up to TO     e.g. --temperatures 1.5:3.5:0.1
  --field H           one external field (default 1)                 e.g. --field 0
  --fields FROM:TO:STEP
                      fields FROM, FROM+STEP, ... up to TO           e.g. --fields -1:1:0.25
  --sweeps K          sweeps per block, at least 1 (default 1000)    e.g. --sweeps 200
  --blocks B          measurement blocks, at least 2 (default 100)   e.g. --blocks 50
  --discard D         blocks run first and not measured (default 10) e.g. --discard 20
  --algorithm A       metropolis (default): the desktop program's sweep, N*N
                      trials at random sites;
                      checkerboard: a trial at every site of one colour of the
                      checkerboard, then of the other (one sweep), vectorised
                      with Google Highway (AVX-512, AVX2 or SSE4, chosen at run
                      time), with Philox4x32-10 random numbers (Random123), so
                      that a seed gives the same run on any processor and number
                      of threads;
                      wolff: single-cluster updates, one sweep flips N*N spins on
                      average                                        e.g. --algorithm checkerboard
  --seed S            32-bit seed, 0 to 4294967295 (or $0 to $FFFFFFFF; -1 is $FFFFFFFF);
                      the same seed gives the same output for any number of threads
                      (default: from the clock)                       e.g. --seed 42
  --threads J         points run in parallel (default: every core); with fewer
                      points than threads, a checkerboard point from N = 512 on
                      shares the rest in bands of rows               e.g. --threads 2
  --format F          csv (default) or table                         e.g. --format table
  --output FILE       write to FILE instead of standard output (- is standard output);
                      FILE appears once the run ends, its mode kept; a symbolic link
                      is written through to its file                 e.g. --output run.csv
  --resume            go on with the rows that an interrupted run of the same command
                      line (same options and --seed) left beside FILE
                                           e.g. --resume --seed 7 --output run.csv
  --shard K/M         run only the points whose index i has i mod M = K, with the
                      streams of the whole run (needs --seed and --output; ising-batch
                      merge joins the shards)                        e.g. --shard 0/4
  --help, -h          this text

With both --temperatures and --fields every combination is run, temperatures varying
slowest. Integers may be written in hexadecimal ($FF, 0xFF); reals use "." as the
decimal separator and may carry an exponent (1e-3).

CSV columns, each *_err a standard error over the blocks:
  temperature,field,size,sweeps,blocks,algorithm,acceptance,e,e_err,e2,e2_err,
  m,m_err,m2,m2_err,abs_m,abs_m_err,c,c_err,chi,chi_err,m4,m4_err,binder,binder_err,
  tau_e,tau_abs_m,point
  e = <E>/N^2, e2 = <E^2>/N^4, m = <M>/N^2, m2 = <M^2>/N^4, abs_m = <|M|>/N^2,
  c = (<E^2> - <E>^2)/(N^2 T^2), chi = (<M^2> - <|M|>^2)/(N^2 T), m4 = <M^4>/N^8,
  binder = 1 - <M^4>/(3 <M^2>^2) (c, chi and binder with jackknife errors),
  acceptance = accepted share of trials (wolff: mean flipped cluster size / N^2),
  tau_e, tau_abs_m = integrated autocorrelation times of E and |M| in sweeps
  (1/2 + sum of the autocorrelations; 0.5 for independent sweeps). Blocks shorter
  than 20 of them are named in a warning on standard error.
  point = the point's index in the command line's list of points, from 0.
A result that is not a finite number fails its point; no row holds one.

With --output FILE the rows go to .FILE.partial beside FILE as they are written. A
run that ends early keeps them there when it has a --seed (its settings are in
.FILE.partial.run): the same command line with --resume goes on with them, a run
without --resume starts afresh. A point that fails ends the run: FILE then holds
the rows of the points before it, and the failing point is named.

Example:
  ising-batch --size 32 --temperatures 2:2.6:0.05 --field 0 --algorithm wolff --seed 7 --output curve.csv

Pictures of result files, with error bars: ising-batch plot FILE.csv... --output
PICTURE.png (see ising-batch plot --help).
The critical temperature and exponent ratios of a study at H = 0, with errors:
ising-batch fss (see ising-batch fss --help).

Exit status: 0 done, 1 the run failed, 2 the command line was refused.
)";
}

}  // namespace ising::batch::run
