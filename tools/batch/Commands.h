#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tools/batch/BatchOptions.h"
#include "tools/batch/OutputFile.h"
#include "tools/batch/Report.h"

namespace ising::batch {

// Exit status of every command: done, the run failed, the command line was refused.
inline constexpr int ExitDone = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

// ising-batch [run options]: runs the points and writes their rows as they finish.
int runCommand(const std::vector<std::string>& arguments);

// Writes a command's help to standard output: ExitDone, or ExitFailure (with a
// message on standard error naming `command`) when it cannot be written.
int printHelp(const std::string& text, const std::string& command);

// ising-batch merge FILE... [--output FILE]: the shards of one run as the whole
// run's output.
int mergeCommand(const std::vector<std::string>& arguments);

// The run command's --output FILE: opens it, and with --resume goes on with what
// an interrupted run left in FILE's temporary once its run record and lines show
// that they belong to this command line. Returns the number of lines (header
// included) already there. Throws UsageError for what refuses the command line.
std::size_t openOutput(const BatchOptions& options, const Report& report, std::optional<AtomicOutputFile>& file);

}  // namespace ising::batch
