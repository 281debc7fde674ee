#pragma once
// A measurement block of the desktop program's core as the batch tool records it,
// for the batch tool's point run and the lab alike.
#include "batch/analysis/Observables.h"
#include "core/Simulation.h"

namespace ising::batch::simulation {

// The five values the core shows for its block (computeObservables), as a record.
inline analysis::BlockRecord blockRecordOf(const SimulationState& state) {
    const Observables shown = computeObservables(state);
    analysis::BlockRecord record;
    record.acceptance = shown.Acceptance;
    record.energy = shown.Energy;
    record.energySquared = shown.SpecificHeat;
    record.magnetisation = shown.Magnetization;
    record.magnetisationSquared = shown.Susceptibility;
    return record;
}

}  // namespace ising::batch::simulation
