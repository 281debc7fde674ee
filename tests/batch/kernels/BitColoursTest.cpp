// The bit checkerboard on the cubic, honeycomb and triangular lattices: the vector
// loops of every instruction set and several thread counts against the site-by-site
// reference, the reference against the energy rule near zero temperature, the
// totals, and a resume.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "batch/kernels/BitColours.h"
#include "batch/simulation/lattice/Cubic.h"
#include "batch/simulation/lattice/Honeycomb.h"
#include "batch/simulation/lattice/Triangular.h"
#include "core/RandomStream.h"
#include "tests/batch/kernels/MemoryCheckpoint.h"

namespace ising::batch::kernels {
namespace {

using lattice::CubicLattice;
using lattice::HoneycombLattice;
using lattice::LatticeKind;
using lattice::TriangularLattice;

template <class Check>
void onEveryTarget(Check check) {
    for (const std::int64_t target : bits::vectorTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        check();
    }
    hwy::SetSupportedTargetsForTest(0);
}

std::vector<std::int8_t> randomSpins(std::int64_t sites, std::uint64_t seed) {
    RandomStream stream;
    stream.seed(seed);
    std::vector<std::int8_t> spins(static_cast<std::size_t>(sites));
    for (std::int8_t& spin : spins) spin = stream.nextReal() < 0.5 ? 1 : -1;
    return spins;
}

// B and M of spins in site order from the lattice type's neighbours.
template <class Lattice>
LatticeCounts countsOf(const Lattice& on, const std::vector<std::int8_t>& spins) {
    std::int64_t twice = 0, m = 0;
    for (std::int32_t s = 0; s < static_cast<std::int32_t>(spins.size()); ++s) {
        m += spins[s];
        for (const std::int32_t t : on.neighbours(s)) twice += spins[s] * spins[t];
    }
    return {twice / 2, m};
}

struct Outcome {
    std::vector<std::int8_t> spins;
    LatticeCounts totals;
    std::int64_t accepted = 0;
};

template <class Lattice>
Outcome sweepFromRandomStart(std::int32_t size, double t, double h, int sweeps, int threads, KernelPath path) {
    const Lattice on(size);
    BitColourLattice lattice(bitLayoutOf(on, path == KernelPath::Scalar));
    lattice.setSpins(randomSpins(on.sites(), 99));
    BitColourUpdate update(lattice, t, h, 0x0123456789ABCDEFull, threads, path);
    for (int s = 0; s < sweeps; ++s) update.sweep();
    Outcome run;
    lattice.spins(run.spins);
    run.totals = update.totals();
    run.accepted = update.acceptedFlips();
    EXPECT_EQ(run.totals, countsOf(on, run.spins));
    return run;
}

// Sizes with colours shorter than a word, strings that end inside a word or a
// block, and ones of many blocks where bands of threads take part; near T_c, hot,
// cold and in fields of both signs.
struct Case {
    LatticeKind lattice;
    std::int32_t size;
    double t, h;
    int sweeps;
};
const Case Cases[] = {
    {LatticeKind::Cubic, 2, 4.5, 0.0, 20},        {LatticeKind::Cubic, 4, 4.51, 0.3, 20},
    {LatticeKind::Cubic, 6, 2.0, -0.7, 20},       {LatticeKind::Cubic, 16, 4.51, 0.0, 6},
    {LatticeKind::Cubic, 40, 30.0, 0.1, 3},       {LatticeKind::Cubic, 64, 4.51, 0.0, 2},
    {LatticeKind::Honeycomb, 2, 1.5, 0.0, 20},    {LatticeKind::Honeycomb, 3, 1.2, 0.5, 20},
    {LatticeKind::Honeycomb, 13, 1.52, 0.0, 8},   {LatticeKind::Honeycomb, 100, 0.8, -0.2, 3},
    {LatticeKind::Honeycomb, 181, 1.52, 0.0, 2},  {LatticeKind::Triangular, 3, 3.6, 0.1, 20},
    {LatticeKind::Triangular, 9, 3.64, 0.0, 10},  {LatticeKind::Triangular, 21, 2.5, 0.4, 6},
    {LatticeKind::Triangular, 66, 3.64, -0.05, 3}, {LatticeKind::Triangular, 255, 3.64, 0.0, 1},
};

std::string caseName(const Case& c) {
    return std::string(lattice::latticeName(c.lattice)) + " L=" + std::to_string(c.size) + " T=" + std::to_string(c.t) +
           " H=" + std::to_string(c.h);
}

template <class Lattice>
void compareWithReference(const Case& c) {
    const Outcome reference = sweepFromRandomStart<Lattice>(c.size, c.t, c.h, c.sweeps, 1, KernelPath::Scalar);
    EXPECT_GT(reference.accepted, 0);
    onEveryTarget([&] {
        for (const int threads : {1, 3, 4}) {
            const Outcome vector = sweepFromRandomStart<Lattice>(c.size, c.t, c.h, c.sweeps, threads, KernelPath::Vector);
            EXPECT_EQ(vector.spins, reference.spins) << threads << " threads";
            EXPECT_EQ(vector.totals, reference.totals) << threads << " threads";
            EXPECT_EQ(vector.accepted, reference.accepted) << threads << " threads";
        }
    });
    const Outcome banded = sweepFromRandomStart<Lattice>(c.size, c.t, c.h, c.sweeps, 4, KernelPath::Scalar);
    EXPECT_EQ(banded.spins, reference.spins);
}

// Every instruction set and bands of blocks on several threads leave the lattice of
// the site-by-site reference bit for bit.
TEST(BitColours, VectorPathsAndThreadsLeaveTheReferenceLattice) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(caseName(c));
        switch (c.lattice) {
            case LatticeKind::Cubic: compareWithReference<CubicLattice>(c); break;
            case LatticeKind::Honeycomb: compareWithReference<HoneycombLattice>(c); break;
            case LatticeKind::Triangular: compareWithReference<TriangularLattice>(c); break;
            case LatticeKind::Square: break;
        }
    }
}

