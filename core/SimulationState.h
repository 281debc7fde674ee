#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/ModelRules.h"

namespace ising {

inline constexpr std::int32_t MaxLatticeSize = 100;

struct Rect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
};

// The lattice: Spin(i, j) with i (horizontal) and j (vertical) both in 1..100.
//
// The sweep's fast loop needs every spin of the square to be -1, 0 or +1. The
// lattice remembers the largest square it has found so, and forgets it on every
// non-const element access, through which any value may be written; so the
// sweep scans the spins only after such a write, not before every sweep.
class SpinLattice {
public:
    std::int32_t& operator()(std::int32_t i, std::int32_t j) noexcept {
        checkedSide_ = 0;
        return cells_[offset(i, j)];
    }
    std::int32_t operator()(std::int32_t i, std::int32_t j) const noexcept { return cells_[offset(i, j)]; }

    // The n x n square, row by row, for a checkpoint: archive.value(spin) writes each
    // spin or reads it back. Reading forgets the checked square only when a spin
    // changes.
    template <class Archive>
    void keep(Archive& archive, std::int32_t n) {
        for (std::int32_t j = 1; j <= n; ++j)
            for (std::int32_t i = 1; i <= n; ++i) {
                std::int32_t& cell = cells_[offset(i, j)];
                std::int32_t spin = cell;
                archive.value(spin);
                if (spin != cell) {
                    cell = spin;
                    checkedSide_ = 0;
                }
            }
    }

    // True when every spin of the n x n square (n <= 100) is -1, 0 or +1. Scans
    // the square unless it lies within one found so since the last write
    // through the non-const element access.
    bool unitOrZeroWithin(std::int32_t n) noexcept {
        if (n <= checkedSide_) return true;
        // -1, 0, +1 map to 0, 1, 2; every other value to something larger.
        std::uint32_t largest = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            const std::int32_t* row = cells_.data() + j * RowStride;
            for (std::int32_t i = 0; i < n; ++i) {
                const std::uint32_t shifted = static_cast<std::uint32_t>(row[i]) + 1u;
                largest = shifted > largest ? shifted : largest;
            }
        }
        if (largest > 2u) return false;
        checkedSide_ = n;
        return true;
    }

    // Reverses the spin at (i, j). Reversing keeps -1, 0 and +1 among
    // themselves, so it leaves the check of the values standing.
    void reverse(std::int32_t i, std::int32_t j) noexcept {
        std::int32_t& cell = cells_[offset(i, j)];
        cell = -cell;
    }

    // Raw rows: site (i, j) is data()[(j - 1) * RowStride + (i - 1)].
    static constexpr std::int32_t RowStride = MaxLatticeSize;
    const std::int32_t* data() const noexcept { return cells_.data(); }
    // The same rows for writers that only reverse spins (s to -s), such as the
    // sweep: like reverse(), such writes leave the check standing.
    std::int32_t* rowsForReversal() noexcept { return cells_.data(); }

private:
    static constexpr std::size_t offset(std::int32_t i, std::int32_t j) noexcept {
        return static_cast<std::size_t>(j - 1) * MaxLatticeSize + static_cast<std::size_t>(i - 1);
    }
    std::array<std::int32_t, MaxLatticeSize * MaxLatticeSize> cells_{};
    // The side of the largest square known to hold only -1, 0 and +1: all of
    // it while every cell is 0.
    std::int32_t checkedSide_ = MaxLatticeSize;
};

// Row of BoltzmannTable for a spin of -1 (row 0) or +1 (row 1).
constexpr std::size_t spinIndex(std::int32_t spin) noexcept { return spin > 0 ? 1 : 0; }

// Everything the simulation remembers between two commands. One instance per program.
struct SimulationState {
    SpinLattice Spin;
    // Acceptance probability of an energy-raising trial, by spin (-1, +1) and
    // neighbour sum (-4..4): BoltzmannTable[spinIndex(s)][sum + 4].
    std::array<std::array<double, 9>, 2> BoltzmannTable{};
    std::int32_t NSquared = 0;
    std::int32_t N = 0;
    std::int32_t TPointCount = 0;
    std::int32_t HPointCount = 0;
    double CellSize = 0.0;
    std::int32_t SweepsPerStep = 0;
    double T = 0.0;
    double E = 0.0;
    double M = 0.0;
    double H = 0.0;
    double AcceptedFlips = 0.0;
    double SumE = 0.0;
    double SumE2 = 0.0;
    double SumM = 0.0;
    double SumM2 = 0.0;
    double TickCount = 0.0;
    Rect ImageRect;
};

// Visits every site of the N x N square (N in 0..100), row by row, with its spin
// s and its energy term (right neighbour + lower neighbour + H) * s: E is minus
// the sum of the terms, each bond counted once, and M the sum of the spins.
template <class Visit>
void forEachSiteEnergyTerm(const SimulationState& state, Visit&& visit) {
    const std::int32_t n = state.N;
    const double h = state.H;
    for (std::int32_t j = 1; j <= n; ++j) {
        const std::int32_t below = nextIndex(j, n);
        for (std::int32_t i = 1; i <= n; ++i) {
            const std::int32_t right = nextIndex(i, n);
            const std::int32_t s = state.Spin(i, j);
            visit(s, (static_cast<double>(state.Spin(right, j) + state.Spin(i, below)) + h) * s);
        }
    }
}

// E and M counted afresh from the lattice, without overflow checks.
struct LatticeTotals {
    double E = 0.0;
    double M = 0.0;
};

inline LatticeTotals recountTotals(const SimulationState& state) {
    LatticeTotals totals;
    forEachSiteEnergyTerm(state, [&totals](std::int32_t s, double term) {
        totals.E -= term;
        totals.M += s;
    });
    return totals;
}

}  // namespace ising
