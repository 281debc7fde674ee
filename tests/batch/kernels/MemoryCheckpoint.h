#pragma once
// What a checkpoint would keep of a bit lattice and its update, in memory: the
// archive the kernels' keep(archive) writes to and, with reading set, reads back from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace ising::batch::kernels::support {

struct MemoryCheckpoint {
    std::vector<std::uint64_t> words;
    std::vector<std::int64_t> counts;
    bool reading = false;
    std::size_t at = 0;
    void fixed(std::span<std::uint64_t> values) {
        if (reading) {
            std::copy(words.begin(), words.end(), values.begin());
        } else {
            words.assign(values.begin(), values.end());
        }
    }
    template <class T>
    void value(T& v) {
        static_assert(sizeof(T) % sizeof(std::int64_t) == 0);
        std::int64_t parts[sizeof(T) / sizeof(std::int64_t)];
        std::memcpy(parts, &v, sizeof v);
        for (std::int64_t& part : parts) {
            if (reading) {
                part = counts[at++];
            } else {
                counts.push_back(part);
            }
        }
        std::memcpy(&v, parts, sizeof v);
    }
    template <class Check>
    void check(const Check& ok, const char* why) const {
        if (reading) {
            EXPECT_TRUE(ok()) << why;
        }
    }
    // The sweeps done where the tests' runs stop.
    std::int64_t sweepsDone() const { return 4; }
};

}  // namespace ising::batch::kernels::support
