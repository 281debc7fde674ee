/*
 * Builds the attributes a series file carries from the parsed options and the run's seed; nothing
 * is read or written here. Lengths are looked up afresh for the point's own size through forSize,
 * so points of different sizes can differ in their counts. The counts in a point's attributes come
 * from the same two functions that seriesValues adds up, which keeps the attributes and the total
 * in step.
 */
#include "batch/run/SeriesOutput.h"

#include "batch/simulation/PointRun.h"
#include "core/Version.h"

namespace ising::batch::run {

std::string commandLineText(const std::map<std::string, std::string>& settings) {
    std::string text = "ising-batch";
    // The map iterates in key order, so the text does not depend on the order in which the options
    // were typed.
    for (const auto& [option, value] : settings) {
        if (option == "--series") continue;
        if (value.empty()) {  // a flag
            text += " " + option;
            continue;
        }
        const bool plain = !value.empty() && value.find_first_of(" \t\n\r'\"\\") == std::string::npos;
        std::string shown;
        if (plain) {
            shown = value;
        } else {
            // A single quote cannot stand inside single quotes, so each one closes the string,
            // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
            for (const char c : value) shown += c == '\'' ? std::string("'\\''") : std::string(1, c);
            shown = "'" + shown + "'";
        }
        text += " " + option + " " + shown;
    }
    return text;
}

files::SeriesRun seriesRunOf(const RunOptions& options, std::uint64_t runSeed) {
    files::SeriesRun run;
    run.program = programVersion();
    run.commandLine = commandLineText(options.settings);
    run.points = options.points.size();
    run.runSeed = runSeed;
    return run;
}

std::uint64_t keptSweeps(const RunOptions& options, std::size_t index) {
    const RunSettings own = options.run.forSize(options.points[index].size);
    // Widened before multiplying, so the product is formed in 64 bits. The division rounds down
    // once over all blocks: 1000 sweeps, 10 blocks and every 3 give 3333. seriesEvery must not be
    // 0.
    return static_cast<std::uint64_t>(own.sweeps) * static_cast<std::uint64_t>(own.blocks) /
           static_cast<std::uint64_t>(options.seriesEvery);
}

std::uint64_t discardedSweeps(const RunOptions& options, std::size_t index) {
    if (!options.seriesDiscarded) return 0;
    const RunSettings own = options.run.forSize(options.points[index].size);
    return static_cast<std::uint64_t>(own.sweeps) * static_cast<std::uint64_t>(own.discard) /
           static_cast<std::uint64_t>(options.seriesEvery);
}

std::uint64_t seriesValues(const RunOptions& options, std::size_t index) {
    // Each part is rounded down by itself: 10 sweeps, 3 blocks, 1 discarded and every 4 give 7 + 2
    // = 9, not 40 / 4 = 10.
    return keptSweeps(options, index) + discardedSweeps(options, index);
}

files::SeriesPoint seriesPointOf(const RunOptions& options, std::size_t index, std::uint64_t runSeed) {
    const PointParameters point = options.points[index];
    files::SeriesPoint info;
    info.point = index;
    info.size = point.size;
    info.temperature = point.temperature;
    info.field = point.field;
    info.algorithm = algorithmName(options.run.algorithm);
    info.lattice = options.run.lattice;
    const RunSettings own = options.run.forSize(point.size);
    info.sweeps = own.sweeps;
    info.blocks = own.blocks;
    info.discard = own.discard;
    info.every = options.seriesEvery;
    info.seed = simulation::pointSeed(runSeed, index);
    info.count = keptSweeps(options, index);
    info.discarded = discardedSweeps(options, index);
    return info;
}

}  // namespace ising::batch::run