// Far below any rise's temperature a trial succeeds exactly when the energy does
// not rise: the sweep against the same colours done site by site on the lattice
// type's neighbours, which shows any wrong neighbour, colour or wrap of the layout.
template <class Lattice>
void flipsExactlyTheSitesThatDoNotRaiseTheEnergy(std::int32_t size) {
    constexpr double t = 1e-4, h = 0.1;
    const Lattice on(size);
    for (const KernelPath path : {KernelPath::Scalar, KernelPath::Vector}) {
        SCOPED_TRACE(std::string(path == KernelPath::Scalar ? "reference" : "vector") + " L=" + std::to_string(size));
        std::vector<std::int8_t> expected = randomSpins(on.sites(), static_cast<std::uint64_t>(size));
        BitColourLattice lattice(bitLayoutOf(on, path == KernelPath::Scalar));
        lattice.setSpins(expected);
        BitColourUpdate update(lattice, t, h, 3, 1, path);
        for (int sweep = 0; sweep < 3; ++sweep) {
            update.sweep();
            for (int colour = 0; colour < Lattice::Colours; ++colour)
                for (std::int32_t s = 0; s < static_cast<std::int32_t>(on.sites()); ++s) {
                    if (on.colourOf(s) != colour) continue;
                    int sum = 0;
                    for (const std::int32_t n : on.neighbours(s)) sum += expected[static_cast<std::size_t>(n)];
                    if (expected[static_cast<std::size_t>(s)] * (sum + h) <= 0)
                        expected[static_cast<std::size_t>(s)] = static_cast<std::int8_t>(-expected[static_cast<std::size_t>(s)]);
                }
            std::vector<std::int8_t> now;
            lattice.spins(now);
            ASSERT_EQ(now, expected) << "after sweep " << sweep;
            EXPECT_EQ(update.totals(), countsOf(on, now));
        }
    }
}

TEST(BitColours, NearZeroTemperatureFlipsExactlyTheSitesThatDoNotRaiseTheEnergy) {
    for (const std::int32_t size : {2, 4, 10, 24}) flipsExactlyTheSitesThatDoNotRaiseTheEnergy<CubicLattice>(size);
    for (const std::int32_t size : {2, 3, 7, 40}) flipsExactlyTheSitesThatDoNotRaiseTheEnergy<HoneycombLattice>(size);
    for (const std::int32_t size : {3, 6, 15, 48}) flipsExactlyTheSitesThatDoNotRaiseTheEnergy<TriangularLattice>(size);
}

