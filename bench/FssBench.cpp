// ising-batch fss on a study of six sizes, L = 8 to 256, two temperatures each
// (T_c -+ 1/L), 10^6 stored sweeps per point (12 million sweeps, 190 MB of series):
// reading the series into histograms, and the analysis of the histograms. So that
// the file is made in about a minute, each of its 20 blocks of 50 000 sweeps is one
// block of 500 real Wolff sweeps stored 100 times over: the reading and the
// histograms cost what real series cost, and the parts differ as real ones do.
// And the analysis of L = 8 to 64 with 15 runs each, for the cost of combining
// many runs. The files are kept in the system's temporary folder for later runs.
// Run: build/bench/ising_fss_bench --benchmark_repetitions=5
//      --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// The same file for the command itself: its path is printed first.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "batch/analysis/ExactSolutions.h"
#include "batch/fss/FssAnalysis.h"
#include "tests/batch/fss/SeriesWriter.h"

namespace {

using namespace ising::batch::fss;

constexpr std::int32_t Blocks = 20;
constexpr std::int64_t RealSweeps = 500;

// The study of six sizes with 10^6 stored sweeps per point.
std::string largeStudy();

// `temperatures` points per size, spread over T_c -+ 1/L, each block `copies` times over.
std::string studyFile(const std::vector<std::int32_t>& sizes, int temperatures, std::int64_t copies) {
    const std::string name = "ising-fss-bench-" + std::to_string(sizes.size()) + "x" + std::to_string(temperatures) + "x" +
                             std::to_string(Blocks * RealSweeps * copies) + ".h5";
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    if (std::filesystem::exists(path)) return path;
    const std::string partial = path + ".partial";
    fixture::writeSeriesFile(partial, temperatures * sizes.size(), [&](hid_t points, std::size_t k) {
        const std::int32_t size = sizes[k / temperatures];
        const double shift = -1.0 + 2.0 * static_cast<double>(k % temperatures) / (temperatures - 1);
        const double t = ising::batch::analysis::criticalTemperature() + shift / size;
        const fixture::SimulatedPoint real = fixture::simulatePoint(size, t, RealSweeps, Blocks, 11, static_cast<std::int64_t>(k));
        std::vector<std::int64_t> bonds, magnetisations;
        for (std::int32_t b = 0; b < Blocks; ++b)
            for (std::int64_t copy = 0; copy < copies; ++copy) {
                const auto from = static_cast<std::ptrdiff_t>(b * RealSweeps);
                bonds.insert(bonds.end(), real.bonds.begin() + from, real.bonds.begin() + from + RealSweeps);
                magnetisations.insert(magnetisations.end(), real.magnetisations.begin() + from,
                                      real.magnetisations.begin() + from + RealSweeps);
            }
        SeriesPoint point = real.point;
        point.sweeps = RealSweeps * copies;
        fixture::writePoint(points, point, bonds, magnetisations);
    });
    std::filesystem::rename(partial, path);
    return path;
}

std::string largeStudy() { return studyFile({8, 16, 32, 64, 128, 256}, 2, 100); }

// Runs at 15 temperatures per size, L = 8 to 64, 10^4 sweeps each: what the
// combination of many runs costs.
std::string manyRuns() { return studyFile({8, 16, 32, 64}, 15, 1); }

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
