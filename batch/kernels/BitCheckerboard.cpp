/*
 * Builds the acceptance bounds of a checkerboard Metropolis update, decides and applies flips one
 * site at a time, and drives whole sweeps. The bounds are made once at construction and sorted
 * into classes; a sweep then passes over colour 0 and after it colour 1, since the second pass
 * must see the first one's new spins. Each pass goes through blocks of 512 sites, either here or
 * in the vector loops, and returns only a tally of its flips. The running totals are moved on from
 * the summed tallies, so the lattice is not counted again. The sweep number feeds the random
 * counters and so goes up only after both passes.
 */
#include "batch/kernels/BitCheckerboard.h"

#include <Random123/philox.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "batch/kernels/BandTeam.h"
#include "core/ModelRules.h"

namespace ising::batch::kernels {

namespace bits {

Decisions Decisions::of(const checkerboard::ThresholdTable& thresholds) {
    Decisions decisions;
    for (const std::int32_t s : {-1, 1})
        for (std::int32_t a = 0; a <= 4; ++a) {
            // With s (4 - 2 a) as the neighbour sum, a = 1 around an up spin looks up the
            // threshold for a sum of 2.
            const std::int32_t t = thresholds[static_cast<std::size_t>(checkerboard::thresholdIndex(s, s * (4 - 2 * a)))];
            // Widened before the 1 is added, because a threshold of 2^31 - 1 would overflow 32
            // bits; it gives the bound 2^32, and a threshold of -1 gives 0.
            decisions.bound[index(s, a)] = 2 * (static_cast<std::uint64_t>(static_cast<std::int64_t>(t) + 1));
        }
    decisions.sort();
    return decisions;
}

// Throws std::invalid_argument for z outside 1 to 6, before anything is indexed: the arrays have
// room for a = 0..6 per spin.
Decisions Decisions::forNeighbours(std::int32_t z, double t, double h) {
    if (z < 1 || z > MaxNeighbours) throw std::invalid_argument("bit checkerboard decisions for 1 to 6 neighbours");
    Decisions decisions;
    decisions.neighbours = z;
    for (const std::int32_t s : {-1, 1})
        for (std::int32_t a = 0; a <= z; ++a) {
            const long double rise = energyRise(s, s * (z - 2 * a) + static_cast<long double>(h));
            const double p = rise > 0 ? acceptanceProbability(rise, t) : 1.0;
            // The ceiling keeps a small p that is not zero from becoming a bound of 0. For example
            // p = 0.25 gives 2^29 and the bound 2^30, and p = 1 gives 2^32.
            decisions.bound[index(s, a)] = 2 * static_cast<std::uint64_t>(std::ceil(std::ldexp(p, 31)));
        }
    decisions.sort();
    return decisions;
}

// Appends to the lists and counts as they stand, so it is meant for a fresh object whose bounds
// and neighbours are already set. Each a adds at most two classes, which MaxClasses has room for.
void Decisions::sort() {
    constexpr std::uint64_t All = std::uint64_t{1} << 32;
    for (std::int32_t a = 0; a <= neighbours; ++a) {
        const auto add = [&](std::uint64_t value, Spins spins) {
            // A bound of 2^32 has no bit within the 32 planes and would read as 0 there, so it has
            // to be taken out before the lazy classes.
            if (value >= All) {
                alwaysClasses[always++] = {a, spins};
            } else if (value > 0) {
                for (std::int32_t d = 0; d < 32; ++d)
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
    // Lazy classes a = 0 and 1 holding both spins give 1: the lowest bit of a is enough to tell
    // them apart. A class of one spin adds 8.
    for (std::int32_t k = 0; k < lazy; ++k)
        restUses |= static_cast<std::uint32_t>(lazyClasses[k].a) | (lazyClasses[k].spins != Spins::Both ? 8u : 0u);
}

namespace {

// All the random words of this file come from here. They depend on the arguments alone, so blocks
// may be drawn in any order and by any thread.
philox4x32_ctr_t wordsOf(const BlockWordsOf& of, std::int64_t b, std::uint32_t t) {
    const philox4x32_key_t key = {{static_cast<std::uint32_t>(of.key), static_cast<std::uint32_t>(of.key >> 32)}};
    const auto counter = static_cast<std::uint32_t>(BlockCounters * (of.colour * of.blocks + b) + t);
    return philox4x32_R(PhiloxRounds,
                        philox4x32_ctr_t{{static_cast<std::uint32_t>(of.sweep), counter,
                                          static_cast<std::uint32_t>(of.sweep >> 32), 0}},
                        key);
}

}  // namespace

// Fills two of the stream's words and leaves stream.counters as it is; advancing that is up to the
// caller.
void drawStreamCounter(const BlockWordsOf& of, std::int64_t b, std::int32_t j, Stream& stream) {
    const philox4x32_ctr_t words = wordsOf(of, b, StreamCounter + static_cast<std::uint32_t>(j));
    stream.words[2 * j] = words.v[0] | static_cast<std::uint64_t>(words.v[1]) << 32;
    stream.words[2 * j + 1] = words.v[2] | static_cast<std::uint64_t>(words.v[3]) << 32;
}

// Works in two steps: the top four bits of each number settle most comparisons that can be settled
// early, and the sites still tied are ranked, since a rank fixes where in the stream a site's
// other 28 bits lie. The ranks must therefore be complete before the stream is read.
void decideBlockScalar(const BlockWordsOf& of, std::int64_t b, const std::uint64_t* bounds, std::int64_t count,
                       bool* flips) {
    std::uint32_t planes[DensePlanes][BlockWords][2];  // plane d of word w: two 32-bit halves
    for (std::int32_t d = 0; d < DensePlanes; ++d)
        for (std::int32_t l = 0; l < 4; ++l) {
            // One counter serves two words of the plane, l and 4 + l, so four counters cover the
            // block's eight words.
            const philox4x32_ctr_t words = wordsOf(of, b, static_cast<std::uint32_t>(4 * d + l));
            planes[d][l][0] = words.v[0], planes[d][l][1] = words.v[1];
            planes[d][4 + l][0] = words.v[2], planes[d][4 + l][1] = words.v[3];
        }
    // u's top bits from the planes; the undecided sites ranked.
    constexpr int rest = 32 - DensePlanes;
    std::vector<std::uint64_t> numbers(static_cast<std::size_t>(count));
    std::vector<std::int64_t> ranks(static_cast<std::size_t>(count), -1);
    std::int64_t undecided = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const auto w = static_cast<std::size_t>(i / 64), bit = static_cast<std::size_t>(i % 64);
        std::uint64_t u = 0;
        for (std::int32_t d = 0; d < DensePlanes; ++d) u |= ((planes[d][w][bit / 32] >> (bit % 32)) & 1u) << (31 - d);
        const std::uint64_t bound = bounds[i];
        // Bounds of 0 and 2^32 are settled without a number, so such sites must take no rank; one
        // would shift the stream bits of the sites after them.
        if (bound > 0 && bound < (std::uint64_t{1} << 32) && u >> rest == bound >> rest)
            ranks[static_cast<std::size_t>(i)] = undecided++;
        numbers[static_cast<std::size_t>(i)] = u;
    }
    // The rest of their numbers from the stream, then the full comparison.
    const std::int64_t plane = 64 * ((undecided + 63) / 64);  // the stream's bits a plane
    std::vector<philox4x32_ctr_t> stream;
    for (std::int64_t t = 0; t < (rest * plane + 127) / 128; ++t)
        stream.push_back(wordsOf(of, b, StreamCounter + static_cast<std::uint32_t>(t)));
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint64_t& u = numbers[static_cast<std::size_t>(i)];
        if (const std::int64_t rank = ranks[static_cast<std::size_t>(i)]; rank >= 0)
            for (std::int64_t m = 0; m < rest; ++m) {
                const std::int64_t at = m * plane + rank;
                const philox4x32_ctr_t& words = stream[static_cast<std::size_t>(at / 128)];
                // Plane m fills bit 27 - m, just below the four bits already there.
                u |= static_cast<std::uint64_t>((words.v[(at % 128) / 32] >> (at % 32)) & 1u) << (rest - 1 - m);
            }
        // Sites without a rank still have zeros in their low 28 bits. That cannot change the
        // result: their top bits differ from the bound's, or the bound is 0 or 2^32.
        flips[i] = u < bounds[i];
    }
}

void updateBlocksScalar(const Pass& pass, std::int64_t firstBlock, std::int64_t endBlock, Tally& tally) {
    BitLattice& lattice = *pass.lattice;
    const std::int32_t n = lattice.size(), width = lattice.rowWidth(), c = pass.colour;
    const std::int64_t sites = lattice.colourSites();
    const BlockWordsOf of{pass.key, pass.sweep, c, (lattice.colourWords() + BlockWords - 1) / BlockWords};
    std::uint64_t bounds[64 * BlockWords];
    std::int32_t as[64 * BlockWords], spins[64 * BlockWords];
    bool flips[64 * BlockWords];
    for (std::int64_t b = firstBlock; b < endBlock; ++b) {
        // The last block may be partly filled, so its count stops at the colour's last site.
        const std::int64_t p0 = 64 * BlockWords * b, count = std::min(64 * BlockWords * (b + 1), sites) - p0;
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t p = p0 + i;
            const auto j = static_cast<std::int32_t>(p / width);
            // Sites of one colour are every second one of a row, starting at x = 0 or 1 by the
            // parity of j + c. With a row width of 4, p = 5 of colour 0 is row 1, x = 3.
            const auto x = static_cast<std::int32_t>(2 * (p % width) + ((j + c) & 1));
            const std::int32_t s = lattice.spin(x, j);
            std::int32_t a = 0;
            for (const std::int8_t neighbour : {lattice.spin(previousOf(x, n), j), lattice.spin(nextOf(x, n), j),
                                                lattice.spin(x, previousOf(j, n)), lattice.spin(x, nextOf(j, n))})
                a += neighbour != s;
            bounds[i] = pass.decisions->bound[Decisions::index(s, a)];
            as[i] = a, spins[i] = s;
        }
        decideBlockScalar(of, b, bounds, count, flips);
        for (std::int64_t i = 0; i < count; ++i)
            if (flips[i]) {
                lattice.flipBit(c, p0 + i);
                ++tally.flips;
                // The spin and a are those saved before the flip, as the tally's formulas need
                // them.
                tally.up += spins[i] > 0;
                tally.disagreeing += as[i];
            }
    }
}

}  // namespace bits

BitCheckerboardUpdate::BitCheckerboardUpdate(BitLattice& lattice, double temperature, double field,
                                             std::uint64_t key, int threads, KernelPath path)
    : SweepCounts(lattice.count()),
      lattice_(&lattice),
      key_(key),
      path_(path),
      decisions_(bits::Decisions::of(checkerboard::thresholdsFor(temperature, field))),
      blocks_((lattice.colourWords() + bits::BlockWords - 1) / bits::BlockWords) {
    const std::int32_t width = lattice.rowWidth();
    const auto words = static_cast<std::size_t>(blocks_ * bits::BlockWords);
    present_.assign(words, 0);
    for (std::int32_t c = 0; c < 2; ++c)
        for (auto& mask : masks_[c]) mask.assign(words, 0);
    // Bits from .. from + count - 1 of `words` set, a word at a time.
    const auto setBits = [](Words& words, std::int64_t from, std::int64_t count) {
        for (std::int64_t p = from; p < from + count;) {
            const std::int64_t take = std::min<std::int64_t>(64 - (p & 63), from + count - p);
            // A full word is handled apart because shifting by 64 is undefined. Setting 10 bits
            // from 60 takes 4 in the first word and then 6 in the next.
            const std::uint64_t ones = take == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << take) - 1;
            words[static_cast<std::size_t>(p >> 6)] |= ones << (p & 63);
            p += take;
        }
    };
    setBits(present_, 0, lattice.colourSites());
    for (std::int32_t j = 0; j < lattice.size(); ++j)
        for (std::int32_t c = 0; c < 2; ++c) {
            const std::int64_t row = static_cast<std::int64_t>(j) * width;
            // In these rows x = 2 k, so the left neighbour is at k - 1 of the other colour's row
            // and the first site wraps round. In the other rows x = 2 k + 1, the right neighbour
            // is at k + 1 and the last site wraps.
            if (((j + c) & 1) == 0) {
                setBits(masks_[c][0], row, width);
                setBits(masks_[c][1], row, 1);
            } else {
                setBits(masks_[c][2], row + width - 1, 1);
            }
        }
    if (path == KernelPath::Vector && lattice.size() <= bits::SmallSize)
        small_ = std::make_unique<bits::SmallTable>(decisions_);
    lattice.refreshHalo();
    // Each band reads the halo only at its own end of the string: at least a row and
    // a vector more than the halo's reach per band.
    const std::int64_t fewest = (lattice.haloWords() + bits::BlockWords - 1) / bits::BlockWords + 2;
    // The inner maximum keeps the upper limit at 1 or more, as std::clamp needs. With 10 halo
    // words fewest is 4, so 40 blocks allow at most 10 bands, whatever number of threads is asked
    // for.
    const int bands = static_cast<int>(std::clamp<std::int64_t>(threads, 1, std::max<std::int64_t>(1, blocks_ / fewest)));
    if (bands > 1) team_ = std::make_unique<BandTeam>(bands);
    bandTallies_.resize(static_cast<std::size_t>(bands));
}

