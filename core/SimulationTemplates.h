#pragma once
// The simulation steps as templates over the random stream, so that tests can
// script every draw. The program itself uses them with RandomStream
// (Simulation.h).
#include <cassert>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Failure.h"
#include "FloatChecks.h"
#include "SimulationState.h"
#include "TextConversions.h"

namespace ising {

// Probability of accepting a trial that raises the energy by deltaE at temperature t.
inline double acceptanceProbability(long double deltaE, double t) {
    return detail::toDoubleChecked(std::exp(-deltaE / static_cast<long double>(t)));
}

// The probability table for temperature t and field h: entry [spinIndex(s)][sum + 4]
// holds exp(-dE/t) for every spin s = +-1 and even neighbour sum whose flip raises
// the energy by dE = 2 s (sum + h) > 0. Other entries are never read and are not
// written. Fails without touching the table.
inline void fillBoltzmannTable(SimulationState& state, double t, double h) {
    if (t == 0.0) throw Failure(DivisionByZeroMessage);
    auto table = state.BoltzmannTable;
    for (std::int32_t s : {-1, 1}) {
        for (std::int32_t sum = -4; sum <= 4; sum += 2) {
            const double fieldSum = sum + h;
            if (fieldSum * s <= 0) continue;
            const long double deltaE = 2.0L * s * static_cast<long double>(fieldSum);
            table[spinIndex(s)][static_cast<std::size_t>(sum + 4)] = acceptanceProbability(deltaE, t);
        }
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

    const double h = state.H;
    for (std::int32_t j = 1; j <= n; ++j) {
        const std::int32_t below = j == n ? 1 : j + 1;
        for (std::int32_t i = 1; i <= n; ++i) {
            const std::int32_t right = i == n ? 1 : i + 1;
            const std::int32_t s = state.Spin(i, j);
            const double term = (static_cast<double>(state.Spin(right, j) + state.Spin(i, below)) + h) * s;
            state.E = detail::checkedResult(state.E - term);
        }
    }

    fillBoltzmannTable(state, state.T, h);

    state.TickCount = 0.0;
}

// One Metropolis sweep: NSquared trials, each at a random site (i, then j) with
// a random real r drawn after the site, three draws per trial.
template <class Stream>
void sweep(SimulationState& state, Stream& stream) {
    const std::int32_t trials = state.NSquared;
    const std::int32_t n = state.N;
    // Sites outside 1..100 are never touched, whatever the state holds.
    if (trials <= 0 || n < 1 || n > MaxLatticeSize) return;
    const double h = state.H;
    for (std::int32_t t = 0; t < trials; ++t) {
        const std::int32_t i = 1 + stream.nextInt(n);
        const std::int32_t j = 1 + stream.nextInt(n);
        const std::int32_t left = i == 1 ? n : i - 1;
        const std::int32_t right = i == n ? 1 : i + 1;
        const std::int32_t up = j == 1 ? n : j - 1;
        const std::int32_t down = j == n ? 1 : j + 1;
        const std::int32_t sum = state.Spin(left, j) + state.Spin(right, j) + state.Spin(i, up) + state.Spin(i, down);
        const double r = stream.nextReal();
        const std::int32_t s = state.Spin(i, j);
        const double fieldSum = sum + h;
        bool accept = fieldSum * s <= 0;
        if (!accept) {
            assert(sum >= -4 && sum <= 4);
            accept = r < state.BoltzmannTable[spinIndex(s)][static_cast<std::size_t>(sum + 4)];
        }
        if (accept) {
            const std::int32_t flipped = -s;
            state.Spin(i, j) = flipped;
            state.AcceptedFlips += 1.0;
            state.M += 2.0 * flipped;
            state.E = detail::checkedResult(state.E - fieldSum * 2.0 * flipped);
        }
    }
}

template <class Stream>
void runMeasurementBlock(SimulationState& state, Stream& stream, const std::function<void()>& perSweepHook = {}) {
    state.AcceptedFlips = 0.0;
    state.SumE = 0.0;
    state.SumE2 = 0.0;
    state.SumM = 0.0;
    state.SumM2 = 0.0;
    const std::int32_t sweeps = state.SweepsPerStep;
    // The stream is not reseeded here: it was seeded by the initialisation and
    // every sweep continues it.
    for (std::int32_t k = 0; k < sweeps; ++k) {
        sweep<Stream>(state, stream);
        const double e = state.E;
        const double m = state.M;
        state.SumE = detail::checkedResult(state.SumE + e);
        state.SumE2 = detail::checkedResult(e * e + state.SumE2);
        state.SumM = detail::checkedResult(state.SumM + m);
        state.SumM2 = detail::checkedResult(m * m + state.SumM2);
        if (perSweepHook) perSweepHook();
    }
}

}  // namespace ising
