// The batch tool's kernels against the desktop core's random-site sweep, the
// checkerboard against its floor (making its Philox numbers alone) and Wolff
// against the implementation it replaced, in one binary so that every run compares
// them on the same machine at the same time.
//   build/bench/ising_kernel_bench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
// Counters: s/spin (processor time per spin update or per number; "350p" is
// 0.35 ns) and s/flip (per spin flipped by Wolff clusters). The summary at the end
// gives the figures in nanoseconds and the ratios (medians when repeated).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ModelRules.h"
#include "core/NumberFormat.h"
#include "core/RandomStream.h"
#include "core/Simulation.h"
#include "batch/analysis/ExactSolutions.h"
#include "batch/kernels/BitCheckerboard.h"
#include "batch/kernels/Checkerboard.h"
#include "batch/kernels/FourierSums.h"
#include "batch/kernels/Wolff.h"
#include "batch/simulation/PointRun.h"
#include "bench/InstructionSetOption.h"

namespace {

using ising::RandomStream;
using ising::batch::kernels::ColourLattice;
using ising::batch::kernels::KernelPath;
using ising::batch::kernels::LatticeCounts;

constexpr double Near = 2.27;  // the temperature of the sweep figures

// The Wolff update as it was before its cluster growth was rebuilt for speed, kept
// as the benchmark's baseline: clusters grown from a queue of packed coordinates,
// a branch on every neighbour's spin.
class BaselineWolff {
public:
    // The field sets the ghost threshold by its size alone; oneCluster checks its direction for
    // each cluster. The lattice is held by pointer, so it must outlive this object, and its spins
    // must change only through it: totals_ is counted once here and afterwards just adjusted by
    // the flips.
    BaselineWolff(ColourLattice& lattice, double temperature, double field)
        : lattice_(&lattice),
          n_(lattice.size()),
          sites_(static_cast<std::int64_t>(lattice.size()) * lattice.size()),
          bondThreshold_(RandomStream::realBound(ising::bondProbability(1.0, temperature))),
          ghostThreshold_(RandomStream::realBound(ising::bondProbability(std::fabs(field), temperature))),
          field_(field),
          totals_(lattice.count()) {
        // One entry per site is enough, because a site is marked as it joins and so enters the
        // queue at most once per cluster.
        members_.resize(static_cast<std::size_t>(sites_));
        // Colour 0 goes before colour 1 in each row, so the start of row j in colour c stands at
        // index 2 * j + c, which is how oneCluster looks it up.
        for (std::int32_t j = 0; j < n_; ++j)
            for (std::int32_t colour = 0; colour < 2; ++colour)
                rowStarts_.push_back(static_cast<std::size_t>(lattice.row(colour, j) - lattice.data()));
    }

    // Until freeze is called, a sweep grows clusters until their sites add up to the lattice's;
    // afterwards it is a fixed number of clusters, whatever their sizes.
    void sweep(RandomStream& stream) {
        if (clustersPerSweep_ > 0) {
            for (std::int64_t k = 0; k < clustersPerSweep_; ++k) oneCluster(stream);
            return;
        }
        // The surplus of the last cluster shortens the next sweep. With 4096 sites and clusters of
        // 3000 and 2000, carried_ reaches 5000 and leaves 904, so the next sweep ends after 3192
        // more sites.
        while (carried_ < sites_) {
            const std::int64_t taken = oneCluster(stream);
            carried_ += taken;
            calibrationSites_ += taken;
            ++calibrationClusters_;
        }
        carried_ -= sites_;
    }

    // Turns the mean cluster size seen so far into the fixed number of clusters per sweep. A
    // second call changes nothing.
    void freeze(RandomStream& stream) {
        if (clustersPerSweep_ > 0) return;
        // Without a cluster to average, the mean would divide by zero. This sweep supplies one,
        // and it changes the lattice and the stream.
        if (calibrationClusters_ == 0) sweep(stream);
        const double meanSites = static_cast<double>(calibrationSites_) / static_cast<double>(calibrationClusters_);
        // With 4096 sites and a mean of 1500 the quotient 2.73 rounds to 3 clusters. The result
        // must be at least 1, since 0 is the mark for "not frozen" in sweep and freeze.
        clustersPerSweep_ = std::max<std::int64_t>(1, std::llround(static_cast<double>(sites_) / meanSites));
    }

