#pragma once
// What a run writes into its series file (--series): the run's and each point's
// attributes, from the options.
#include <cstdint>
#include <map>
#include <string>

#include "batch/files/SeriesFile.h"
#include "batch/run/RunOptions.h"

namespace ising::batch::run {

// The options that shape the output as one command line, e.g.
// "ising-batch --algorithm wolff --seed 7 --sizes 8,16": options.settings but
// --series itself (which names a shard's own file), values with blanks or quotes
// quoted. The same for a run, its shards and its resumed runs.
std::string commandLineText(const std::map<std::string, std::string>& settings);

files::SeriesRun seriesRunOf(const RunOptions& options, std::uint64_t runSeed);

// Point `index` of the run, its count of kept sweeps included.
files::SeriesPoint seriesPointOf(const RunOptions& options, std::size_t index, std::uint64_t runSeed);

// Sweeps kept of point `index`.
std::uint64_t keptSweeps(const RunOptions& options, std::size_t index);
// Its discarded sweeps kept (--series-discarded; else 0), and both together: the
// values of its side file.
std::uint64_t discardedSweeps(const RunOptions& options, std::size_t index);
std::uint64_t seriesValues(const RunOptions& options, std::size_t index);

}  // namespace ising::batch::run
