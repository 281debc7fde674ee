// The triangular, honeycomb and cubic lattices against complete enumeration of
// small periodic lattices, for every algorithm, in the run's own standard errors
// with fixed seeds. The enumeration takes the energy from the lattice type's
// neighbours (their geometry is checked on its own) and the Fourier power from the
// sites' positions in the plane or space, not from the engine's line sums.
#include <gtest/gtest.h>

#include <algorithm>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "batch/analysis/ExactSolutions.h"
#include "batch/simulation/PointRun.h"
#include "batch/simulation/SiteEngine.h"
#include "batch/simulation/lattice/Cubic.h"
#include "batch/simulation/lattice/Honeycomb.h"
#include "batch/simulation/lattice/Triangular.h"
#include "core/NumberFormat.h"
#include "tests/support/LatticePlacement.h"
#include "tests/batch/simulation/RunLengths.h"

namespace ising::batch::simulation {
namespace {

using analysis::Estimate;
using support::placed;
using support::Placed;
using support::Vector;
using analysis::PointSummary;
using lattice::CubicLattice;
using lattice::HoneycombLattice;
using lattice::LatticeKind;
using lattice::TriangularLattice;

struct Exact {
    double e = 0, c = 0, absM = 0, chi = 0, binder = 0, xi = 0, dBinderDBeta = 0, dAbsMDBeta = 0;
};

// Every state of the lattice, weighted by exp(-E / T) with E = -B - H M.
template <class Lattice>
Exact enumerate(const Lattice& lattice, double t, double h) {
    const Placed where = placed(lattice);
    const auto n = static_cast<std::int32_t>(lattice.sites());
    // Moments of E, M, |M|, F and the products the derivatives need, then the
    // energy's least value to keep the weights in range.
    struct State {
        double e, m, f;
    };
    std::vector<State> states;
    std::vector<int> s(static_cast<std::size_t>(n));
    for (std::uint32_t bits = 0; bits < (1u << n); ++bits) {
        double b2 = 0, m = 0;
        for (std::int32_t k = 0; k < n; ++k) s[k] = (bits >> k) & 1 ? 1 : -1;
        for (std::int32_t k = 0; k < n; ++k) {
            m += s[k];
            for (std::int32_t other : lattice.neighbours(k)) b2 += s[k] * s[other];
        }
        double f = 0;
        for (const Vector& q : where.waves) {
            std::complex<double> sum = 0;
            for (std::int32_t k = 0; k < n; ++k) {
                const Vector& r = where.positions[k];
                sum += double(s[k]) * std::polar(1.0, q[0] * r[0] + q[1] * r[1] + q[2] * r[2]);
            }
            f += std::norm(sum);
        }
        states.push_back({-b2 / 2 - h * m, m, f / static_cast<double>(where.waves.size())});
    }
    double least = 0;
    for (const State& state : states) least = std::min(least, state.e);
    double z = 0, e = 0, e2 = 0, a = 0, a2 = 0, m2 = 0, m4 = 0, f = 0, em2 = 0, em4 = 0, ea = 0;
    for (const State& state : states) {
        const double w = std::exp(-(state.e - least) / t), mm = state.m * state.m;
        z += w;
        e += w * state.e;
        e2 += w * state.e * state.e;
        a += w * std::fabs(state.m);
        a2 += w * mm;
        m2 += w * mm;
        m4 += w * mm * mm;
        f += w * state.f;
        em2 += w * state.e * mm;
        em4 += w * state.e * mm * mm;
        ea += w * state.e * std::fabs(state.m);
    }
    for (double* x : {&e, &e2, &a, &a2, &m2, &m4, &f, &em2, &em4, &ea}) *x /= z;
    Exact exact;
    exact.e = e / n;
    exact.c = (e2 - e * e) / (n * t * t);
    exact.absM = a / n;
    exact.chi = (a2 - a * a) / (n * t);
    exact.binder = 1.0 - m4 / (3.0 * m2 * m2);
    const double r = m2 / f - 1.0;
    exact.xi = std::copysign(std::sqrt(std::fabs(r)), r) / lattice.waveFactor();
    const double d2 = -(em2 - e * m2), d4 = -(em4 - e * m4);
    exact.dBinderDBeta = -(m2 * d4 - 2.0 * m4 * d2) / (3.0 * m2 * m2 * m2);
    exact.dAbsMDBeta = -(ea - e * a) / n;
    return exact;
}

void expectWithin(const char* name, const Estimate& estimate, double exact) {
    EXPECT_LE(std::fabs(estimate.value - exact), Sigmas * estimate.error)
        << name << ": " << estimate.value << " +- " << estimate.error << " against " << exact;
    EXPECT_GT(estimate.error, 0.0) << name;
}

struct Case {
    LatticeKind lattice;
    std::int32_t size;
    double t, h;
};

template <class Lattice>
Exact enumerateCase(const Case& c) {
    return enumerate(Lattice(c.size), c.t, c.h);
}

Exact exactOf(const Case& c) {
    switch (c.lattice) {
        case LatticeKind::Triangular: return enumerateCase<TriangularLattice>(c);
        case LatticeKind::Honeycomb: return enumerateCase<HoneycombLattice>(c);
        case LatticeKind::Cubic: return enumerateCase<CubicLattice>(c);
        case LatticeKind::Square: break;
    }
    return {};
}

class OtherLattices : public ::testing::TestWithParam<Algorithm> {};

// Near each lattice's critical temperature without a field and in fields of both
// signs; the triangular lattice of 4 x 4 (16 sites) has no three-colouring, so the
// checkerboard takes 3 x 3 only. On 3 x 3 every site of a colour has the same six
// neighbours, so at H = 0 the checkerboard's zero-energy flips turn a colour over
// as one and the sweep cannot reach every state: a small field there (the
// algorithms are compared at H = 0 on larger lattices below).
TEST_P(OtherLattices, AgreeWithExactEnumeration) {
    const Algorithm algorithm = GetParam();
    const Case cases[] = {
        {LatticeKind::Triangular, 3, 3.6, 0.1},  {LatticeKind::Triangular, 3, 2.5, -0.5},
        {LatticeKind::Triangular, 4, 3.6, 0.0},  {LatticeKind::Triangular, 4, 5.0, 0.4},
        {LatticeKind::Honeycomb, 2, 1.5, 0.0},   {LatticeKind::Honeycomb, 2, 1.2, 0.5},
        {LatticeKind::Honeycomb, 3, 1.5, 0.0},   {LatticeKind::Honeycomb, 3, 2.5, -0.3},
        {LatticeKind::Cubic, 2, 4.5, 0.0},       {LatticeKind::Cubic, 2, 6.0, 0.6},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        RunSettings settings{2000 / RunShortening, 60, 5, algorithm, c.lattice};
        if (!algorithmRow(algorithm).sizesOn(c.lattice).holds(c.size)) continue;
        SCOPED_TRACE(std::string(lattice::latticeName(c.lattice)) + " L=" + std::to_string(c.size) +
                     " T=" + plainRealFormat(c.t) + " H=" + plainRealFormat(c.h));
        const Exact exact = exactOf(c);
        const PointSummary run =
            runPoint(settings, {plainRealFormat(c.t), plainRealFormat(c.h), c.t, c.h, c.size}, 500 + k);
        expectWithin("e", run.e, exact.e);
        expectWithin("c", run.c, exact.c);
        expectWithin("abs_m", run.absM, exact.absM);
        expectWithin("chi", run.chi, exact.chi);
        expectWithin("binder", run.binder, exact.binder);
        expectWithin("xi", run.xi, exact.xi);
        expectWithin("dbinder_dbeta", run.dBinderDBeta, exact.dBinderDBeta);
        expectWithin("dabs_m_dbeta", run.dAbsMDBeta, exact.dAbsMDBeta);
    }
}

// The 3 x 3 x 3 cubic torus (2^27 states, each site with six distinct neighbours):
// its states in Gray-code order, one flip apart, each flip updating B, M and the
// Fourier sums, into counts and summed F per (B, M); the averages at any T and H
// follow from those. The checkerboard needs an even side, so metropolis and wolff.
TEST(OtherLatticesCubic, ThreeCubedAgreesWithEnumerationByBondSumAndMagnetisation) {
#ifdef ISING_BATCH_SHORT_RUNS
    GTEST_SKIP() << "2^27 states take too long in this build";
#endif
    const CubicLattice lattice(3);
    const Placed where = placed(lattice);
    constexpr int N = 27, Bonds = 81;
    std::vector<std::array<std::int32_t, 6>> neighbours;
    std::vector<std::array<std::complex<double>, 3>> phases;
    for (std::int32_t s = 0; s < N; ++s) {
        neighbours.push_back(lattice.neighbours(s));
        std::array<std::complex<double>, 3> p;
        for (int w = 0; w < 3; ++w) {
            const Vector& k = where.waves[w];
            const Vector& r = where.positions[s];
            p[w] = std::polar(1.0, k[0] * r[0] + k[1] * r[1] + k[2] * r[2]);
        }
        phases.push_back(p);
    }
    // counts[b][m] and sumF[b][m] with B = 2 b - Bonds, M = 2 m - N.
    std::vector<double> counts((Bonds + 1) * (N + 1)), sumF((Bonds + 1) * (N + 1));
    std::array<int, N> spin;
    spin.fill(-1);
    int b = Bonds, m = -N;
    std::array<std::complex<double>, 3> mk{};
    for (int w = 0; w < 3; ++w)
        for (std::int32_t s = 0; s < N; ++s) mk[w] -= phases[s][w];
    const auto record = [&] {
        const std::size_t at = static_cast<std::size_t>((b + Bonds) / 2 * (N + 1) + (m + N) / 2);
        counts[at] += 1.0;
        sumF[at] += (std::norm(mk[0]) + std::norm(mk[1]) + std::norm(mk[2])) / 3.0;
    };
    record();
    for (std::uint32_t step = 1; step < (1u << N); ++step) {
        const int s = std::countr_zero(step);
        int h = 0;
        for (std::int32_t t : neighbours[s]) h += spin[t];
        const int old = spin[s];
        b -= 2 * old * h;
        m -= 2 * old;
        for (int w = 0; w < 3; ++w) mk[w] -= 2.0 * old * phases[s][w];
        spin[s] = -old;
        record();
    }
    struct Point {
        double t, h;
    };
    for (const Point& p : {Point{4.5, 0.0}, Point{6.0, 0.3}, Point{3.8, -0.2}}) {
        // The averages from the counts, as enumerate() forms them.
        double z = 0, e = 0, e2 = 0, a = 0, m2 = 0, m4 = 0, f = 0, em2 = 0, em4 = 0, ea = 0, least = 1e300;
        for (int bi = 0; bi <= Bonds; ++bi)
            for (int mi = 0; mi <= N; ++mi)
                if (counts[bi * (N + 1) + mi] > 0) least = std::min(least, -(2.0 * bi - Bonds) - p.h * (2.0 * mi - N));
        for (int bi = 0; bi <= Bonds; ++bi)
            for (int mi = 0; mi <= N; ++mi) {
                const double count = counts[bi * (N + 1) + mi];
                if (count == 0) continue;
                const double mm = 2.0 * mi - N, en = -(2.0 * bi - Bonds) - p.h * mm;
                const double w = count * std::exp(-(en - least) / p.t);
                z += w;
                e += w * en;
                e2 += w * en * en;
                a += w * std::fabs(mm);
                m2 += w * mm * mm;
                m4 += w * mm * mm * mm * mm;
                f += w * sumF[bi * (N + 1) + mi] / count;
                em2 += w * en * mm * mm;
                em4 += w * en * mm * mm * mm * mm;
                ea += w * en * std::fabs(mm);
            }
        for (double* x : {&e, &e2, &a, &m2, &m4, &f, &em2, &em4, &ea}) *x /= z;
        const double r = m2 / f - 1.0, d2 = -(em2 - e * m2), d4 = -(em4 - e * m4);
        for (const Algorithm algorithm : {Algorithm::Metropolis, Algorithm::Wolff}) {
            SCOPED_TRACE(std::string(algorithmName(algorithm)) + " T=" + plainRealFormat(p.t) +
                         " H=" + plainRealFormat(p.h));
            const PointSummary run = runPoint({2000 / RunShortening, 60, 5, algorithm, LatticeKind::Cubic},
                                              {plainRealFormat(p.t), plainRealFormat(p.h), p.t, p.h, 3}, 33);
            expectWithin("e", run.e, e / N);
            expectWithin("c", run.c, (e2 - e * e) / (N * p.t * p.t));
            expectWithin("abs_m", run.absM, a / N);
            expectWithin("chi", run.chi, (m2 - a * a) / (N * p.t));
            expectWithin("binder", run.binder, 1.0 - m4 / (3.0 * m2 * m2));
            expectWithin("xi", run.xi, std::copysign(std::sqrt(std::fabs(r)), r) / lattice.waveFactor());
            expectWithin("dbinder_dbeta", run.dBinderDBeta, -(m2 * d4 - 2.0 * m4 * d2) / (3.0 * m2 * m2 * m2));
            expectWithin("dabs_m_dbeta", run.dAbsMDBeta, -(ea - e * a) / N);
        }
    }
}

// Beyond enumeration, at H = 0 near the critical temperature: the checkerboard and
// Wolff against the random-site sweep, within 4 combined standard errors.
TEST(OtherLatticesCompared, AlgorithmsAgreeWithoutAField) {
    const Case cases[] = {{LatticeKind::Triangular, 6, 3.64, 0.0},
                          {LatticeKind::Honeycomb, 4, 1.52, 0.0},
                          {LatticeKind::Cubic, 4, 4.51, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(lattice::latticeName(c.lattice)) + " L=" + std::to_string(c.size));
        const PointParameters point{plainRealFormat(c.t), plainRealFormat(c.h), c.t, c.h, c.size};
        const PointSummary reference =
            runPoint({2000 / RunShortening, 40, 5, Algorithm::Metropolis, c.lattice}, point, 71);
        for (const Algorithm algorithm : {Algorithm::Checkerboard, Algorithm::Wolff}) {
            const PointSummary run = runPoint({2000 / RunShortening, 40, 5, algorithm, c.lattice}, point, 72);
            for (const auto& [name, member] : {std::pair{"e", &PointSummary::e}, std::pair{"abs_m", &PointSummary::absM},
                                               std::pair{"binder", &PointSummary::binder},
                                               std::pair{"xi", &PointSummary::xi}}) {
                const Estimate a = reference.*member, b = run.*member;
                EXPECT_LE(std::fabs(a.value - b.value), Sigmas * std::hypot(a.error, b.error))
                    << algorithmName(algorithm) << " " << name << ": " << b.value << " +- " << b.error << " against "
                    << a.value << " +- " << a.error;
            }
        }
    }
}

// The critical temperature of the hook (exact in two dimensions, published for
// the cubic lattice) lies where the Binder cumulants of two sizes cross: 3 %
// below it the larger lattice's is the larger by more than 4 combined standard
// errors, 3 % above it the smaller.
TEST(OtherLatticesCritical, BinderCumulantsOfTwoSizesCrossAtTheHooksCriticalTemperature) {
    struct Sizes {
        LatticeKind lattice;
        std::int32_t small, large;
    };
    for (const Sizes& c : {Sizes{LatticeKind::Triangular, 12, 24}, Sizes{LatticeKind::Honeycomb, 8, 16},
                           Sizes{LatticeKind::Cubic, 6, 12}}) {
        SCOPED_TRACE(std::string(lattice::latticeName(c.lattice)));
        const analysis::ExactResults* exact = analysis::exactResultsOf(c.lattice);
        ASSERT_NE(exact, nullptr);
        const double tc = exact->criticalTemperature();
        for (const double side : {-1.0, 1.0}) {
            const double t = tc * (1.0 + 0.03 * side);
            // Shortened less than the other runs: the cumulants must stand 4 errors apart.
            const RunSettings settings{500 / std::min(RunShortening, 2), 20, 4, Algorithm::Wolff, c.lattice};
            const auto binder = [&](std::int32_t size) {
                return runPoint(settings, {plainRealFormat(t), "0", t, 0.0, size}, 90 + size).binder;
            };
            const Estimate small = binder(c.small), large = binder(c.large);
            EXPECT_GT(-side * (large.value - small.value), Sigmas * std::hypot(small.error, large.error))
                << "T = " << t << ": U4(" << c.small << ") = " << small.value << " +- " << small.error << ", U4("
                << c.large << ") = " << large.value << " +- " << large.error;
        }
    }
    EXPECT_NEAR(analysis::exactResultsOf(LatticeKind::Triangular)->criticalTemperature(), 3.640957, 1e-6);
    EXPECT_NEAR(analysis::exactResultsOf(LatticeKind::Honeycomb)->criticalTemperature(), 1.518651, 1e-6);
    EXPECT_NEAR(analysis::exactResultsOf(LatticeKind::Cubic)->criticalTemperature(), 4.5115233, 1e-6);
    EXPECT_TRUE(analysis::exactResultsOf(LatticeKind::Cubic)->published);
    EXPECT_FALSE(analysis::exactResultsOf(LatticeKind::Triangular)->published);
}

// The hook's energy at T_c of the infinite triangular and honeycomb lattices:
// e(L) approaches it as a / L, so 2 e(2L) - e(L) lands on it, within 4 standard
// errors and an allowance of 0.003 for the next order.
TEST(OtherLatticesCritical, EnergyAtTheCriticalTemperatureExtrapolatesToTheHooksValue) {
    struct Sizes {
        LatticeKind lattice;
        std::int32_t small;
    };
    for (const Sizes& c : {Sizes{LatticeKind::Triangular, 24}, Sizes{LatticeKind::Honeycomb, 16}}) {
        SCOPED_TRACE(std::string(lattice::latticeName(c.lattice)));
        const analysis::ExactResults& exact = *analysis::exactResultsOf(c.lattice);
        const double t = exact.criticalTemperature();
        const RunSettings settings{1000 / RunShortening, 20, 2, Algorithm::Wolff, c.lattice};
        const auto energy = [&](std::int32_t size) {
            return runPoint(settings, {plainRealFormat(t), "0", t, 0.0, size}, 7 + size).e;
        };
        const Estimate small = energy(c.small), large = energy(2 * c.small);
        const double extrapolated = 2.0 * large.value - small.value;
        EXPECT_LE(std::fabs(extrapolated - exact.criticalEnergy),
                  Sigmas * std::hypot(2.0 * large.error, small.error) + 0.003)
            << extrapolated << " from " << small.value << " and " << large.value;
    }
    EXPECT_NEAR(analysis::exactResultsOf(LatticeKind::Square)->criticalEnergy,
                analysis::onsagerEnergy(analysis::criticalTemperature() * (1.0 + 1e-10)), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(EveryAlgorithm, OtherLattices,
                         ::testing::Values(Algorithm::Metropolis, Algorithm::Checkerboard, Algorithm::Wolff),
                         [](const auto& info) { return std::string(algorithmName(info.param)); });

}  // namespace
}  // namespace ising::batch::simulation
