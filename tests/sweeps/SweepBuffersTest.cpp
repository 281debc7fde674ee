#include "sweeps/SweepBuffers.h"

#include "core/Failure.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

using ising::SweepBuffer;
using ising::SweepField;

// A set of four buffers, like the temperature set. Point p holds the values
// p*10 + 1 .. p*10 + 4 in its four buffers, so every slot shows which point
// and which buffer it came from.
class FourBufferSet : public ::testing::Test {
protected:
    std::array<SweepBuffer, 4> buffers;
    std::int32_t count = 0;
    int point = 0;                     // number of the point being recorded
    std::optional<int> failingBuffer;  // this buffer's read fails
    std::vector<std::string> trace;    // reads, with what the earlier buffers held at that moment

    std::vector<SweepField> fields() {
        std::vector<SweepField> set;
        for (int b = 0; b < 4; ++b) {
            set.push_back({&buffers[b], [this, b] {
                               // The slot about to be filled already holds the values of
                               // the buffers read before this one.
                               std::string seen = "read ";
                               seen += std::to_string(b);
                               seen += ':';
                               for (int e = 0; e < b; ++e) {
                                   seen += ' ';
                                   seen += std::to_string(static_cast<int>(buffers[e][slotOf(count)]));
                               }
                               trace.push_back(seen);
                               if (failingBuffer == b) {
                                   throw ising::Failure("'x' is not a valid floating point value");
                               }
                               return value(point, b);
                           }});
        }
        return set;
    }

    static std::int32_t slotOf(std::int32_t c) { return c < 100 ? c + 1 : 100; }
    static double value(int p, int b) { return p * 10.0 + b + 1; }

    // Records the next point and, like the sweep step, counts it only on success.
    std::int32_t record() {
        ++point;
        const auto set = fields();
        const std::int32_t slot = ising::recordSweepPoint(count, set);
        ++count;
        return slot;
    }

    void fillEverySlotWith(double v) {
        for (auto& buffer : buffers) {
            for (int k = 1; k <= 100; ++k) buffer[k] = v;
        }
    }

    // Expects slot k of every buffer to hold point `p` (0: an empty slot).
    void expectSlot(int k, int p) {
        for (int b = 0; b < 4; ++b) {
            EXPECT_EQ(buffers[b][k], p == 0 ? 0.0 : value(p, b)) << "slot " << k << " buffer " << b;
        }
    }
};

TEST_F(FourBufferSet, StartsAtZeroOverAllDeclaredSlots) {
    for (const auto& buffer : buffers) {
        for (int k = 1; k <= 500; ++k) ASSERT_EQ(buffer[k], 0.0) << k;
    }
    EXPECT_THROW(static_cast<void>(buffers[0][0]), std::out_of_range);
    EXPECT_THROW(static_cast<void>(buffers[0][501]), std::out_of_range);
}

TEST_F(FourBufferSet, FirstPointAfterResetLandsInSlotOneAndClearsTheRest) {
    fillEverySlotWith(7.5);  // points of an earlier series
    EXPECT_EQ(record(), 1);
    expectSlot(1, 1);
    for (int k = 2; k <= 100; ++k) expectSlot(k, 0);
    for (int k = 101; k <= 500; ++k) EXPECT_EQ(buffers[0][k], 0.0);
}

TEST_F(FourBufferSet, ReadsEachValueJustBeforeStoringItInSetOrder) {
    record();
    EXPECT_EQ(trace, (std::vector<std::string>{"read 0:", "read 1: 11", "read 2: 11 12", "read 3: 11 12 13"}));
}

// After p recordings from a RESET: slots 1..min(p,100) hold the newest points
// oldest first, the rest are empty.
struct FillCase {
    const char* name;
    int points;
    int firstPointInSlotOne;
    int lastSlotUsed;
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class FillingAndShifting : public FourBufferSet, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillingAndShifting, HoldsTheNewestHundredOldestFirst) {
    const FillCase c = GetParam();
    std::int32_t lastSlot = 0;
    for (int p = 1; p <= c.points; ++p) lastSlot = record();
    EXPECT_EQ(lastSlot, c.lastSlotUsed);
    for (int k = 1; k <= 100; ++k) {
        const bool used = k <= c.lastSlotUsed;
        expectSlot(k, used ? c.firstPointInSlotOne + k - 1 : 0);
    }
    for (int k = 101; k <= 500; ++k) ASSERT_EQ(buffers[3][k], 0.0) << k;
}

INSTANTIATE_TEST_SUITE_P(Points, FillingAndShifting,
                         ::testing::Values(FillCase{"One", 1, 1, 1}, FillCase{"Three", 3, 1, 3},
                                           FillCase{"NinetyNine", 99, 1, 99},
                                           FillCase{"HundredthWithoutShift", 100, 1, 100},
                                           FillCase{"HundredFirstShiftsOnce", 101, 2, 100},
                                           FillCase{"TwoHundredFifty", 250, 151, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FourBufferSet, AtNinetyNineOnlySlotHundredIsClearedThenFilled) {
    fillEverySlotWith(3.0);
    count = 99;
    point = 99;
    EXPECT_EQ(record(), 100);
    for (int k = 1; k <= 99; ++k) EXPECT_EQ(buffers[2][k], 3.0);
    expectSlot(100, 100);
}

TEST_F(FourBufferSet, FailedReadLeavesClearingAndEarlierValuesAndRetriesTheSameSlot) {
    fillEverySlotWith(9.0);
    count = 2;  // points 1 and 2 of an earlier series in slots 1 and 2
    point = 2;
    failingBuffer = 2;
    ++point;
    EXPECT_THROW(ising::recordSweepPoint(count, fields()), ising::Failure);
    // Slots 3..100 were cleared; buffers 0 and 1 got their values, 2 and 3 stay 0.
    EXPECT_EQ(buffers[0][3], value(3, 0));
    EXPECT_EQ(buffers[1][3], value(3, 1));
    EXPECT_EQ(buffers[2][3], 0.0);
    EXPECT_EQ(buffers[3][3], 0.0);
    for (int k = 4; k <= 100; ++k) expectSlot(k, 0);
    EXPECT_EQ(buffers[0][1], 9.0);  // slots before the new point are untouched
    EXPECT_EQ(buffers[3][2], 9.0);

    // The counter was not advanced: the retry fills slot 3 again, completely.
    failingBuffer.reset();
    --point;
    EXPECT_EQ(record(), 3);
    expectSlot(3, 3);
}

TEST_F(FourBufferSet, FailedReadWhenFullStillShiftsAndTheRetryShiftsAgain) {
    for (int p = 1; p <= 100; ++p) record();
    failingBuffer = 0;
    ++point;  // point 101 fails at its first read
    EXPECT_THROW(ising::recordSweepPoint(count, fields()), ising::Failure);
    for (int k = 1; k <= 99; ++k) expectSlot(k, k + 1);
    expectSlot(100, 100);  // slot 100 kept the copy that moved down into 99

    failingBuffer.reset();
    EXPECT_EQ(record(), 100);  // point 102
    for (int k = 1; k <= 98; ++k) expectSlot(k, k + 2);
    expectSlot(99, 100);  // point 100 twice: the failed point left its slot unfilled
    expectSlot(100, 102);
}

}  // namespace
