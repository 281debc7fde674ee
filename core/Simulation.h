#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/RandomStream.h"
#include "core/SimulationState.h"

namespace ising {

// Reads the four input texts into the state and builds a fresh random lattice.
void initialise(SimulationState& state, RandomStream& stream, std::string_view sizeText,
                std::string_view temperatureText, std::string_view sweepsText, std::string_view fieldText,
                std::int32_t imageHeight, char decimalSeparator = '.');

// One Metropolis sweep: NSquared trials at random sites.
void sweep(SimulationState& state, RandomStream& stream);

// SweepsPerStep sweeps, accumulating E, E*E, M, M*M after each; the hook runs after each sweep.
void runMeasurementBlock(SimulationState& state, RandomStream& stream,
                         const std::function<void()>& perSweepHook = {});

struct Observables {
    double Acceptance = 0.0;
    double Energy = 0.0;
    double SpecificHeat = 0.0;
    double Magnetization = 0.0;
    double Susceptibility = 0.0;
    std::string AcceptanceText;
    std::string EnergyText;
    std::string SpecificHeatText;
    std::string MagnetizationText;
    std::string SusceptibilityText;
};

Observables computeObservables(const SimulationState& state, char decimalSeparator = '.');

}  // namespace ising
