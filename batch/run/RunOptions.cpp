/*
 * Turns the run command's arguments into a RunOptions, or throws naming the option, its value and
 * the reason. While the arguments are read, the readers set up by optionTable() store what stands
 * on its own and keep in a Given what depends on other options. parseRunOptions() then works out
 * the sizes, the lengths per size, the temperatures and the fields in that order, builds the point
 * grid from them and runs the checks that need the grid. The table of option rows feeds both the
 * help text and the settings by which a run is identified.
 */
#include "batch/run/RunOptions.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "batch/cli/CommandLine.h"
#include "batch/files/PointLimits.h"
#include "batch/files/ResultColumns.h"
#include "batch/files/SameFile.h"
#include "batch/files/SeriesFile.h"
#include "batch/simulation/Algorithms.h"
#include "core/Failure.h"
#include "core/NumberFormat.h"
#include "core/TextConversions.h"

namespace ising::batch::run {

using files::MaxPoints;

namespace {

// The algorithms' names, `between` apart and `last` before the last.
std::string algorithmNames(const std::string& last, const std::string& between = ", ") {
    // For three names a, b and c with " or " as `last`, this gives "a, b or c": the first name
    // gets nothing before it, the last gets `last`, the others `between`. With two names `between`
    // does not appear. The usage lines pass "|" for both.
    std::string names;
    const auto rows = simulation::algorithms();
    for (std::size_t k = 0; k < rows.size(); ++k)
        names += (k == 0 ? "" : k + 1 == rows.size() ? last : between) + std::string(rows[k].name);
    return names;
}

// The lattices' names, `between` apart and `last` before the last.
std::string latticeNames(const std::string& last, const std::string& between = ", ") {
    // The same joining as in algorithmNames(), over the fixed array of lattices; a lattice added
    // there shows up in the refusal of --lattice and in the usage lines without a change here.
    std::string names;
    for (std::size_t k = 0; k < lattice::LatticeNames.size(); ++k)
        names += (k == 0 ? "" : k + 1 == lattice::LatticeNames.size() ? last : between) +
                 std::string(lattice::LatticeNames[k].name);
    return names;
}

// `text` in lines of at most 58 characters, each after the 22 columns of the
// options' names (the first after `head`, which has them); `example` (e.g. ...)
// ends the last line from column 70, or has a line of its own.
std::string helpParagraph(const std::string& head, const std::string& text, const std::string& example = "") {
    // ExampleColumn counts from 0, so 69 is the 70th column. Widths are counted in bytes, which
    // equals columns as long as the text is plain ASCII.
    constexpr std::size_t Indent = 22, Width = 58, ExampleColumn = 69;
    // A head shorter than the indent is padded to it: "  --size N" has 10 characters and gets 12
    // spaces. The test on the size keeps the unsigned subtraction from wrapping for a longer head,
    // which gets one space instead.
    std::string result = head + std::string(Indent > head.size() ? Indent - head.size() : 1, ' ');
    std::size_t lineStart = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t space = text.find(' ', at);
        const std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? text.size() : space + 1;
        const std::size_t column = result.size() - lineStart;
        // A column beyond the indent means that the line already holds a word. Only then may it be
        // broken, so a word longer than 58 characters gets a line to itself instead of a blank
        // line before it. The 1 is the space that would join the word.
        if (column > Indent && column + 1 + word.size() > Indent + Width) {
            result += "\n" + std::string(Indent, ' ');
            // The indent just written belongs to the new line, so the line starts that many
            // characters back; without this, `column` would come out 22 too small.
            lineStart = result.size() - Indent;
        } else if (column > Indent) {
            result += ' ';
        }
        result += word;
    }
    if (!example.empty()) {
        const std::size_t column = result.size() - lineStart;
        // At least two spaces must separate the text from the example. If they do not fit before
        // column 69, the example moves to a new line, which also keeps the subtraction below from
        // wrapping.
        if (column + 2 > ExampleColumn) {
            result += "\n";
            lineStart = result.size();
        }
        result += std::string(ExampleColumn - (result.size() - lineStart), ' ') + example;
    }
    return result + "\n";
}

// --size's and --algorithm's entries of --help, and what acceptance means, from
// the algorithms' table.
std::string sizeHelp() {
    // Only the default lattice's ranges are listed here; latticeHelp() gives those of every
    // lattice. A multiple of 2 is worded as "even from", any other multiple is not mentioned.
    std::string sizes;
    for (const simulation::AlgorithmRow& row : simulation::algorithms()) {
        const simulation::SizeRange range = row.sizesOn(lattice::DefaultLattice);
        sizes += (sizes.empty() ? "" : ", ") + std::string(range.multiple == 2 ? "even from " : "") +
                 std::to_string(range.min) + " to " + std::to_string(range.max) + " with " + std::string(row.name);
    }
    return helpParagraph("  --size N", "lattice side (default 30): " + sizes, "e.g. --size 64");
}

// --lattice's entry: each lattice, what --size means on it and its sizes per
// algorithm, from the lattices' and the algorithms' tables.
std::string latticeHelp() {
    // One paragraph per lattice, of which only the first carries the option's name; the others get
    // an empty head and so start at the text column. The closing paragraph, with the example, is
    // added after the loop.
    std::string text;
    for (std::size_t k = 0; k < lattice::LatticeNames.size(); ++k) {
        const lattice::LatticeName& entry = lattice::LatticeNames[k];
        std::string sizes;
        for (const simulation::AlgorithmRow& row : simulation::algorithms())
            sizes += (sizes.empty() ? "" : ", ") + row.sizesOn(entry.kind).text() + " with " + std::string(row.name);
        text += helpParagraph(k == 0 ? "  --lattice G" : "",
                              std::string(entry.name) + (k == 0 ? " (default): " : ": ") + std::string(entry.sizeMeaning) +
                                  ", periodic; L " + sizes + ";",
                              "");
    }
    return text + helpParagraph("", "N^2 in the columns is the number of sites on every lattice (e, c, chi ... per "
                                    "site), and xi is in nearest-neighbour distances from the lattice's shortest "
                                    "non-zero wave vector k, with 2 sin(|k|/2) for 2 sin(pi/N)",
                                "e.g. --lattice cubic");
}

// One paragraph per algorithm: the first row of the table carries the option's name and is called
// the default, each but the last ends in a semicolon, and the last carries the example.
std::string algorithmHelp() {
    std::string text;
    const auto rows = simulation::algorithms();
    for (std::size_t k = 0; k < rows.size(); ++k)
        text += helpParagraph(k == 0 ? "  --algorithm A" : "",
                              std::string(rows[k].name) + (k == 0 ? " (default): " : ": ") + std::string(rows[k].help) +
                                  (k + 1 == rows.size() ? "" : ";"),
                              k + 1 == rows.size() ? "e.g. --algorithm checkerboard" : "");
    return text;
}

// Wraps by replacing spaces in place instead of using helpParagraph(), because this text stands
// among the column descriptions with a two-column indent.
std::string acceptanceHelp() {
    std::string text = "  acceptance = " + simulation::acceptanceMeaning() + ",";
    // In lines of at most 80 characters, the later ones indented as the first.
    for (std::size_t lineStart = 0; text.size() - lineStart > 80;) {
        // Searching back from 80 characters past the line's start may find the space right at that
        // place, which leaves a line of exactly 80. The replaced space becomes a newline and two
        // spaces, and the next line is measured from the first of these. The text must have a
        // space beyond the indent within each such stretch, or the search would end at the indent
        // and make no headway.
        const std::size_t space = text.rfind(' ', lineStart + 80);
        text.replace(space, 1, "\n  ");
        lineStart = space + 1;
    }
    return text + "\n";
}

}  // namespace

