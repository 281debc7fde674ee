/*
 * Binds the simulation templates to RandomStream, so callers need only plain functions, and turns
 * a finished block's sums into observables. The numbers are computed first, then formatted as text
 * from the same values.
 */
#include "core/Simulation.h"

#include "core/BlockSums.h"
#include "core/NumberFormat.h"
#include "core/SimulationTemplates.h"

namespace ising {

void initialise(SimulationState& state, RandomStream& stream, std::string_view sizeText,
                std::string_view temperatureText, std::string_view sweepsText, std::string_view fieldText,
                std::int32_t imageHeight, char decimalSeparator) {
    // The explicit template argument selects the template; without it, overload resolution would
    // prefer this function and recurse forever. The two wrappers below depend on this too.
    initialise<RandomStream>(state, stream, sizeText, temperatureText, sweepsText, fieldText, imageHeight,
                             decimalSeparator);
}

void sweep(SimulationState& state, RandomStream& stream) { sweep<RandomStream>(state, stream); }

void runMeasurementBlock(SimulationState& state, RandomStream& stream, const std::function<void()>& perSweepHook) {
    runMeasurementBlock<RandomStream>(state, stream, perSweepHook);
}

Observables computeObservables(const SimulationState& state, char decimalSeparator) {
    // Throws ising::Failure when SweepsPerStep or NSquared is 0, before any result is built.
    const double norm = blockNorm(state.SweepsPerStep, state.NSquared);
    const BlockMeans means = blockMeans(state, norm, state.NSquared);

    Observables result;
    // Accepted flips per trial: 450'000 flips in 1000 sweeps of a 30 x 30 lattice give 0.5.
    result.Acceptance = state.AcceptedFlips * norm;
    result.Energy = means.energy;
    result.SpecificHeat = means.energySquared;
    result.Magnetization = means.magnetisation;
    result.Susceptibility = means.magnetisationSquared;

    result.AcceptanceText = displayFormat(result.Acceptance, decimalSeparator);
    result.EnergyText = displayFormat(result.Energy, decimalSeparator);
    result.SpecificHeatText = displayFormat(result.SpecificHeat, decimalSeparator);
    result.MagnetizationText = displayFormat(result.Magnetization, decimalSeparator);
    result.SusceptibilityText = displayFormat(result.Susceptibility, decimalSeparator);
    return result;
}

}  // namespace ising
