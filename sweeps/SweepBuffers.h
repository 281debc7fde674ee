#pragma once
// Point buffers of the automatic sweeps. A set is a few buffers whose slot k
// together make up point k; it keeps the newest 100 points, oldest first.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace ising {

// Slots declared per buffer, and the slots 1..SweepLiveSlots actually used.
inline constexpr std::int32_t SweepDeclaredSlots = 500;
inline constexpr std::int32_t SweepLiveSlots = 100;

// One buffer: doubles indexed from 1 to 500, all 0 at first.
class SweepBuffer {
public:
    double& operator[](std::int32_t slot) { return slots_.at(static_cast<std::size_t>(slot - 1)); }
    double operator[](std::int32_t slot) const { return slots_.at(static_cast<std::size_t>(slot - 1)); }

private:
    std::array<double, SweepDeclaredSlots> slots_{};
};

// One buffer of a set together with how its value for a new point is read:
// a box's text turned into a number, which may fail with an ising::Failure.
struct SweepField {
    SweepBuffer* buffer;
    std::function<double()> read;
};

// Records one point into a set whose counter is `count`:
//  1. makes room: below 100 points the slots count+1..100 of every buffer are
//     cleared and slot count+1 is used; from 100 on every buffer moves one slot
//     down (slot 1 is dropped) and slot 100 is used;
//  2. fills that slot buffer by buffer, in the order given, each value read
//     just before it is stored.
// A failing read ends the recording there: what was cleared, shifted or stored
// before it stays. The counter is the caller's to advance. Returns the slot used.
std::int32_t recordSweepPoint(std::int32_t count, std::span<const SweepField> set);

}  // namespace ising