// The options, their --help rows and which of them make a run's identity.
const std::vector<OptionInfo>& runOptionTable() {
    // --size's and --algorithm's rows come from the algorithms' table.
    static const std::string sizeRow = sizeHelp(), algorithmRow = algorithmHelp(), latticeRow = latticeHelp();
    // The flag after each name says whether the option belongs to the run's identity;
    // parseRunOptions() copies the values of those with true into the settings. --threads is false
    // because the number of threads does not change the output, and --output, --resume and
    // --checkpoint-every because they do not change what is computed. A new option needs a row
    // here and a reader in optionTable(). The order of the rows is their order in --help.
    static const std::vector<OptionInfo> table = {
        {"--size", true, sizeRow},
        {"--sizes", true, R"(  --sizes LIST        several lattice sides, each as for --size      e.g. --sizes 8,16,32,64
)"},
        {"--temperature", true, R"(  --temperature T     one temperature, at least 1.5E-154 (this or
                      --temperatures is needed)      e.g. --temperature 2.269
)"},
        {"--temperatures", true, R"(  --temperatures LIST temperatures: items apart by commas, each
                      X           the value X,
                      FROM:TO:STEP  FROM, FROM+STEP, ... up to TO, or
                      C±W/L:N     N values evenly over C - W/L .. C + W/L for each
                                  size L (C+-W/L:N the same; C±W/L^X:N narrows
                                  as L^-X, e.g. X = 1.5874 = 1/nu in three
                                  dimensions; without /L the window is
                                  C - W .. C + W for every size)
                                                                     e.g. --temperatures 1.5:3.5:0.1
                                                  e.g. --temperatures 2.25,2.26,2:2.2:0.1
                                            e.g. --temperatures 2.269185+-1.5/L:7
)"},
        {"--field", true, R"(  --field H           one external field (default 0)                 e.g. --field 0.1
)"},
        {"--fields", true, R"(  --fields LIST       fields: X and FROM:TO:STEP items apart by commas
                                                                     e.g. --fields -1:1:0.25
)"},
        {"--sweeps", true, R"(  --sweeps K          sweeps per block, at least 1 (default 1000)    e.g. --sweeps 200
                      or one per size, L:K items apart by commas, with at most one
                      plain K for the sizes not named     e.g. --sweeps 32:40000,64:8000
)"},
        {"--blocks", true, R"(  --blocks B          measurement blocks, at least 2 (default 100)   e.g. --blocks 50
                      (or L:B items, as for --sweeps)       e.g. --blocks 50,512:20
)"},
        {"--discard", true, R"(  --discard D         blocks run first and not measured (default 10) e.g. --discard 20
                      (or L:D items, as for --sweeps)       e.g. --discard 10,8:2
)"},
        {"--target-error", true, R"(  --target-error OBS=E  run each point until the standard error of OBS (binder,
                      chi, c, e, abs_m or xi) is about E: a pilot of B blocks (spent
                      as equilibration) tells the blocks that need, at least B
                                                  e.g. --target-error binder=0.002
)"},
        {"--max-sweeps", true, R"(  --max-sweeps N      with --target-error: at most N measured sweeps per point
                      (default 100 x K x B); a point stopped short says so
                                                  e.g. --max-sweeps 10000000
)"},
        {"--algorithm", true, algorithmRow},
        {"--lattice", true, latticeRow},
        {"--seed", true, R"(  --seed S            32-bit seed, 0 to 4294967295 (or $0 to $FFFFFFFF; -1 is $FFFFFFFF);
                      the same seed gives the same output for any number of threads
                      (default: from the clock)                       e.g. --seed 42
)"},
        {"--threads", false, R"(  --threads J         points run in parallel (default: every core it may use);
                      with fewer points than threads, a checkerboard point of
                      the square lattice from N = 512 on shares the rest in
                      bands of rows
                                                                     e.g. --threads 2
)"},
        {"--format", true, R"(  --format F          csv (default) or table                         e.g. --format table
)"},
        {"--output", false, R"(  --output FILE       write to FILE instead of standard output (- is standard output);
                      FILE appears once the run ends, its mode kept; a symbolic link
                      is written through to its file                 e.g. --output run.csv
)"},
        {"--resume", false, R"(  --resume            go on with the rows that an interrupted run of the same command
                      line (same options and --seed) left beside FILE, and with
                      its points' checkpoints, or refuse; a run without it goes
                      on from them too, and refuses one of another command line
                                           e.g. --resume --seed 7 --output run.csv
)"},
        {"--restart", false, R"(  --restart           discard what an interrupted run left beside FILE (its rows,
                      checkpoints and series side files) and start afresh
                                          e.g. --restart --seed 7 --output run.csv
)"},
        {"--checkpoint-every", false, R"(  --checkpoint-every DURATION
                      with --seed and --output, each running point saves what it
                      needs to go on every DURATION (seconds, or with s, m or h;
                      default 5m; 0: never), and at once on SIGINT, SIGTERM,
                      SIGHUP and SIGUSR1, which then end the run
                                                                     e.g. --checkpoint-every 10m
)"},
        {"--shard", false, R"(  --shard K/M         run only the points whose index i has i mod M = K, with the
                      streams of the whole run (needs --seed and --output; ising-batch
                      merge joins the shards)                        e.g. --shard 0/4
)"},
        {"--series", true, R"(  --series FILE.h5    also write the energy E and magnetisation M of every
                      measured sweep of every point, as exact integers, to the
                      HDF5 file FILE.h5 (one group /points/INDEX per point, datasets
                      E and M; E = -sum of s s' over bonds, the energy being
                      E - H M; and F, the Fourier power that xi needs, the mean of
                      |M(k)|^2 over the shortest wave vectors k, as float32);
                      it appears once the run ends, like --output, and
                      --resume and --shard work for it too; a name in .csv or a
                      file there that is no series is refused  e.g. --series run.h5
)"},
        {"--series-every", true, R"(  --series-every K    keep every K-th measured sweep only (default 1)
                                                                     e.g. --series-every 10
)"},
        {"--series-discarded", true, R"(  --series-discarded  also keep E, M and F of the discarded sweeps (every K-th
                      with --series-every), apart from the measured ones: datasets
                      E_discarded, M_discarded and F_discarded, which fss and plot
                      leave aside
                                    e.g. --series-discarded --series run.h5
)"},
        {"--repeated-points", false, R"(  --repeated-points   let a size, temperature or field come more than once in
                      its list (replicas: each point has a stream of its own);
                      without it a repeated value is refused
                                  e.g. --repeated-points --temperatures 2.2,2.2
)"},
        {"--help", false, R"(  --help, -h          this text
)"},
        {"--version", false, R"(  --version           the program's name and version (alone on the command line)
)"},
    };
    return table;
}

namespace {

// The option table's help rows, in its order.
std::string optionsHelp() {
    std::string text;
    for (const OptionInfo& option : runOptionTable()) text += option.help;
    return text;
}

// A name without a row counts as outside the identity, so an option that has a reader but no row
// would silently be missing from the run's settings.
bool inIdentity(const std::string& name) {
    for (const OptionInfo& option : runOptionTable())
        if (option.name == name) return option.identity;
    return false;
}

}  // namespace

