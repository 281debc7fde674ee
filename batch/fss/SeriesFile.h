#pragma once
// The one place where fss meets the series file that a run writes with --series:
// per point its settings and the bond sum B and spin sum M of every measured sweep.
// Everything else works on what readSeriesFile hands over, so that another reader
// (or series held in memory, in the tests) can stand in for it.
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>

namespace ising::batch::fss {

// A point's settings as its run recorded them.
struct SeriesPoint {
    std::int32_t size = 0;
    double temperature = 0.0;
    double field = 0.0;
    std::string algorithm;
    std::int64_t sweeps = 0;  // measured sweeps per block
    std::int32_t blocks = 0;
    std::int32_t discard = 0;
    std::uint64_t seed = 0;
    std::int64_t index = 0;  // the point's index in its run
};

// The next sweeps of a point, in order: B and M of each (equal lengths).
using SeriesChunk = std::function<void(std::span<const std::int64_t> bonds, std::span<const std::int64_t> magnetisations)>;

// Called for each point of a file in turn with its settings and a function that
// streams its sweeps (blocks * sweeps of them) to a chunk consumer; a visitor that
// needs only the settings does not call it.
using SeriesVisitor = std::function<void(const SeriesPoint& point, const std::function<void(const SeriesChunk&)>& read)>;

// A file of series that cannot be read; what() says why, without the file's name.
class SeriesFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the series file at `path`, visiting its points in the order of their
// index. Throws SeriesFileError.
void readSeriesFile(const std::string& path, const SeriesVisitor& visit);

// How a study's files are read: readSeriesFile, or a stand-in.
using SeriesReader = std::function<void(const std::string& path, const SeriesVisitor& visit)>;

}  // namespace ising::batch::fss
