#pragma once
// The bit checkerboard on any lattice whose sites fall into colours with no two
// neighbours of one colour (the triangular lattice's three, the honeycomb's two
// sublattices, the cubic lattice's two): one bit per spin, each colour's sites one
// string of bits in the lattice's site order, and each neighbour of a colour's
// sites at a fixed bit offset in another colour's string, or at one of a few where
// the lattice wraps (a mask over the string says which). The update is that of
// BitCheckerboard.h: the disagreeing neighbours added in bit-sliced adders, the
// trials decided lazily from the same plane words (block b of colour c draws the
// counters of BitPlanes-inl.h), so that the lattice after any sweeps is the same
// for any vector width, number of threads and resume.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "batch/kernels/BitCheckerboard.h"
#include "batch/kernels/Checkerboard.h"
#include "batch/kernels/ColourLattice.h"

namespace ising::batch::kernels {

// Where a colour's neighbours lie: for colour c and neighbour k (the lattice's
// order), terms[c][k] lists (source colour, bit offset) pairs, the first for every
// site that no later one's mask takes. Offsets are taken around the string
// (|offset| <= sites / 2), which the halo makes readable without wrapping.
struct BitLayout {
    struct Term {
        std::int32_t colour = 0;
        std::int64_t offset = 0;
        // Index into masks (over the words of the colour the term is of), -1 for the first.
        std::int32_t mask = -1;
    };

    std::int32_t colours = 0, neighbours = 0;
    std::int64_t sites = 0;  // per colour
    std::vector<std::vector<std::vector<Term>>> terms;
    std::vector<std::vector<std::uint64_t>> masks;
    std::int64_t reach = 0;  // the largest |offset|
    // Each site's colour, in site order (a site's bit is its rank among its colour's).
    std::vector<std::uint8_t> colourOf;
    // For the site-by-site reference only: neighbour k of bit p of colour c is bit
    // reference[(c sites + p) z + k] % sites of colour .. / sites.
    std::vector<std::int64_t> reference;
};

namespace bits {

// Collects a lattice's neighbours into a layout.
class LayoutBuilder {
public:
    LayoutBuilder(std::int32_t colours, std::int32_t neighbours, std::int64_t sites, bool withReference);
    // Site s is bit p of colour c (called for every site in order first).
    void place(std::int32_t c);
    // Neighbour k of the next site in order is site t.
    void neighbour(std::int32_t k, std::int64_t t);
    BitLayout finish();

private:
    struct Seen {
        std::int32_t colour;
        std::int64_t offset;
        std::int64_t count;
        std::vector<std::uint64_t> bits;
    };
    BitLayout layout_;
    std::vector<std::int32_t> position_;
    std::vector<std::int64_t> placed_;
    std::vector<std::vector<std::vector<Seen>>> seen_;
    std::int64_t next_ = 0;
    bool reference_;
};

}  // namespace bits

// A lattice's layout of the site order and neighbours (Lattice: sites(),
// neighbours(s), colourOf(s), Colours and Neighbours), its colours all of one size.
template <class Lattice>
BitLayout bitLayoutOf(const Lattice& lattice, bool withReference = false) {
    const std::int64_t n = lattice.sites();
    bits::LayoutBuilder builder(Lattice::Colours, Lattice::Neighbours, n, withReference);
    for (std::int64_t s = 0; s < n; ++s) builder.place(lattice.colourOf(static_cast<std::int32_t>(s)));
    for (std::int64_t s = 0; s < n; ++s) {
        const auto around = lattice.neighbours(static_cast<std::int32_t>(s));
        for (std::int32_t k = 0; k < Lattice::Neighbours; ++k) builder.neighbour(k, around[static_cast<std::size_t>(k)]);
    }
    return builder.finish();
}

// The spins of one lattice at one bit each, by colour, with halos.
class BitColourLattice {
public:
    explicit BitColourLattice(BitLayout layout);

    const BitLayout& layout() const { return layout_; }
    std::int32_t colours() const { return layout_.colours; }
    std::int64_t colourSites() const { return layout_.sites; }
    std::int64_t colourWords() const { return words_; }
    std::int64_t haloWords() const { return halo_; }
    std::int64_t sites() const { return static_cast<std::int64_t>(layout_.colourOf.size()); }

