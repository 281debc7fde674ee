#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "batch/kernels/ColourLattice.h"

namespace ising::batch::kernels {

namespace bits {
// Storage that starts a cache line (64 bytes, a vector of eight words).
template <class T>
struct LineAllocator {
    using value_type = T;
    static constexpr std::align_val_t Line{64};

    LineAllocator() = default;
    template <class U>
    LineAllocator(const LineAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), Line)); }
    void deallocate(T* p, std::size_t) { ::operator delete(p, Line); }
    friend bool operator==(const LineAllocator&, const LineAllocator&) { return true; }
};

// A halo of `halo` words before and after a string of `sites` bits in `count` words
// (words[-halo] .. words[count + halo - 1] exist), renewed from the string.
void refreshHaloBefore(std::uint64_t* words, std::int64_t sites, std::int64_t count, std::int64_t halo);
void refreshHaloAfter(std::uint64_t* words, std::int64_t sites, std::int64_t count, std::int64_t halo);
// Bits p .. p + 63 (0 <= p < sites) of such a string taken around its end (reading
// at most one word past its last).
std::uint64_t bitsAround(const std::uint64_t* words, std::int64_t sites, std::int64_t p);

}  // namespace bits

// The spins of a square lattice (lattice::SquareLattice, whose geometry it has): L x L
// periodic, +-1 spins at one bit each (1 for +1), for even L from
// 4 to 4096, kept by colour as the checkerboard update wants them. Colour c's sites
// form one string of N = L^2 / 2 bits: the site (i, j) of colour c = (i + j) mod 2
// is bit p = j W + k with W = L / 2 and i = 2 k + (j + c) mod 2, bit p % 64 of word
// p / 64. Its four neighbours are all of the other colour, at p - W and p + W (the
// rows above and below, cyclic over the whole string) and at p and p -+ 1 within
// the row. Each string carries copies of itself around both ends (its halo), so
// that words can be read at any of those offsets without wrapping: refreshHalo()
// renews them, the checkerboard update before it reads a colour.
class BitLattice {
public:
    static constexpr std::int32_t MinSize = 4;
    static constexpr std::int32_t MaxSize = 4096;

    using Geometry = lattice::SquareLattice;

    explicit BitLattice(std::int32_t size);
    // The spins of a byte lattice of the same even size.
    explicit BitLattice(const ColourLattice& spins);

    Geometry geometry() const { return Geometry(size_); }
    std::int32_t size() const { return size_; }
    std::int32_t rowWidth() const { return width_; }
    std::int64_t colourSites() const { return sites_; }
    // Words holding one colour's sites (the last one in part).
    std::int64_t colourWords() const { return words_; }
    // Words of halo before and after a colour's words.
    std::int64_t haloWords() const { return halo_; }

    // Colour c's word 0; words -haloWords() .. colourWords() + haloWords() - 1 exist.
    std::uint64_t* colour(std::int32_t c) { return bits_.data() + lead_ + start(c); }
    const std::uint64_t* colour(std::int32_t c) const { return bits_.data() + lead_ + start(c); }

    std::int8_t spin(std::int32_t i, std::int32_t j) const;
    void set(std::int32_t i, std::int32_t j, std::int8_t spin);
    void fill(std::int8_t spin);
    // Flips bit p of colour c, leaving its copies in the halo as they were.
    void flipBit(std::int32_t c, std::int64_t p) { colour(c)[p >> 6] ^= std::uint64_t{1} << (p & 63); }
    // Into a byte lattice of the same size.
    void copyTo(ColourLattice& spins) const;

    // Renews colour c's copies before its start and after its end (the string's
    // last and first bits).
    void refreshHaloBefore(std::int32_t c);
    void refreshHaloAfter(std::int32_t c);
    void refreshHalo() {
        for (std::int32_t c = 0; c < 2; ++c) refreshHaloBefore(c), refreshHaloAfter(c);
    }

    // B and M counted afresh.
    LatticeCounts count() const;
    bool sameSpins(const BitLattice& other) const;

    // What a checkpoint keeps of it: the words of both colours (halo included; it
    // is renewed before it is read).
    template <class Archive>
    void keep(Archive& archive) {
        archive.fixed(std::span(bits_).subspan(lead_));
    }

private:
    std::size_t start(std::int32_t c) const {
        return static_cast<std::size_t>(c * (words_ + 2 * halo_) + halo_);
    }
    std::int64_t position(std::int32_t i, std::int32_t j) const {
        return static_cast<std::int64_t>(j) * width_ + (i >> 1);
    }
    bool bit(std::int32_t c, std::int64_t p) const {
        return (colour(c)[p >> 6] >> (p & 63)) & 1u;
    }

    std::int32_t size_;
    std::int32_t width_;
    std::int64_t sites_, words_, halo_;
    // Words before colour 0's halo, so that its first word starts a cache line (and
    // colour 1's, when a colour and its halos are whole lines: L a multiple of 512):
    // the vector loops' loads of a block then never straddle two lines.
    std::size_t lead_;
    std::vector<std::uint64_t, bits::LineAllocator<std::uint64_t>> bits_;
};

}  // namespace ising::batch::kernels
