// What the page calls: plain C functions over one engine, one measurement and the
// buffers the page reads (the picture, the series of the last frame, a summary).
// Every entry checks what it is given, so that nothing typed on the page can reach
// the simulation out of range; they answer 0 for done and a negative number for
// refused.
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/analysis/ExactSolutions.h"
#include "lab/native/LabEngine.h"

using namespace ising;
using namespace ising::lab;

namespace {

std::unique_ptr<Engine> engine;
std::optional<Measurement> measurement;
std::vector<double> series;       // e and m per spin after each sweep of the last advance
std::vector<std::uint32_t> picture;  // RGBA, row by row
std::vector<std::uint8_t> spinBytes;
std::vector<double> summaryValues;

constexpr int Refused = -1;

bool validConditions(double t, double h) {
    return std::isfinite(t) && std::isfinite(h) && t >= Limits::MinTemperature && t <= Limits::MaxTemperature &&
           std::fabs(h) <= Limits::MaxField;
}

bool validAlgorithm(int algorithm) { return algorithm >= 0 && algorithm <= 2; }

double perSpin(double value) {
    const double n = engine->size();
    return value / (n * n);
}

// What the page is given of a point's summary: each value under the name of
// ising-batch's result column for it, in this order.
struct SummaryField {
    const char* name;
    double (*of)(const analysis::PointSummary&);
};
using S = const analysis::PointSummary&;
constexpr SummaryField SummaryFields[] = {
    {"acceptance", [](S s) { return s.acceptance.value; }},
    {"e", [](S s) { return s.e.value; }},
    {"e_err", [](S s) { return s.e.error; }},
    {"e2", [](S s) { return s.e2.value; }},
    {"e2_err", [](S s) { return s.e2.error; }},
    {"m", [](S s) { return s.m.value; }},
    {"m_err", [](S s) { return s.m.error; }},
    {"m2", [](S s) { return s.m2.value; }},
    {"m2_err", [](S s) { return s.m2.error; }},
    {"abs_m", [](S s) { return s.absM.value; }},
    {"abs_m_err", [](S s) { return s.absM.error; }},
    {"c", [](S s) { return s.c.value; }},
    {"c_err", [](S s) { return s.c.error; }},
    {"chi", [](S s) { return s.chi.value; }},
    {"chi_err", [](S s) { return s.chi.error; }},
    {"m4", [](S s) { return s.m4.value; }},
    {"m4_err", [](S s) { return s.m4.error; }},
    {"binder", [](S s) { return s.binder.value; }},
    {"binder_err", [](S s) { return s.binder.error; }},
    {"tau_e", [](S s) { return s.tau.energy; }},
    {"tau_abs_m", [](S s) { return s.tau.absMagnetisation; }},
    {"xi", [](S s) { return s.xi.value; }},
    {"xi_err", [](S s) { return s.xi.error; }},
    {"dbinder_dbeta", [](S s) { return s.dBinderDBeta.value; }},
    {"dbinder_dbeta_err", [](S s) { return s.dBinderDBeta.error; }},
    {"dabs_m_dbeta", [](S s) { return s.dAbsMDBeta.value; }},
    {"dabs_m_dbeta_err", [](S s) { return s.dAbsMDBeta.error; }},
};

void keepSummary(const analysis::PointSummary& summary) {
    summaryValues.clear();
    for (const SummaryField& field : SummaryFields) summaryValues.push_back(field.of(summary));
}

}  // namespace