    std::int64_t flippedSpins() const { return flipped_; }
    void resetCounts() { flipped_ = 0; }

private:
    // Grows one cluster breadth first from a random site, flipping spins as they leave the queue.
    // Returns the number of sites queued, also when the cluster reached the ghost and was undone;
    // such a cluster counts towards a sweep's sites but not in flipped_.
    std::int64_t oneCluster(RandomStream& stream) {
        const std::int32_t n = n_;
        const bool evenSize = n % 2 == 0;
        // The numbers are drawn from a local copy, which must be written back after the loop on
        // both outcomes, or the next cluster would repeat them.
        RandomStream draws = stream;
        std::int8_t* const cells = lattice_->data();
        const std::size_t* const rows = rowStarts_.data();
        std::uint32_t* const queue = members_.data();
        // Position of site (i, j) in the colour-split storage: the parity of i + j picks the
        // colour and i >> 1 the place in the row. Site (5, 2) has colour 1, so it is entry 2 of
        // the row at rows[5].
        const auto offset = [&](std::int32_t i, std::int32_t j) {
            return rows[2 * j + ((i + j) & 1)] + static_cast<std::size_t>(i >> 1);
        };
        const auto cell = [&](std::int32_t i, std::int32_t j) -> std::int8_t& { return cells[offset(i, j)]; };
        // Compares the top 53 bits of a draw with the integer threshold, so a probability is
        // tested without converting to floating point.
        const auto below = [&](std::uint64_t threshold) { return (draws.next() >> 11) < threshold; };
        // Packs j above the low 12 bits that hold i, so i must stay below 4096, which limits L to
        // 4096. Site (5, 2) becomes 2 * 4096 + 5 = 8197.
        const auto site = [](std::int32_t i, std::int32_t j) {
            return static_cast<std::uint32_t>(j) << 12 | static_cast<std::uint32_t>(i);
        };
        // Two statements fix the order of the draws; as arguments of one call their order would be
        // unspecified and a seed could give different clusters.
        const std::int32_t seedI = draws.nextInt(n);
        const std::int32_t seedJ = draws.nextInt(n);
        const std::int8_t spin = cell(seedI, seedJ);
        const auto opposite = static_cast<std::int8_t>(-spin);
        // Only a cluster pointing along the field can bond to the ghost. At zero field this is
        // false and the ghost tests below draw no numbers.
        const bool alignedWithField = spin * field_ > 0.0;
        // Marks a site that is queued but not yet processed. Being neither spin nor opposite, it
        // can't join twice and isn't counted in opposedOrInside.
        constexpr std::int8_t Joined = 0;
        std::size_t taken = 0;
        cell(seedI, seedJ) = Joined;
        queue[taken++] = site(seedI, seedJ);
        bool reachedGhost = alignedWithField && below(ghostThreshold_);
        std::int64_t opposedOrInside = 0;
        // If the seed itself bonded to the ghost, the loop is skipped and the undo below restores
        // that one site.
        for (std::size_t next = 0; next < taken && !reachedGhost; ++next) {
            const std::int32_t i = static_cast<std::int32_t>(queue[next] & 0xFFF);
            const std::int32_t j = static_cast<std::int32_t>(queue[next] >> 12);
            cell(i, j) = opposite;
            const std::int32_t left = ising::previousOf(i, n), right = ising::nextOf(i, n);
            const std::int32_t up = ising::previousOf(j, n), down = ising::nextOf(j, n);
            const std::size_t other = static_cast<std::size_t>(1 - ((i + j) & 1));
            const std::size_t sameRow = rows[2 * static_cast<std::size_t>(j) + other];
            const auto k = static_cast<std::size_t>(i >> 1);
            // With even n, all four neighbours have the other colour, across the edges too, and
            // those above and below share i >> 1. With odd n the wrap can keep the colour: for n =
            // 5, (4, 0) and its right neighbour (0, 0) both have colour 0, so the full offset is
            // needed.
            const std::size_t offsets[4] = {
                evenSize ? sameRow + static_cast<std::size_t>(left >> 1) : offset(left, j),
                evenSize ? sameRow + static_cast<std::size_t>(right >> 1) : offset(right, j),
                evenSize ? rows[2 * static_cast<std::size_t>(up) + other] + k : offset(i, up),
                evenSize ? rows[2 * static_cast<std::size_t>(down) + other] + k : offset(i, down)};
            const std::uint32_t sites[4] = {site(left, j), site(right, j), site(i, up), site(i, down)};
            for (int a = 0; a < 4; ++a) {
                std::int8_t& neighbour = cells[offsets[a]];
                const std::int8_t value = neighbour;
                // An opposite value is either an opposed spin outside the cluster or a member
                // already flipped. A bond between two members is therefore counted once, when the
                // later of the two is processed.
                opposedOrInside += value == opposite;
                if (value != spin) continue;
                // From here to the queue's advance there is no branch on the outcome. With joins =
                // 1 the mask is 0 and the site becomes Joined; with joins = 0 the mask is -1 and
                // the spin stays. The entry is written either way but kept only if taken advances.
                // It always fits, as a neighbour still equal to spin means that not all sites are
                // queued.
                const int joins = below(bondThreshold_);
                neighbour = static_cast<std::int8_t>(value & (joins - 1));
                queue[taken] = sites[a];
                taken += static_cast<std::size_t>(joins);
                // Each new member of an aligned cluster gets its own chance to bond to the ghost.
                // One success settles that the cluster keeps its spin, so growth stops early.
                if (alignedWithField && joins && below(ghostThreshold_)) {
                    reachedGhost = true;
                    break;
                }
            }
        }
        stream = draws;
        // The queue lists both the flipped members and those still marked Joined, so writing spin
        // to all of them restores the lattice. Totals and flipped_ are left alone.
        if (reachedGhost) {
            for (std::size_t m = 0; m < taken; ++m)
                cell(static_cast<std::int32_t>(queue[m] & 0xFFF), static_cast<std::int32_t>(queue[m] >> 12)) = spin;
            return static_cast<std::int64_t>(taken);
        }
        const auto count = static_cast<std::int64_t>(taken);
        if (n > 1) totals_.bonds += 4 * opposedOrInside - 8 * count;
        totals_.magnetisation -= 2 * spin * count;
        flipped_ += count;
        return count;
    }

