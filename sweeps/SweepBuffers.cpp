/*
 * Keeps a sliding window of points across parallel buffers, making room in the whole set before
 * the first read, so a failing read never leaves only some buffers shifted.
 */
#include "sweeps/SweepBuffers.h"

namespace ising {

std::int32_t recordSweepPoint(std::int32_t count, std::span<const SweepField> set) {
    std::int32_t slot = 0;
    if (count < SweepLiveSlots) {
        slot = count + 1;
        // Slot by slot, each slot in every buffer of the set.
        for (std::int32_t k = slot; k <= SweepLiveSlots; ++k) {
            for (const SweepField& field : set) {
                (*field.buffer)[k] = 0.0;
            }
        }
    } else {
        slot = SweepLiveSlots;
        // Ascending order matters: each value is copied down before its slot is overwritten. Slot
        // 100 keeps its old value, equal to slot 99, until a read replaces it.
        for (std::int32_t k = 1; k < SweepLiveSlots; ++k) {
            for (const SweepField& field : set) {
                (*field.buffer)[k] = (*field.buffer)[k + 1];
            }
        }
    }
    for (const SweepField& field : set) {
        (*field.buffer)[slot] = field.read();
    }
    return slot;
}

}  // namespace ising
