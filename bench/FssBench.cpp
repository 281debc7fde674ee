// ising-batch fss on a study of six sizes, L = 8 to 256, two temperatures each
// (T_c -+ 1/L), 10^6 stored sweeps per point (12 million sweeps), written with the
// program's series writer: reading the series into histograms, and the analysis of
// the histograms. So that the file is made in about a minute, each of its 20
// blocks of 50 000 sweeps is drawn (seeded) from one block of 500 real Wolff
// sweeps: the values, and so the file's compression and the histograms, are
// those of real series, and the parts differ as real ones do.
// And the analysis of L = 8 to 64 with 15 runs each, for the cost of combining
// many runs. The files are kept in the system's temporary folder for later runs.
// Run: build/bench/ising_fss_bench --benchmark_repetitions=5
//      --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// The same file for the command itself: its path is printed first.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>

#include "batch/analysis/ExactSolutions.h"
#include "batch/files/SeriesFile.h"
#include "batch/fss/FssAnalysis.h"
#include "batch/kernels/FourierSums.h"
#include "batch/kernels/Wolff.h"
#include "core/RandomStream.h"

namespace {

using namespace ising::batch;
using namespace ising::batch::fss;

constexpr std::int32_t Blocks = 20;
constexpr std::int32_t RealSweeps = 500;

// One block of real Wolff sweeps at each temperature: E, M and the Fourier power F
// after each sweep.
struct RealBlocks {
    std::vector<std::int64_t> energies, magnetisations;  // Blocks * RealSweeps
    std::vector<double> powers;
};

RealBlocks simulate(std::int32_t size, double temperature, std::uint64_t seed) {
    kernels::ColourLattice lattice(size);
    ising::RandomStream stream;
    stream.seed(seed);
    lattice.fillRandom(stream);
    kernels::WolffUpdate wolff(lattice, temperature, 0.0, stream);
    for (int s = 0; s < 100; ++s) wolff.sweep();
    wolff.freeze();
    RealBlocks real;
    kernels::FourierPower fourier(size);
    for (std::int64_t s = 0; s < std::int64_t{Blocks} * RealSweeps; ++s) {
        wolff.sweep();
        real.energies.push_back(-wolff.totals().bonds);
        real.magnetisations.push_back(wolff.totals().magnetisation);
        real.powers.push_back(fourier.of(lattice));
    }
    return real;
}

// `temperatures` points per size, spread over T_c -+ 1/L, each block of `sweeps`
// stored sweeps drawn from the block's real ones.
std::string studyFile(const std::vector<std::int32_t>& sizes, int temperatures, std::int32_t sweeps) {
    const std::string name = "ising-fss-bench-study-f-" + std::to_string(sizes.size()) + "x" + std::to_string(temperatures) +
                             "x" + std::to_string(std::int64_t{Blocks} * sweeps) + ".h5";
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    if (std::filesystem::exists(path)) return path;
    const std::string partial = path + ".partial";
    files::SeriesRun run;
    run.program = "ising_fss_bench";
    run.points = sizes.size() * static_cast<std::size_t>(temperatures);
    run.runSeed = 11;
    files::SeriesWriter writer(partial, run);
    for (std::uint64_t k = 0; k < run.points; ++k) {
        files::SeriesPoint point;
        point.point = k;
        point.size = sizes[k / static_cast<std::uint64_t>(temperatures)];
        const double shift = -1.0 + 2.0 * static_cast<double>(k % static_cast<std::uint64_t>(temperatures)) /
                                        (temperatures - 1);
        point.temperature = analysis::criticalTemperature() + shift / point.size;
        point.algorithm = "wolff";
        point.sweeps = sweeps;
        point.blocks = Blocks;
        point.seed = 11 * 1000 + k;
        point.count = static_cast<std::uint64_t>(sweeps) * Blocks;
        const RealBlocks real = simulate(point.size, point.temperature, point.seed);
        ising::RandomStream draws;
        draws.seed(point.seed + 1);
        std::uint64_t next = 0;
        writer.add(point, [&](std::int64_t* e, std::int64_t* m, double* f, std::size_t n) {
            for (std::size_t j = 0; j < n; ++j, ++next) {
                const std::uint64_t block = next / static_cast<std::uint64_t>(sweeps);
                const std::size_t from = static_cast<std::size_t>(block * RealSweeps + draws.nextInt(RealSweeps));
                e[j] = real.energies[from];
                m[j] = real.magnetisations[from];
                f[j] = real.powers[from];
            }
        });
    }
    writer.close();
    std::filesystem::rename(partial, path);
    return path;
}

std::string largeStudy() { return studyFile({8, 16, 32, 64, 128, 256}, 2, 50000); }

// Runs at 15 temperatures per size, L = 8 to 64, 10^4 sweeps each: what the
// combination of many runs costs.
std::string manyRuns() { return studyFile({8, 16, 32, 64}, 15, RealSweeps); }

void BM_ReadStudy(benchmark::State& state) {
    const std::string path = largeStudy();
    for (auto _ : state) {
        const Study study = readStudy({path}, 1);
        benchmark::DoNotOptimize(study.sweeps);
    }
    state.counters["sweeps/s"] = benchmark::Counter(12e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Analyse(benchmark::State& state) {
    static const Study large = readStudy({largeStudy()}, 1);
    static const Study many = readStudy({manyRuns()}, 1);
    const Study& study = state.range(0) == 0 ? large : many;
    for (auto _ : state) {
        const FssResult result = analyse(study, {}, {});
        benchmark::DoNotOptimize(result.rows.size());
    }
    state.SetLabel(state.range(0) == 0 ? "6 sizes x 2 runs" : "4 sizes x 15 runs");
}

BENCHMARK(BM_ReadStudy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Analyse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::cout << "series files: " << largeStudy() << ", " << manyRuns() << "\n";
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