// Defined here, where BandTeam.h is included, because destroying the unique_ptr needs the complete
// type.
BitCheckerboardUpdate::~BitCheckerboardUpdate() = default;

// Handles one band's share of one colour. The other colour must be finished in all bands before
// this is called, as its bits and their halo copies are read here.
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
    bits::Tally sum;
    if (small_) {
        bits::sweepSmallVector(*lattice_, decisions_, *small_, sweeps_, key_, sum);
    } else {
        // The tallies outlive a sweep, so they are cleared first; otherwise the last sweep's flips
        // would be added to the totals again.
        for (auto& tally : bandTallies_) tally = {};
        if (!team_) {
            pass(0, 0, blocks_, true, true, bandTallies_[0]);
            pass(1, 0, blocks_, true, true, bandTallies_[0]);
        } else {
            const int bands = team_->bands();
            team_->run([&](int band) {
                // Neighbouring bands share the same rounded border, so the blocks are covered once
                // without gaps: 10 blocks in 3 bands split into 0-3, 3-6 and 6-10, ends excluded.
                const std::int64_t first = blocks_ * band / bands, end = blocks_ * (band + 1) / bands;
                bits::Tally tally;
                pass(0, first, end, band == 0, band == bands - 1, tally);
                // Without this wait a band could start colour 1 while a neighbouring band is still
                // changing the colour 0 spins it reads.
                team_->meet();
                pass(1, first, end, band == 0, band == bands - 1, tally);
                bandTallies_[static_cast<std::size_t>(band)] = tally;
            });
        }
        for (const auto& tally : bandTallies_) sum += tally;
    }
    // An up spin that flips takes 2 away and a down spin adds 2: 5 flips with 2 of them up give 2
    // (5 - 4) = 2.
    totals_.magnetisation += 2 * (sum.flips - 2 * sum.up);
    // A site's four bonds sum to 4 - 2 a and change sign with the flip, a change of 4 a - 8; for a
    // = 3 that is from -2 to 2. Sites of one colour share no bond, so the changes simply add up.
    totals_.bonds += 4 * sum.disagreeing - 8 * sum.flips;
    accepted_ += sum.flips;
    ++sweeps_;
}

}  // namespace ising::batch::kernels
