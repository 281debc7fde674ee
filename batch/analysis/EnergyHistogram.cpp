/*
 * Condenses a series of energies and magnetisations into one sorted energy histogram per part of
 * the series. SeriesHistogrammer::add checks each sweep and counts it in the cell of its bond sum,
 * closing the open part when a sweep of the next one arrives. cell keeps a dense window of bond
 * sums and spills it into a sparse map when it would grow too wide; closeGroup joins the two into
 * bins. finish must come last, once the whole series has been added, and hands the histograms
 * over.
 */
#include "batch/analysis/EnergyHistogram.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace ising::batch::analysis {

// Merges two ascending lists in one pass, summing bins of equal B: {-4, 0} and {0, 8} give {-4, 0,
// 8}. The result is built aside, so a histogram can also be added to itself.
void EnergyHistogram::add(const EnergyHistogram& other) {
    std::vector<EnergyBin> merged;
    merged.reserve(bins_.size() + other.bins_.size());
    auto a = bins_.cbegin();
    auto b = other.bins_.cbegin();
    while (a != bins_.cend() || b != other.bins_.cend()) {
        if (b == other.bins_.cend() || (a != bins_.cend() && a->bonds < b->bonds)) {
            merged.push_back(*a++);
        } else if (a == bins_.cend() || b->bonds < a->bonds) {
            merged.push_back(*b++);
        } else {
            EnergyBin sum = *a++;
            sum += *b++;
            merged.push_back(sum);
        }
    }
    bins_ = std::move(merged);
    sweeps_ += other.sweeps_;
}

EnergyHistogram EnergyHistogram::fromBins(std::vector<EnergyBin> bins) {
    EnergyHistogram histogram;
    for (std::size_t k = 0; k < bins.size(); ++k) {
        if (bins[k].count <= 0) throw std::invalid_argument("an energy bin without sweeps");
        // Strictly ascending, so a repeated B is refused too; add() relies on this order to pair
        // up equal bins.
        if (k > 0 && bins[k].bonds <= bins[k - 1].bonds) throw std::invalid_argument("energy bins out of order");
        histogram.sweeps_ += bins[k].count;
    }
    histogram.bins_ = std::move(bins);
    return histogram;
}

namespace {

// The kept sweeps measured before block `block` begins.
std::int64_t keptBefore(std::int64_t block, std::int64_t sweepsPerBlock, std::int64_t every) {
    // The division rounds down because a sweep is kept only once `every` of them are complete.
    // With 10 sweeps a block and every = 4, 2 are kept before block 1 (sweeps 3 and 7) and 5
    // before block 2.
    return block * sweepsPerBlock / every;
}

// The first block after part `group` of `groups`.
std::int64_t blockAfter(std::int64_t group, std::int32_t blocks, std::int32_t groups) {
    // (group + 1) * blocks / groups rounded up. 10 blocks in 3 parts end at 4, 7 and 10, so the
    // parts hold 4, 3 and 3 blocks.
    return ((group + 1) * blocks + groups - 1) / groups;
}

bool everyPartKeepsSweeps(std::int64_t sweepsPerBlock, std::int32_t blocks, std::int64_t every, std::int32_t groups) {
    std::int64_t start = 0;
    for (std::int64_t g = 0; g < groups; ++g) {
        const std::int64_t end = keptBefore(blockAfter(g, blocks, groups), sweepsPerBlock, every);
        if (end == start) return false;
        start = end;
    }
    return true;
}

}  // namespace

