#pragma once
// The simulation steps as templates over the random stream, so that tests can
// script every draw. The program itself uses them with RandomStream
// (Simulation.h).
#include <cassert>
#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/BlockSums.h"
#include "core/Failure.h"
#include "core/FloatChecks.h"
#include "core/ModelRules.h"
#include "core/RandomStream.h"
#include "core/SimulationState.h"
#include "core/TextConversions.h"

namespace ising {

// The probability table for temperature t and field h: entry [spinIndex(s)][sum + 4]
// holds exp(-dE/t) for every spin s = +-1 and even neighbour sum whose flip raises
// the energy by dE = 2 s (sum + h) > 0. Other entries are never read and are not
// written. Fails without touching the table.
inline void fillBoltzmannTable(SimulationState& state, double t, double h) {
    if (t == 0.0) throw Failure(DivisionByZeroMessage);
    auto table = state.BoltzmannTable;
    auto entry = [&](std::int32_t s, std::int32_t sum) -> double& {
        return table[spinIndex(s)][static_cast<std::size_t>(sum + 4)];
    };
    if (h == 0.0) {
        // Without a field only the rises 4 and 8 occur: b = exp(-4/T) and b * b.
        const double b = acceptanceProbability(4.0L, t);
        const double c = detail::checkedResult(b * b);
        entry(1, 2) = entry(-1, -2) = b;
        entry(1, 4) = entry(-1, -4) = c;
    } else {
        forEachSpinAndSum([&](std::int32_t s, std::int32_t sum) {
            // The field sum is kept as a double, as the sweep forms it.
            const double fieldSum = sum + h;
            if (fieldSum * s > 0) entry(s, sum) = acceptanceProbability(energyRise(s, fieldSum), t);
        });
    }
    state.BoltzmannTable = table;
}

template <class Stream>
void initialise(SimulationState& state, Stream& stream, std::string_view sizeText, std::string_view temperatureText,
                std::string_view sweepsText, std::string_view fieldText, std::int32_t imageHeight,
                char decimalSeparator = '.') {
    state.E = 0.0;
    state.M = 0.0;
    state.SumM2 = 0.0;
    state.SumM = 0.0;
    state.SumE2 = 0.0;
    state.SumE = 0.0;
    state.AcceptedFlips = 0.0;

    stream.reseed();

    const std::int32_t size = integerFromText(sizeText);
    if (size < 0 || size > MaxLatticeSize) {
        throw Failure("'" + std::string(sizeText) + "' is not a valid lattice size (1 to 100)");
    }
    state.N = size;
    state.NSquared = size * size;

    state.T = realFromText(temperatureText, decimalSeparator);
    state.SweepsPerStep = integerFromText(sweepsText);
    state.H = realFromText(fieldText, decimalSeparator);

    state.CellSize = detail::checkedDivide(static_cast<double>(imageHeight), static_cast<double>(state.N));

    const std::int32_t n = state.N;
    for (std::int32_t j = 1; j <= n; ++j) {
        for (std::int32_t i = 1; i <= n; ++i) {
            const double r = stream.nextReal();
            const std::int32_t spin = r < 0.5 ? 1 : -1;
            state.Spin(i, j) = spin;
            state.M += spin;
        }
    }

    forEachSiteEnergyTerm(state, [&state](std::int32_t, double term) {
        state.E = detail::checkedResult(state.E - term);
    });

    fillBoltzmannTable(state, state.T, state.H);

    state.TickCount = 0.0;
}

namespace detail {

// Acceptance probability for a trial at spin s with neighbour sum `sum`, or 0
// for a sum no lattice of -1, 0 and +1 spins can give.
inline double tableEntry(const SimulationState& state, std::int32_t s, std::int32_t sum) {
    if (sum < -4 || sum > 4) return 0.0;
    return state.BoltzmannTable[spinIndex(s)][static_cast<std::size_t>(sum + 4)];
}

// E - (sum + H) * 2 * s' for a flip to s'. Where (sum + H) * 2 leaves the double
// range the product is formed in extended precision, so that only a result
// beyond the double range fails and a site holding 0 leaves E as it was.
inline double updatedEnergy(double e, double fieldSum, std::int32_t flipped) {
    const double step = fieldSum * 2.0 * flipped;
    if (std::isfinite(step) && std::isfinite(fieldSum * 2.0)) return checkedResult(e - step);
    return toDoubleChecked(static_cast<long double>(e) - static_cast<long double>(fieldSum) * 2.0L * flipped);
}

// The plain trial loop, one draw at a time, with every update of E checked for
// overflow. Used when E could leave the double range within the sweep, or when
// the lattice holds values other than -1, 0 and +1.
template <class Stream>
void sweepChecked(SimulationState& state, Stream& stream) {
    const std::int32_t trials = state.NSquared;
    const std::int32_t n = state.N;
    const double h = state.H;
    // Read through the const access; the only write reverses a spin.
    const SpinLattice& spins = state.Spin;
    for (std::int32_t t = 0; t < trials; ++t) {
        const std::int32_t i = 1 + stream.nextInt(n);
        const std::int32_t j = 1 + stream.nextInt(n);
        const std::int32_t left = previousIndex(i, n);
        const std::int32_t right = nextIndex(i, n);
        const std::int32_t up = previousIndex(j, n);
        const std::int32_t down = nextIndex(j, n);
        const std::int32_t sum = spins(left, j) + spins(right, j) + spins(i, up) + spins(i, down);
        const double r = stream.nextReal();
        const std::int32_t s = spins(i, j);
        const double fieldSum = sum + h;
        if (fieldSum * s <= 0 || r < tableEntry(state, s, sum)) {
            const std::int32_t flipped = -s;
            state.Spin.reverse(i, j);
            state.AcceptedFlips += 1.0;
            state.M += 2.0 * flipped;
            state.E = updatedEnergy(state.E, fieldSum, flipped);
        }
    }
}

// The lookups of one sweep, indexed by k = 9 (s + 1) + sum + 4 for spin s and
// neighbour sum `sum`.
struct TrialTables {
    // A trial is accepted when r < threshold[k]: 2 (always) when it does not
    // raise the energy, else the table's probability.
    double threshold[27];
    // What a trial does, at 2 k for a rejected one and 2 k + 1 for an accepted
    // one: what is subtracted from E ((sum + H) * 2 * s' for a flip to s'), the
    // accepted-flip count plus 2^16 times the change of M in one word, and the
    // spin left at the site. A sweep has at most 10'000 trials, so neither part
    // of the counts overflows.
    double energyStep[54];
    std::int32_t counts[54];
    std::int32_t spin[54];
};

inline void fillTrialTables(const SimulationState& state, TrialTables& tables) {
    const double h = state.H;
    for (std::int32_t s = -1; s <= 1; ++s) {
        for (std::int32_t sum = -4; sum <= 4; ++sum) {
            const std::size_t k = static_cast<std::size_t>(9 * (s + 1) + sum + 4);
            const double fieldSum = sum + h;
            tables.threshold[k] = fieldSum * s <= 0 ? 2.0 : tableEntry(state, s, sum);
            const std::int32_t flipped = -s;
            tables.energyStep[2 * k] = 0.0;
            tables.counts[2 * k] = 0;
            tables.spin[2 * k] = s;
            tables.energyStep[2 * k + 1] = s == 0 ? 0.0 : fieldSum * 2.0 * flipped;
            tables.counts[2 * k + 1] = 1 + 2 * flipped * 65536;
            tables.spin[2 * k + 1] = flipped;
        }
    }
}

// Splits the packed counts of TrialTables.
inline void addCounts(SimulationState& state, std::int32_t counts) {
    const std::int32_t accepted = counts & 0xFFFF;
    state.AcceptedFlips += static_cast<double>(accepted);
    state.M += static_cast<double>((counts - accepted) / 65536);
}

// A stream that hands out its raw 64-bit steps (RandomStream and streams
// derived from it): the sweep then makes the integers and reals itself, exactly
// as nextInt and nextReal would.
template <class Stream>
concept RawStepStream = requires(Stream& stream) {
    { stream.next() } -> std::same_as<std::uint64_t>;
};

// Where the periodic neighbours of a site lie in the raw rows, as offsets from
// the site, by its 0-based column (before, after) and row (before, after).
struct Neighbours {
    std::int64_t columnBefore[MaxLatticeSize];
    std::int64_t columnAfter[MaxLatticeSize];
    std::int64_t rowBefore[MaxLatticeSize];
    std::int64_t rowAfter[MaxLatticeSize];

