#include "batch/kernels/BitLattice.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <vector>

namespace ising::batch::kernels {

namespace bits {

namespace {

bool bitOf(const std::uint64_t* words, std::int64_t p) { return (words[p >> 6] >> (p & 63)) & 1u; }

// (p + 64) mod sites for 0 <= p < sites, without a division: a halo's words one by
// one at a division each took a lattice of L = 18 about three times its sweep.
std::int64_t nextWordAround(std::int64_t p, std::int64_t sites) {
    for (p += 64; p >= sites;) p -= sites;
    return p;
}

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
        p = nextWordAround(p, sites);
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
        p = nextWordAround(p, sites);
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
      lead_(static_cast<std::size_t>((8 - halo_ % 8) % 8)),
      bits_(lead_ + static_cast<std::size_t>(2 * (words_ + 2 * halo_)), 0) {
    assert(size >= MinSize && size <= MaxSize && size % 2 == 0);
    fill(1);
}

namespace {

// Appends bits to a string of words, up to eight at a time.
class BitWriter {
public:
    explicit BitWriter(std::uint64_t* words) : next_(words) {}
    // The low `count` bits of `bits` (1 .. 8; no others set).
    void add(std::uint64_t bits, int count) {
        word_ |= bits << filled_;
        filled_ += count;
        if (filled_ < 64) return;
        *next_++ = word_;
        filled_ -= 64;
        word_ = filled_ > 0 ? bits >> (count - filled_) : 0;
    }
    void finish() {
        if (filled_ > 0) *next_ = word_;
    }

private:
    std::uint64_t* next_;
    std::uint64_t word_ = 0;
    int filled_ = 0;
};

// The up spins of eight bytes of +-1 as bits, byte b's at bit b: each byte's low bit
// moved to bit 56 + b by one product (the partial products never overlap).
std::uint64_t upsOfBytes(const std::int8_t* bytes) {
    std::uint64_t eight;
    std::memcpy(&eight, bytes, sizeof eight);
    // +1 is 0x01 and -1 is 0xFF: bit 1 of a byte is set only for -1.
    const std::uint64_t ups = ~(eight >> 1) & 0x0101010101010101u;
    return (ups * 0x0102040810204080u) >> 56;
}

// Bits start .. start + width - 1 of a string (within it) into row[0 ..
// (width + 63) / 64), the bits past the row cleared.
void readRow(const std::uint64_t* words, std::int64_t start, std::int32_t width, std::uint64_t* row) {
    const std::int64_t count = (width + 63) / 64;
    for (std::int64_t q = 0; q < count; ++q) row[q] = bits::wordAt(words, start + 64 * q);
    if (width % 64 != 0) row[count - 1] &= (std::uint64_t{1} << (width % 64)) - 1;
}

// The row turned by one place: bit k of `turned` is bit k - 1 (cyclic) of `row`
// (`back`) or bit k + 1 (else); `width` bits in (width + 63) / 64 words, the
// bits past them clear in both.
void turnRow(const std::uint64_t* row, std::int32_t width, bool back, std::uint64_t* turned) {
    const std::int64_t count = (width + 63) / 64;
    const std::uint64_t first = row[0] & 1, last = (row[(width - 1) / 64] >> ((width - 1) % 64)) & 1;
    if (back) {
        std::uint64_t carry = last;
        for (std::int64_t q = 0; q < count; ++q) {
            turned[q] = row[q] << 1 | carry;
            carry = row[q] >> 63;
        }
        if (width % 64 != 0) turned[count - 1] &= (std::uint64_t{1} << (width % 64)) - 1;
    } else {
        for (std::int64_t q = 0; q < count; ++q) turned[q] = row[q] >> 1 | (q + 1 < count ? row[q + 1] << 63 : 0);
        turned[(width - 1) / 64] |= first << ((width - 1) % 64);
    }
}

}  // namespace

// Each colour's rows one after the other, eight sites at a time; the halo once at the end.
BitLattice::BitLattice(const ColourLattice& spins) : BitLattice(spins.size()) {
    for (std::int32_t c = 0; c < 2; ++c) {
        BitWriter out(colour(c));
        for (std::int32_t j = 0; j < size_; ++j) {
            const std::int8_t* const row = spins.row(c, j);
            std::int32_t k = 0;
            for (; k + 8 <= width_; k += 8) out.add(upsOfBytes(row + k), 8);
            for (; k < width_; ++k) out.add(row[k] > 0 ? 1 : 0, 1);
        }
        out.finish();
    }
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

// Every bond joins a site of colour 0 to one of colour 1: B = 2 L^2 - 2 (the
// bonds whose spins differ), counted for each row of colour 0 against the rows of
// colour 1 its sites neighbour (the same row, it turned by one place, the rows
// above and below), a word at a time.
LatticeCounts BitLattice::count() const {
    const std::int32_t n = size_, width = width_;
    const std::int64_t rowWords = (width + 63) / 64;
    std::vector<std::uint64_t> rows(static_cast<std::size_t>(5 * rowWords));
    std::uint64_t* const here = rows.data();
    std::uint64_t* const same = here + rowWords;
    std::uint64_t* const above = same + rowWords;
    std::uint64_t* const below = above + rowWords;
    std::uint64_t* const side = below + rowWords;
    std::int64_t ups = 0, differing = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        readRow(colour(0), static_cast<std::int64_t>(j) * width, width, here);
        readRow(colour(1), static_cast<std::int64_t>(j) * width, width, same);
        readRow(colour(1), static_cast<std::int64_t>(j == 0 ? n - 1 : j - 1) * width, width, above);
        readRow(colour(1), static_cast<std::int64_t>(j == n - 1 ? 0 : j + 1) * width, width, below);
        // Row j's site k of colour 0 is i = 2 k + j mod 2; its other neighbour in
        // the row is the other colour's k - 1 for even j, k + 1 for odd j.
        turnRow(same, width, j % 2 == 0, side);
        for (std::int64_t q = 0; q < rowWords; ++q) {
            const std::uint64_t s = here[q];
            ups += std::popcount(s) + std::popcount(same[q]);
            differing += std::popcount(s ^ same[q]) + std::popcount(s ^ side[q]) + std::popcount(s ^ above[q]) +
                         std::popcount(s ^ below[q]);
        }
    }
    const std::int64_t sites = static_cast<std::int64_t>(n) * n;
    return {2 * sites - 2 * differing, 2 * ups - sites};
}

bool BitLattice::sameSpins(const BitLattice& other) const {
    if (other.size_ != size_) return false;
    for (std::int32_t j = 0; j < size_; ++j)
        for (std::int32_t i = 0; i < size_; ++i)
            if (spin(i, j) != other.spin(i, j)) return false;
    return true;
}

}  // namespace ising::batch::kernels
