#pragma once
// How long the physics tests of the simulation layer run, and how far from an
// exact value a correct result may land.

namespace ising::batch::simulation {

#ifdef ISING_BATCH_SHORT_RUNS
inline constexpr int RunShortening = 10;  // Debug and sanitizer builds
#else
inline constexpr int RunShortening = 1;
#endif

// Beyond 4 standard errors a correct simulation lands about once in 16,000 checks.
inline constexpr double Sigmas = 4.0;

}  // namespace ising::batch::simulation