    ColourLattice* lattice_;
    std::int32_t n_;
    std::int64_t sites_;
    std::uint64_t bondThreshold_;
    std::uint64_t ghostThreshold_;
    double field_;
    LatticeCounts totals_;
    std::int64_t carried_ = 0;
    std::int64_t clustersPerSweep_ = 0;
    // Clusters and sites of the sweeps before the freeze, whose quotient is the mean size; the
    // fixed-count branch of sweep leaves them alone.
    std::int64_t calibrationClusters_ = 0;
    std::int64_t calibrationSites_ = 0;
    std::int64_t flipped_ = 0;
    std::vector<std::size_t> rowStarts_;
    std::vector<std::uint32_t> members_;
};

// The baseline with the interface of today's update, which owns its stream.
class Baseline {
public:
    // The stream is copied, so the caller's own stream doesn't advance, while the lattice is
    // shared and changed in place.
    Baseline(ColourLattice& lattice, double temperature, double field, const RandomStream& stream)
        : wolff_(lattice, temperature, field), stream_(stream) {}
    void sweep() { wolff_.sweep(stream_); }
    void freeze() { wolff_.freeze(stream_); }
    std::int64_t flippedSpins() const { return wolff_.flippedSpins(); }
    void resetCounts() { wolff_.resetCounts(); }

private:
    BaselineWolff wolff_;
    RandomStream stream_;
};

// Rate and invert together give elapsed time divided by units, so units must be the total over all
// iterations: 10^6 updates in 0.35 ms show as 350p.
void perUnit(benchmark::State& bench, const char* name, double units) {
    bench.counters[name] = benchmark::Counter(units, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The desktop program's sweep at its largest lattice, N = 100.
void CoreSweep(benchmark::State& bench) {
    auto state = std::make_unique<ising::SimulationState>();
    RandomStream stream;
    stream.fixSeed(1);
    ising::initialise(*state, stream, "100", ising::plainRealFormat(Near), "1", "0", 0);
    // Untimed sweeps take the lattice away from its starting state, so the timed ones work on
    // spins typical of this temperature.
    for (int k = 0; k < 100; ++k) ising::sweep(*state, stream);
    for (auto _ : bench) ising::sweep(*state, stream);
    benchmark::DoNotOptimize(state->E);
    perUnit(bench, "s/spin", static_cast<double>(bench.iterations()) * 100 * 100);
}

// The fixed seed gives benchmarks of the same size the same starting spins.
std::unique_ptr<ColourLattice> randomLattice(std::int32_t size) {
    auto lattice = std::make_unique<ColourLattice>(size);
    RandomStream stream;
    stream.seed(2);
    lattice->fillRandom(stream);
    return lattice;
}

// Args: L, path (0 vector, 1 scalar), threads.
void Checkerboard(benchmark::State& bench) {
    const auto size = static_cast<std::int32_t>(bench.range(0));
    const KernelPath path = bench.range(1) == 0 ? KernelPath::Vector : KernelPath::Scalar;
    const auto lattice = randomLattice(size);
    ising::batch::kernels::CheckerboardUpdate update(*lattice, Near, 0.0, 3, static_cast<int>(bench.range(2)), path);
    for (int k = 0; k < 20; ++k) update.sweep();
    for (auto _ : bench) update.sweep();
    benchmark::DoNotOptimize(update.totals());
    perUnit(bench, "s/spin", static_cast<double>(bench.iterations()) * size * size);
    // The summary puts this label after the word "vector"; the scalar path needs none.
    if (path == KernelPath::Vector) bench.SetLabel(ising::batch::kernels::checkerboard::vectorTargetName());
}

// Args: L, threads. The checkerboard on the bit lattice.
void BitCheckerboard(benchmark::State& bench) {
    const auto size = static_cast<std::int32_t>(bench.range(0));
    // The byte lattice is a temporary that is gone after this statement, so the bit lattice must
    // not point into it.
    ising::batch::kernels::BitLattice lattice(*randomLattice(size));
    ising::batch::kernels::BitCheckerboardUpdate update(lattice, Near, 0.0, 3, static_cast<int>(bench.range(1)));
    for (int k = 0; k < 20; ++k) update.sweep();
    for (auto _ : bench) update.sweep();
    benchmark::DoNotOptimize(update.totals());
    perUnit(bench, "s/spin", static_cast<double>(bench.iterations()) * size * size);
    bench.SetLabel(ising::batch::kernels::bits::vectorTargetName());
}

// Args: L. The checkerboard's floor: the numbers of a sweep (both colours, the same
// counters and chunks) made by the vector loops' generator alone.
void PhiloxFloor(benchmark::State& bench) {
    namespace checkerboard = ising::batch::kernels::checkerboard;
    const auto size = static_cast<std::int32_t>(bench.range(0));
    const auto lattice = randomLattice(size);
    const auto thresholds = checkerboard::thresholdsFor(Near, 0.0);
    // The buffer is one chunk long whatever L is, so it doesn't grow with the lattice.
    std::vector<std::uint32_t> numbers(checkerboard::ChunkNumbers);
    std::uint64_t sweep = 0;
    for (auto _ : bench) {
        for (std::int32_t colour = 0; colour < 2; ++colour)
            checkerboard::fillNumbersVector({lattice.get(), colour, sweep, 3, thresholds.data()}, 0, size,
                                            numbers.data());
        // A new sweep number changes the generator's input, so successive iterations don't make
        // the same numbers.
        ++sweep;
        // Nothing reads the numbers, so these two calls keep the compiler from dropping the
        // writes.
        benchmark::DoNotOptimize(numbers.data());
        benchmark::ClobberMemory();
    }
    perUnit(bench, "s/spin", static_cast<double>(bench.iterations()) * size * size);
    bench.SetLabel(checkerboard::vectorTargetName());
}

// Args: L. One whole point of ising-batch's checkerboard as a run makes it (a random
// start, every sweep measured: E, M, their moments and the Fourier power, the
// blocks' means and the summary), per spin update of its sweeps.
// Args: L. The Fourier power F of the bit lattice (measured after every sweep of a
// checkerboard point), after 20 sweeps at Near; s/spin per site, to set beside a
// sweep's.
void BitFourier(benchmark::State& bench) {
    const auto size = static_cast<std::int32_t>(bench.range(0));
    ising::batch::kernels::BitLattice lattice(*randomLattice(size));
    ising::batch::kernels::BitCheckerboardUpdate update(lattice, Near, 0.0, 3, 1);
    for (int k = 0; k < 20; ++k) update.sweep();
    ising::batch::kernels::FourierPower fourier(size);
    // The lattice stays the same during the timing; the sink keeps the repeated calls from being
    // optimised away.
    for (auto _ : bench) benchmark::DoNotOptimize(fourier.of(lattice));
    perUnit(bench, "s/spin", static_cast<double>(bench.iterations()) * size * size);
    bench.SetLabel(ising::batch::kernels::bits::vectorTargetName());
}

void WholePoint(benchmark::State& bench) {
    namespace simulation = ising::batch::simulation;
    const auto size = static_cast<std::int32_t>(bench.range(0));
    simulation::RunSettings settings;
    settings.sweeps = 100, settings.blocks = 4, settings.discard = 1;
    settings.algorithm = simulation::Algorithm::Checkerboard;
    const simulation::PointParameters point{ising::plainRealFormat(Near), "0", Near, 0.0, size};
    for (auto _ : bench) benchmark::DoNotOptimize(simulation::runPoint(settings, point, 7));
    // The discarded block counts as work too: 100 * (4 + 1) = 500 sweeps, or about 524 million
    // spin updates per iteration at L = 1024. Starting from a double keeps the product out of
    // integer overflow.
    perUnit(bench, "s/spin",
            static_cast<double>(bench.iterations()) * settings.sweeps * (settings.blocks + settings.discard) * size * size);
    bench.SetLabel(ising::batch::kernels::bits::vectorTargetName());
}

// Args: L. At the critical temperature, where the clusters are largest; Update is
// the program's WolffUpdate or the baseline.
template <class Update>
void WolffAt(benchmark::State& bench) {
    const auto size = static_cast<std::int32_t>(bench.range(0));
    const auto lattice = randomLattice(size);
    RandomStream stream;
    stream.seed(4);
    Update wolff(*lattice, ising::batch::analysis::criticalTemperature(), 0.0, stream);
    for (int k = 0; k < 50; ++k) wolff.sweep();
    // Fixes the clusters per sweep before the timing, so that calibration isn't part of the timed
    // loop.
    wolff.freeze();
    // Must follow the warm-up and the freeze, which may itself sweep, so that the flips counted
    // are those of the timed loop alone.
    wolff.resetCounts();
    for (auto _ : bench) wolff.sweep();
    // Divides by flips, not sweeps, since the number of spins a sweep flips varies with its
    // clusters.
    perUnit(bench, "s/flip", static_cast<double>(wolff.flippedSpins()));
}

// The console output, and then a summary of the figures in nanoseconds with ratios.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // An unrepeated run is taken as it is; with repetitions only the median is kept, and
            // the single runs and other aggregates are passed over.
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!single && !(run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) continue;
            // The key is the function name and its arguments, such as
            // "Checkerboard/L:1024/path:0/threads:1", so the lookups below must spell the names
            // given to ArgNames in main. The library keeps the real-time suffix apart from these
            // two parts.
            Figure& figure = figures_[run.run_name.function_name + "/" + run.run_name.args];
            // The counters hold seconds per unit, hence the factor 1e9. A benchmark sets at most
            // one of the two.
            for (const char* counter : {"s/spin", "s/flip"})
                if (const auto found = run.counters.find(counter); found != run.counters.end())
                    figure.nanoseconds = found->second.value * 1e9;
            figure.realTime = run.GetAdjustedRealTime();
            figure.label = run.report_label;
        }
    }

