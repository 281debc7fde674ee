#pragma once
// Closed forms of the infinite two-dimensional Ising model at H = 0 (coupling 1,
// Boltzmann constant 1), drawn beside measured curves and checked against.

namespace ising::exact {

// The critical temperature 2 / ln(1 + sqrt 2).
double criticalTemperature();

// Onsager's energy per spin:
// u = -coth(2b) [1 + (2/pi) (2 tanh^2(2b) - 1) K(k)], k = 2 sinh(2b) / cosh^2(2b),
// with K the complete elliptic integral of the first kind of modulus k.
double onsagerEnergy(double temperature);

// Yang's spontaneous magnetisation per spin, (1 - sinh(2/T)^-4)^(1/8) below the
// critical temperature and 0 above.
double yangMagnetisation(double temperature);

}  // namespace ising::exact
