#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ising::batch {

enum class Algorithm { Metropolis, Wolff, Checkerboard };
enum class OutputFormat { Csv, Table };

const char* algorithmName(Algorithm algorithm);

// One (T, H) point of a run. The texts are what initialise reads; the values are
// what those texts read back as, so the two never disagree.
struct PointParameters {
    std::string temperatureText;
    std::string fieldText;
    double temperature = 0.0;
    double field = 0.0;
};

// "temperature T, field H", as messages name a point.
std::string pointName(const PointParameters& point);

// What every point of a run is simulated with.
struct RunSettings {
    std::int32_t size = 30;
    std::int32_t sweeps = 1000;
    std::int32_t blocks = 100;
    std::int32_t discard = 10;
    Algorithm algorithm = Algorithm::Metropolis;
};

// The temperatures or the fields of a run: `count` values from `from` in steps of
// `step`, each written with 15 significant digits and read back.
class ValueSteps {
public:
    ValueSteps() = default;
    ValueSteps(double from, double step, std::size_t count) : from_(from), step_(step), count_(count) {}
    std::size_t size() const { return count_; }
    // Value k as its text and what the text reads back as. Throws ising::Failure
    // when the rounded text lies beyond the range of a double.
    std::pair<std::string, double> at(std::size_t k) const;

private:
    double from_ = 1.0;
    double step_ = 0.0;
    std::size_t count_ = 1;
};

// Every (T, H) point of a run, temperatures varying slowest. Points are made when
// asked for, so that a run of a million points holds none of them in memory.
class PointGrid {
public:
    PointGrid() = default;
    PointGrid(ValueSteps temperatures, ValueSteps fields)
        : temperatures_(std::move(temperatures)), fields_(std::move(fields)) {}
    std::size_t size() const { return temperatures_.size() * fields_.size(); }
    PointParameters operator[](std::size_t index) const;

private:
    ValueSteps temperatures_;
    ValueSteps fields_;
};

// --shard K/M: the points whose index i has i mod M = K.
struct Shard {
    std::uint32_t index = 0;  // K
    std::uint32_t count = 1;  // M
    // How many of a run's `points` points belong to the shard; its j-th point has
    // the index K + j * M.
    std::size_t pointsOf(std::size_t points) const {
        return points > index ? (points - index - 1) / count + 1 : 0;
    }
};

struct BatchOptions {
    RunSettings run;
    std::optional<std::uint64_t> seed;  // none: seeded from the clock
    std::int32_t threads = 0;           // 0: every core
    OutputFormat format = OutputFormat::Csv;
    std::optional<std::string> output;  // none (or "-" given): standard output
    PointGrid points;
    std::optional<Shard> shard;  // none: every point
    bool resume = false;
    bool help = false;
    // The options that shape the output, as given (name -> value). A resumed run
    // and the shards of a merge must agree on them; --threads, --output, --shard
    // and --resume are not among them.
    std::map<std::string, std::string> settings;
};

// A command line that cannot be run. what() starts with the option concerned
// (or, for an unknown option, says which one) and quotes the value once.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments (without the program name). Numbers follow the desktop
// program's Integer text and Real text rules. Throws UsageError.
BatchOptions parseOptions(const std::vector<std::string>& arguments);

// The text of --help.
std::string helpText();

// Upper bound on the number of points one command line may ask for.
inline constexpr std::size_t MaxPoints = 1'000'000;

}  // namespace ising::batch