    // Prints after all runs are in, so their order doesn't matter. Benchmarks left out by a filter
    // have no figure, and their lines or ratios are skipped.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nSummary (%s):\n", figures_.empty() ? "nothing run" : "medians when repeated");
        // A benchmark without arguments still gets the slash of the key.
        const Figure* core = find("CoreSweep/");
        if (core)
            std::printf("  core random-site sweep, N = 100, T = 2.27: %.3f ns per spin update\n", core->nanoseconds);
        checkerboardLines(core);
        const Figure* bitLarge = find("BitCheckerboard/L:1024/threads:1");
        for (const int size : {8, 16, 32, 128, 1024, 4096}) {
            const Figure* f = find("BitCheckerboard/L:" + std::to_string(size) + "/threads:1");
            if (!f) continue;
            std::printf("  bit checkerboard L = %d, %s: %.3f ns per spin update", size, f->label.c_str(), f->nanoseconds);
            // The floor is measured from L = 128 up, so smaller lattices are set against the one
            // at 128.
            if (const Figure* floor = find("PhiloxFloor/L:" + std::to_string(size < 128 ? 128 : size)))
                std::printf(", %.2f x the Philox floor", f->nanoseconds / floor->nanoseconds);
            if (const Figure* bytes = find("Checkerboard/L:" + std::to_string(size) + "/path:0/threads:1"))
                std::printf(", %.2f x the byte lattice's time", f->nanoseconds / bytes->nanoseconds);
            if (bitLarge && size != 1024) std::printf(", %.2f x L = 1024's", f->nanoseconds / bitLarge->nanoseconds);
            std::printf("\n");
        }
        if (const Figure* whole = find("WholePoint/L:1024")) {
            std::printf("  whole point L = 1024, %s, every sweep measured: %.3f ns per spin update", whole->label.c_str(),
                        whole->nanoseconds);
            if (bitLarge) std::printf(", %.2f x its sweeps alone", whole->nanoseconds / bitLarge->nanoseconds);
            std::printf("\n");
        }
        for (const int size : {16, 32, 64, 1024})
            if (const Figure* f = find("BitFourier/L:" + std::to_string(size))) {
                std::printf("  Fourier power of the bit lattice L = %d, %s: %.3f ns per site", size, f->label.c_str(),
                            f->nanoseconds);
                if (const Figure* sweep = find("BitCheckerboard/L:" + std::to_string(size) + "/threads:1"))
                    std::printf(", %.2f x a sweep's", f->nanoseconds / sweep->nanoseconds);
                std::printf("\n");
            }
        // Threads are compared by wall time, because the library's processor time by default
        // covers just the thread that runs the loop. With 80 ms on one thread and 40 ms on two,
        // the line shows 2.00.
        if (const Figure* single = find("BitCheckerboardWall/L:4096/threads:1"))
            for (const int threads : {2, 4})
                if (const Figure* f = find("BitCheckerboardWall/L:4096/threads:" + std::to_string(threads)))
                    std::printf("  bit checkerboard L = 4096 on %d threads: %.2f x the speed of 1 thread (wall time)\n",
                                threads, single->realTime / f->realTime);
        const Figure* one = find("CheckerboardWall/L:1024/path:0/threads:1");
        const Figure* two = find("CheckerboardWall/L:1024/path:0/threads:2");
        if (one && two)
            std::printf("  checkerboard L = 1024 on 2 threads: %.2f x the speed of 1 thread (wall time)\n",
                        one->realTime / two->realTime);
        for (const int size : {64, 512}) {
            const Figure* f = find("Wolff/L:" + std::to_string(size));
            const Figure* baseline = find("WolffBaseline/L:" + std::to_string(size));
            if (!f) continue;
            std::printf("  Wolff L = %d at T_c: %.2f ns per flipped spin", size, f->nanoseconds);
            if (baseline)
                std::printf(" (baseline %.2f ns: %.2f x its time)", baseline->nanoseconds,
                            f->nanoseconds / baseline->nanoseconds);
            std::printf("\n");
        }
    }

