#pragma once
// Small helpers shared by the core's tests.
#include <functional>
#include <string>

#include "core/Failure.h"
#include "core/SimulationState.h"

namespace ising::testing {

// The message of the failure that `action` ends with, or "(no failure)".
inline std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "(no failure)";
}

// E from scratch: -sum over sites of (right + lower + H) * spin.
inline double energyFromScratch(const SimulationState& state) {
    double e = 0;
    for (int j = 1; j <= state.N; ++j) {
        for (int i = 1; i <= state.N; ++i) {
            const int right = i == state.N ? 1 : i + 1;
            const int below = j == state.N ? 1 : j + 1;
            e -= (state.Spin(right, j) + state.Spin(i, below) + state.H) * state.Spin(i, j);
        }
    }
    return e;
}

}  // namespace ising::testing
