#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace ising {

inline constexpr std::int32_t MaxLatticeSize = 100;

struct Rect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
};

// The lattice: Spin(i, j) with i (horizontal) and j (vertical) both in 1..100.
class SpinLattice {
public:
    std::int32_t& operator()(std::int32_t i, std::int32_t j) noexcept { return cells_[offset(i, j)]; }
    std::int32_t operator()(std::int32_t i, std::int32_t j) const noexcept { return cells_[offset(i, j)]; }

    // Raw rows for the sweep: site (i, j) is data()[(j - 1) * RowStride + (i - 1)].
    static constexpr std::int32_t RowStride = MaxLatticeSize;
    std::int32_t* data() noexcept { return cells_.data(); }
    const std::int32_t* data() const noexcept { return cells_.data(); }

private:
    static constexpr std::size_t offset(std::int32_t i, std::int32_t j) noexcept {
        return static_cast<std::size_t>(j - 1) * MaxLatticeSize + static_cast<std::size_t>(i - 1);
    }
    std::array<std::int32_t, MaxLatticeSize * MaxLatticeSize> cells_{};
};

// The periodic neighbours of the 1-based index k on a side of n: the lattice wraps
// around at both ends, so that every site has four neighbours.
constexpr std::int32_t nextIndex(std::int32_t k, std::int32_t n) noexcept { return k == n ? 1 : k + 1; }
constexpr std::int32_t previousIndex(std::int32_t k, std::int32_t n) noexcept { return k == 1 ? n : k - 1; }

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

}  // namespace ising