    explicit Neighbours(std::int32_t n) {
        constexpr std::int64_t stride = SpinLattice::RowStride;
        for (std::int32_t k = 1; k <= n; ++k) {
            const std::int64_t before = previousIndex(k, n) - k;
            const std::int64_t after = nextIndex(k, n) - k;
            columnBefore[k - 1] = before;
            columnAfter[k - 1] = after;
            rowBefore[k - 1] = before * stride;
            rowAfter[k - 1] = after * stride;
        }
    }
};

// The fast trial loop, without branches on the decisions. Requires 1 <= N <=
// 100, at most 100 x 100 trials, spins of -1, 0 and +1, and an E that cannot
// overflow within the sweep.
template <class Stream>
void sweepFast(SimulationState& state, Stream& stream) {
    constexpr std::uint64_t stride = SpinLattice::RowStride;
    const std::int32_t n = state.N;
    std::int32_t* const cells = state.Spin.rowsForReversal();
    TrialTables tables;
    fillTrialTables(state, tables);
    const Neighbours around(n);

    double e = state.E;
    std::int32_t counts = 0;
    // One trial at 0-based site (i, j); acceptFor(k) gives 1 to accept.
    const auto trial = [&](std::uint64_t i, std::uint64_t j, auto acceptFor) {
        std::int32_t* const site = cells + j * stride + i;
        // Neighbours as offsets from the site, so each is one load through it.
        const std::int64_t sum = std::int64_t{site[around.columnBefore[i]]} + site[around.columnAfter[i]] +
                                 site[around.rowBefore[j]] + site[around.rowAfter[j]];
        const auto k = static_cast<std::size_t>(9 * std::int64_t{*site} + sum + 13);
        const std::size_t outcome = 2 * k + acceptFor(k);
        *site = tables.spin[outcome];
        counts += tables.counts[outcome];
        e -= tables.energyStep[outcome];
    };

    const std::int32_t trials = state.NSquared;
    if constexpr (RawStepStream<Stream>) {
        std::uint64_t bitsThreshold[27];
        for (std::size_t k = 0; k < 27; ++k) bitsThreshold[k] = RandomStream::realBound(tables.threshold[k]);
        __extension__ using Wide = unsigned __int128;
        const auto un = static_cast<std::uint64_t>(n);
        for (std::int32_t t = trials; t != 0; --t) {
            const auto i = static_cast<std::uint64_t>((static_cast<Wide>(stream.next()) * un) >> 64);
            const auto j = static_cast<std::uint64_t>((static_cast<Wide>(stream.next()) * un) >> 64);
            const std::uint64_t bits = stream.next() >> 11;
            trial(i, j, [&](std::size_t k) { return static_cast<std::size_t>(bits < bitsThreshold[k]); });
        }
    } else {
        for (std::int32_t t = 0; t < trials; ++t) {
            const auto i = static_cast<std::uint64_t>(stream.nextInt(n));
            const auto j = static_cast<std::uint64_t>(stream.nextInt(n));
            const double r = stream.nextReal();
            trial(i, j, [&](std::size_t k) { return static_cast<std::size_t>(r < tables.threshold[k]); });
        }
    }
    state.E = e;
    addCounts(state, counts);
}

#ifndef NDEBUG
// Whether E and M agree with a full recount (E only for N >= 2, where the
// running updates and the from-scratch energy count alike).
inline bool totalsMatchRecount(const SimulationState& state) {
    if (state.N < 1 || state.N > MaxLatticeSize) return true;
    const std::int32_t n = state.N;
    const LatticeTotals recount = recountTotals(state);
    if (recount.M != state.M) return false;
    if (n < 2) return true;
    const double scale = 1.0 + static_cast<double>(n) * n * (4.0 + std::fabs(state.H));
    if (!std::isfinite(recount.E) || !std::isfinite(scale)) return true;  // beyond what a recount can confirm
    return std::fabs(recount.E - state.E) <= 1e-9 * scale;
}
#endif

}  // namespace detail

// One Metropolis sweep: NSquared trials, each at a random site (i, then j) with
// a random real r drawn after the site, three draws per trial.
template <class Stream>
void sweep(SimulationState& state, Stream& stream) {
    const std::int32_t trials = state.NSquared;
    const std::int32_t n = state.N;
    // Sites outside 1..100 are never touched, whatever the state holds.
    if (trials <= 0 || n < 1 || n > MaxLatticeSize) return;
#ifndef NDEBUG
    const bool consistentBefore = detail::totalsMatchRecount(state);
#endif
    // E changes by at most 2 (4 + |H|) a trial; far from the double range no
    // update needs checking. The spins need scanning for other values than -1,
    // 0 and +1 only after a write from outside the sweep (see SpinLattice).
    const double reach = std::fabs(state.E) + static_cast<double>(trials) * 2.0 * (4.0 + std::fabs(state.H));
    if (reach < 1e300 && trials <= MaxLatticeSize * MaxLatticeSize && state.Spin.unitOrZeroWithin(n)) {
        detail::sweepFast(state, stream);
    } else {
        detail::sweepChecked(state, stream);
    }
#ifndef NDEBUG
    assert(!consistentBefore || detail::totalsMatchRecount(state));
#endif
}

// A measurement block: the sums are zeroed, then SweepsPerStep times: one
// Metropolis sweep, E, E*E, M, M*M added to the sums, the hook called. The count is
// read once, before the first sweep. The stream is not reseeded here: it was seeded
// by the initialisation and every sweep of the block continues it.
template <class Stream>
void runMeasurementBlock(SimulationState& state, Stream& stream, const std::function<void()>& perSweepHook = {}) {
    state.AcceptedFlips = 0.0;
    state.SumE = 0.0;
    state.SumE2 = 0.0;
    state.SumM = 0.0;
    state.SumM2 = 0.0;
    const std::int32_t sweeps = state.SweepsPerStep;
    for (std::int32_t k = 0; k < sweeps; ++k) {
        sweep<Stream>(state, stream);
        addSweep(state, state.E, state.M);
        if (perSweepHook) perSweepHook();
    }
}

}  // namespace ising
