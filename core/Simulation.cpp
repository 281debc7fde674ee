#include "core/Simulation.h"

#include <cstdint>

#include "core/NumberFormat.h"
#include "core/SimulationTemplates.h"

namespace ising {

void initialise(SimulationState& state, RandomStream& stream, std::string_view sizeText,
                std::string_view temperatureText, std::string_view sweepsText, std::string_view fieldText,
                std::int32_t imageHeight, char decimalSeparator) {
    initialise<RandomStream>(state, stream, sizeText, temperatureText, sweepsText, fieldText, imageHeight,
                             decimalSeparator);
}

void sweep(SimulationState& state, RandomStream& stream) { sweep<RandomStream>(state, stream); }

void runMeasurementBlock(SimulationState& state, RandomStream& stream, const std::function<void()>& perSweepHook) {
    runMeasurementBlock<RandomStream>(state, stream, perSweepHook);
}

Observables computeObservables(const SimulationState& state, char decimalSeparator) {
    // Formed in 64 bits so that every accepted sweep count and size normalise correctly.
    const std::int64_t product = static_cast<std::int64_t>(state.SweepsPerStep) * state.NSquared;
    const double norm = detail::checkedDivide(1.0, static_cast<double>(product));
    const double nSquared = state.NSquared;

    Observables result;
    result.Acceptance = state.AcceptedFlips * norm;
    result.Energy = state.SumE * norm;
    result.SpecificHeat = detail::checkedDivide(state.SumE2 * norm, nSquared);
    result.Magnetization = state.SumM * norm;
    result.Susceptibility = detail::checkedDivide(state.SumM2 * norm, nSquared);

    result.AcceptanceText = displayFormat(result.Acceptance, decimalSeparator);
    result.EnergyText = displayFormat(result.Energy, decimalSeparator);
    result.SpecificHeatText = displayFormat(result.SpecificHeat, decimalSeparator);
    result.MagnetizationText = displayFormat(result.Magnetization, decimalSeparator);
    result.SusceptibilityText = displayFormat(result.Susceptibility, decimalSeparator);
    return result;
}

}  // namespace ising
