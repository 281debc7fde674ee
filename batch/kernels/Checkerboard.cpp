/*
 * Keeps a lattice's running totals in step with checkerboard sweeps. A sweep updates colour 0,
 * then colour 1, on the calling thread or split into bands of rows over a team. Passes change the
 * lattice and count into tallies, which are folded into the totals once both colours are done.
 */
#include "batch/kernels/Checkerboard.h"

#include <algorithm>
#include <stdexcept>

#include "batch/kernels/BandTeam.h"

namespace ising::batch::kernels {

CheckerboardUpdate::CheckerboardUpdate(ColourLattice& lattice, double temperature, double field, std::uint64_t key,
                                       int threads, KernelPath path)
    : SweepCounts(lattice.count()),
      lattice_(&lattice),
      key_(key),
      path_(path),
      thresholds_(checkerboard::thresholdsFor(temperature, field)) {
    if (lattice.size() < 4 || !lattice.geometry().coloursIndependent())
        throw std::invalid_argument("checkerboard updates need an even lattice size of at least 4");
    lattice.refreshRowEnds();
    // At least one band, even for zero or negative threads, and no more bands than rows, so none
    // is empty.
    const int bands = std::clamp(threads, 1, lattice.size());
    if (bands > 1) team_ = std::make_unique<BandTeam>(bands);
    bandTallies_.resize(static_cast<std::size_t>(bands));
}

// Defined where BandTeam is complete, as deleting it through the unique_ptr requires.
CheckerboardUpdate::~CheckerboardUpdate() = default;

void CheckerboardUpdate::pass(std::int32_t colour, std::int32_t firstRow, std::int32_t endRow,
                              checkerboard::Tally& tally) {
    const checkerboard::Pass what{lattice_, colour, sweeps_, key_, thresholds_.data()};
    if (path_ == KernelPath::Vector)
        checkerboard::updateRowsVector(what, firstRow, endRow, tally);
    else
        checkerboard::updateRowsScalar(what, firstRow, endRow, tally);
}

void CheckerboardUpdate::sweep() {
    const std::int32_t n = lattice_->size();
    for (auto& tally : bandTallies_) tally = {};
    static_assert(ColourLattice::Geometry::Colours == 2, "a pass per colour, colour 1 after colour 0");
    if (!team_) {
        pass(0, 0, n, bandTallies_[0]);
        pass(1, 0, n, bandTallies_[0]);
    } else {
        const int bands = team_->bands();
        team_->run([&](int band) {
            // Neighbouring bands share a bound, so rows are covered exactly once: 10 rows in 4
            // bands split at 0, 2, 5, 7, 10.
            const std::int32_t first = n * band / bands, end = n * (band + 1) / bands;
            // Counted apart and stored once: the bands' tallies share cache lines.
            checkerboard::Tally tally;
            pass(0, first, end, tally);
            // Colour 1 reads the colour 0 rows of the neighbouring bands.
            team_->meet();
            pass(1, first, end, tally);
            bandTallies_[static_cast<std::size_t>(band)] = tally;
        });
    }
    checkerboard::Tally sum;
    for (const auto& tally : bandTallies_) sum += tally;
    // Flipping s to -s changes a sum by -2 s, hence the factor: flipped spins summing to 3 lower
    // the magnetisation by 6.
    totals_.magnetisation -= 2 * sum.spins;
    totals_.bonds -= 2 * sum.bonds;
    accepted_ += sum.accepted;
    // Advanced last, so both colours' passes get the same sweep number.
    ++sweeps_;
}

}  // namespace ising::batch::kernels
