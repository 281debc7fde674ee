/*
 * Stores, fills, compares and counts the spins of a lattice whose sites are split into two colour
 * halves. Site access goes through offset(), which steps over the copy in front of each row, while
 * the copies are written through row(). The whole-lattice writers finish with refreshRowEnds(),
 * and set() mends the copies for its one site.
 */
#include "batch/kernels/ColourLattice.h"

#include <algorithm>
#include <cassert>

namespace ising::batch::kernels {

// Each member is computed from those before it, so their declaration order matters. L = 5 gives
// width 3, stride 5 and 2 * 5 * 5 = 50 bytes. Starting at 1 also gives bytes that are no site a
// value consistent() accepts.
ColourLattice::ColourLattice(std::int32_t size)
    : size_(size),
      width_((size + 1) / 2),
      stride_(width_ + 2),
      cells_(Geometry::Colours * static_cast<std::size_t>(size) * static_cast<std::size_t>(stride_), 1) {
    assert(size >= ColourLattice::MinSize && size <= ColourLattice::MaxSize);
}

void ColourLattice::set(std::int32_t i, std::int32_t j, std::int8_t spin) {
    cells_[offset(i, j)] = spin;
    if (size_ % 2 != 0) return;
    std::int8_t* const cells = row(Geometry::colourOf({i, j}), j);
    // Both tests can hold at once: for L = 2 the width is 1, and the row's one spin goes into both
    // copies.
    if (i >> 1 == 0) cells[width_] = spin;
    if (i >> 1 == width_ - 1) cells[-1] = spin;
}

// The stream drawn from a copy and the size read once, kept in registers (the
// bytes written might alias them), into each row's two colour rows. nextReal() <
// 0.5 exactly when the draw's top bit is 0: the spin from that bit, without a
// branch (which would be a guess half the time).
void ColourLattice::fillRandom(RandomStream& stream) {
    RandomStream draws = stream;
    const std::int32_t n = size_;
    for (std::int32_t j = 0; j < n; ++j) {
        std::int8_t* const rows[2] = {row(Geometry::colourOf({0, j}), j), row(Geometry::colourOf({1, j}), j)};
        for (std::int32_t i = 0; i < n; ++i)
            rows[i & 1][i >> 1] = static_cast<std::int8_t>(1 - 2 * static_cast<int>(draws.next() >> 63));
    }
    // Moves the caller's stream on by the n * n draws; without this its next user would repeat
    // them.
    stream = draws;
    refreshRowEnds();
}

void ColourLattice::fill(std::int8_t spin) {
    for (std::int32_t j = 0; j < size_; ++j)
        for (std::int32_t i = 0; i < size_; ++i) cells_[offset(i, j)] = spin;
    refreshRowEnds();
}

void ColourLattice::refreshRowEnds() {
    if (size_ % 2 != 0) return;
    for (std::int32_t colour = 0; colour < Geometry::Colours; ++colour)
        for (std::int32_t j = 0; j < size_; ++j) {
            std::int8_t* const cells = row(colour, j);
            cells[-1] = cells[width_ - 1];
            cells[width_] = cells[0];
        }
}

// Reads through spin() and never the copies, so the totals are right even when the row ends are
// stale.
LatticeCounts ColourLattice::count() const {
    const Geometry geometry(size_);
    LatticeCounts totals;
    for (std::int32_t j = 0; j < size_; ++j)
        for (std::int32_t i = 0; i < size_; ++i) {
            const std::int32_t s = spin(i, j);
            for (const Geometry::Site partner : geometry.bondPartners({i, j})) totals.bonds += s * spin(partner.i, partner.j);
            totals.magnetisation += s;
        }
    return totals;
}

bool ColourLattice::consistent() const {
    return std::all_of(cells_.begin(), cells_.end(), [](std::int8_t cell) { return cell == 1 || cell == -1; });
}

bool ColourLattice::rowEndsCurrent() const {
    if (size_ % 2 != 0) return true;
    for (std::int32_t colour = 0; colour < 2; ++colour)
        for (std::int32_t j = 0; j < size_; ++j) {
            const std::int8_t* const cells = row(colour, j);
            if (cells[-1] != cells[width_ - 1] || cells[width_] != cells[0]) return false;
        }
    return true;
}

// Compares sites only: stale copies or unused bytes for odd L make no difference.
bool ColourLattice::sameSpins(const ColourLattice& other) const {
    if (other.size_ != size_) return false;
    for (std::int32_t j = 0; j < size_; ++j)
        for (std::int32_t i = 0; i < size_; ++i)
            if (spin(i, j) != other.spin(i, j)) return false;
    return true;
}

}  // namespace ising::batch::kernels
