#pragma once
// Studies simulated in the test with the Wolff kernel, seeded, held in memory and
// served to fss through a stand-in for the series file reader.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "batch/fss/SeriesFile.h"
#include "batch/kernels/Wolff.h"
#include "core/RandomStream.h"

namespace ising::batch::fss::fixture {

struct SimulatedPoint {
    SeriesPoint point;
    std::vector<std::int64_t> bonds, magnetisations;
};

// One point: `discard` calibrating sweeps, then blocks * sweeps measured ones.
inline SimulatedPoint simulatePoint(std::int32_t size, double temperature, std::int64_t sweeps, std::int32_t blocks,
                                    std::uint64_t seed, std::int64_t index) {
    SimulatedPoint simulated;
    simulated.point = {size, temperature, 0.0, "wolff", sweeps, blocks, 100, seed, index};
    kernels::ColourLattice lattice(size);
    RandomStream stream;
    stream.seed(seed * 1000 + static_cast<std::uint64_t>(index));
    lattice.fillRandom(stream);
    kernels::WolffUpdate wolff(lattice, temperature, 0.0);
    for (int s = 0; s < 100; ++s) wolff.sweep(stream);
    wolff.freeze(stream);
    for (std::int64_t s = 0; s < sweeps * blocks; ++s) {
        wolff.sweep(stream);
        simulated.bonds.push_back(wolff.totals().bonds);
        simulated.magnetisations.push_back(wolff.totals().magnetisation);
    }
    return simulated;
}

// Files by name, each a list of points.
using MemoryFiles = std::map<std::string, std::vector<SimulatedPoint>>;

// Serves the files as readSeriesFile would, in pieces of 1000 sweeps.
inline SeriesReader memoryReader(const MemoryFiles& files) {
    return [&files](const std::string& path, const SeriesVisitor& visit) {
        const auto found = files.find(path);
        if (found == files.end()) throw SeriesFileError("no such file");
        for (const SimulatedPoint& p : found->second)
            visit(p.point, [&](const SeriesChunk& chunk) {
                for (std::size_t start = 0; start < p.bonds.size(); start += 1000) {
                    const std::size_t count = std::min<std::size_t>(1000, p.bonds.size() - start);
                    chunk(std::span(p.bonds).subspan(start, count), std::span(p.magnetisations).subspan(start, count));
                }
            });
    };
}

}  // namespace ising::batch::fss::fixture