SeriesHistogrammer::SeriesHistogrammer(std::int32_t size, std::int64_t sweepsPerBlock, std::int32_t blocks,
                                       std::int32_t groups, std::int64_t every, lattice::LatticeKind kind)
    : kind_(kind),
      size_(size),
      sites_(static_cast<double>(lattice::sitesOf(kind, size))),
      maxBonds_(lattice::bondsOf(kind, size)),
      sweepsPerBlock_(sweepsPerBlock),
      blocks_(blocks),
      groups_(groups),
      every_(every),
      total_(every > 0 ? keptBefore(blocks, sweepsPerBlock, every) : 0) {
    // The initialisers have already run, hence the test of `every` before the division for total_.
    // This check must precede the next one, which divides by both `every` and `groups`.
    if (size < 1 || sweepsPerBlock < 1 || blocks < 1 || every < 1 || groups < 1 || groups > blocks)
        throw std::invalid_argument("a series needs a size, sweeps, blocks and a step of at least 1, and at most as "
                                    "many parts as blocks");
    if (!everyPartKeepsSweeps(sweepsPerBlock, blocks, every, groups))
        throw std::invalid_argument("keeping every " + std::to_string(every) + "th of " + std::to_string(blocks) +
                                    " blocks of " + std::to_string(sweepsPerBlock) + " sweeps leaves a part of " +
                                    std::to_string(groups) + " without sweeps");
    groupEnd_ = keptBefore(blockAfter(0, blocks_, groups_), sweepsPerBlock_, every_);
}

std::int32_t SeriesHistogrammer::mostGroups(std::int64_t sweepsPerBlock, std::int32_t blocks, std::int64_t every,
                                            std::int32_t most) {
    // Counts down, so the first fit is the largest. With 4 blocks of 1 sweep and every = 2, 4 and
    // 3 parts each leave one empty and 2 is returned.
    for (std::int32_t groups = std::min(most, blocks); groups >= 1; --groups)
        if (everyPartKeepsSweeps(sweepsPerBlock, blocks, every, groups)) return groups;
    return 0;
}

// Finds the sums of one bond sum, making room if needed. The reference holds only until the next
// call that regrows or spills the window. `bonds` must lie within -maxBonds_ to maxBonds_, or the
// clamps below would leave it outside the grown window; add() checks this first.
SeriesHistogrammer::Sums& SeriesHistogrammer::cell(std::int64_t bonds) {
    const auto width = static_cast<std::int64_t>(window_.size());
    if (window_.empty()) {
        low_ = bonds;
        window_.resize(1);
    } else if (bonds < low_ || bonds >= low_ + width) {
        // Grows to at least twice the width on the side that ran out, within the
        // values B can take.
        const std::int64_t newLow = bonds < low_ ? std::max(-maxBonds_, std::min(bonds, low_ - width)) : low_;
        // A window over 100 to 109 that meets 112 grows to 119, and one that meets 150 grows to
        // 150. Doubling keeps the copying cheap when B creeps outwards step by step.
        const std::int64_t newHigh =
            bonds >= low_ + width ? std::min(maxBonds_, std::max(bonds, low_ + 2 * width - 1)) : low_ + width - 1;
        // Memory stays in proportion to the sweeps: values far apart go to the
        // sparse bins instead of a window mostly empty.
        if (newHigh - newLow + 1 > DenseWindow + 8 * addedInGroup_) {
            spill();
            // Only after spill(), which still needs the old low_ to work out the B of each cell.
            low_ = bonds;
            window_.assign(1, Sums{});
            return window_[0];
        }
        std::vector<Sums> grown(static_cast<std::size_t>(newHigh - newLow + 1));
        // The old cells shift up by the room gained below, which is 0 when the window grew
        // upwards.
        std::copy(window_.begin(), window_.end(), grown.begin() + (low_ - newLow));
        window_ = std::move(grown);
        low_ = newLow;
    }
    return window_[static_cast<std::size_t>(bonds - low_)];
}

