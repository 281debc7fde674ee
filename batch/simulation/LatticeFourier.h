#pragma once
// The Fourier power of a lattice's spins (in its site order) for xi: the mean over
// the lattice's shortest wave vectors k of |M(k)|^2, from the sums of the spins
// along each k's lines (sites of one phase).
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace ising::batch::simulation {

template <class Lattice>
class LatticeFourier {
public:
    explicit LatticeFourier(const Lattice& lattice) : lattice_(lattice) {
        for (int x = 0; x < lattice.size(); ++x) {
            const double phase = 2.0 * std::numbers::pi * x / lattice.size();
            waves_.emplace_back(std::cos(phase), std::sin(phase));
        }
    }

    double power(const std::vector<std::int8_t>& spins) const {
        const std::int32_t size = lattice_.size();
        lineSums_.assign(static_cast<std::size_t>(Lattice::WaveVectors * Lattice::CellSites * size), 0);
        lattice_.forEachSite([&](std::int32_t s, const std::array<std::int32_t, Lattice::WaveVectors>& lines, int sub) {
            for (int w = 0; w < Lattice::WaveVectors; ++w)
                lineSums_[static_cast<std::size_t>((w * Lattice::CellSites + sub) * size + lines[w])] += spins[s];
        });
        double power = 0.0;
        for (int w = 0; w < Lattice::WaveVectors; ++w) {
            std::complex<double> sum = 0.0;
            for (int sub = 0; sub < Lattice::CellSites; ++sub) {
                std::complex<double> part = 0.0;
                for (std::int32_t x = 0; x < size; ++x)
                    part += static_cast<double>(lineSums_[static_cast<std::size_t>((w * Lattice::CellSites + sub) * size + x)]) *
                            waves_[static_cast<std::size_t>(x)];
                const double offset = 2.0 * std::numbers::pi * Lattice::phaseOffset(sub, w) / size;
                sum += part * std::complex<double>(std::cos(offset), std::sin(offset));
            }
            power += std::norm(sum);
        }
        return power / Lattice::WaveVectors;
    }

private:
    Lattice lattice_;
    std::vector<std::complex<double>> waves_;
    mutable std::vector<std::int64_t> lineSums_;
};

}  // namespace ising::batch::simulation
