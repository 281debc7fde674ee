#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "batch/kernels/ClusterGrowth.h"
#include "core/RandomStream.h"

namespace ising::batch::kernels {
namespace {

// Draws taken from the block in runs of `steps` (each kept in hand first with a
// need of `need`), as the growth takes them: each must be the stream's next
// draw, and settle() must leave the stream right after the last one used, also
// when the last refill kept draws from the block before (small steps after a
// refill) and when no draw was used at all.
TEST(DrawsAhead, GivesTheStreamsDrawsInOrderAndSettlesAfterTheLastUsed) {
    struct Case {
        const char* name;
        std::size_t need;
        std::vector<std::size_t> steps;
    };
    const std::vector<Case> cases = {
        {"nothing drawn", 8, {}},
        {"a refill, nothing used", 8, {0}},
        {"within the first block", 8, {3, 5, 1}},
        {"up to a refill that keeps draws", 12, {250, 1}},
        {"just after a refill that kept draws", 12, {245, 0, 1}},
        {"across many blocks", 12, {7, 11, 0, 12, 3, 9, 12, 12, 1, 6, 10, 2, 8, 12, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RandomStream source;
        source.seed(99);
        RandomStream plain = source;
        DrawsAhead block(source);
        std::uint64_t used = 0;
        // The longest case crosses several blocks when repeated.
        for (int round = 0; round < 40; ++round)
            for (const std::size_t step : c.steps) {
                std::size_t next = block.refill(block.next(), c.need);
                for (std::size_t k = 0; k < step; ++k, ++used) ASSERT_EQ(block.data()[next++], plain.next()) << used;
                block.setNext(next);
            }
        RandomStream settled = block.settle();
        const std::uint64_t after = plain.next();
        EXPECT_EQ(settled.next(), after);
        // The block goes on from there.
        const std::size_t next = block.refill(block.next(), c.need);
        EXPECT_EQ(block.data()[next], after);
    }
}

}  // namespace
}  // namespace ising::batch::kernels
