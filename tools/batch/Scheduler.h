#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "tools/analysis/Statistics.h"
#include "tools/batch/BatchOptions.h"

namespace ising::batch {

// A point that failed, with the point named in the message.
class PointFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs every point on `threads` threads (at least 1); results in input order and
// independent of the thread count. `pointDone` (may be empty) is called after each
// point, from the worker threads, one call at a time. If points fail, the others
// stop early and the failure of the first failing point in input order is thrown
// as a PointFailure.
std::vector<PointSummary> runPoints(const RunSettings& settings, const std::vector<PointParameters>& points,
                                    std::uint64_t runSeed, int threads,
                                    const std::function<void(std::size_t done)>& pointDone = {});

}  // namespace ising::batch
