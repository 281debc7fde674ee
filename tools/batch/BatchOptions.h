#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ising::batch {

enum class Algorithm { Metropolis, Wolff };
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

struct BatchOptions {
    RunSettings run;
    std::optional<std::uint64_t> seed;  // none: seeded from the clock
    std::int32_t threads = 0;           // 0: every core
    OutputFormat format = OutputFormat::Csv;
    std::optional<std::string> output;  // none: standard output
    std::vector<PointParameters> points;
    bool help = false;
};

// A command line that cannot be run. what() names the option and the value.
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
