// The histogrammer's memory follows the sweeps it is given, not the span of their
// energies: a few sweeps far apart on the largest lattice take a few bins.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <vector>

#include "batch/analysis/EnergyHistogram.h"

namespace {
std::atomic<std::size_t> largestAllocation{0};
}

// Every allocation of this test program goes through here, so that the largest is known.
void* operator new(std::size_t bytes) {
    std::size_t seen = largestAllocation.load();
    while (bytes > seen && !largestAllocation.compare_exchange_weak(seen, bytes)) {
    }
    if (void* memory = std::malloc(bytes ? bytes : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace ising::batch::analysis {
namespace {

TEST(SeriesHistogrammer, KeepsMemoryInProportionToTheSweeps) {
    const std::int32_t size = 4096;
    const std::int64_t most = 2LL * size * size;
    // Two blocks of 3 sweeps, one part each; bond sums at both ends of the range and
    // between, with the sweeps of a bin found again after others far away.
    const std::vector<std::int64_t> energies = {0, -most, most, 0, -most + 4, 0};
    const std::vector<std::int64_t> magnetisations = {0, 2, -4, 8, 0, 2};
    SeriesHistogrammer histogrammer(size, 3, 2, 2);
    largestAllocation = 0;
    histogrammer.add(energies, magnetisations);
    const std::vector<EnergyHistogram> parts = histogrammer.finish();
    EXPECT_LT(largestAllocation.load(), std::size_t{1} << 20);
    ASSERT_EQ(parts.size(), 2u);
    std::vector<std::map<std::int64_t, std::int64_t>> found(2);
    for (std::size_t g = 0; g < 2; ++g)
        for (const EnergyBin& bin : parts[g].bins()) found[g][bin.bonds] = bin.count;
    EXPECT_EQ(found[0], (std::map<std::int64_t, std::int64_t>{{-most, 1}, {0, 1}, {most, 1}}));
    EXPECT_EQ(found[1], (std::map<std::int64_t, std::int64_t>{{0, 2}, {most - 4, 1}}));
    double m2 = 0.0;
    for (const EnergyBin& bin : parts[1].bins())
        if (bin.bonds == 0) m2 = bin.m2;
    const double sites = static_cast<double>(size) * size;
    EXPECT_DOUBLE_EQ(m2, (64.0 + 4.0) / (sites * sites));
}

}  // namespace
}  // namespace ising::batch::analysis