    std::uint64_t* colour(std::int32_t c) { return bits_.data() + start(c); }
    const std::uint64_t* colour(std::int32_t c) const { return bits_.data() + start(c); }
    bool bit(std::int32_t c, std::int64_t p) const { return (colour(c)[p >> 6] >> (p & 63)) & 1u; }
    void flipBit(std::int32_t c, std::int64_t p) { colour(c)[p >> 6] ^= std::uint64_t{1} << (p & 63); }

    // The spins (+-1) in site order, to and from.
    void setSpins(std::span<const std::int8_t> spins);
    void spins(std::vector<std::int8_t>& into) const;
    bool sameSpins(const BitColourLattice& other) const { return bits() == other.bits(); }

    void refreshHaloBefore(std::int32_t c) { bits::refreshHaloBefore(colour(c), layout_.sites, words_, halo_); }
    void refreshHaloAfter(std::int32_t c) { bits::refreshHaloAfter(colour(c), layout_.sites, words_, halo_); }
    void refreshHalo();

    // B (from the layout's neighbours) and M counted afresh.
    LatticeCounts count() const;

    template <class Archive>
    void keep(Archive& archive) {
        archive.fixed(std::span(bits_));
    }

private:
    std::size_t start(std::int32_t c) const { return static_cast<std::size_t>(c * (words_ + 2 * halo_) + halo_); }
    // The strings without their halos.
    std::vector<std::uint64_t> bits() const;

    BitLayout layout_;
    std::int64_t words_, halo_;
    std::vector<std::uint64_t> bits_;
};

namespace bits {

// A term of a pass: the words of its source colour at its offset, where its mask
// (over the pass's colour's words) is set; the first of a neighbour has none.
struct PassTerm {
    const std::uint64_t* source = nullptr;
    std::int64_t offset = 0;
    const std::uint64_t* mask = nullptr;
};

// Everything one colour's pass over some blocks needs.
struct ColourPass {
    BitColourLattice* lattice = nullptr;
    std::int32_t colour = 0;
    std::uint64_t sweep = 0;
    std::uint64_t key = 0;
    std::int64_t blocks = 0;  // per colour
    const Decisions* decisions = nullptr;
    // Neighbour k's terms are terms[firstTerm[k] .. firstTerm[k + 1]).
    const PassTerm* terms = nullptr;
    const std::int32_t* firstTerm = nullptr;
    const std::uint64_t* present = nullptr;
};

// Blocks [firstBlock, endBlock) of the pass's colour, site by site with the
// layout's reference neighbours where it has them (the reference of the vector
// loops), else from its terms.
void updateColourScalar(const ColourPass& pass, std::int64_t firstBlock, std::int64_t endBlock, Tally& tally);
// The same with the widest vectors this processor has (runtime dispatch).
void updateColourVector(const ColourPass& pass, std::int64_t firstBlock, std::int64_t endBlock, Tally& tally);

}  // namespace bits

// The checkerboard update on a bit colour lattice: a pass over each colour in turn
// (one sweep), with the acceptance of the site engines' colour sweep at 32 bits.
class BitColourUpdate : public SweepCounts {
public:
    BitColourUpdate(BitColourLattice& lattice, double temperature, double field, std::uint64_t key, int threads = 1,
                    KernelPath path = KernelPath::Vector);
    ~BitColourUpdate();
    BitColourUpdate(const BitColourUpdate&) = delete;
    BitColourUpdate& operator=(const BitColourUpdate&) = delete;

    void sweep();

    // As BitCheckerboardUpdate::keep.
    template <class Archive>
    void keep(Archive& archive) { keepCounts(archive, *lattice_); }

private:
    void pass(std::int32_t colour, std::int64_t firstBlock, std::int64_t endBlock, bool first, bool last,
              bits::Tally& tally);

    BitColourLattice* lattice_;
    std::uint64_t key_;
    KernelPath path_;
    bits::Decisions decisions_;
    std::int64_t blocks_;
    std::vector<std::vector<std::uint64_t>> masks_;
    std::vector<std::vector<bits::PassTerm>> terms_;
    std::vector<std::vector<std::int32_t>> firstTerms_;
    std::vector<std::uint64_t> present_;
    std::unique_ptr<BandTeam> team_;
    std::vector<bits::Tally> bandTallies_;
};

}  // namespace ising::batch::kernels