namespace {

using cli::integerOption;
using cli::realOption;
using cli::refuse;
using cli::refuseConversion;


// Any 32-bit seed: 0 to 4294967295 in decimal, and what Integer text reads (its
// hexadecimal forms and negative decimals, as the 32-bit pattern: -1 is $FFFFFFFF).
std::uint32_t seedOption(const std::string& option, const std::string& value) {
    try {
        // The cast keeps the 32-bit pattern, so -1 becomes 4294967295. Decimals from 2147483648 on
        // do not fit the signed integer read here and are taken up in the handler below.
        return static_cast<std::uint32_t>(integerFromText(value));
    } catch (const Failure& failure) {
        // Second attempt, for large plain decimals: leading spaces and one plus sign are skipped,
        // and the rest must be digits alone. Anything else is refused with the first attempt's own
        // reason, which describes it better than a range message would.
        std::size_t pos = value.find_first_not_of(' ');
        if (pos != std::string::npos && value[pos] == '+') ++pos;
        const std::string digits = pos == std::string::npos ? "" : value.substr(pos);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            refuseConversion(option, value, failure);
        std::uint64_t number = 0;
        for (const char digit : digits) {
            // The limit is tested after each digit, so `number` is at most 4294967295 before it is
            // multiplied by 10 and the 64-bit sum cannot overflow, however many digits are given.
            number = number * 10 + static_cast<std::uint64_t>(digit - '0');
            if (number > 0xFFFFFFFFu) refuse(option, value, "the seed must be from 0 to 4294967295");
        }
        return static_cast<std::uint32_t>(number);
    }
}

// Each way in which K/M can be malformed gets the same message: no slash, a part that is no
// integer, or K outside 0 to M - 1. For "0/4" the result is index 0 of count 4; "4/4" is refused.
Shard shardOption(const std::string& option, const std::string& value) {
    const auto slash = value.find('/');
    const std::string expected = "expected K/M with 0 <= K < M, for example 0/4";
    if (slash == std::string::npos) refuse(option, value, expected);
    Shard shard;
    try {
        const std::int32_t k = integerFromText(value.substr(0, slash));
        const std::int32_t m = integerFromText(value.substr(slash + 1));
        // Tested while the numbers are still signed; the casts to unsigned below would otherwise
        // turn a negative K into a large index.
        if (k < 0 || m < 1 || k >= m) refuse(option, value, expected);
        shard.index = static_cast<std::uint32_t>(k);
        shard.count = static_cast<std::uint32_t>(m);
    } catch (const Failure&) {
        refuse(option, value, expected);
    }
    return shard;
}

// "X" or "FROM:TO:STEP" (the latter only when `range`); `list` is the whole list
// the item is of, when there is one. A range whose steps stop short of TO adds
// a warning to `warnings`.
ValueSteps stepsOf(const std::string& option, const std::string& text, bool range, const std::string& list = "",
                   std::vector<std::string>* warnings = nullptr) {
    // A single value is a range of one: step 0 and count 1. Callers can therefore treat every item
    // as a ValueSteps.
    if (!range) return {realOption(option, text, text), 0.0, 1};
    const auto first = text.find(':');
    const auto second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
    // Exactly two colons are needed. When the item came from a list with a comma, the message adds
    // that commas separate items, because a decimal comma, as in 1,5:3,5:0,1, cuts a range into
    // pieces that end up here.
    if (second == std::string::npos || text.find(':', second + 1) != std::string::npos)
        refuse(option, text,
               std::string("expected FROM:TO:STEP, for example 1.5:3.5:0.1") +
                   (list.find(',') != std::string::npos
                        ? " (commas separate the items of '" + list + "'; the decimal point is '.')"
                        : ""));
    const double from = realOption(option, text, text.substr(0, first));
    const double to = realOption(option, text, text.substr(first + 1, second - first - 1));
    const double step = realOption(option, text, text.substr(second + 1));
    // Equal ends give one value whatever the step is, even 0 (2:2:0), so this comes before the
    // test for a zero step. The step has been read by then, so one that is no number is still
    // refused.
    if (from == to) return {from, 0.0, 1};
    if (step == 0.0) refuse(option, text, "the step must not be 0");
    // The number of steps as a real. It is negative when the step points away from TO, so a
    // falling range such as 3:2:-0.5 is accepted (2 intervals, 3 values) while 3:2:0.5 is refused.
    // Infinity and NaN, possible with huge ends or a tiny step, are refused as well.
    const double intervals = (to - from) / step;
    if (!std::isfinite(intervals) || intervals < 0.0)
        refuse(option, text, "the step does not lead from FROM to TO");
    // Compared as doubles before the conversion to an integer below, because converting a double
    // too large for the integer type is undefined.
    if (intervals + 1.0 > static_cast<double>(MaxPoints))
        refuse(option, text, "more than " + std::to_string(MaxPoints) + " points");
    // A small allowance so that 1.5:3.5:0.1 ends at 3.5 despite rounding.
    const ValueSteps steps{from, step, static_cast<std::size_t>(std::floor(intervals + 1e-9)) + 1};
    // Warns when the count of steps is not a whole number within the same allowance. For 1:2:0.3
    // there are 3.33 intervals, so the values are 1, 1.3, 1.6 and 1.9, and the warning says that
    // they end at 1.9, short of 2. In 0:0.3:0.1 the quotient falls just under 3 by rounding; the
    // allowance above makes it 4 values, and no warning is given.
    if (warnings && std::fabs(intervals - std::round(intervals)) > 1e-9) {
        const std::string last = steps.at(steps.size() - 1).first;
        warnings->push_back("warning: " + option + " '" + text + "': the steps end at " + last + ", short of " +
                            text.substr(first + 1, second - first - 1) + " (TO is not reached)");
    }
    return steps;
}

// A duration: seconds, or a number with the unit s, m or h ("300", "90s", "5m",
// "1.5h"); 0 for none.
double durationOption(const std::string& option, const std::string& value) {
    const std::string expected = "expected a duration such as 300, 90s, 5m or 2h (0 turns checkpoints off)";
    if (value.empty()) refuse(option, value, expected);
    double unit = 1.0;
    std::string number = value;
    // The last character picks the unit and is cut off before the number is read: "5m" becomes 5
    // times 60, or 300 seconds, and "1.5h" becomes 5400. Without a unit the number is taken as
    // seconds.
    switch (value.back()) {
        case 's': number.pop_back(); break;
        case 'm': unit = 60.0, number.pop_back(); break;
        case 'h': unit = 3600.0, number.pop_back(); break;
        default: break;
    }
    // Digits and the point alone are let through, which rules out signs, exponents, hexadecimal
    // forms and spaces before realFromText() sees the text. A lone unit such as "m" leaves nothing
    // and is refused here too.
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos) refuse(option, value, expected);
    double seconds = 0.0;
    try {
        seconds = realFromText(number) * unit;
    } catch (const Failure&) {
        refuse(option, value, expected);
    }
    // The upper limit keeps the duration finite and within 1e9 seconds after the unit has been
    // multiplied in. 0 passes and means no checkpoints.
    if (!std::isfinite(seconds) || seconds > 1e9) refuse(option, value, expected);
    return seconds;
}

// What the options' readers gather before the values that depend on one another
// are checked: the texts of size, sizes, temperatures and fields as given.
struct Given {
    // Each pair is the option as it was given and its text, so that a later refusal can quote
    // both. --temperature and --temperatures share one slot, as do --field and --fields; the first
    // of the pair then tells whether the text is read as one value or as a list.
    std::optional<std::pair<std::string, std::string>> size, sizes, temperatures, fields, series, seriesEvery,
        checkpointEvery;
    // Kept as texts until checkTarget(), because their limits depend on the sizes and on the
    // sweeps and blocks of each size.
    std::optional<std::pair<std::string, std::string>> targetError, maxSweeps;
    // --sweeps, --blocks or --discard given a value per size (L:V items).
    std::vector<std::pair<std::string, std::string>> bySize;
    // Used when neither --size nor --sizes is given, and then sizeList() does not check it against
    // the algorithm's range. A new default must therefore suit every algorithm on every lattice;
    // 30 is a multiple of both 2 and 3, as the coloured lattices need.
    std::int32_t sizeValue = 30;  // --size's, read
};

