#include "batch/kernels/BitLattice.h"

#include <bit>
#include <cassert>

namespace ising::batch::kernels {

namespace bits {

namespace {

bool bitOf(const std::uint64_t* words, std::int64_t p) { return (words[p >> 6] >> (p & 63)) & 1u; }

// Bits p .. p + 63 of the words as they lie (the word after p's may be read).
std::uint64_t wordAt(const std::uint64_t* words, std::int64_t p) {
    const std::uint64_t low = words[p >> 6] >> (p & 63);
    return (p & 63) == 0 ? low : low | words[(p >> 6) + 1] << (64 - (p & 63));
}

}  // namespace

// Strings shorter than two words bit by bit.
std::uint64_t bitsAround(const std::uint64_t* words, std::int64_t sites, std::int64_t p) {
    if (sites < 128) {
        std::uint64_t word = 0;
        for (std::int64_t b = 0; b < 64; ++b) word |= static_cast<std::uint64_t>(bitOf(words, (p + b) % sites)) << b;
        return word;
    }
    if (p + 64 <= sites) return wordAt(words, p);
    const std::int64_t left = sites - p;  // 1 .. 63 bits before the end
    return (wordAt(words, p) & ((std::uint64_t{1} << left) - 1)) | words[0] << left;
}

// Whole words when the string fills its words, else 64 bits at a time from where
// they repeat.
void refreshHaloBefore(std::uint64_t* words, std::int64_t sites, std::int64_t count, std::int64_t halo) {
    if (sites % 64 == 0) {
        // (A halo of more words than the string repeats it; no division, which
        // would cost a small lattice's sweep more than the copies.)
        std::int64_t from = -halo;
        while (from < 0) from += count;
        for (std::int64_t w = -halo; w < 0; ++w) {
            words[w] = words[from];
            if (++from == count) from = 0;
        }
        return;
    }
    std::int64_t p = ((-64 * halo) % sites + sites) % sites;
    for (std::int64_t w = -halo; w < 0; ++w) {
        words[w] = bitsAround(words, sites, p);
        p = (p + 64) % sites;
    }
}

void refreshHaloAfter(std::uint64_t* words, std::int64_t sites, std::int64_t count, std::int64_t halo) {
    if (sites % 64 == 0) {
        std::int64_t from = 0;
        for (std::int64_t w = count; w < count + halo; ++w) {
            words[w] = words[from];
            if (++from == count) from = 0;
        }
        return;
    }
    // The last word's bits past the string first (the string's first bits), then
    // the words after it.
    const std::int64_t used = sites - 64 * (count - 1);
    std::uint64_t& last = words[count - 1];
    last = (last & ((std::uint64_t{1} << used) - 1)) | bitsAround(words, sites, 0) << used;
    std::int64_t p = (64 * count) % sites;
    for (std::int64_t w = count; w < count + halo; ++w) {
        words[w] = bitsAround(words, sites, p);
        p = (p + 64) % sites;
    }
}

}  // namespace bits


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

void BitLattice::refreshHaloBefore(std::int32_t c) { bits::refreshHaloBefore(colour(c), sites_, words_, halo_); }

void BitLattice::refreshHaloAfter(std::int32_t c) { bits::refreshHaloAfter(colour(c), sites_, words_, halo_); }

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