extern "C" {

// The names of the summary's values, apart by commas.
EMSCRIPTEN_KEEPALIVE const char* lab_summaryNames() {
    static const std::string names = [] {
        std::string list;
        for (const SummaryField& field : SummaryFields) list += (list.empty() ? "" : ",") + std::string(field.name);
        return list;
    }();
    return names.c_str();
}

EMSCRIPTEN_KEEPALIVE double lab_limit(int which) {
    switch (which) {
    case 0: return Limits::MinTemperature;
    case 1: return Limits::MaxTemperature;
    case 2: return Limits::MaxField;
    case 3: return Limits::MinSize;
    case 4: return Limits::MaxSize;
    case 5: return MaxLatticeSize;  // the largest side of random-site Metropolis
    default: return 0.0;
    }
}

EMSCRIPTEN_KEEPALIVE int lab_accepts(int algorithm, int size) {
    return validAlgorithm(algorithm) && acceptsSize(static_cast<Algorithm>(algorithm), size) ? 1 : 0;
}

// A new lattice; the seed is a 32-bit number as ising-batch's --seed takes.
EMSCRIPTEN_KEEPALIVE int lab_start(int size, int algorithm, int start, double t, double h, double seed) {
    if (!validAlgorithm(algorithm) || start < 0 || start > 2 || !validConditions(t, h) ||
        !acceptsSize(static_cast<Algorithm>(algorithm), size) || !(seed >= 0.0 && seed <= 4294967295.0))
        return Refused;
    measurement.reset();
    engine = std::make_unique<Engine>(size, static_cast<Algorithm>(algorithm), static_cast<Start>(start), t, h,
                                      pointSeed(static_cast<std::uint64_t>(seed), 0));
    return 0;
}

EMSCRIPTEN_KEEPALIVE int lab_setConditions(double t, double h) {
    if (!engine || !validConditions(t, h)) return Refused;
    if (t == engine->temperature() && h == engine->field()) return 0;
    measurement.reset();
    engine->setConditions(t, h);
    return 0;
}

EMSCRIPTEN_KEEPALIVE int lab_setAlgorithm(int algorithm) {
    if (!engine || !validAlgorithm(algorithm) || !acceptsSize(static_cast<Algorithm>(algorithm), engine->size()))
        return Refused;
    if (static_cast<Algorithm>(algorithm) == engine->algorithm()) return 0;
    measurement.reset();
    engine->setAlgorithm(static_cast<Algorithm>(algorithm));
    return 0;
}

// `sweeps` sweeps (through the measurement while one runs); e and m per spin after
// each go to lab_series(). Answers the sweeps done.
EMSCRIPTEN_KEEPALIVE int lab_advance(int sweeps) {
    if (!engine || sweeps < 0 || sweeps > 100000) return Refused;
    series.resize(2 * static_cast<std::size_t>(sweeps));
    for (int k = 0; k < sweeps; ++k) {
        if (measurement) {
            measurement->sweep(*engine);
        } else {
            engine->sweep();
        }
        series[2 * k] = perSpin(engine->energy());
        series[2 * k + 1] = perSpin(engine->magnetisation());
    }
    return sweeps;
}

EMSCRIPTEN_KEEPALIVE const double* lab_series() { return series.data(); }

// Wolff: one more cluster, kept for the picture's outline.
EMSCRIPTEN_KEEPALIVE void lab_markCluster() {
    if (engine) engine->markedCluster();
}

EMSCRIPTEN_KEEPALIVE int lab_size() { return engine ? engine->size() : 0; }
EMSCRIPTEN_KEEPALIVE double lab_energy() { return engine ? perSpin(engine->energy()) : 0.0; }
EMSCRIPTEN_KEEPALIVE double lab_magnetisation() { return engine ? perSpin(engine->magnetisation()) : 0.0; }
EMSCRIPTEN_KEEPALIVE int lab_spin(int i, int j) {
    if (!engine || i < 0 || j < 0 || i >= engine->size() || j >= engine->size()) return 0;
    return engine->spin(i, j);
}

// The picture of the lattice: up spins light, down spins dark, the sites of the last
// Wolff cluster tinted and its border marked when `outline` is set.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* lab_render(int outline) {
    if (!engine) return nullptr;
    const std::int32_t n = engine->size();
    const std::size_t sites = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    spinBytes.resize(sites);
    picture.resize(sites);
    engine->spins(spinBytes.data());
    // Little-endian RGBA words: 0xAABBGGRR.
    constexpr std::uint32_t Up = 0xFF5ED3F4u, Down = 0xFF57351Du;
    // The cluster's sites paler, its border between the spin's colour and red.
    constexpr std::uint32_t UpInCluster = 0xFF9CE8FAu, DownInCluster = 0xFF9C6A3Cu;
    constexpr std::uint32_t UpBorder = 0xFF4C86EDu, DownBorder = 0xFF484782u;
    for (std::size_t k = 0; k < sites; ++k) picture[k] = spinBytes[k] ? Up : Down;
    if (outline && engine->hasCluster()) {
        const std::vector<std::uint8_t>& in = engine->lastCluster();
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int32_t i = 0; i < n; ++i) {
                const std::size_t k = static_cast<std::size_t>(j) * n + i;
                if (!in[k]) continue;
                const auto at = [&](std::int32_t x, std::int32_t y) {
                    return in[static_cast<std::size_t>((y + n) % n) * n + static_cast<std::size_t>((x + n) % n)];
                };
                const bool edge = !at(i - 1, j) || !at(i + 1, j) || !at(i, j - 1) || !at(i, j + 1);
                picture[k] = spinBytes[k] ? (edge ? UpBorder : UpInCluster) : (edge ? DownBorder : DownInCluster);
            }
    }
    return picture.data();
}

