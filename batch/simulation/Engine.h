#pragma once
// What a point's run asks of an engine (an update on its lattice with the sums of
// the block it is in).
#include <concepts>
#include <utility>

#include "batch/analysis/Observables.h"
#include "batch/files/Checkpoint.h"
#include "batch/kernels/ColourLattice.h"
#include "batch/kernels/FourierSums.h"

namespace ising::batch::simulation {

template <class E>
concept Engine = requires(E engine, const E& state, kernels::FourierPower& fourier, files::CheckpointWriter& writer,
                          files::CheckpointReader& reader) {
    // start: a block begins, its sums and counts afresh.
    engine.startBlock();
    // sweep: one sweep, added to the block's sums.
    engine.sweep();
    // The block's record from its sums (the moments' part aside).
    { state.endBlock() } -> std::same_as<analysis::BlockRecord>;
    // measure: E and M now as the block adds them up, the exact bond sum and M now,
    // and the Fourier power F of the spins now (for xi).
    { state.current() } -> std::same_as<std::pair<double, double>>;
    { state.counts() } -> std::same_as<kernels::LatticeCounts>;
    { state.fourierPower(fourier) } -> std::same_as<double>;
    // Between the discarded and the measured blocks.
    engine.equilibrated();
    // keep: its state for a checkpoint, written and read in one order.
    engine.keep(writer);
    engine.keep(reader);
};

}  // namespace ising::batch::simulation