// All spins up at T, H with exp(-2 (z + H) / T) = 1/4: in the first pass every
// colour-0 site flips with probability 1/4.
TEST(BitColours, AcceptsWithTheBoltzmannProbability) {
    const CubicLattice on(32);
    const double h = 0.25, t = 2.0 * (6.0 + h) / std::log(4.0);
    BitColourLattice lattice(bitLayoutOf(on));
    lattice.setSpins(std::vector<std::int8_t>(static_cast<std::size_t>(on.sites()), 1));
    BitColourUpdate update(lattice, t, h, 77);
    update.sweep();
    std::vector<std::int8_t> spins;
    lattice.spins(spins);
    std::int64_t flipped = 0, sites = 0;
    for (std::int32_t s = 0; s < static_cast<std::int32_t>(on.sites()); ++s)
        if (on.colourOf(s) == 0) flipped += spins[static_cast<std::size_t>(s)] < 0, ++sites;
    const double share = static_cast<double>(flipped) / static_cast<double>(sites);
    EXPECT_NEAR(share, 0.25, 4 * std::sqrt(0.25 * 0.75 / static_cast<double>(sites)));
}

// A run stopped after some sweeps and taken up again from what a checkpoint keeps
// goes on exactly as the run that was not stopped (on another number of threads).
template <class Lattice>
void goesOnAfterAResume(std::int32_t size) {
    SCOPED_TRACE(std::string(lattice::latticeName(Lattice::Kind)) + " L=" + std::to_string(size));
    const Outcome whole = sweepFromRandomStart<Lattice>(size, 2.3, 0.1, 9, 1, KernelPath::Vector);
    const Lattice on(size);
    support::MemoryCheckpoint store;
    {
        BitColourLattice lattice(bitLayoutOf(on));
        lattice.setSpins(randomSpins(on.sites(), 99));
        BitColourUpdate update(lattice, 2.3, 0.1, 0x0123456789ABCDEFull);
        for (int s = 0; s < 4; ++s) update.sweep();
        lattice.keep(store);
        update.keep(store);
    }
    store.reading = true;
    BitColourLattice again(bitLayoutOf(on));
    again.keep(store);
    BitColourUpdate update(again, 2.3, 0.1, 0x0123456789ABCDEFull, 3);
    update.keep(store);
    for (int s = 4; s < 9; ++s) update.sweep();
    std::vector<std::int8_t> spins;
    again.spins(spins);
    EXPECT_EQ(spins, whole.spins);
    EXPECT_EQ(update.totals(), whole.totals);
    EXPECT_EQ(update.acceptedFlips(), whole.accepted);
}

TEST(BitColours, GoesOnAfterAResumeAsIfNeverStopped) {
    goesOnAfterAResume<CubicLattice>(6);
    goesOnAfterAResume<CubicLattice>(48);
    goesOnAfterAResume<HoneycombLattice>(101);
    goesOnAfterAResume<TriangularLattice>(99);
}

// The layout of a lattice: colours of one size, and each neighbour of a site at
// one of its terms (the reference's neighbour is the one its mask picks).
TEST(BitColours, LayoutsPlaceEveryNeighbourAtOneOfItsOffsets) {
    const auto check = [](const BitLayout& layout) {
        const std::int64_t n = layout.sites;
        for (std::int32_t c = 0; c < layout.colours; ++c)
            for (std::int64_t p = 0; p < n; ++p)
                for (std::int32_t k = 0; k < layout.neighbours; ++k) {
                    const auto& terms = layout.terms[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)];
                    const BitLayout::Term* chosen = &terms.front();
                    for (const BitLayout::Term& term : terms)
                        if (term.mask >= 0 &&
                            ((layout.masks[static_cast<std::size_t>(term.mask)][static_cast<std::size_t>(p >> 6)] >> (p & 63)) & 1))
                            chosen = &term;
                    const std::int64_t t = layout.reference[static_cast<std::size_t>((c * n + p) * layout.neighbours + k)];
                    ASSERT_EQ(chosen->colour * n + ((p + chosen->offset) % n + n) % n, t)
                        << "colour " << c << " bit " << p << " neighbour " << k;
                }
    };
    for (const std::int32_t size : {2, 8, 30}) check(bitLayoutOf(CubicLattice(size), true));
    for (const std::int32_t size : {2, 5, 64}) check(bitLayoutOf(HoneycombLattice(size), true));
    for (const std::int32_t size : {3, 12, 129}) check(bitLayoutOf(TriangularLattice(size), true));
    // The cubic lattice's neighbours lie along rows, across a row's and a plane's
    // ends and across the whole string: a few offsets each, not one per site.
    const BitLayout cubic = bitLayoutOf(CubicLattice(40));
    for (const auto& terms : cubic.terms[0]) EXPECT_LE(terms.size(), 3u);
}

}  // namespace
}  // namespace ising::batch::kernels
