#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "batch/simulation/lattice/Square.h"
#include "core/RandomStream.h"

namespace ising::batch::kernels {

// Bond sum and magnetisation of a lattice as exact integers: B = sum over sites of
// s (right + down), M = sum of s. E = -B - H M is formed from them when needed, so
// it never drifts, however many flips have been added up.
struct LatticeCounts {
    std::int64_t bonds = 0;
    std::int64_t magnetisation = 0;

    double energy(double field) const {
        return -static_cast<double>(bonds) - field * static_cast<double>(magnetisation);
    }
    bool operator==(const LatticeCounts&) const = default;
};

// The spins of a square lattice (lattice::SquareLattice, whose geometry it has), one
// byte each, for L from 1 to 4096.
// Sites (i, j) are 0-based, i across and j down. The spins are kept by colour, so
// that the sites a checkerboard update treats together lie side by side: the site
// of colour c = (i + j) mod 2 sits in row j of colour c's half at position i / 2.
// Each row carries one copy of its last spin before its first and of its first
// after its last (the periodic neighbours across the row's ends, for even L). set(),
// fill(), fillRandom() and the checkerboard update keep them current; writes through
// data() (Wolff's) do not, so the checkerboard update renews them when it is made.
class ColourLattice {
public:
    // The smallest and largest side.
    static constexpr std::int32_t MinSize = 1;
    static constexpr std::int32_t MaxSize = 4096;

    using Geometry = lattice::SquareLattice;

    explicit ColourLattice(std::int32_t size);

    Geometry geometry() const { return Geometry(size_); }
    std::int32_t size() const { return size_; }
    // Sites of one colour per row: L / 2 for even L (odd L: the larger count).
    std::int32_t rowWidth() const { return width_; }
    // Distance between two rows of one colour, in bytes.
    std::ptrdiff_t rowStride() const { return stride_; }

    std::int8_t spin(std::int32_t i, std::int32_t j) const { return cells_[offset(i, j)]; }
    void set(std::int32_t i, std::int32_t j, std::int8_t spin);

    // Row j of colour c: position k (0 .. rowWidth() - 1); [-1] and [rowWidth()]
    // are the copies across the row's ends.
    std::int8_t* row(std::int32_t colour, std::int32_t j) { return cells_.data() + rowOffset(colour, j); }
    const std::int8_t* row(std::int32_t colour, std::int32_t j) const { return cells_.data() + rowOffset(colour, j); }

    // The byte of site (i, j), for kernels that walk the lattice by coordinates.
    std::int8_t* data() { return cells_.data(); }
    std::size_t offset(std::int32_t i, std::int32_t j) const {
        return rowOffset(Geometry::colourOf({i, j}), j) + static_cast<std::size_t>(i >> 1);
    }

    // A random start lattice from `stream`, as the desktop program makes one: rows
    // top to bottom, each left to right, a spin of +1 when the draw is below 0.5.
    void fillRandom(RandomStream& stream);
    void fill(std::int8_t spin);

    // Renews the copies across the row ends (even L; odd L has none).
    void refreshRowEnds();

    // B and M counted afresh.
    LatticeCounts count() const;

    bool sameSpins(const ColourLattice& other) const;

    // What a checkpoint keeps of it: every byte (Archive::fixed writes or reads them).
    template <class Archive>
    void keep(Archive& archive) {
        archive.fixed(std::span(cells_));
        archive.check([&] { return consistent(); }, "spins other than +1 and -1");
    }
    // Whether every byte (sites, and the copies across the row ends) is +1 or -1.
    bool consistent() const;
    // Whether the copies across the row ends are those of their sites.
    bool rowEndsCurrent() const;

private:
    std::size_t rowOffset(std::int32_t colour, std::int32_t j) const {
        return static_cast<std::size_t>(colour * size_ + j) * static_cast<std::size_t>(stride_) + 1;
    }

    std::int32_t size_;
    std::int32_t width_;
    std::ptrdiff_t stride_;
    std::vector<std::int8_t> cells_;
};

}  // namespace ising::batch::kernels