// The items of a comma-separated list, each checked to be non-empty.
std::vector<std::string> listItems(const std::string& option, const std::string& text) {
    // Returns at least one item, in the order given. Blanks around an item stay in its text for
    // the reader of the number to deal with.
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        const std::string& item = items.back();
        const auto first = item.find_first_not_of(" \t");
        // Catches an empty text, two commas in a row and a comma at the end: "2.2," gives a second
        // item that is empty, and the message counts from 1.
        if (first == std::string::npos)
            refuse(option, text, "item " + std::to_string(items.size()) + " of the list is empty");
        // A blank after the item's first character and before its last means two values without a
        // comma, as in "2.2 2.3". Blanks that only surround the item pass, since the first blank
        // after the text then lies beyond its last character.
        if (item.find_first_of(" \t", first) < item.find_last_not_of(" \t"))
            refuse(option, text, "items are separated by commas, not spaces (for example 2.2,2.3,2.4)");
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

// "CENTRE±HALF/L:COUNT" (or +- for ±; without /L the window is the same for every
// L; /L^X narrows it as L^-X, as a three-dimensional study's 1/nu asks).
std::optional<std::pair<SizeWindow, bool>> windowOf(const std::string& option, const std::string& whole,
                                                    const std::string& item) {
    // Both signs are two bytes long, "±" in UTF-8 and "+-" in ASCII, so one length serves for
    // either. An item without a sign, or with it at the very start, is no window and goes back to
    // valueList() as none; once a sign is found, a malformed rest is refused instead.
    std::size_t sign = item.find("±"), signLength = 2;
    if (sign == std::string::npos) sign = item.find("+-", 1);
    if (sign == std::string::npos || sign == 0) return std::nullopt;
    const std::string expected = "expected CENTRE±HALF/L:COUNT (or CENTRE+-HALF/L:COUNT), for example 2.269185±1.5/L:7";
    // One colon is expected after the sign, before COUNT. In 2.269185±1.5/L:7 the centre is
    // 2.269185, the half width 1.5, the window narrows with L and the count is 7.
    const auto colon = item.find(':', sign);
    if (colon == std::string::npos || item.find(':', colon + 1) != std::string::npos) refuse(option, whole, expected);
    std::string half = item.substr(sign + signLength, colon - sign - signLength);
    SizeWindow window;
    const auto over = half.find("/L");
    // "/L" must follow some text, the half width. What stands after it is either nothing, which
    // leaves the window's own default exponent, or "^X"; `half` is cut back to the number so that
    // it can be read below.
    const bool perSize = over != std::string::npos && over > 0;
    if (perSize) {
        const std::string power = half.substr(over + 2);
        half.resize(over);
        if (!power.empty()) {
            if (power[0] != '^') refuse(option, whole, expected);
            window.exponent = realOption(option, whole, power.substr(1));
            // Written as a negated range test so that a NaN is refused along with the values
            // outside it.
            if (!(window.exponent > 0.0 && window.exponent <= 10.0))
                refuse(option, whole, "the exponent X of /L^X must be above 0 and at most 10");
        }
    }
    window.centre = realOption(option, whole, item.substr(0, sign));
    window.half = realOption(option, whole, half);
    const std::string count = item.substr(colon + 1);
    window.count = static_cast<std::size_t>(
        integerOption(option, count, 1, static_cast<std::int32_t>(MaxPoints), "COUNT must be from 1 to " + std::to_string(MaxPoints)));
    // Several values spread over no width would all be the same temperature. With COUNT 1 the half
    // width is not checked.
    if (!(window.half > 0.0) && window.count > 1) refuse(option, whole, "HALF must be above 0");
    return std::pair{window, perSize};
}

// A list of values: X, FROM:TO:STEP and (when `windows`) CENTRE±HALF/L:COUNT
// items, separated by commas.
ValueList valueList(const std::string& option, const std::string& text, bool windows,
                    std::vector<std::string>& warnings) {
    // Items keep the order of the command line, which fixes the index of each point; nothing is
    // sorted or merged here. A value that comes twice is left for checkRepeated() to find.
    ValueList list;
    for (const std::string& item : listItems(option, text)) {
        // Tried before the colon is looked at, because a window also holds a colon and would
        // otherwise be taken for a malformed FROM:TO:STEP.
        if (const auto window = windowOf(option, text, item)) {
            if (!windows) refuse(option, text, "a window that narrows with L is for temperatures only");
            // A window with /L is kept as such and worked out for each size. One without is turned
            // into plain steps at once: at L = 1 the width W/L is W itself, so stepsFor(1) gives
            // the range that holds for every size.
            if (window->second)
                list.add(window->first);
            else
                list.add(window->first.stepsFor(1));
        } else {
            list.add(stepsOf(option, item, item.find(':') != std::string::npos, text, &warnings));
        }
        // Tested after each item, so that a long list of large ranges is refused early instead of
        // being gathered whole.
        if (list.size() > MaxPoints) refuse(option, text, "more than " + std::to_string(MaxPoints) + " points");
    }
    return list;
}

// Every value of `list` for every size of `sizes`, checked by `check`: the first
// and the last value of each item (between them the values rise or fall steadily).
void checkValues(const std::string& option, const std::string& text, const ValueList& list,
                 const std::vector<std::int32_t>& sizes, const std::function<void(double)>& check) {
    // Checking the ends is enough because the limits tested are lower bounds or the range of a
    // double: if a value between two ends broke one, an end would break it too. For 1:-1:-0.5 the
    // last value, -1, gives the range away.
    for (const std::int32_t size : sizes) {
        for (const std::size_t k : list.itemEnds()) {
            // at() can fail on a value that a double cannot hold, for instance when a step runs
            // past the largest one. That is reported as a refusal of the option and not as a
            // failure of the run.
            try {
                check(list.at(k, size).second);
            } catch (const Failure&) {
                refuse(option, text, "the value is beyond the range of a double");
            }
        }
        // Without a window that narrows with L, the values are the same for every size, and the
        // first size has settled them all.
        if (!list.dependsOnSize()) return;
    }
}

// --sweeps, --blocks and --discard: one value (for every size) or L:V items, one
// per size, with at most one plain V for the sizes not named.
struct LengthOption {
    // The name as typed, the least value allowed and the message for a value below it.
    std::string_view name;
    std::int32_t least;
    std::string_view range;
    // Pointers to members of RunSettings, so that the same readers serve all three options:
    // `value` is the number for the sizes not named, `bySize` holds those of the named ones.
    std::int32_t RunSettings::*value;
    std::map<std::int32_t, std::int32_t> RunSettings::*bySize;
};

// The names must match those under which optionTable() registers lengthValue(); another name is a
// mistake in the program and not in the command line, hence the logic_error. The table is static,
// so the returned reference stays good.
const LengthOption& lengthOption(std::string_view name) {
    static const LengthOption lengths[] = {
        {"--sweeps", files::LeastSweeps, "the number of sweeps must be at least 1", &RunSettings::sweeps,
         &RunSettings::sweepsBySize},
        {"--blocks", files::LeastBlocks, "at least 2 blocks are needed for a standard error", &RunSettings::blocks,
         &RunSettings::blocksBySize},
        {"--discard", files::LeastDiscard, "the number of blocks must not be negative", &RunSettings::discard,
         &RunSettings::discardBySize},
    };
    for (const LengthOption& length : lengths)
        if (length.name == name) return length;
    throw std::logic_error("not a length option");
}

// Used for a plain value, for the plain item of a list and for the V of L:V, so the same lower
// limit and message apply to all of them.
std::int32_t lengthNumber(const LengthOption& length, const std::string& option, const std::string& value) {
    return integerOption(option, value, length.least, INT32_MAX, std::string(length.range));
}

// A plain value is read at once; a list waits for the sizes.
void lengthValue(RunOptions& options, Given& given, const std::string& o, const std::string& v) {
    // A colon or a comma marks a list, such as 32:40000,64:8000. It cannot be checked yet because
    // --sizes may come later on the command line, so lengthsBySize() reads it once all arguments
    // are in.
    const LengthOption& length = lengthOption(o);
    if (v.find(':') != std::string::npos || v.find(',') != std::string::npos)
        given.bySize.emplace_back(o, v);
    else
        options.run.*length.value = lengthNumber(length, o, v);
}

// The lists of --sweeps, --blocks and --discard against the run's sizes.
void lengthsBySize(RunSettings& run, const Given& given, const std::vector<std::int32_t>& sizes) {
    // With sizes 8 and 512, --blocks 50,512:20 gives 50 as the plain value and an own entry of 20
    // for 512, so size 8 runs 50 blocks and size 512 runs 20.
    for (const auto& [o, v] : given.bySize) {
        const LengthOption& length = lengthOption(o);
        std::map<std::int32_t, std::int32_t> own;
        std::optional<std::int32_t> plain;
        for (const std::string& item : listItems(o, v)) {
            const auto colon = item.find(':');
            if (colon == std::string::npos) {
                if (plain) refuse(o, v, "more than one plain value (the value of the sizes not named)");
                plain = lengthNumber(length, o, item);
                continue;
            }
            const std::string sizeText = item.substr(0, colon);
            // Any integer is let through here because the real test is the next one: the size must
            // be among the run's. That turns a mistyped size into a refusal instead of an entry
            // that nothing uses.
            const std::int32_t size = integerOption(o, sizeText, INT32_MIN, INT32_MAX, "");
            if (std::find(sizes.begin(), sizes.end(), size) == sizes.end())
                refuse(o, v, "size " + sizeText + " is not one of the run's sizes (--size, --sizes)");
            // emplace() leaves an existing entry as it is and reports it, so a size named twice is
            // refused and neither value silently wins.
            if (!own.emplace(size, lengthNumber(length, o, item.substr(colon + 1))).second)
                refuse(o, v, "size " + sizeText + " is named more than once");
        }
        if (!plain)
            for (const std::int32_t size : sizes)
                if (!own.count(size))
                    refuse(o, v, "size " + std::to_string(size) +
                                     " has no value; name every size (L:V, for example 32:4000,64:1000) or give "
                                     "a plain V for the sizes not named");
        // Without a plain value the loop above has made sure that every size has its own, so at()
        // finds the first one. The number then only fills the general setting, since each size has
        // an entry that stands for it.
        run.*length.value = plain ? *plain : own.at(sizes.front());
        run.*length.bySize = std::move(own);
    }
}

// The results a point can run for (--target-error OBS=E): their columns.
struct TargetColumn {
    // The name to match in OBS, and below it the member of a point's summary that holds the
    // estimate with its error.
    files::Column column;
    analysis::Estimate analysis::PointSummary::*estimate;
};
// checkTarget() builds both the accepted names and its messages from this table, so a new result
// needs one row here. The --target-error row of runOptionTable() lists the names by hand and has
// to be changed with it.
constexpr TargetColumn TargetColumns[] = {
    {files::Column::Binder, &analysis::PointSummary::binder},
    {files::Column::Susceptibility, &analysis::PointSummary::chi},
    {files::Column::SpecificHeat, &analysis::PointSummary::c},
    {files::Column::Energy, &analysis::PointSummary::e},
    {files::Column::AbsMagnetisation, &analysis::PointSummary::absM},
    {files::Column::CorrelationLength, &analysis::PointSummary::xi},
};

// --target-error OBS=E and --max-sweeps N, checked against every size's lengths.
void checkTarget(RunOptions& options, const Given& given) {
    // Without --target-error the function ends here or on the next line, and the run's target
    // stays unset: each point then runs its fixed number of blocks.
    if (given.maxSweeps && !given.targetError) throw cli::UsageError(given.maxSweeps->first + ": needs --target-error");
    if (!given.targetError) return;
    const auto& [o, v] = *given.targetError;
    const auto equals = v.find('=');
    std::string names;
    for (const TargetColumn& target : TargetColumns) names += (names.empty() ? "" : ", ") + std::string(files::nameOf(target.column));
    if (equals == std::string::npos) refuse(o, v, "expected OBS=E, OBS one of " + names);
    const std::string name = v.substr(0, equals);
    simulation::TargetError target;
    const auto column = std::find_if(std::begin(TargetColumns), std::end(TargetColumns),
                                     [&](const TargetColumn& c) { return files::nameOf(c.column) == name; });
    if (column == std::end(TargetColumns)) refuse(o, v, "'" + name + "' is not a result it can aim at: one of " + names);
    target.estimate = column->estimate;
    target.error = realOption(o, v, v.substr(equals + 1));
    // The negated comparison also refuses a NaN. An error of 0 could not be reached by any finite
    // number of sweeps.
    if (!(target.error > 0.0) || !std::isfinite(target.error)) refuse(o, v, "the error E must be above 0");
    target.text = v;
    if (options.series) throw cli::UsageError(o + ": cannot be combined with --series (a point's series has its length before it runs)");
    std::int64_t most = 0;
    // The default cap is one number for all points: 100 times the largest sweeps times blocks
    // among the sizes. With the default 1000 sweeps and 100 blocks it is 10000000; with --sweeps
    // 32:40000,64:8000 and 100 blocks it is 400000000 for both sizes.
    for (const std::int32_t size : options.points.sizes()) {
        const RunSettings own = options.run.forSize(size);
        most = std::max(most, 100 * static_cast<std::int64_t>(own.sweeps) * own.blocks);
        // The discarded blocks, the pilot's and at least as many measured must be countable.
        if (static_cast<std::int64_t>(own.discard) + 2 * static_cast<std::int64_t>(own.blocks) > INT32_MAX)
            refuse(o, v, "--discard and twice --blocks (the pilot's and the least measured) exceed 2147483647 blocks");
    }
    target.maxSweeps = most;
    if (given.maxSweeps) {
        const auto& [mo, mv] = *given.maxSweeps;
        target.maxSweeps = integerOption(mo, mv, 1, INT32_MAX, "at least 1");
        // After its pilot a point measures at least B blocks, so a cap below sweeps times blocks
        // could not be kept. It is tested for every size, and the message names the size only when
        // the lengths differ between sizes.
        for (const std::int32_t size : options.points.sizes()) {
            const RunSettings own = options.run.forSize(size);
            const std::int64_t least = static_cast<std::int64_t>(own.sweeps) * own.blocks;
            if (target.maxSweeps < least)
                refuse(mo, mv, "below the " + std::to_string(least) + " measured sweeps (--sweeps x --blocks) of a point" +
                                   (options.run.lengthsBySize() ? " of size " + std::to_string(size) : "") +
                                   ", the least a point runs");
        }
    }
    // Set once every test has passed. Up to here forSize() has returned settings without a target,
    // which is all that the tests need.
    options.run.target = target;
}

// How each of the run's options is read (what each means, and whether it is of the
// run's identity, is in runOptionTable()).
cli::CommandLine optionTable(RunOptions& options, Given& given) {
    // Makes a reader that stores the option and its text for later. The reader keeps a reference
    // to a member of `given`, and others below refer to `options`, so both objects must outlive
    // the returned command line and must not be moved while it is used.
    const auto remember = [](std::optional<std::pair<std::string, std::string>>& where) {
        return [&where](const std::string& o, const std::string& v) { where = {{o, v}}; };
    };
    cli::CommandLine line;
    line.value("--size",
               [&](const std::string& o, const std::string& v) {
                   // The range depends on the algorithm, which may come later.
                   given.sizeValue = integerOption(o, v, INT32_MIN, INT32_MAX, "");
                   // Kept beside the number so that sizeList() can tell a given size, which it
                   // checks, from the default, and can quote the text in a refusal.
                   given.size = {{o, v}};
               })
        .value("--sizes", remember(given.sizes))
        .excludes("--size", "--sizes")
        .value("--temperature", remember(given.temperatures))
        .value("--temperatures", remember(given.temperatures))
        .excludes("--temperature", "--temperatures")
        .value("--field", remember(given.fields))
        .value("--fields", remember(given.fields))
        .excludes("--field", "--fields")
        .value("--sweeps", [&](const std::string& o, const std::string& v) { lengthValue(options, given, o, v); })
        .value("--blocks", [&](const std::string& o, const std::string& v) { lengthValue(options, given, o, v); })
        .value("--discard", [&](const std::string& o, const std::string& v) { lengthValue(options, given, o, v); })
        .value("--target-error", remember(given.targetError))
        .value("--max-sweeps", remember(given.maxSweeps))
        .value("--algorithm",
               [&](const std::string& o, const std::string& v) {
                   const simulation::AlgorithmRow* row = simulation::algorithmNamed(v);
                   if (row == nullptr) refuse(o, v, "expected " + algorithmNames(" or "));
                   options.run.algorithm = row->algorithm;
               })
        .value("--lattice",
               [&](const std::string& o, const std::string& v) {
                   const auto kind = lattice::latticeNamed(v);
                   // An empty name is refused whatever latticeNamed() makes of it, so that
                   // --lattice= cannot stand for some lattice unnoticed.
                   if (!kind || v.empty()) refuse(o, v, "expected " + latticeNames(" or "));
                   options.run.lattice = *kind;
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
                   // "-" leaves the output unset, just as if --output had not been given. The
                   // checks that need a file (--resume, --shard, checkpoints) thus treat it as
                   // standard output without a case of their own.
                   if (v != "-") options.output = v;
               })
        .value("--shard", [&](const std::string& o, const std::string& v) { options.shard = shardOption(o, v); })
        .value("--series",
               [&](const std::string& o, const std::string& v) {
                   if (v.empty()) refuse(o, v, "the file name is empty");
                   if (v == "-") refuse(o, v, "the series file cannot go to standard output: give a file name");
                   options.series = v;
               })
        .value("--series-every",
               [&](const std::string& o, const std::string& v) {
                   options.seriesEvery = integerOption(o, v, 1, INT32_MAX, "K must be at least 1");
                   given.seriesEvery = {{o, v}};
               })
        .value("--checkpoint-every",
               [&](const std::string& o, const std::string& v) {
                   options.checkpointSeconds = durationOption(o, v);
                   // Remembered so that checkCheckpoints() can tell an explicit 0, which turns
                   // checkpoints off, from an option that was not given and gets the default.
                   given.checkpointEvery = {{o, v}};
               })
        .flag("--resume", [&] { options.resume = true; })
        .flag("--repeated-points", [&] { options.repeatedPoints = true; })
        .flag("--series-discarded", [&] { options.seriesDiscarded = true; })
        .flag("--restart", [&] { options.restart = true; });
    return line;
}

// Checkpoints need a file to go beside and a seed to go on with; by default a
// run that has both saves them every few minutes.
void checkCheckpoints(RunOptions& options, const Given& given) {
    // Without the option the interval is the default when checkpoints are possible and 0 when they
    // are not, so a run without --seed or --output goes ahead without them and without a
    // complaint.
    const bool possible = options.output && options.seed;
    if (!given.checkpointEvery) {
        options.checkpointSeconds = possible ? DefaultCheckpointSeconds : 0.0;
        return;
    }
    // Only an interval that was asked for is refused when it cannot be honoured; an explicit 0
    // passes with or without a seed and a file.
    if (options.checkpointSeconds > 0.0 && !possible)
        throw cli::UsageError(given.checkpointEvery->first +
                              ": needs --seed and --output FILE (the checkpoints are kept beside FILE)");
}

// One size against the algorithm's range on the run's lattice; `item` is the
// size's own text when it is one of a list.
void checkSize(const RunSettings& run, std::int32_t size, const std::pair<std::string, std::string>& given,
               const std::string& item) {
    const auto& [o, v] = given;
    const std::string which = item.empty() ? "" : "size " + item + ": ";
    const simulation::AlgorithmRow& row = simulation::algorithmRow(run.algorithm);
    const simulation::SizeRange range = row.sizesOn(run.lattice);
    // Everything below only builds the message, since a size that the range does not hold ends in
    // one of the two refusals.
    if (range.holds(size)) return;
    const std::string on = run.lattice == lattice::DefaultLattice
                               ? ""
                               : " on the " + std::string(lattice::latticeName(run.lattice)) + " lattice";
    // For 9 where even sizes are needed, 9 - 9 % 2 gives 8 below and 10 above; for 32 where
    // multiples of 3 are needed, 30 and 33. The explanation in the message knows the multiples 3
    // and 2; another one would need words of its own.
    if (size >= range.min && size <= range.max) {
        // Within the range but not a multiple: the nearest sizes that are.
        const std::int32_t below = size - size % range.multiple, above = below + range.multiple;
        std::string nearest;
        // A neighbour outside the range is dropped, so the "or" appears only when both can be
        // used.
        if (below >= range.min) nearest = std::to_string(below);
        if (above <= range.max) nearest += (nearest.empty() ? "" : " or ") + std::to_string(above);
        refuse(o, v, which + "the lattice size must be " + range.text() + " with --algorithm " +
                         std::string(row.name) + on +
                         (range.multiple == 3 ? " (its three colours must repeat across the periodic boundary)"
                                              : " (its two colours must alternate across the periodic boundary)") +
                         "; the nearest sizes that work are " + nearest);
    }
    // The algorithms that take larger sizes, named as the way out.
    std::string larger;
    std::int32_t largest = range.max;
    // Gathers the algorithms whose upper limit on this lattice is above that of the chosen one.
    // The message gives the largest limit among them, which need not be the limit of each. If
    // there is none, the hint is left out.
    for (const simulation::AlgorithmRow& other : simulation::algorithms()) {
        const std::int32_t max = other.sizesOn(run.lattice).max;
        if (max <= range.max) continue;
        larger += (larger.empty() ? "" : " and ") + std::string(other.name);
        largest = std::max(largest, max);
    }
    refuse(o, v, which + "the lattice size must be " + range.text() + " with --algorithm " + std::string(row.name) +
                     on + (larger.empty() ? "" : " (" + larger + " take up to " + std::to_string(largest) + ")"));
}

// --size N or --sizes N,N,... (default 30), each in the algorithm's range.
std::vector<std::int32_t> sizeList(const RunSettings& run, const Given& given) {
    // optionTable() excludes giving both options, so this order decides nothing. The sizes stay in
    // the order given, repeated ones included; checkRepeated() deals with those.
    if (given.sizes) {
        const auto& [o, v] = *given.sizes;
        std::vector<std::int32_t> sizes;
        for (const std::string& item : listItems(o, v)) {
            // Read without limits of its own, so that a size out of range gets checkSize()'s
            // message, which names the algorithm, the lattice and the sizes that work.
            sizes.push_back(integerOption(o, item, INT32_MIN, INT32_MAX, ""));
            checkSize(run, sizes.back(), *given.sizes, item);
            if (sizes.size() > MaxPoints) refuse(o, v, "more than " + std::to_string(MaxPoints) + " points");
        }
        return sizes;
    }
    // Reached without --sizes. The default is passed on unchecked, a given size is checked with no
    // item named, as its text is the whole value.
    if (given.size) checkSize(run, given.sizeValue, *given.size, "");
    return {given.sizeValue};
}

// --temperature T or --temperatures LIST: one of them is needed.
ValueList temperatureList(const Given& given, std::vector<std::string>& warnings) {
    if (!given.temperatures)
        throw cli::UsageError("a temperature is needed: give --temperature T or --temperatures LIST "
                              "(for example --temperature 2.269)");
    // The option's name decides how the text is read: as a list with ranges and windows, or as a
    // single number, for which a comma or a colon is an error.
    const auto& [o, v] = *given.temperatures;
    const ValueList temperatures = o == "--temperatures" ? valueList(o, v, true, warnings)
                                                         : ValueList(ValueSteps(realOption(o, v, v), 0.0, 1));
    // A window that narrows with L is meant for a comparison of sizes, so it is not quietly
    // applied to the default size.
    if (temperatures.dependsOnSize() && !given.size && !given.sizes)
        refuse(o, v, "a window that narrows with L (/L) needs --size or --sizes");
    return temperatures;
}

// Every temperature usable as one at every size, every field a double.
void checkTemperaturesAndFields(const Given& given, const PointGrid& grid) {
    if (given.temperatures) {
        // Named apart: a lambda may not capture a structured binding in every compiler we build with.
        const std::string& o = given.temperatures->first;
        const std::string& v = given.temperatures->second;
        checkValues(o, v, grid.temperatures(), grid.sizes(), [&](double t) {
            // T^2 must stay a normal double, the smallest of which is about 2.2E-308; 1.5E-154
            // squared is 2.25E-308, just above it. The next line gives zero and negative
            // temperatures a message of their own, as the limit would puzzle whoever typed them.
            if (files::usableTemperature(t)) return;
            if (!(t > 0.0)) refuse(o, v, "every temperature must be above 0");
            refuse(o, v, "every temperature must be at least 1.5E-154 (the specific heat divides by T^2)");
        });
    }
    if (given.fields) {
        const auto& [o, v] = *given.fields;
        // The check itself is empty because any double will do as a field. What matters is that
        // checkValues() computes the ends of each item and refuses those beyond the range of a
        // double.
        checkValues(o, v, grid.fields(), grid.sizes(), [](double) {});
    }
}

// --field H or --fields LIST (default 0).
ValueList fieldList(const Given& given, std::vector<std::string>& warnings) {
    // The default is made without an entry in `given`, so the later checks on fields pass over it.
    if (!given.fields) return ValueList(ValueSteps(DefaultField, 0.0, 1));
    const auto& [o, v] = *given.fields;
    return o == "--fields" ? valueList(o, v, false, warnings) : ValueList(ValueSteps(realOption(o, v, v), 0.0, 1));
}

// --series FILE, --series-every K and --series-discarded.
void checkSeries(RunOptions& options, const Given& given) {
    if (options.seriesDiscarded && !options.series) throw cli::UsageError("--series-discarded: needs --series FILE");
    if (given.seriesEvery) {
        const auto& [o, v] = *given.seriesEvery;
        if (!options.series) throw cli::UsageError(o + ": needs --series FILE");
        // Measured per size, since --sweeps and --blocks may differ between sizes. With 1000
        // sweeps and 100 blocks, a K up to 100000 keeps at least one sweep of a point. The product
        // of two 32-bit numbers is taken in 64 bits so that it cannot overflow.
        for (const std::int32_t size : options.points.sizes()) {
            const RunSettings own = options.run.forSize(size);
            const std::int64_t measured = static_cast<std::int64_t>(own.sweeps) * own.blocks;
            if (options.seriesEvery > measured)
                refuse(o, v, "more than the " + std::to_string(measured) + " measured sweeps of a point" +
                                 (options.run.lengthsBySize() ? " of size " + std::to_string(size) : "") +
                                 ", so no sweep would be kept");
        }
    }
    // The two files would overwrite each other if both options named the same one, so both are
    // registered before the comparison.
    files::CommandFiles named;
    if (options.output && *options.output != "-") named.writes(*options.output, "--output");
    if (options.series) named.writes(*options.series, "--series");
    try {
        named.refuseSameFiles();
    } catch (const files::FileError& refusal) {
        // Turned into a UsageError so that the run ends as a refused command line, and not as a
        // failure with files.
        throw cli::UsageError(refusal.what());
    }
    if (options.series)
        if (const std::string why = files::seriesNameProblem(*options.series); !why.empty())
            refuse("--series", *options.series, why);
}

// A value that comes twice in its list (2.2,2.2 or 2,2:3:0.5) runs the same point
// twice: refused unless --repeated-points asks for it.
void checkRepeated(const RunOptions& options, const Given& given) {
    if (options.repeatedPoints) return;
    // Takes its values by copy because it sorts them, which brings equal ones side by side.
    // Equality is exact: two values that differ in their last bit count as different points.
    const auto twice = [](std::vector<double> values) -> std::optional<double> {
        std::sort(values.begin(), values.end());
        const auto at = std::adjacent_find(values.begin(), values.end());
        return at == values.end() ? std::nullopt : std::optional<double>(*at);
    };
    const auto refuseTwice = [](const std::pair<std::string, std::string>& where, const std::string& what) {
        refuse(where.first, where.second,
               what + " comes more than once; give --repeated-points to run such points more than once "
                      "(replicas, each with a stream of its own)");
    };
    const PointGrid& grid = options.points;
    if (given.sizes) {
        // A 32-bit integer fits a double exactly, so comparing sizes as doubles loses nothing and
        // the same helper serves for them.
        std::vector<double> sizes(grid.sizes().begin(), grid.sizes().end());
        if (const auto size = twice(sizes)) refuseTwice(*given.sizes, "the size " + plainRealFormat(*size));
    }
    const auto check = [&](const ValueList& list, const std::optional<std::pair<std::string, std::string>>& where,
                           const char* what) {
        if (!where) return;
        // Items that differ in general can still meet at one size, so a list with a window is
        // checked size by size. In 2+-1/L:3,2.5 the window gives 1.5, 2 and 2.5 at L = 2, which
        // repeats 2.5, but 1.75, 2 and 2.25 at L = 4, which does not. Other lists are done after
        // the first size.
        for (const std::int32_t size : grid.sizes()) {
            std::vector<double> values(list.size());
            for (std::size_t k = 0; k < list.size(); ++k) values[k] = list.at(k, size).second;
            if (const auto value = twice(values))
                refuseTwice(*where, std::string(what) + " " + plainRealFormat(*value) +
                                        (list.dependsOnSize() ? " (at L = " + std::to_string(size) + ")" : ""));
            if (!list.dependsOnSize()) return;
        }
    };
    check(grid.temperatures(), given.temperatures, "the temperature");
    check(grid.fields(), given.fields, "the field");
}

// What --resume and --shard need besides themselves.
// On the 3 x 3 triangular torus every site of a colour has the same six neighbours,
// so without a field a colour's zero-energy flips, always accepted, turn it over as
// one: the checkerboard cannot reach every state there and its averages are wrong.
void checkReachable(const RunOptions& options) {
    if (options.run.algorithm != simulation::Algorithm::Checkerboard ||
        options.run.lattice != lattice::LatticeKind::Triangular)
        return;
    const PointGrid& points = options.points;
    if (std::find(points.sizes().begin(), points.sizes().end(), 3) == points.sizes().end()) return;
    // One zero among several fields is enough to refuse the run, since each field makes a point of
    // its own with every size. Other sizes and non-zero fields at size 3 are let through.
    for (std::size_t k = 0; k < points.fields().size(); ++k)
        if (points.fields().at(k, 3).second == 0.0)
            throw cli::UsageError(
                "--size 3 --field 0: the checkerboard on the 3 x 3 triangular lattice cannot reach every state "
                "without a field (each colour's sites share their six neighbours, so a colour turns over as one); "
                "take a size of 6 or more, a field, or --algorithm metropolis or wolff");
}

void checkCombinations(const RunOptions& options) {
    if (options.resume && !options.seed)
        throw cli::UsageError("--resume: without --seed the run was seeded from the clock, so there is nothing to "
                              "resume; give the --seed of the interrupted run");
    if (options.resume && !options.output) throw cli::UsageError("--resume: needs --output FILE");
    if (options.resume && options.restart) throw cli::UsageError("--restart: cannot be combined with --resume");
    // A shard keeps the point indices of the whole run, and the streams follow from the seed;
    // shards seeded from the clock would each belong to a different run.
    if (options.shard && !options.seed)
        throw cli::UsageError("--shard: needs --seed, so that every shard draws the streams of the whole run");
    if (options.shard && !options.output)
        throw cli::UsageError("--shard: needs --output FILE (merge reads the run record written beside it)");
    checkReachable(options);
}

}  // namespace

