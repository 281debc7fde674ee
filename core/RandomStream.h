#pragma once
#include <cstdint>

namespace ising {

// The program's one pseudo-random stream. Each draw, integer or real, is one step.
class RandomStream {
public:
    RandomStream() { seed(0); }

    // Seeds from the UTC time of day in milliseconds (0 .. 86'399'999).
    void reseed();
    void seed(std::uint64_t value);

    std::int32_t nextInt(std::int32_t n);  // uniform in [0, n), n >= 1
    double nextReal();                     // uniform in [0, 1)
};

}  // namespace ising
