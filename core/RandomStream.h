#pragma once
#include <cassert>
#include <cmath>
#include <cstdint>
#include <optional>

namespace ising {

// One step of splitmix64: advances `state` and returns the next output. Spreads
// nearby seeds over the whole 64-bit range.
constexpr std::uint64_t splitMix64(std::uint64_t& state) noexcept {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// splitmix64's output for the state `value`, as a pure function.
constexpr std::uint64_t splitMix64Of(std::uint64_t value) noexcept { return splitMix64(value); }

// The program's one pseudo-random stream: xoshiro256** seeded through
// splitmix64. Each draw, integer or real, is exactly one step of the generator.
class RandomStream {
public:
    RandomStream() { seed(0); }

    // Seeds from the fixed seed when one is set, else from the UTC time of day in
    // milliseconds (0 .. 86'399'999).
    void reseed();
    void seed(std::uint64_t value) noexcept {
        for (auto& word : state_) word = splitMix64(value);
    }
    // Makes every later reseed() start from `value` instead of the clock, so that
    // a run can be repeated; clearFixedSeed() goes back to the clock.
    void fixSeed(std::uint64_t value) noexcept { fixedSeed_ = value; }
    void clearFixedSeed() noexcept { fixedSeed_.reset(); }

    // Uniform in [0, n), n >= 1: the high 64 bits of draw * n. No modulo is
    // taken; each value has probability 1/n within a relative 2^-33.
    std::int32_t nextInt(std::int32_t n) noexcept { return intFrom(next(), n); }

    // What nextInt makes of one raw draw, for loops that draw ahead.
    static std::int32_t intFrom(std::uint64_t draw, std::int32_t n) noexcept {
        assert(n >= 1);
        __extension__ using Wide = unsigned __int128;
        const Wide product = static_cast<Wide>(draw) * static_cast<std::uint64_t>(n);
        return static_cast<std::int32_t>(static_cast<std::uint64_t>(product >> 64));
    }

    // Uniform in [0, 1): the top 53 bits of one draw.
    double nextReal() noexcept { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    // The bound on those 53 bits that tells nextReal() < p from one raw draw:
    // nextReal() < p exactly when (next() >> 11) < realBound(p), for any p.
    static std::uint64_t realBound(double p) noexcept {
        if (!(p > 0.0)) return 0;
        if (p >= 1.0) return 1ull << 53;
        return static_cast<std::uint64_t>(std::ceil(std::ldexp(p, 53)));
    }

    // One raw 64-bit output of the generator.
    std::uint64_t next() noexcept {
        const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }

    // What a checkpoint keeps of the stream: its position. Archive::value(x) writes
    // or reads x.
    template <class Archive>
    void keep(Archive& archive) {
        for (std::uint64_t& word : state_) archive.value(word);
        // All zero, the generator gives zeros for ever.
        archive.check([&] { return (state_[0] | state_[1] | state_[2] | state_[3]) != 0; }, "a random stream stuck at 0");
    }

private:
    static constexpr std::uint64_t rotl(std::uint64_t x, int k) noexcept { return (x << k) | (x >> (64 - k)); }
    std::uint64_t state_[4];
    std::optional<std::uint64_t> fixedSeed_;
};

// Milliseconds since midnight, UTC (0 .. 86'399'999): the seed of reseed().
std::uint64_t utcMillisecondsOfDay();

}  // namespace ising