std::vector<std::string> parsedRunOptionNames() {
    // The readers made by optionTable() need objects to refer to, but none of them is called here,
    // so both stay at their defaults and only the names are taken.
    RunOptions options;
    Given given;
    return optionTable(options, given).names();
}

RunOptions parseRunOptions(const std::vector<std::string>& arguments) {
    RunOptions options;
    Given given;
    cli::CommandLine line = optionTable(options, given);
    // Runs the readers in the order of the command line. What they store must not rely on an
    // option that may still follow, which is why the checks on combinations come after this line.
    options.help = line.parse(arguments);
    // The values are kept as the texts that were typed, not as the numbers read from them, so
    // --temperature 2.0 and --temperature 2 make different settings.
    for (const auto& [name, value] : line.given())
        if (inIdentity(name)) options.settings[name] = value;
    // The flag that shapes the output, kept without a value.
    if (options.seriesDiscarded) options.settings["--series-discarded"] = "";
    // Leaves before any value is required or compared, so --help works without a temperature. The
    // returned options then have no points and must not be run.
    if (options.help) return options;
    // The field a run without --field or --fields ran at is part of what it was
    // asked for: kept with its value, it means the same to any later version.
    if (!given.fields) options.settings["--field"] = plainRealFormat(DefaultField);

    // The sizes come first: the algorithm and the lattice that limit them are known by now, and
    // the lists of lengths in the next step are checked against them.
    const std::vector<std::int32_t> sizes = sizeList(options.run, given);
    lengthsBySize(options.run, given, sizes);
    const ValueList temperatures = temperatureList(given, options.warnings);
    const ValueList fields = fieldList(given, options.warnings);
    // Each list was limited on its own while it was read; this limits their product, before the
    // grid is built.
    if (sizes.size() * temperatures.size() * fields.size() > MaxPoints) {
        // This string hides the RunOptions of the same name until the end of the block.
        const std::string options = std::string(given.sizes ? "--sizes with " : "") + "--temperatures with --fields";
        throw cli::UsageError(options + ": more than " + std::to_string(MaxPoints) + " points");
    }
    // The checks on the series and on the target read the sizes from this grid, so it has to be
    // filled before them.
    options.points = PointGrid(temperatures, fields, sizes);
    // Must come before checkRepeated(), which computes every value of the lists and does not catch
    // the failure of one beyond the range of a double.
    checkTemperaturesAndFields(given, options.points);
    checkRepeated(options, given);
    checkSeries(options, given);
    // Needs the lengths per size and the series option settled, and completes options.run with the
    // target.
    checkTarget(options, given);
    checkCombinations(options);
    // Changes the options as well as checking them: it sets the default interval, which depends on
    // whether a seed and an output file were given.
    checkCheckpoints(options, given);
    return options;
}