// Measuring at the present T and H: `discard` blocks, then `blocks` blocks of
// `sweeps` sweeps. Any change of T, H, algorithm or lattice ends it.
EMSCRIPTEN_KEEPALIVE int lab_measureStart(int sweeps, int blocks, int discard) {
    if (!engine || sweeps < 1 || sweeps > 1000000 || blocks < 2 || blocks > 10000 || discard < 0 || discard > 10000)
        return Refused;
    measurement.emplace(*engine, MeasureSettings{sweeps, blocks, discard});
    return 0;
}

EMSCRIPTEN_KEEPALIVE void lab_measureStop() { measurement.reset(); }
EMSCRIPTEN_KEEPALIVE int lab_measuring() { return measurement && !measurement->done() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int lab_measuredBlocks() { return measurement ? measurement->measuredBlocks() : 0; }

// The summary of the blocks measured so far (at least 2), in lab_summaryNames' order.
EMSCRIPTEN_KEEPALIVE const double* lab_measureSummary() {
    if (!measurement || measurement->measuredBlocks() < 2) return nullptr;
    keepSummary(measurement->summary(engine->temperature()));
    return summaryValues.data();
}

// Point 0 of an ising-batch run with --seed seed and these settings, on a lattice of
// its own (the one on screen is left alone).
EMSCRIPTEN_KEEPALIVE const double* lab_point(int algorithm, int size, double t, double h, int sweeps, int blocks,
                                             int discard, double seed) {
    if (!validAlgorithm(algorithm) || !acceptsSize(static_cast<Algorithm>(algorithm), size) ||
        !validConditions(t, h) || sweeps < 1 || blocks < 2 || discard < 0 || !(seed >= 0.0 && seed <= 4294967295.0))
        return nullptr;
    keepSummary(runPoint(static_cast<Algorithm>(algorithm), size, t, h, MeasureSettings{sweeps, blocks, discard},
                         pointSeed(static_cast<std::uint64_t>(seed), 0)));
    return summaryValues.data();
}

EMSCRIPTEN_KEEPALIVE double lab_criticalTemperature() { return analysis::criticalTemperature(); }
EMSCRIPTEN_KEEPALIVE double lab_onsagerEnergy(double t) { return analysis::onsagerEnergy(t); }
EMSCRIPTEN_KEEPALIVE double lab_yangMagnetisation(double t) { return analysis::yangMagnetisation(t); }
EMSCRIPTEN_KEEPALIVE double lab_kaufmanEnergy(int size, double t) { return analysis::kaufmanEnergy(size, t); }
EMSCRIPTEN_KEEPALIVE double lab_kaufmanSpecificHeat(int size, double t) {
    return analysis::kaufmanSpecificHeat(size, t);
}
EMSCRIPTEN_KEEPALIVE double lab_criticalBinder() { return analysis::CriticalBinder; }

}  // extern "C"
