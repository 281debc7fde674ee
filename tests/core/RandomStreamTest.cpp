/*
 * Checks the random stream against known outputs, for its ranges and uniformity, and for how it is
 * seeded. Integer and real draws share one generator and advance it by one step each, so a seed
 * and the order of calls fix the whole sequence. seed makes a run repeatable, while reseed takes
 * its seed from the UTC time of day in milliseconds.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/RandomStream.h"

namespace ising {
namespace {

TEST(RandomStream, GoldenRawOutputs) {
    // xoshiro256** seeded through splitmix64, checked against an independent implementation.
    RandomStream stream;
    stream.seed(0);
    EXPECT_EQ(stream.next(), 0x99ec5f36cb75f2b4ull);
    EXPECT_EQ(stream.next(), 0xbf6e1f784956452aull);
    EXPECT_EQ(stream.next(), 0x1a5f849d4933e6e0ull);
    EXPECT_EQ(stream.next(), 0x6aa594f1262d2d2cull);
    stream.seed(12345);
    EXPECT_EQ(stream.next(), 0xbe6a36374160d49bull);
    EXPECT_EQ(stream.next(), 0x214aaa0637a688c6ull);
}

TEST(RandomStream, DefaultConstructedEqualsSeedZero) {
    RandomStream a;
    RandomStream b;
    b.seed(0);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(a.next(), b.next());
}

TEST(RandomStream, GoldenIntegerAndRealDraws) {
    RandomStream stream;
    stream.seed(2027);
    // The integers come from the same steps as the reals below, scaled by the bound and cut off:
    // 0.5257 * 100 gives 52, 0.0683 * 100 gives 6 and 0.9997 * 100 gives 99.
    const std::array<std::int32_t, 6> expected{52, 6, 99, 73, 64, 70};
    for (auto value : expected) EXPECT_EQ(stream.nextInt(100), value);
    stream.seed(2027);
    EXPECT_EQ(stream.nextReal(), 0.5257494033420401);
    EXPECT_EQ(stream.nextReal(), 0.06835836650321003);
    EXPECT_EQ(stream.nextReal(), 0.9997815117665171);
}

TEST(RandomStream, EveryDrawIsOneStepWhateverItsKind) {
    RandomStream stream;
    stream.seed(2027);
    EXPECT_EQ(stream.nextInt(100), 52);
    EXPECT_EQ(stream.nextReal(), 0.06835836650321003);  // second step, as a real
    EXPECT_EQ(stream.nextInt(100), 99);                 // third step, as an integer
}

TEST(RandomStream, RangesHold) {
    RandomStream stream;
    stream.seed(7);
    for (int k = 0; k < 100000; ++k) {
        const double r = stream.nextReal();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        ASSERT_EQ(stream.nextInt(1), 0);
        // The largest bound a signed 32-bit integer can hold, where a real close to 1 must still
        // not be rounded up to the bound itself.
        const std::int32_t v = stream.nextInt(2147483647);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 2147483647);
    }
}

TEST(RandomStream, IntegersAreUniform) {
    // Chi-square over 100 cells with a fixed seed; the 99.99 % point for 99
    // degrees of freedom is about 157.
    RandomStream stream;
    stream.seed(99);
    constexpr int cells = 100;
    constexpr int draws = 1'000'000;
    std::vector<int> counts(cells, 0);
    for (int k = 0; k < draws; ++k) ++counts[static_cast<std::size_t>(stream.nextInt(cells))];
    double chi2 = 0;
    const double expected = static_cast<double>(draws) / cells;
    // Each cell expects 10000 draws, so a cell with 10100 adds 100 * 100 / 10000 = 1 to the sum.
    for (int c : counts) chi2 += (c - expected) * (c - expected) / expected;
    EXPECT_LT(chi2, 157.0);
}

TEST(RandomStream, ReseedUsesUtcMillisecondOfDay) {
    RandomStream stream;
    const std::uint64_t before = utcMillisecondsOfDay();
    stream.reseed();
    const std::uint64_t after = utcMillisecondsOfDay();
    const std::uint64_t first = stream.next();
    ASSERT_LT(before, 86'400'000u);
    // Whatever millisecond the reseed saw lies between the two readings (with a wrap at midnight).
    bool found = false;
    // The remainder lets the search step from 86399999 to 0, so it also ends when midnight falls
    // between the two readings.
    for (std::uint64_t ms = before; !found; ms = (ms + 1) % 86'400'000) {
        RandomStream candidate;
        candidate.seed(ms);
        found = candidate.next() == first;
        // Tested after the candidate, so that the last millisecond is tried too, even when both
        // readings are equal.
        if (ms == after) break;
    }
    EXPECT_TRUE(found);
}

TEST(RandomStream, SameSeedSameSequence) {
    RandomStream a;
    RandomStream b;
    // The largest seed that reseed can take from the clock.
    a.seed(86'399'999);
    b.seed(86'399'999);
    for (int k = 0; k < 100; ++k) EXPECT_EQ(a.nextInt(37), b.nextInt(37));
}

}  // namespace
}  // namespace ising