// Lengths are checked before anything is counted, but values one by one: an impossible sweep
// throws with those before it already added.
void SeriesHistogrammer::add(std::span<const std::int64_t> energies, std::span<const std::int64_t> magnetisations,
                             std::span<const double> powers) {
    if (energies.size() != magnetisations.size() || (!powers.empty() && powers.size() != energies.size()))
        throw std::invalid_argument("a series with " + std::to_string(energies.size()) + " energies, " +
                                    std::to_string(magnetisations.size()) + " magnetisations and " +
                                    std::to_string(powers.size()) + " Fourier powers");
    if (static_cast<std::int64_t>(energies.size()) > total_ - added_)
        throw std::invalid_argument("a series longer than the " + std::to_string(total_) + " sweeps it keeps");
    for (std::size_t k = 0; k < energies.size(); ++k) {
        // Must come before the sweep is counted, or it would land in the previous part. One close
        // is enough, since the constructor made sure that no part is empty.
        if (added_ == groupEnd_) closeGroup();
        const std::int64_t e = energies[k], m = magnetisations[k];
        // Compared before negating: -E overflows for the most negative value.
        if (e < -maxBonds_ || e > maxBonds_ || !lattice::hasState(kind_, size_, -e, m))
            throw std::invalid_argument("sweep " + std::to_string(added_) + " has E = " + std::to_string(e) +
                                        " and M = " + std::to_string(m) + ", which no state of the lattice has");
        const std::int64_t b = -e;
        const double perSite = static_cast<double>(m) / sites_;
        const double square = perSite * perSite;
        Sums& sums = cell(b);
        ++sums.count;
        sums.absM += std::abs(perSite);
        sums.m2 += square;
        sums.m4 += square * square;
        // Without powers f stays 0.
        if (!powers.empty()) sums.f += powers[k] / (sites_ * sites_);
        ++added_;
        ++addedInGroup_;
    }
}

void SeriesHistogrammer::spill() {
    for (std::size_t k = 0; k < window_.size(); ++k) {
        const Sums& sums = window_[k];
        if (sums.count == 0) continue;
        // The same B may have been spilled before, so the sums are added to its entry; a new entry
        // starts from zeros.
        Sums& sparse = sparse_[low_ + static_cast<std::int64_t>(k)];
        sparse.count += sums.count;
        sparse.absM += sums.absM;
        sparse.m2 += sums.m2;
        sparse.m4 += sums.m4;
        sparse.f += sums.f;
    }
    window_.clear();
}

// Turns the open part into a histogram and starts the next. If anything was spilled, the window
// goes through the map as well, which joins sums of the same B and sorts them; the window loop
// below then finds nothing left.
void SeriesHistogrammer::closeGroup() {
    std::vector<EnergyBin> bins;
    if (!sparse_.empty()) {
        spill();
        for (const auto& [bonds, sums] : sparse_) bins.push_back({bonds, sums.count, sums.absM, sums.m2, sums.m4, sums.f});
        sparse_.clear();
    }
    for (std::size_t k = 0; k < window_.size(); ++k) {
        const Sums& sums = window_[k];
        // Cells that no sweep met are left out, as fromBins throws on a count of 0.
        if (sums.count > 0)
            bins.push_back({low_ + static_cast<std::int64_t>(k), sums.count, sums.absM, sums.m2, sums.m4, sums.f});
    }
    done_.push_back(EnergyHistogram::fromBins(std::move(bins)));
    // Zeroed but not shrunk, so the next part starts with the range already reached.
    std::fill(window_.begin(), window_.end(), Sums{});
    addedInGroup_ = 0;
    ++openGroup_;
    groupEnd_ = keptBefore(blockAfter(openGroup_, blocks_, groups_), sweepsPerBlock_, every_);
}

std::vector<EnergyHistogram> SeriesHistogrammer::finish() {
    if (added_ != total_)
        throw std::invalid_argument("a series of " + std::to_string(added_) + " sweeps where it keeps " +
                                    std::to_string(total_));
    // add() closes a part only when a sweep of the next one arrives, so the last part is still
    // open here.
    if (static_cast<std::int32_t>(done_.size()) < groups_) closeGroup();
    window_.clear();
    window_.shrink_to_fit();
    // Moves the histograms out of the member, so finish() is meant to be called once.
    return std::move(done_);
}

}  // namespace ising::batch::analysis