private:
    struct Figure {
        double nanoseconds = 0.0;
        double realTime = 0.0;
        std::string label;
    };

    // Null when the benchmark didn't run. The pointers stay valid while Finalize holds them, as it
    // adds nothing to the map.
    const Figure* find(const std::string& name) const {
        const auto found = figures_.find(name);
        return found == figures_.end() ? nullptr : &found->second;
    }

    void checkerboardLines(const Figure* core) const {
        for (const int size : {128, 1024, 4096}) {
            if (const Figure* floor = find("PhiloxFloor/L:" + std::to_string(size)))
                std::printf("  Philox numbers alone L = %d, %s: %.3f ns per number\n", size, floor->label.c_str(),
                            floor->nanoseconds);
            for (const int path : {0, 1}) {
                const Figure* f = find("Checkerboard/L:" + std::to_string(size) + "/path:" + std::to_string(path) +
                                       "/threads:1");
                if (!f) continue;
                // The joined label is a temporary that lives until the end of this statement, long
                // enough for printf to read it.
                std::printf("  checkerboard L = %d, %s: %.3f ns per spin update", size,
                            path == 0 ? ("vector " + f->label).c_str() : "scalar", f->nanoseconds);
                // The two ratios run in opposite directions: speed is the core's time over this
                // one, so larger is better, while the floor ratio is this time over the floor's
                // and smaller is better.
                if (core) std::printf(", %.1f x the core's speed", core->nanoseconds / f->nanoseconds);
                const Figure* floor = find("PhiloxFloor/L:" + std::to_string(size));
                if (path == 0 && floor) std::printf(", %.2f x its floor", f->nanoseconds / floor->nanoseconds);
                std::printf("\n");
            }
        }
    }

    std::map<std::string, Figure> figures_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("CoreSweep", CoreSweep);
    for (const int size : {128, 1024, 4096}) {
        benchmark::RegisterBenchmark("PhiloxFloor", PhiloxFloor)->ArgName("L")->Arg(size);
        // The scalar path is left out at L = 4096, so the summary has no scalar line for that
        // size.
        for (const int path : {0, 1})
            if (path == 0 || size < 4096)
                benchmark::RegisterBenchmark("Checkerboard", Checkerboard)
                    ->ArgNames({"L", "path", "threads"})
                    ->Args({size, path, 1});
    }
    for (const int size : {8, 16, 32, 128, 1024, 4096})
        benchmark::RegisterBenchmark("BitCheckerboard", BitCheckerboard)->ArgNames({"L", "threads"})->Args({size, 1});
    benchmark::RegisterBenchmark("WholePoint", WholePoint)->ArgName("L")->Arg(1024);
    for (const int size : {16, 32, 64, 1024})
        benchmark::RegisterBenchmark("BitFourier", BitFourier)->ArgName("L")->Arg(size);
    // The same function under a second name: the summary's key doesn't show real time, so under
    // the first name the one-thread run would overwrite the figure of BitCheckerboard at L = 4096.
    for (const int threads : {1, 2, 4})
        benchmark::RegisterBenchmark("BitCheckerboardWall", BitCheckerboard)
            ->ArgNames({"L", "threads"})
            ->Args({4096, threads})
            ->UseRealTime();
    // One point on 1 and on 2 threads, by wall time.
    for (const int threads : {1, 2})
        benchmark::RegisterBenchmark("CheckerboardWall", Checkerboard)
            ->ArgNames({"L", "path", "threads"})
            ->Args({1024, 0, threads})
            ->UseRealTime();
    // Both updates start from the same lattice and stream seeds and run the same steps, so the
    // pair differs in the update alone.
    for (const int size : {64, 512}) {
        benchmark::RegisterBenchmark("Wolff", WolffAt<ising::batch::kernels::WolffUpdate>)->ArgName("L")->Arg(size);
        benchmark::RegisterBenchmark("WolffBaseline", WolffAt<Baseline>)->ArgName("L")->Arg(size);
    }
    // Must come before the check for unrecognized arguments, which would reject --isa, and before
    // any kernel runs, so that the chosen set applies to all of them.
    if (!takeInstructionSetOption(argc, argv, "ising_kernel_bench")) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
