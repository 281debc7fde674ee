#pragma once
// The seed of each point of a run, for the batch tool and the lab alike.
#include <cstddef>
#include <cstdint>

#include "core/RandomStream.h"

namespace ising::batch::simulation {

// The seed of point `index` of a run seeded with `runSeed`. For one run seed,
// different indices give different seeds.
constexpr std::uint64_t pointSeed(std::uint64_t runSeed, std::size_t index) noexcept {
    return splitMix64Of(splitMix64Of(runSeed) ^ splitMix64Of(0xA5A5A5A5u + static_cast<std::uint64_t>(index)));
}

}  // namespace ising::batch::simulation