std::string runHelpText() {
    // The names of the algorithms and lattices, the option rows and the meaning of acceptance are
    // put in from their tables. The CSV columns, the formulas, the file names and the thresholds
    // are plain text and have to be changed by hand along with the code that they describe.
    return std::string() + R"(ising-batch: the Ising simulation of the desktop program, run from the command line.

For every (L, T, H) point: a random start lattice, D blocks to equilibrate, then B
measurement blocks of K sweeps each. One line of results per point, with means and
standard errors over the blocks, written as soon as the point (and every point
before it) is done.

Usage:
  ising-batch [--size N | --sizes LIST] [--temperature T | --temperatures LIST]
              [--field H | --fields LIST] [--sweeps K] [--blocks B]
              [--discard D] [--algorithm )" + algorithmNames("|", "|") + R"(]
              [--lattice )" + latticeNames("|", "|") + R"(] [--seed S] [--threads J]
              [--format csv|table] [--output FILE] [--resume]
              [--shard K/M] [--series FILE.h5 [--series-every K]
              [--series-discarded]]
              [--checkpoint-every DURATION]
  ising-batch merge FILE... [--output FILE] [--series FILE.h5]
                                                 (see ising-batch merge --help)
  ising-batch plot FILE.csv... --output PICTURE  (see ising-batch plot --help)
  ising-batch fss FILE.h5... [FILE.csv...] [options]
                                                 (see ising-batch fss --help)
  ising-batch status FILE                       (see ising-batch status --help)
  ising-batch --version

Options (--name VALUE or --name=VALUE, each at most once):
)" + optionsHelp() + R"(
Every combination of size, temperature and field is a point: sizes vary slowest,
then temperatures, then fields; each point runs on its own lattice of its size.
Integers may be written in hexadecimal ($FF, 0xFF); reals use "." as the decimal
separator and may carry an exponent (1e-3).

CSV columns, each *_err a standard error over the blocks:
  temperature,field,size,sweeps,blocks,algorithm,acceptance,e,e_err,e2,e2_err,
  m,m_err,m2,m2_err,abs_m,abs_m_err,c,c_err,chi,chi_err,m4,m4_err,binder,binder_err,
  tau_e,tau_abs_m,point,xi,xi_err,dbinder_dbeta,dbinder_dbeta_err,dabs_m_dbeta,
  dabs_m_dbeta_err,converged
  e = <E>/N^2, e2 = <E^2>/N^4, m = <M>/N^2, m2 = <M^2>/N^4, abs_m = <|M|>/N^2,
  c = (<E^2> - <E>^2)/(N^2 T^2), chi = (<M^2> - <|M|>^2)/(N^2 T), m4 = <M^4>/N^8,
  binder = 1 - <M^4>/(3 <M^2>^2) (c, chi and binder with jackknife errors),
)" + acceptanceHelp() + R"(  tau_e, tau_abs_m = integrated autocorrelation times of E and |M| in sweeps
  (1/2 + sum of the autocorrelations; 0.5 for independent sweeps). Blocks shorter
  than 20 of them, and times that cannot be estimated from too few sweeps, are
  named in a warning on standard error.
  point = the point's index in the command line's list of points, from 0.
  xi = sqrt(<M^2>/<F> - 1) / (2 sin(pi/N)), the second-moment correlation length,
  F = (|M(k_x)|^2 + |M(k_y)|^2)/2 for k = (2 pi/N, 0) and (0, 2 pi/N) (negative
  where <M^2>/<F> - 1 falls below 0 by chance, 0 where it has no value: N = 1 or
  <F> = 0); xi/N crosses at T_c like binder;
  dbinder_dbeta = d binder / d(1/T), from <E M^2>, <E M^4>, <E>, <M^2>, <M^4>;
  dabs_m_dbeta = d abs_m / d(1/T) = -(<E |M|> - <E><|M|>)/N^2 (all three by
  jackknife over the blocks).
  converged = yes, no or too_few_blocks (under 8 blocks): the first and the last
  half of the blocks compared in the means of E, E^2, |M|, M^2, M^4, F and (at
  H != 0) M by Welch's t-test; no when a p-value is below 0.001/K for the K means
  compared, so that an equilibrated point is flagged at most once in 1000. A
  warning on standard error names such a point and the mean that drifted.
A result that is not a finite number fails its point; no row holds one.

With --output FILE the rows go to .FILE.partial beside FILE as they are written. A
run that ends early keeps them there when it has a --seed (its settings are in
.FILE.partial.run, the running points' checkpoints in .FILE.checkpoints/): the
same command line with --resume goes on with them, a run without --resume starts
afresh. A point that fails ends the run: FILE then holds
the rows of the points before it, and the failing point is named.

A temperature must be given (--temperature or --temperatures); the field is 0
unless --field or --fields is given. The run first says what it will do on
standard error, e.g. "ising-batch: 4 sizes x 7 temperatures x 1 field = 28 points;
...; H = 0; ...", then its progress (a bar on a terminal, else a line per point).

Examples:
  ising-batch --size 32 --temperatures 2:2.6:0.05 --field 0 --algorithm wolff --seed 7 --output curve.csv
  ising-batch --sizes 8,16,32,64 --temperatures 2.269185+-1.5/L:7 --field 0 --algorithm wolff
              --seed 7 --output fss.csv --series fss.h5

plot draws result files with their error bars; fss takes a study at H = 0 (several
sizes run with --series) to the critical temperature and the exponent ratios, with
errors.

Exit status: 0 done, 1 the run failed, 2 the command line was refused.
)";
}

}  // namespace ising::batch::run
