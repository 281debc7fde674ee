#pragma once
// The commands of ising-batch that run and join the points (plot draws them).
#include <string>
#include <vector>

namespace ising::batch::run {

// ising-batch [run options]: runs the points and writes their rows as they finish.
// Returns the exit status (cli::ExitStatus).
int runCommand(const std::vector<std::string>& arguments);

// ising-batch merge FILE... [--output FILE]: the shards of one run as the whole
// run's output. Returns the exit status (cli::ExitStatus).
int mergeCommand(const std::vector<std::string>& arguments);

// ising-batch status FILE: how far the run writing FILE has got, from its own
// files only. Returns the exit status (cli::ExitStatus).
int statusCommand(const std::vector<std::string>& arguments);

}  // namespace ising::batch::run
