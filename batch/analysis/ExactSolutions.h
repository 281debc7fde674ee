#pragma once
// Exact results of the two-dimensional Ising model at H = 0 (coupling 1, Boltzmann
// constant 1): closed forms of the infinite lattice, drawn beside measured curves
// and checked against, and Kaufman's partition function of the finite torus.
#include <limits>

#include "batch/simulation/lattice/Lattices.h"

namespace ising::batch::analysis {

// The critical temperature 2 / ln(1 + sqrt 2).
double criticalTemperature();

// Universal values at T_c of the L x L torus, the same for every large L: the
// Binder cumulant U* and the second-moment correlation length over L (Salas and
// Sokal); and the critical exponents' ratios gamma/nu, beta/nu and 1/nu.
inline constexpr double CriticalBinder = 0.61069;
inline constexpr double CriticalXiOverL = 0.905048;
inline constexpr double GammaOverNu = 1.75, BetaOverNu = 0.125, OneOverNu = 1.0;

// Onsager's energy per spin:
// u = -coth(2b) [1 + (2/pi) (2 tanh^2(2b) - 1) K(k)], k = 2 sinh(2b) / cosh^2(2b),
// with K the complete elliptic integral of the first kind of modulus k.
double onsagerEnergy(double temperature);

// Yang's spontaneous magnetisation per spin, (1 - sinh(2/T)^-4)^(1/8) below the
// critical temperature and 0 above.
double yangMagnetisation(double temperature);

// ln Z of the L x L periodic lattice (L >= 2), from Kaufman's solution:
// Z = 1/2 (2 sinh 2K)^(L^2/2) (Z1 + Z2 + Z3 + Z4), K = 1/T, with
//   Z1 = prod_{r=0}^{L-1} 2 cosh(L g(2r+1) / 2),  Z2 = prod 2 sinh(L g(2r+1) / 2),
//   Z3 = prod_{r=0}^{L-1} 2 cosh(L g(2r) / 2),    Z4 = prod 2 sinh(L g(2r) / 2),
// cosh g(l) = cosh 2K coth 2K - cos(pi l / L) for l > 0 and g(0) = 2K + ln tanh K
// (negative below the critical temperature, so that Z4 is). Every product is
// summed as logarithms, so that no factor overflows for any L.
double kaufmanLogPartition(int size, double temperature);

// Energy per spin <E>/L^2 = -(d ln Z / dK) / L^2 and specific heat per spin
// (<E^2> - <E>^2) / (L^2 T^2) = K^2 (d^2 ln Z / dK^2) / L^2 of the L x L periodic
// lattice, the derivatives taken from kaufmanLogPartition by central differences
// with Richardson extrapolation (to about 1e-7 relative, for L up to a few thousand).
double kaufmanEnergy(int size, double temperature);
double kaufmanSpecificHeat(int size, double temperature);

// What is known of a lattice at H = 0: its critical temperature, the infinite
// lattice's energy and spontaneous magnetisation per spin, the finite torus's
// energy and specific heat per spin, the universal values at T_c of its L x L
// (x L) torus, the exponents' ratios. Pictures and checks reach the results of a
// lattice only through it. A function not known in closed form for the lattice is null, a value not
// known is NaN. Where no exact value exists (three dimensions) the critical values
// are published Monte Carlo estimates: `published` is set, with their standard
// errors and `source`.
struct ExactResults {
    double (*criticalTemperature)();
    double (*infiniteEnergy)(double temperature);
    double (*spontaneousMagnetisation)(double temperature);
    double (*torusEnergy)(int size, double temperature);
    double (*torusSpecificHeat)(int size, double temperature);
    double criticalBinder;
    double criticalXiOverL;
    double gammaOverNu, betaOverNu, oneOverNu;
    bool published = false;
    double criticalTemperatureError = 0.0, criticalBinderError = 0.0, criticalXiOverLError = 0.0;
    const char* source = nullptr;
    // The infinite lattice's energy per site at T_c.
    double criticalEnergy = std::numeric_limits<double>::quiet_NaN();
    // The exponent of the leading correction to scaling (NaN where fss takes its own
    // default), and the published errors of the exponents' ratios (0: exact).
    double omega = std::numeric_limits<double>::quiet_NaN(), omegaError = 0.0;
    double gammaOverNuError = 0.0, betaOverNuError = 0.0, oneOverNuError = 0.0;
};

// The triangular lattice's critical temperature 4 / ln 3 and the honeycomb's
// 2 / ln(2 + sqrt 3) (Houtappel 1950), exact; the energy per site there is -2 on
// the triangular lattice (nearest neighbours correlated 2/3) and -2 / sqrt 3 on the
// honeycomb (4 / (3 sqrt 3)), as -sqrt 2 on the square one.
double triangularCriticalTemperature();
double honeycombCriticalTemperature();

// The simple cubic lattice's critical coupling K_c = 0.221654626(5) (Ferrenberg,
// Xu and Landau, Phys. Rev. E 97, 043301 (2018)), and at T_c of the L^3 torus
// U* = 1 - Q / 3 with Q = <m^4>/<m^2>^2 = 1.6036(1) and xi/L* = 0.6431(1)
// (Hasenbusch, Phys. Rev. B 82, 174433 (2010)): published, not exact. The
// exponents of the three-dimensional Ising model from the conformal bootstrap:
// nu = 0.629971(4), eta = 0.0362978(20) (Kos, Poland, Simmons-Duffin and Vichi,
// JHEP 08 (2016) 036) and omega = 0.82968(23) (Simmons-Duffin, JHEP 03 (2017) 086).
inline constexpr double CubicCriticalCoupling = 0.221654626, CubicCriticalCouplingError = 5e-9;
inline constexpr double CubicCriticalBinder = 1.0 - 1.6036 / 3.0, CubicCriticalBinderError = 0.0001 / 3.0;
inline constexpr double CubicCriticalXiOverL = 0.6431, CubicCriticalXiOverLError = 0.0001;
inline constexpr double ThreeDimensionalNu = 0.629971, ThreeDimensionalNuError = 4e-6;
inline constexpr double ThreeDimensionalEta = 0.0362978, ThreeDimensionalEtaError = 2e-6;
inline constexpr double ThreeDimensionalOmega = 0.82968, ThreeDimensionalOmegaError = 0.00023;
double cubicCriticalTemperature();

// The exact results of `kind`; none for a lattice that has none.
const ExactResults* exactResultsOf(lattice::LatticeKind kind);

}  // namespace ising::batch::analysis
