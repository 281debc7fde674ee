#include "batch/kernels/BitCheckerboard.h"

#include <Random123/philox.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "batch/kernels/BandTeam.h"
#include "core/ModelRules.h"

namespace ising::batch::kernels {

namespace bits {

Decisions Decisions::of(const checkerboard::ThresholdTable& thresholds) {
    Decisions decisions;
    for (const std::int32_t s : {-1, 1})
        for (std::int32_t a = 0; a <= 4; ++a) {
            const std::int32_t t = thresholds[static_cast<std::size_t>(checkerboard::thresholdIndex(s, s * (4 - 2 * a)))];
            decisions.bound[index(s, a)] = 2 * (static_cast<std::uint64_t>(static_cast<std::int64_t>(t) + 1));
        }
    decisions.sort();
    return decisions;
}

Decisions Decisions::forNeighbours(std::int32_t z, double t, double h) {
    if (z < 1 || z > MaxNeighbours) throw std::invalid_argument("bit checkerboard decisions for 1 to 6 neighbours");
    Decisions decisions;
    decisions.neighbours = z;
    for (const std::int32_t s : {-1, 1})
        for (std::int32_t a = 0; a <= z; ++a) {
            const long double rise = energyRise(s, s * (z - 2 * a) + static_cast<long double>(h));
            const double p = rise > 0 ? acceptanceProbability(rise, t) : 1.0;
            decisions.bound[index(s, a)] = 2 * static_cast<std::uint64_t>(std::ceil(std::ldexp(p, 31)));
        }
    decisions.sort();
    return decisions;
}

void Decisions::sort() {
    constexpr std::uint64_t All = std::uint64_t{1} << 32;
    for (std::int32_t a = 0; a <= neighbours; ++a) {
        const auto add = [&](std::uint64_t value, Spins spins) {
            if (value >= All) {
                alwaysClasses[always++] = {a, spins};
            } else if (value > 0) {
                for (std::int32_t d = 0; d < Planes; ++d)
                    planeBits[lazy][d] = ((value >> (31 - d)) & 1u) != 0 ? ~std::uint64_t{0} : 0;
                lazyClasses[lazy++] = {a, spins};
            }
        };
        const std::uint64_t down = bound[index(-1, a)], up = bound[index(1, a)];
        if (down == up) {
            add(up, Spins::Both);
        } else {
            add(up, Spins::Up);
            add(down, Spins::Down);
        }
    }
}

void drawPlanesScalar(std::uint64_t key, std::uint64_t sweep, std::int32_t colour, std::int64_t blocks,
                      std::int64_t b, std::uint64_t (&planes)[Planes][BlockWords]) {
    const philox4x32_key_t k = {{static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(key >> 32)}};
    for (std::int32_t d = 0; d < Planes; ++d)
        for (std::int32_t l = 0; l < 4; ++l) {
            const auto counter = static_cast<std::uint32_t>(32 * (4 * (colour * blocks + b) + l) + d);
            const philox4x32_ctr_t words = philox4x32_R(
                PhiloxRounds,
                philox4x32_ctr_t{{static_cast<std::uint32_t>(sweep), counter, static_cast<std::uint32_t>(sweep >> 32), 0}},
                k);
            planes[d][l] = words.v[0] | static_cast<std::uint64_t>(words.v[1]) << 32;
            planes[d][4 + l] = words.v[2] | static_cast<std::uint64_t>(words.v[3]) << 32;
        }
}

void updateBlocksScalar(const Pass& pass, std::int64_t firstBlock, std::int64_t endBlock, Tally& tally) {
    BitLattice& lattice = *pass.lattice;
    const std::int32_t n = lattice.size(), width = lattice.rowWidth(), c = pass.colour;
    const std::int64_t sites = lattice.colourSites();
    const std::int64_t blocks = (lattice.colourWords() + BlockWords - 1) / BlockWords;
    std::uint64_t planes[Planes][BlockWords];
    for (std::int64_t b = firstBlock; b < endBlock; ++b) {
        drawPlanesScalar(pass.key, pass.sweep, c, blocks, b, planes);
        for (std::int64_t p = 64 * BlockWords * b; p < std::min(64 * BlockWords * (b + 1), sites); ++p) {
            const auto j = static_cast<std::int32_t>(p / width);
            const auto i = static_cast<std::int32_t>(2 * (p % width) + ((j + c) & 1));
            const std::int32_t s = lattice.spin(i, j);
            std::int32_t a = 0;
            for (const std::int8_t neighbour : {lattice.spin(previousOf(i, n), j), lattice.spin(nextOf(i, n), j),
                                                lattice.spin(i, previousOf(j, n)), lattice.spin(i, nextOf(j, n))})
                a += neighbour != s;
            const std::int64_t w = (p / 64) % BlockWords, bit = p % 64;
            std::uint64_t u = 0;
            for (std::int32_t d = 0; d < Planes; ++d) u |= ((planes[d][w] >> bit) & 1u) << (31 - d);
            if (u < pass.decisions->bound[Decisions::index(s, a)]) {
                lattice.flipBit(c, p);
                ++tally.flips;
                tally.up += s > 0;
                tally.disagreeing += a;
            }
        }
    }
}

}  // namespace bits

BitCheckerboardUpdate::BitCheckerboardUpdate(BitLattice& lattice, double temperature, double field,
                                             std::uint64_t key, int threads, KernelPath path)
    : lattice_(&lattice),
      key_(key),
      path_(path),
      decisions_(bits::Decisions::of(checkerboard::thresholdsFor(temperature, field))),
      blocks_((lattice.colourWords() + bits::BlockWords - 1) / bits::BlockWords),
      totals_(lattice.count()) {
    const std::int32_t width = lattice.rowWidth();
    const auto words = static_cast<std::size_t>(blocks_ * bits::BlockWords);
    present_.assign(words, 0);
    for (std::int32_t c = 0; c < 2; ++c)
        for (auto& mask : masks_[c]) mask.assign(words, 0);
    for (std::int64_t p = 0; p < lattice.colourSites(); ++p) {
        const std::uint64_t bit = std::uint64_t{1} << (p & 63);
        const auto w = static_cast<std::size_t>(p >> 6);
        const std::int64_t j = p / width, k = p % width;
        present_[w] |= bit;
        for (std::int32_t c = 0; c < 2; ++c) {
            const bool even = ((j + c) & 1) == 0;
            if (even) masks_[c][0][w] |= bit;
            if (even && k == 0) masks_[c][1][w] |= bit;
            if (!even && k == width - 1) masks_[c][2][w] |= bit;
        }
    }
    lattice.refreshHalo();
    // Each band reads the halo only at its own end of the string: at least a row and
    // a vector more than the halo's reach per band.
    const std::int64_t fewest = (lattice.haloWords() + bits::BlockWords - 1) / bits::BlockWords + 2;
    const int bands = static_cast<int>(std::clamp<std::int64_t>(threads, 1, std::max<std::int64_t>(1, blocks_ / fewest)));
    if (bands > 1) team_ = std::make_unique<BandTeam>(bands);
    bandTallies_.resize(static_cast<std::size_t>(bands));
}

BitCheckerboardUpdate::~BitCheckerboardUpdate() = default;

void BitCheckerboardUpdate::pass(std::int32_t colour, std::int64_t firstBlock, std::int64_t endBlock, bool first,
                                 bool last, bits::Tally& tally) {
    // The other colour's halo, which this pass reads: the first band reads the part
    // before the string, the last band the part after it.
    if (first) lattice_->refreshHaloBefore(1 - colour);
    if (last) lattice_->refreshHaloAfter(1 - colour);
    const auto& masks = masks_[colour];
    const bits::Pass what{lattice_,         colour,          sweeps_,         key_,           &decisions_,
                          masks[0].data(), masks[1].data(), masks[2].data(), present_.data()};
    if (path_ == KernelPath::Vector)
        bits::updateBlocksVector(what, firstBlock, endBlock, tally);
    else
        bits::updateBlocksScalar(what, firstBlock, endBlock, tally);
}

void BitCheckerboardUpdate::sweep() {
    for (auto& tally : bandTallies_) tally = {};
    if (!team_) {
        pass(0, 0, blocks_, true, true, bandTallies_[0]);
        pass(1, 0, blocks_, true, true, bandTallies_[0]);
    } else {
        const int bands = team_->bands();
        team_->run([&](int band) {
            const std::int64_t first = blocks_ * band / bands, end = blocks_ * (band + 1) / bands;
            bits::Tally tally;
            pass(0, first, end, band == 0, band == bands - 1, tally);
            team_->meet();
            pass(1, first, end, band == 0, band == bands - 1, tally);
            bandTallies_[static_cast<std::size_t>(band)] = tally;
        });
    }
    bits::Tally sum;
    for (const auto& tally : bandTallies_) sum += tally;
    totals_.magnetisation += 2 * (sum.flips - 2 * sum.up);
    totals_.bonds += 4 * sum.disagreeing - 8 * sum.flips;
    accepted_ += sum.flips;
    ++sweeps_;
}

}  // namespace ising::batch::kernels
