/*
 * Turns the command line of ising-batch into a checked BatchOptions and supplies the program's
 * help text. parseOptions looks up each argument in a table of handlers; simple options are
 * converted and stored at once, while temperature, field and seed are kept as text and read after
 * the loop. Ranges are then expanded by valuesOf and combined into the list of points. Values that
 * cannot be used end in a UsageError that names the option and quotes the value, with failures of
 * the text conversions reworded into that form by integerOption and realOption.
 */
#include "tools/batch/BatchOptions.h"

#include <cmath>
#include <functional>
#include <map>

#include "core/Failure.h"
#include "core/NumberFormat.h"
#include "core/TextConversions.h"

namespace ising::batch {

const char* algorithmName(Algorithm algorithm) {
    return algorithm == Algorithm::Wolff ? "wolff" : "metropolis";
}

// Built from the texts, not the doubles, so a message shows the point exactly as the simulation is
// given it.
std::string pointName(const PointParameters& point) {
    return "temperature " + point.temperatureText + ", field " + point.fieldText;
}

namespace {

// Produces messages such as "--size '0': the lattice size must be from 1 to 100". It must stay
// [[noreturn]]: realOption has no return after its catch, and the checks in valuesOf rely on not
// going on after a refusal.
[[noreturn]] void refuse(const std::string& option, const std::string& value, const std::string& why) {
    throw UsageError(option + " '" + value + "': " + why);
}

// Both bounds are inclusive. Text that is no integer is refused with the conversion's own message,
// a readable number outside the bounds with rangeText.
std::int32_t integerOption(const std::string& option, const std::string& value, std::int32_t lowest,
                           std::int32_t highest, const std::string& rangeText) {
    std::int32_t number = 0;
    try {
        number = integerFromText(value);
    } catch (const Failure& failure) {
        refuse(option, value, failure.what());
    }
    if (number < lowest || number > highest) refuse(option, value, rangeText);
    return number;
}

// Converts `value` but quotes `whole` when that fails. For one part of a range the two differ:
// with --temperatures 1:x:0.1 the part read is "x" and the message quotes 1:x:0.1, as the user
// typed it.
double realOption(const std::string& option, const std::string& whole, const std::string& value) {
    try {
        return realFromText(value);
    } catch (const Failure& failure) {
        refuse(option, whole, failure.what());
    }
}

// A value of the run, written as the text initialise will read, and read back.
struct Value {
    std::string text;
    double number;
};

// The number returned is the one the text reads back as, not the argument, which may differ from
// it in the last digits. Results worked out from the number therefore belong to the text that is
// printed.
Value normalised(double number) {
    std::string text = plainRealFormat(number);
    return {text, realFromText(text)};
}

// "X" or "FROM:TO:STEP" (the latter only when allowRange).
std::vector<Value> valuesOf(const std::string& option, const std::string& text, bool range) {
    // A single value takes no part in the range checks below, so it needs its own test for
    // infinity and NaN.
    if (!range) {
        double number = realOption(option, text, text);
        if (!std::isfinite(number)) refuse(option, text, "the value is out of range");
        return {normalised(number)};
    }
    // For 1.5:3.5:0.1 the colons are at 3 and 7, so the parts are substr(0, 3), substr(4, 3) and
    // substr(8). Fewer or more than two colons are refused before any part is read.
    const auto first = text.find(':');
    const auto second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
    if (second == std::string::npos || text.find(':', second + 1) != std::string::npos)
        refuse(option, text, "expected FROM:TO:STEP, for example 1.5:3.5:0.1");
    const double from = realOption(option, text, text.substr(0, first));
    const double to = realOption(option, text, text.substr(first + 1, second - first - 1));
    const double step = realOption(option, text, text.substr(second + 1));
    // Must come before the step is tested: 2:2:0 is one valid point, and dividing by its step
    // would give NaN. The step still has to be a readable number.
    if (from == to) return {normalised(from)};
    if (step == 0.0) refuse(option, text, "the step must not be 0");
    // The sign tells whether the step points the right way. 3:1:-0.5 gives 4 intervals and so five
    // falling values, while 1:3:-0.5 gives -4 and is refused. An overflowing difference or
    // quotient is caught by the finite test.
    const double intervals = (to - from) / step;
    if (!std::isfinite(intervals) || intervals < 0.0)
        refuse(option, text, "the step does not lead from FROM to TO");
    // Compared as doubles, before the conversion to size_t, so a tiny step cannot bring an
    // unrepresentable count to the cast or a huge one to reserve.
    if (intervals + 1.0 > static_cast<double>(MaxPoints))
        refuse(option, text, "more than " + std::to_string(MaxPoints) + " points");
    // A small allowance so that 1.5:3.5:0.1 ends at 3.5 despite rounding.
    const auto count = static_cast<std::size_t>(std::floor(intervals + 1e-9)) + 1;
    // One value more than there are whole intervals: 1:2:0.3 has 3.33 intervals and gives 1, 1.3,
    // 1.6 and 1.9, without reaching TO.
    std::vector<Value> values;
    values.reserve(count);
    // Each value is computed from FROM by multiplication, since adding the step repeatedly would
    // let rounding errors build up along the range.
    for (std::size_t k = 0; k < count; ++k) values.push_back(normalised(from + static_cast<double>(k) * step));
    return values;
}

}  // namespace

BatchOptions parseOptions(const std::vector<std::string>& arguments) {
    BatchOptions options;
    // The option's name is kept with its value because it later decides between single value and
    // range, and appears in messages. A repeated option overwrites the earlier text, which is then
    // never read, so --temperature abc --temperature 2 is accepted.
    std::optional<std::pair<std::string, std::string>> temperatureOption;
    std::optional<std::pair<std::string, std::string>> fieldOption;
    std::optional<std::pair<std::string, std::string>> seedOption;

    // The handlers capture locals of this function by reference and must not outlive the call.
    const std::map<std::string, std::function<void(const std::string&, const std::string&)>> handlers = {
        {"--size",
         [&](const std::string& o, const std::string& v) {
             options.run.size = integerOption(o, v, 1, 100, "the lattice size must be from 1 to 100");
         }},
        {"--temperature", [&](const std::string& o, const std::string& v) { temperatureOption = {{o, v}}; }},
        {"--temperatures", [&](const std::string& o, const std::string& v) { temperatureOption = {{o, v}}; }},
        {"--field", [&](const std::string& o, const std::string& v) { fieldOption = {{o, v}}; }},
        {"--fields", [&](const std::string& o, const std::string& v) { fieldOption = {{o, v}}; }},
        {"--sweeps",
         [&](const std::string& o, const std::string& v) {
             // Only the lower bound can refuse a number here, as the upper one is the largest
             // std::int32_t; the message therefore mentions just the minimum.
             options.run.sweeps = integerOption(o, v, 1, INT32_MAX, "the number of sweeps must be at least 1");
         }},
        {"--blocks",
         [&](const std::string& o, const std::string& v) {
             options.run.blocks = integerOption(o, v, 2, INT32_MAX,
                                            "at least 2 blocks are needed for a standard error");
         }},
        {"--discard",
         [&](const std::string& o, const std::string& v) {
             options.run.discard = integerOption(o, v, 0, INT32_MAX, "the number of blocks must not be negative");
         }},
        {"--algorithm",
         [&](const std::string& o, const std::string& v) {
             if (v == "metropolis")
                 options.run.algorithm = Algorithm::Metropolis;
             else if (v == "wolff")
                 options.run.algorithm = Algorithm::Wolff;
             else
                 refuse(o, v, "expected metropolis or wolff");
         }},
        {"--seed", [&](const std::string& o, const std::string& v) { seedOption = {{o, v}}; }},
        {"--threads",
         [&](const std::string& o, const std::string& v) {
             options.threads = integerOption(o, v, 1, 4096, "the number of threads must be from 1 to 4096");
         }},
        {"--format",
         [&](const std::string& o, const std::string& v) {
             if (v == "csv")
                 options.format = OutputFormat::Csv;
             else if (v == "table")
                 options.format = OutputFormat::Table;
             else
                 refuse(o, v, "expected csv or table");
         }},
        {"--output",
         [&](const std::string& o, const std::string& v) {
             // An empty name can arrive through "--output=" or an empty quoted argument.
             if (v.empty()) refuse(o, v, "the file name is empty");
             options.output = v;
         }},
    };

    std::map<std::string, std::string> seen;  // option name -> the form that was given
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        // Parsing goes on after --help, so a faulty option elsewhere on the line is still refused.
        // Where an option is waiting for its value, --help is taken as that value and never gets
        // here.
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        std::string name = argument;
        std::optional<std::string> value;
        // Only the first "=" separates, so --output=a=b.csv names the file a=b.csv. Arguments
        // without a leading "--" are looked up whole.
        if (const auto equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const auto handler = handlers.find(name);
        if (handler == handlers.end()) {
            if (argument.rfind("-", 0) == 0) throw UsageError("unknown option '" + argument + "'");
            throw UsageError("unexpected argument '" + argument + "'");
        }
        // The next argument is taken whatever it starts with, which is what lets --field -1 work.
        // Advancing k keeps the loop from reading the value as an option.
        if (!value) {
            if (k + 1 >= arguments.size()) throw UsageError(name + ": a value is missing");
            value = arguments[++k];
        }
        handler->second(name, *value);
        // --temperature and --temperatures (likewise --field and --fields) exclude each other.
        const std::string family =
            name == "--temperatures" || name == "--fields" ? name.substr(0, name.size() - 1) : name;
        if (const auto earlier = seen.find(family); earlier != seen.end() && earlier->second != name)
            throw UsageError(name + " '" + *value + "': cannot be combined with " + earlier->second);
        // Keyed by the singular name, so --temperatures is stored under --temperature and the
        // later use of the other form finds it. Repeating the same form passes, and the last value
        // counts.
        seen[family] = name;
    }

    std::vector<Value> temperatures = {normalised(1.0)};
    if (temperatureOption) {
        const auto& [o, v] = *temperatureOption;
        temperatures = valuesOf(o, v, o == "--temperatures");
        // Written as a negated comparison so that NaN is refused too. One bad value refuses the
        // whole range: 0:2:0.5 fails on its first value.
        for (const Value& t : temperatures)
            if (!(t.number > 0.0)) refuse(o, v, "every temperature must be above 0");
    }
    std::vector<Value> fields = {normalised(1.0)};
    if (fieldOption) {
        const auto& [o, v] = *fieldOption;
        fields = valuesOf(o, v, o == "--fields");
    }
    // Each list alone is already within MaxPoints, but their product need not be: 2000
    // temperatures with 501 fields make 1,002,000 points.
    if (temperatures.size() * fields.size() > MaxPoints)
        throw UsageError("--temperatures with --fields: more than " + std::to_string(MaxPoints) + " points");
    if (seedOption) {
        // The bounds span the whole type, so only text that is no integer can be refused here.
        const auto& [o, v] = *seedOption;
        // Any 32-bit pattern; "-1" and "$FFFFFFFF" are the same seed.
        options.seed = static_cast<std::uint32_t>(integerOption(o, v, INT32_MIN, INT32_MAX, ""));
    }
    // Temperatures vary slowest: all fields of the first temperature come first.
    for (const Value& t : temperatures)
        for (const Value& h : fields) options.points.push_back({t.text, h.text, t.number, h.number});
    return options;
}

// The defaults and limits in this text are written by hand and must be changed together with
// RunSettings and the bounds in parseOptions. A closing parenthesis directly followed by a double
// quote would end the raw string early.
std::string helpText() {
    return R"(ising-batch: the Ising simulation of the desktop program, run from the command line.

For every (T, H) point: a random start lattice, D blocks to equilibrate, then B
measurement blocks of K sweeps each. One line of results per point, with means and
standard errors over the blocks.

Usage:
  ising-batch [--size N] [--temperature T | --temperatures FROM:TO:STEP]
              [--field H | --fields FROM:TO:STEP] [--sweeps K] [--blocks B]
              [--discard D] [--algorithm metropolis|wolff] [--seed S] [--threads J]
              [--format csv|table] [--output FILE]

Options (--name VALUE or --name=VALUE):
  --size N            lattice side, 1 to 100 (default 30)            e.g. --size 64
  --temperature T     one temperature, above 0 (default 1)           e.g. --temperature 2.269
  --temperatures FROM:TO:STEP
                      temperatures FROM, FROM+STEP, ... up to TO     e.g. --temperatures 1.5:3.5:0.1
  --field H           one external field (default 1)                 e.g. --field 0
  --fields FROM:TO:STEP
                      fields FROM, FROM+STEP, ... up to TO           e.g. --fields -1:1:0.25
  --sweeps K          sweeps per block, at least 1 (default 1000)    e.g. --sweeps 200
  --blocks B          measurement blocks, at least 2 (default 100)   e.g. --blocks 50
  --discard D         blocks run first and not measured (default 10) e.g. --discard 20
  --algorithm A       metropolis (default) or wolff (single-cluster
                      updates; one sweep flips N*N spins on average)  e.g. --algorithm wolff
  --seed S            32-bit integer seed; the same seed gives the same output for any
                      number of threads (default: from the clock)    e.g. --seed 42
  --threads J         points run in parallel (default: every core)   e.g. --threads 2
  --format F          csv (default) or table                         e.g. --format table
  --output FILE       write to FILE instead of standard output; FILE appears only once
                      complete                                       e.g. --output run.csv
  --help, -h          this text

With both --temperatures and --fields every combination is run, temperatures varying
slowest. Integers may be written in hexadecimal ($FF, 0xFF); reals use "." as the
decimal separator and may carry an exponent (1e-3).

CSV columns, each *_err a standard error over the blocks:
  temperature,field,size,sweeps,blocks,algorithm,acceptance,e,e_err,e2,e2_err,
  m,m_err,m2,m2_err,abs_m,abs_m_err,c,c_err,chi,chi_err,m4,m4_err,binder,binder_err,
  tau_e,tau_abs_m
  e = <E>/N^2, e2 = <E^2>/N^4, m = <M>/N^2, m2 = <M^2>/N^4, abs_m = <|M|>/N^2,
  c = (<E^2> - <E>^2)/(N^2 T^2), chi = (<M^2> - <|M|>^2)/(N^2 T), m4 = <M^4>/N^8,
  binder = 1 - <M^4>/(3 <M^2>^2) (c, chi and binder with jackknife errors),
  acceptance = accepted share of trials (wolff: mean flipped cluster size / N^2),
  tau_e, tau_abs_m = integrated autocorrelation times of E and |M| in sweeps
  (1/2 + sum of the autocorrelations; 0.5 for independent sweeps). Blocks shorter
  than 20 of them are named in a warning on standard error.

Example:
  ising-batch --size 32 --temperatures 2:2.6:0.05 --field 0 --algorithm wolff --seed 7 --output curve.csv

Pictures of result files, with error bars: ising-batch plot FILE.csv... --output
PICTURE.png (see ising-batch plot --help).

Exit status: 0 done, 1 the run failed, 2 the command line was refused.
)";
}

}  // namespace ising::batch
