#pragma once
// Option tests that are about something else than the temperature parse their
// command lines with one (a run needs one), T = 1 unless they give theirs.
#include <string>
#include <vector>

#include "batch/run/RunOptions.h"

namespace ising::batch::run {

inline RunOptions parseAtSomeTemperature(std::vector<std::string> arguments) {
    bool given = false;
    for (const std::string& a : arguments)
        given = given || a.rfind("--temperature", 0) == 0 || a == "--help" || a == "-h";
    if (!given) arguments.insert(arguments.begin(), {"--temperature", "1"});
    return parseRunOptions(arguments);
}

}  // namespace ising::batch::run
