// Sweep speed: the core against a plain scalar Metropolis loop of the same
// algorithm, in one binary so that every run gives both on the same machine.
// Run: build/bench/ising_bench   (counter s/trial: CPU time per trial)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Simulation.h"

namespace {

// The baseline: one draw at a time from a plain xoshiro256**, a branch per
// decision, E and M updated per flip.
class PlainXoshiro {
public:
    explicit PlainXoshiro(std::uint64_t seed) {
        for (auto& word : s_) {
            seed += 0x9E3779B97F4A7C15ull;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
    }
    std::uint64_t next() {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }
    int nextInt(int n) {
        __extension__ using Wide = unsigned __int128;
        return static_cast<int>((static_cast<Wide>(next()) * static_cast<std::uint64_t>(n)) >> 64);
    }
    double nextReal() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t s_[4];
};

struct BaselineLattice {
    int n;
    double h;
    std::vector<int> spin;  // spin[j * n + i], 0-based
    double table[2][9];     // by spin (-1, +1) and neighbour sum
    double e = 0;
    double m = 0;
    double accepted = 0;

    BaselineLattice(const ising::SimulationState& from) : n(from.N), h(from.H), spin(static_cast<std::size_t>(n * n)) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) spin[static_cast<std::size_t>(j * n + i)] = from.Spin(i + 1, j + 1);
        for (int s = 0; s < 2; ++s)
            for (int k = 0; k < 9; ++k) table[s][k] = from.BoltzmannTable[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)];
        e = from.E;
        m = from.M;
    }

    int& at(int i, int j) { return spin[static_cast<std::size_t>(j * n + i)]; }

    void sweep(PlainXoshiro& rng) {
        const int trials = n * n;
        for (int t = 0; t < trials; ++t) {
            const int i = rng.nextInt(n);
            const int j = rng.nextInt(n);
            const int sum = at(i == 0 ? n - 1 : i - 1, j) + at(i == n - 1 ? 0 : i + 1, j) +
                            at(i, j == 0 ? n - 1 : j - 1) + at(i, j == n - 1 ? 0 : j + 1);
            const double r = rng.nextReal();
            const int s = at(i, j);
            const double fieldSum = sum + h;
            bool flip;
            if (fieldSum * s <= 0) {
                flip = true;
            } else if (r < table[s > 0 ? 1 : 0][sum + 4]) {
                flip = true;
            } else {
                flip = false;
            }
            if (flip) {
                at(i, j) = -s;
                accepted += 1;
                m -= 2.0 * s;
                e += fieldSum * 2.0 * s;
            }
        }
    }
};

ising::SimulationState equilibrated(int n, double t, double h, const char* sweeps = "1") {
    ising::SimulationState state;
    ising::RandomStream stream;
    stream.seed(1);
    ising::initialise(state, stream, std::to_string(n), std::to_string(t), sweeps, std::to_string(h), 294);
    for (int k = 0; k < 300; ++k) ising::sweep(state, stream);
    return state;
}

void perTrial(benchmark::State& bench, std::int64_t trialsPerIteration) {
    // CPU seconds per trial, shown with an SI prefix ("4.2n" is 4.2 ns).
    bench.counters["s/trial"] = benchmark::Counter(static_cast<double>(trialsPerIteration),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// Args: N, 100 * T.
void CoreSweep(benchmark::State& bench) {
    const int n = static_cast<int>(bench.range(0));
    ising::SimulationState state = equilibrated(n, static_cast<double>(bench.range(1)) / 100, 0);
    ising::RandomStream stream;
    stream.seed(2);
    for (auto _ : bench) ising::sweep(state, stream);
    benchmark::DoNotOptimize(state.E);
    perTrial(bench, n * n);
}

void BaselineSweep(benchmark::State& bench) {
    const int n = static_cast<int>(bench.range(0));
    BaselineLattice lattice(equilibrated(n, static_cast<double>(bench.range(1)) / 100, 0));
    PlainXoshiro rng(2);
    for (auto _ : bench) lattice.sweep(rng);
    benchmark::DoNotOptimize(lattice.e);
    perTrial(bench, n * n);
}

// With --benchmark_repetitions, the fastest repetition is reported beside the
// median: on a busy machine it is the steadier figure.
double fastest(const std::vector<double>& values) {
    double best = values.front();
    for (double v : values) best = v < best ? v : best;
    return best;
}


// The whole measurement block of the start-up values: 30 x 30, T = 1, H = 1, 1000 sweeps.
void CoreBlock(benchmark::State& bench) {
    ising::SimulationState state = equilibrated(30, 1, 1, "1000");
    ising::RandomStream stream;
    stream.seed(3);
    for (auto _ : bench) ising::runMeasurementBlock(state, stream);
    benchmark::DoNotOptimize(state.SumE);
    perTrial(bench, 900'000);
}

void BaselineBlock(benchmark::State& bench) {
    BaselineLattice lattice(equilibrated(30, 1, 1, "1000"));
    PlainXoshiro rng(3);
    double sums[4] = {};
    for (auto _ : bench) {
        lattice.accepted = 0;
        for (double& s : sums) s = 0;
        for (int k = 0; k < 1000; ++k) {
            lattice.sweep(rng);
            sums[0] += lattice.e;
            sums[1] += lattice.e * lattice.e;
            sums[2] += lattice.m;
            sums[3] += lattice.m * lattice.m;
        }
        benchmark::DoNotOptimize(sums);
    }
    perTrial(bench, 900'000);
}

}  // namespace

int main(int argc, char** argv) {
    // Core and baseline side by side for each case, so that both see the same
    // state of a shared machine; --benchmark_enable_random_interleaving=true
    // mixes the repetitions further.
    for (int n : {30, 100}) {
        for (int t : {100, 227, 400}) {
            using Function = void (*)(benchmark::State&);
            for (auto [name, function] : {std::pair<const char*, Function>{"CoreSweep", CoreSweep},
                                          std::pair<const char*, Function>{"BaselineSweep", BaselineSweep}}) {
                benchmark::RegisterBenchmark(name, function)
                    ->ArgNames({"N", "Tx100"})
                    ->Args({n, t})
                    ->ComputeStatistics("min", fastest);
            }
        }
    }
    benchmark::RegisterBenchmark("CoreBlock", CoreBlock)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
    benchmark::RegisterBenchmark("BaselineBlock", BaselineBlock)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", fastest);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
