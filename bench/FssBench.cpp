// ising-batch fss on a study of six sizes, L = 8 to 256, two temperatures each
// (T_c -+ 1/L), 10^6 stored sweeps per point (12 million sweeps, 190 MB of series):
// reading the series into histograms, and the analysis of the histograms. So that
// the file is made in about a minute, each of its 20 blocks of 50 000 sweeps is one
// block of 500 real Wolff sweeps stored 100 times over: the reading and the
// histograms cost what real series cost, and the parts differ as real ones do.
// The file is kept in the system's temporary folder for later runs.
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
constexpr std::int64_t RealSweeps = 500, Copies = 100;

std::string studyFile() {
    const std::string path = (std::filesystem::temp_directory_path() / "ising-fss-bench-6x2x1e6.h5").string();
    if (std::filesystem::exists(path)) return path;
    const std::vector<std::int32_t> sizes = {8, 16, 32, 64, 128, 256};
    const std::string partial = path + ".partial";
    fixture::writeSeriesFile(partial, 2 * sizes.size(), [&](hid_t points, std::size_t k) {
        const std::int32_t size = sizes[k / 2];
        const double t = ising::batch::analysis::criticalTemperature() + (k % 2 == 0 ? -1.0 : 1.0) / size;
        const fixture::SimulatedPoint real = fixture::simulatePoint(size, t, RealSweeps, Blocks, 11, static_cast<std::int64_t>(k));
        std::vector<std::int64_t> bonds, magnetisations;
        for (std::int32_t b = 0; b < Blocks; ++b)
            for (std::int64_t copy = 0; copy < Copies; ++copy) {
                const auto from = static_cast<std::ptrdiff_t>(b * RealSweeps);
                bonds.insert(bonds.end(), real.bonds.begin() + from, real.bonds.begin() + from + RealSweeps);
                magnetisations.insert(magnetisations.end(), real.magnetisations.begin() + from,
                                      real.magnetisations.begin() + from + RealSweeps);
            }
        SeriesPoint point = real.point;
        point.sweeps = RealSweeps * Copies;
        fixture::writePoint(points, point, bonds, magnetisations);
    });
    std::filesystem::rename(partial, path);
    return path;
}

void BM_ReadStudy(benchmark::State& state) {
    const std::string path = studyFile();
    for (auto _ : state) {
        const Study study = readStudy({path}, 1);
        benchmark::DoNotOptimize(study.sweeps);
    }
    state.counters["sweeps/s"] = benchmark::Counter(12e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Analyse(benchmark::State& state) {
    static const Study study = readStudy({studyFile()}, 1);
    for (auto _ : state) {
        const FssResult result = analyse(study, {}, {});
        benchmark::DoNotOptimize(result.rows.size());
    }
}

BENCHMARK(BM_ReadStudy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Analyse)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::cout << "series file: " << studyFile() << "\n";
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
