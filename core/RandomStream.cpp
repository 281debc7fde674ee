/*
 * Picks the seed that restarts a stream, reading the clock only when no fixed seed is set.
 */
#include "core/RandomStream.h"

#include <chrono>

namespace ising {

std::uint64_t utcMillisecondsOfDay() {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    constexpr long long msPerDay = 86'400'000;
    // The second modulo keeps times before the epoch non-negative: -1 gives 86'399'999.
    return static_cast<std::uint64_t>(((sinceEpoch % msPerDay) + msPerDay) % msPerDay);
}

void RandomStream::reseed() { seed(fixedSeed_ ? *fixedSeed_ : utcMillisecondsOfDay()); }

}  // namespace ising
