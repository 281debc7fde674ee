#pragma once
// The power of the lowest Fourier modes of a lattice, for the second-moment
// correlation length: F = (|M(k_x)|^2 + |M(k_y)|^2) / 2 with k_x = (2 pi / L, 0),
// k_y = (0, 2 pi / L) and M(k) = sum over sites of s exp(i k.r). M(k_x) needs only
// the column sums and M(k_y) only the row sums, so one pass over the spins (adding
// in vectors) and O(L) work with cosine and sine tables give F. The sums are
// exact integers and F is formed from them in one fixed order, so F does not
// depend on the instruction set.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "batch/kernels/BitLattice.h"
#include "batch/kernels/ColourLattice.h"

namespace ising::batch::kernels {

class FourierPower {
public:
    explicit FourierPower(std::int32_t size);

    // F of the byte lattice (of this size).
    double of(const ColourLattice& lattice);
    // F of the bit lattice (of this size).
    double of(const BitLattice& lattice);
    // F of the rows of `size` spins each, row j at rows + j * stride (the core's
    // lattice of int32 spins).
    double of(const std::int32_t* rows, std::ptrdiff_t stride);

    std::int32_t size() const { return size_; }

    // cos and sin of 2 pi x / n, the tables' values: the same bits wherever doubles
    // are IEEE's (the C libraries' cos and sin differ in the last bit, glibc's from
    // the one of WebAssembly's, and so would F): the angle reduced to [0, pi / 4] in
    // integers, then fixed series in a fixed order, in a file compiled once without
    // fused multiply-adds.
    static std::pair<double, double> wave(std::int64_t x, std::int64_t n);

private:
    // F from the row sums gathered and column(x), column x's sum.
    template <class Column>
    double fromSums(Column column) const;

    std::int32_t size_;
    std::vector<double> cos_, sin_;  // of 2 pi x / L
    // The sums gathered.
    std::vector<std::int32_t> columns_, rows_;
    // The column sums by parity (of the byte and the bit lattice): column 2 k + p
    // at halves_[p * halfStride_ + k], each half padded to whole vectors.
    std::ptrdiff_t halfStride_;
    std::vector<std::int32_t> halves_;
    // The bit lattice's column counts as bit planes (see AddBitRows), each plane
    // this many words (a row of 4096 / 2 sites, and room for a strip's vectors).
    static constexpr std::ptrdiff_t BitPlaneStride = 4096 / 128 + 32;
    std::vector<std::uint64_t> bitCounters_;
    // The passes over the byte lattice, the core's and the bit lattice, for the
    // processor's instruction set.
    void (*addRows_)(const ColourLattice&, std::int32_t*, std::ptrdiff_t, std::int32_t*) = nullptr;
    void (*addCoreRows_)(const std::int32_t*, std::ptrdiff_t, std::int32_t, std::int32_t*, std::int32_t*) = nullptr;
    void (*addBitRows_)(const BitLattice&, std::uint64_t*, std::int32_t, std::ptrdiff_t, std::int32_t*, std::int32_t*,
                        std::ptrdiff_t) = nullptr;
};

}  // namespace ising::batch::kernels
