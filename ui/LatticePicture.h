#pragma once
#include <cstdint>

#include "core/SimulationState.h"
#include "platform/ExtCtrls.h"

// Pixel offset of the dot box of lattice index i (1-based) along one axis:
// the integer part of (2i - 1) * (cellSize / 2), taken from the exact product.
std::int32_t DotBoxStart(std::int32_t index, double cellSize);

// Whitens the whole picture and records the cleared rectangle in the state.
void ClearPicture(TImage& image, ising::SimulationState& state);

// One 10 x 10 dot per site with spin +1 (red) or -1 (blue); later dots cover
// earlier ones, and dots are cut off at the picture's edge.
void DrawLattice(TImage& image, const ising::SimulationState& state);
