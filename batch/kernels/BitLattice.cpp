#include "batch/kernels/BitLattice.h"

#include <bit>
#include <cassert>

namespace ising::batch::kernels {

BitLattice::BitLattice(std::int32_t size)
    : size_(size),
      width_(size / 2),
      sites_(static_cast<std::int64_t>(size) * (size / 2)),
      words_((sites_ + 63) / 64),
      // Reads reach a row (W bits) and a few vectors of eight words past either end.
      halo_(width_ / 64 + 12),
      bits_(static_cast<std::size_t>(2 * (words_ + 2 * halo_)), 0) {
    assert(size >= MinSize && size <= MaxSize && size % 2 == 0);
    fill(1);
}

BitLattice::BitLattice(const ColourLattice& spins) : BitLattice(spins.size()) {
    for (std::int32_t j = 0; j < size_; ++j)
        for (std::int32_t i = 0; i < size_; ++i) set(i, j, spins.spin(i, j));
    refreshHalo();
}

std::int8_t BitLattice::spin(std::int32_t i, std::int32_t j) const {
    return bit((i + j) & 1, position(i, j)) ? 1 : -1;
}

void BitLattice::set(std::int32_t i, std::int32_t j, std::int8_t spin) {
    const std::int64_t p = position(i, j);
    std::uint64_t& word = colour((i + j) & 1)[p >> 6];
    const std::uint64_t mask = std::uint64_t{1} << (p & 63);
    word = spin > 0 ? word | mask : word & ~mask;
    // Sites near either end have copies in the halo.
    if (p < 64 * halo_ + width_ || p >= sites_ - 64 * halo_ - width_) {
        refreshHaloBefore((i + j) & 1);
        refreshHaloAfter((i + j) & 1);
    }
}

void BitLattice::fill(std::int8_t spin) {
    for (std::int32_t c = 0; c < 2; ++c) {
        std::uint64_t* const words = colour(c);
        for (std::int64_t w = 0; w < words_; ++w) words[w] = spin > 0 ? ~std::uint64_t{0} : 0;
        refreshHaloBefore(c);
        refreshHaloAfter(c);
    }
}

void BitLattice::copyTo(ColourLattice& spins) const {
    for (std::int32_t j = 0; j < size_; ++j)
        for (std::int32_t i = 0; i < size_; ++i) spins.set(i, j, spin(i, j));
}

// Whole words when the string fills its words, else bit by bit (small or odd sizes).
void BitLattice::refreshHaloBefore(std::int32_t c) {
    std::uint64_t* const words = colour(c);
    if (sites_ % 64 == 0) {
        // (One division: a halo of more words than the string repeats it.)
        std::int64_t from = ((-halo_ % words_) + words_) % words_;
        for (std::int64_t w = -halo_; w < 0; ++w) {
            words[w] = words[from];
            if (++from == words_) from = 0;
        }
        return;
    }
    for (std::int64_t w = -halo_; w < 0; ++w) {
        std::uint64_t word = 0;
        for (std::int64_t b = 0; b < 64; ++b) {
            const std::int64_t p = 64 * w + b;
            word |= static_cast<std::uint64_t>(bit(c, ((p % sites_) + sites_) % sites_)) << b;
        }
        words[w] = word;
    }
}

void BitLattice::refreshHaloAfter(std::int32_t c) {
    std::uint64_t* const words = colour(c);
    if (sites_ % 64 == 0) {
        std::int64_t from = 0;
        for (std::int64_t w = words_; w < words_ + halo_; ++w) {
            words[w] = words[from];
            if (++from == words_) from = 0;
        }
        return;
    }
    // The last word's bits past the string first, then the words after it.
    std::uint64_t& last = words[words_ - 1];
    for (std::int64_t p = sites_; p < 64 * words_; ++p) {
        const std::uint64_t mask = std::uint64_t{1} << (p & 63);
        last = bit(c, p % sites_) ? last | mask : last & ~mask;
    }
    for (std::int64_t w = words_; w < words_ + halo_; ++w) {
        std::uint64_t word = 0;
        for (std::int64_t b = 0; b < 64; ++b) word |= static_cast<std::uint64_t>(bit(c, (64 * w + b) % sites_)) << b;
        words[w] = word;
    }
}

LatticeCounts BitLattice::count() const {
    LatticeCounts totals;
    for (std::int32_t j = 0; j < size_; ++j)
        for (std::int32_t i = 0; i < size_; ++i) {
            const std::int32_t s = spin(i, j);
            totals.bonds += s * (spin(nextOf(i, size_), j) + spin(i, nextOf(j, size_)));
            totals.magnetisation += s;
        }
    return totals;
}

bool BitLattice::sameSpins(const BitLattice& other) const {
    if (other.size_ != size_) return false;
    for (std::int32_t j = 0; j < size_; ++j)
        for (std::int32_t i = 0; i < size_; ++i)
            if (spin(i, j) != other.spin(i, j)) return false;
    return true;
}

}  // namespace ising::batch::kernels
