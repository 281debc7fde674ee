/*
 * Stores a coloured lattice as one bit string per colour and updates it one colour at a time.
 * LayoutBuilder is told the colour of each site first and the neighbours second, and turns
 * neighbours into offsets along the strings, with masks for sites that deviate. BitColourLattice
 * keeps the spins in those strings with extra halo words at both ends. BitColourUpdate makes one
 * pass per colour and sweep, split into bands of blocks over threads where the strings are long
 * enough, and carries bonds and magnetisation forward from the flips. Neighbours must differ in
 * colour, so a pass never reads a spin it changes.
 */
#include "batch/kernels/BitColours.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "batch/kernels/BandTeam.h"

namespace ising::batch::kernels {

namespace bits {

namespace {

std::int64_t wordsOf(std::int64_t sites) { return (sites + 63) / 64; }
std::int64_t blocksOf(std::int64_t sites) { return (wordsOf(sites) + BlockWords - 1) / BlockWords; }
bool bitOf(const std::uint64_t* words, std::int64_t p) { return (words[p >> 6] >> (p & 63)) & 1u; }

}  // namespace

// Two phases share the cursor next_: place() once per site in site order, then neighbour() for
// each site in the same order, then finish().
LayoutBuilder::LayoutBuilder(std::int32_t colours, std::int32_t neighbours, std::int64_t sites, bool withReference)
    : position_(static_cast<std::size_t>(sites)), placed_(static_cast<std::size_t>(colours), 0), reference_(withReference) {
    if (colours < 2 || neighbours < 1 || neighbours > Decisions::MaxNeighbours)
        throw std::invalid_argument("a bit layout needs 2 or more colours and 1 to 6 neighbours");
    layout_.colours = colours;
    layout_.neighbours = neighbours;
    layout_.colourOf.resize(static_cast<std::size_t>(sites));
    seen_.assign(static_cast<std::size_t>(colours), std::vector<std::vector<Seen>>(static_cast<std::size_t>(neighbours)));
}

// A site's bit is the number of sites of its colour placed before it, so colours 0, 1, 0, 1 give
// bits 0, 0, 1, 1. The last call checks that the colours are equally large and sets the cursor
// back for neighbour().
void LayoutBuilder::place(std::int32_t c) {
    position_[static_cast<std::size_t>(next_)] = static_cast<std::int32_t>(placed_[static_cast<std::size_t>(c)]++);
    layout_.colourOf[static_cast<std::size_t>(next_)] = static_cast<std::uint8_t>(c);
    if (++next_ < static_cast<std::int64_t>(position_.size())) return;
    // Every site placed: the colours' sizes, then the neighbours from site 0 on.
    layout_.sites = placed_[0];
    for (const std::int64_t count : placed_)
        if (count != layout_.sites) throw std::invalid_argument("a bit layout needs colours of one size");
    if (reference_)
        layout_.reference.resize(static_cast<std::size_t>(layout_.colours * layout_.sites * layout_.neighbours));
    next_ = 0;
}

// Records site t as neighbour k of the site at the cursor. The cursor moves on only at the last k,
// so a site's neighbours must be given with k = neighbours - 1 last.
void LayoutBuilder::neighbour(std::int32_t k, std::int64_t t) {
    const auto s = static_cast<std::size_t>(next_);
    const std::int32_t c = layout_.colourOf[s], source = layout_.colourOf[static_cast<std::size_t>(t)];
    if (source == c) throw std::invalid_argument("a bit layout needs neighbours of other colours");
    const std::int64_t n = layout_.sites, p = position_[s], q = position_[static_cast<std::size_t>(t)];
    // The offset around the string nearest to zero.
    std::int64_t offset = q - p < 0 ? q - p + n : q - p;
    // The strings are rings of n bits, so the shorter way round is taken. With n = 100, p = 98 and
    // q = 1 give -97, then 3; p = 1 and q = 98 give 97, then -3. Short offsets keep the reach, and
    // with it the halo, small.
    if (offset > n / 2) offset -= n;
    auto& seen = seen_[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)];
    // Most sites have the term of the site before.
    auto found = seen.begin();
    while (found != seen.end() && (found->colour != source || found->offset != offset)) ++found;
    if (found == seen.end()) {
        // The mask has room for whole blocks, not just for n bits; the bits past the last site
        // stay 0.
        seen.push_back({source, offset, 0, std::vector<std::uint64_t>(static_cast<std::size_t>(BlockWords * blocksOf(n)), 0)});
        // push_back may move the elements, so the iterator has to be taken again.
        found = seen.end() - 1;
    }
    ++found->count;
    // A site sets its bit in one term per k, so the masks of one k do not overlap.
    found->bits[static_cast<std::size_t>(p >> 6)] |= std::uint64_t{1} << (p & 63);
    if (reference_)
        layout_.reference[static_cast<std::size_t>((c * n + p) * layout_.neighbours + k)] = source * n + q;
    if (k == layout_.neighbours - 1) ++next_;
}

// Turns the offsets seen into terms and moves the layout out, which leaves the builder used up.
BitLayout LayoutBuilder::finish() {
    layout_.terms.assign(static_cast<std::size_t>(layout_.colours), {});
    for (std::int32_t c = 0; c < layout_.colours; ++c)
        for (auto& seen : seen_[static_cast<std::size_t>(c)]) {
            // The term of most sites first, without a mask.
            std::stable_sort(seen.begin(), seen.end(), [](const Seen& x, const Seen& y) { return x.count > y.count; });
            std::vector<BitLayout::Term> terms;
            for (std::size_t t = 0; t < seen.size(); ++t) {
                BitLayout::Term term{seen[t].colour, seen[t].offset, -1};
                if (t > 0) {
                    term.mask = static_cast<std::int32_t>(layout_.masks.size());
                    layout_.masks.push_back(std::move(seen[t].bits));
                }
                layout_.reach = std::max(layout_.reach, std::abs(term.offset));
                terms.push_back(term);
            }
            layout_.terms[static_cast<std::size_t>(c)].push_back(std::move(terms));
        }
    seen_.clear();
    position_ = {};
    return std::move(layout_);
}

namespace {

// Neighbour k of bit p of colour c as colour * sites + bit: the layout's reference
// where it has one, else from its terms.
std::int64_t neighbourOf(const BitLayout& layout, std::int32_t c, std::int64_t p, std::int32_t k) {
    const std::int64_t n = layout.sites;
    if (!layout.reference.empty()) return layout.reference[static_cast<std::size_t>((c * n + p) * layout.neighbours + k)];
    const auto& terms = layout.terms[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)];
    const BitLayout::Term* chosen = &terms.front();
    for (const BitLayout::Term& term : terms)
        if (term.mask >= 0 && bitOf(layout.masks[static_cast<std::size_t>(term.mask)].data(), p)) chosen = &term;
    // The remainder of a negative number is negative in C++, hence the second one: with n = 100, p
    // = 1 and offset -3, -2 becomes 98.
    return chosen->colour * n + ((p + chosen->offset) % n + n) % n;
}

}  // namespace

// Site by site: counts the neighbours that disagree, looks up the bound for spin and count, lets
// decideBlockScalar choose the flips of the block, and applies them.
void updateColourScalar(const ColourPass& pass, std::int64_t firstBlock, std::int64_t endBlock, Tally& tally) {
    BitColourLattice& lattice = *pass.lattice;
    const BitLayout& layout = lattice.layout();
    const std::int64_t n = layout.sites;
    const std::int32_t c = pass.colour, z = layout.neighbours;
    const BlockWordsOf of{pass.key, pass.sweep, c, pass.blocks};
    std::uint64_t bounds[64 * BlockWords];
    std::int32_t as[64 * BlockWords];
    bool ups[64 * BlockWords], flips[64 * BlockWords];
    for (std::int64_t b = firstBlock; b < endBlock; ++b) {
        // The last block may be short: with 512 sites a block and n = 1000, block 1 has 488.
        const std::int64_t p0 = 64 * BlockWords * b, count = std::min(64 * BlockWords * (b + 1), n) - p0;
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t p = p0 + i;
            const bool up = lattice.bit(c, p);
            std::int32_t a = 0;
            for (std::int32_t k = 0; k < z; ++k) {
                const std::int64_t t = neighbourOf(layout, c, p, k);
                a += lattice.bit(static_cast<std::int32_t>(t / n), t % n) != up;
            }
            bounds[i] = pass.decisions->bound[Decisions::index(up ? 1 : -1, a)];
            as[i] = a, ups[i] = up;
        }
        decideBlockScalar(of, b, bounds, count, flips);
        for (std::int64_t i = 0; i < count; ++i)
            if (flips[i]) {
                lattice.flipBit(c, p0 + i);
                ++tally.flips;
                // The tally needs the spin from before the flip, which ups still holds.
                tally.up += ups[i];
                tally.disagreeing += as[i];
            }
    }
}

}  // namespace bits

// All bits start as 1, so every spin is up until setSpins. The sizes come from the member, since
// the argument has been moved from. A reach of 1000 gives a halo of 15 + 12 = 27 words at each
// end.
BitColourLattice::BitColourLattice(BitLayout layout)
    : layout_(std::move(layout)),
      words_(bits::wordsOf(layout_.sites)),
      // Reads reach the farthest offset and a few vectors of eight words past either end.
      halo_(layout_.reach / 64 + 12),
      bits_(static_cast<std::size_t>(layout_.colours * (words_ + 2 * halo_)), ~std::uint64_t{0}) {}

// Takes spins in site order and counts bits per colour just as place() does, so both number the
// sites alike. Values above 0 are up, all others down.
void BitColourLattice::setSpins(std::span<const std::int8_t> spins) {
    std::vector<std::int64_t> next(static_cast<std::size_t>(colours()), 0);
    for (std::size_t s = 0; s < spins.size(); ++s) {
        const std::int32_t c = layout_.colourOf[s];
        const std::int64_t p = next[static_cast<std::size_t>(c)]++;
        std::uint64_t& word = colour(c)[p >> 6];
        const std::uint64_t mask = std::uint64_t{1} << (p & 63);
        word = spins[s] > 0 ? word | mask : word & ~mask;
    }
    refreshHalo();
}

void BitColourLattice::spins(std::vector<std::int8_t>& into) const {
    into.resize(layout_.colourOf.size());
    std::array<std::int64_t, 8> next{};
    for (std::size_t s = 0; s < into.size(); ++s) {
        const std::int32_t c = layout_.colourOf[s];
        into[s] = bit(c, next[static_cast<std::size_t>(c)]++) ? 1 : -1;
    }
}

void BitColourLattice::refreshHalo() {
    for (std::int32_t c = 0; c < colours(); ++c) refreshHaloBefore(c), refreshHaloAfter(c);
}

std::vector<std::uint64_t> BitColourLattice::bits() const {
    std::vector<std::uint64_t> strings;
    for (std::int32_t c = 0; c < colours(); ++c) {
        const std::uint64_t* words = colour(c);
        for (std::int64_t w = 0; w < words_; ++w) {
            const std::int64_t used = std::min<std::int64_t>(64, layout_.sites - 64 * w);
            // Bits past the last site are cleared, so they cannot make equal lattices compare
            // unequal. A full word is handled apart because a shift by 64 is undefined.
            strings.push_back(used == 64 ? words[w] : words[w] & ((std::uint64_t{1} << used) - 1));
        }
    }
    return strings;
}

LatticeCounts BitColourLattice::count() const {
    // Each bond seen from both of its sites, 64 sites at a time: a neighbour's
    // words from its terms, taken around the strings' ends.
    std::int64_t twiceBonds = 0, m = 0;
    const std::int64_t n = layout_.sites;
    for (std::int32_t c = 0; c < colours(); ++c) {
        const std::uint64_t* const self = colour(c);
        for (std::int64_t w = 0; w < words_; ++w) {
            const std::int64_t used = std::min<std::int64_t>(64, n - 64 * w);
            const std::uint64_t present = used == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << used) - 1;
            const std::uint64_t s = self[w] & present;
            m += 2 * std::popcount(s) - used;
            for (const auto& terms : layout_.terms[static_cast<std::size_t>(c)]) {
                std::uint64_t around = 0;
                for (const BitLayout::Term& term : terms) {
                    std::int64_t p = 64 * w + term.offset;
                    // One step round the ring is enough, as 64 w lies below n and an offset is at
                    // most n / 2 in size.
                    p = p < 0 ? p + n : (p >= n ? p - n : p);
                    const std::uint64_t x = bits::bitsAround(colour(term.colour), n, p);
                    around = term.mask < 0 ? x
                                           : (around & ~layout_.masks[static_cast<std::size_t>(term.mask)][static_cast<std::size_t>(w)]) |
                                                 (x & layout_.masks[static_cast<std::size_t>(term.mask)][static_cast<std::size_t>(w)]);
                }
                // Agreeing pairs count +1 and disagreeing ones -1: 64 sites with 10 disagreements
                // give 64 - 20 = 44.
                twiceBonds += used - 2 * std::popcount((s ^ around) & present);
            }
        }
    }
    return {twiceBonds / 2, m};
}

// Flattens the terms for the kernels and counts the lattice once; sweep() then only adds changes
// to these totals. The lattice is held by pointer and must outlive this object.
BitColourUpdate::BitColourUpdate(BitColourLattice& lattice, double temperature, double field, std::uint64_t key,
                                 int threads, KernelPath path)
    : lattice_(&lattice),
      key_(key),
      path_(path),
      decisions_(bits::Decisions::forNeighbours(lattice.layout().neighbours, temperature, field)),
      blocks_(bits::blocksOf(lattice.colourSites())) {
    const BitLayout& layout = lattice.layout();
    const auto words = static_cast<std::size_t>(blocks_ * bits::BlockWords);
    present_.assign(words, 0);
    // Marks the sites that exist; the rest of the last block stays 0.
    for (std::int64_t p = 0; p < layout.sites; ++p) present_[static_cast<std::size_t>(p >> 6)] |= std::uint64_t{1} << (p & 63);
    for (std::int32_t c = 0; c < layout.colours; ++c) {
        std::vector<bits::PassTerm> terms;
        std::vector<std::int32_t> first;
        for (const auto& neighbour : layout.terms[static_cast<std::size_t>(c)]) {
            first.push_back(static_cast<std::int32_t>(terms.size()));
            for (const BitLayout::Term& term : neighbour)
                terms.push_back({lattice.colour(term.colour), term.offset,
                                 term.mask < 0 ? nullptr : layout.masks[static_cast<std::size_t>(term.mask)].data()});
        }
        // A closing entry, so that the terms of neighbour k run from first[k] up to first[k + 1],
        // for the last neighbour too.
        first.push_back(static_cast<std::int32_t>(terms.size()));
        terms_.push_back(std::move(terms));
        firstTerms_.push_back(std::move(first));
    }
    lattice.refreshHalo();
    totals_ = lattice.count();
    // Each band reads the halo only at its own end of the strings: at least the
    // halo's reach and a vector more per band.
    const std::int64_t fewest = (lattice.haloWords() + bits::BlockWords - 1) / bits::BlockWords + 2;
    // With 27 halo words a band needs at least 4 + 2 = 6 blocks, so 40 blocks allow 6 bands even
    // if 8 threads are asked for. Small lattices get one band, and then no team.
    const int bands = static_cast<int>(std::clamp<std::int64_t>(threads, 1, std::max<std::int64_t>(1, blocks_ / fewest)));
    if (bands > 1) team_ = std::make_unique<BandTeam>(bands);
    bandTallies_.resize(static_cast<std::size_t>(bands));
}

BitColourUpdate::~BitColourUpdate() = default;

void BitColourUpdate::pass(std::int32_t colour, std::int64_t firstBlock, std::int64_t endBlock, bool first, bool last,
                           bits::Tally& tally) {
    // The other colours' halos, which this pass reads: the first band reads the
    // parts before the strings, the last band the parts after them.
    for (std::int32_t other = 0; other < lattice_->colours(); ++other) {
        // The pass writes this colour and, having no neighbours in it, does not need its halo.
        if (other == colour) continue;
        if (first) lattice_->refreshHaloBefore(other);
        if (last) lattice_->refreshHaloAfter(other);
    }
    const auto c = static_cast<std::size_t>(colour);
    const bits::ColourPass what{lattice_,     colour, sweeps_, key_, blocks_, &decisions_, terms_[c].data(),
                                firstTerms_[c].data(), present_.data()};
    if (path_ == KernelPath::Vector)
        bits::updateColourVector(what, firstBlock, endBlock, tally);
    else
        bits::updateColourScalar(what, firstBlock, endBlock, tally);
}

// Passes over the colours in turn, then brings the totals up to date from the flips of all bands.
void BitColourUpdate::sweep() {
    for (auto& tally : bandTallies_) tally = {};
    const std::int32_t colours = lattice_->colours();
    if (!team_) {
        for (std::int32_t c = 0; c < colours; ++c) pass(c, 0, blocks_, true, true, bandTallies_[0]);
    } else {
        const int bands = team_->bands();
        team_->run([&](int band) {
            // Neighbouring bands share the same rounded limit, so no block is left out or done
            // twice: 10 blocks in 3 bands split as 0-3, 3-6 and 6-10.
            const std::int64_t first = blocks_ * band / bands, end = blocks_ * (band + 1) / bands;
            bits::Tally tally;
            for (std::int32_t c = 0; c < colours; ++c) {
                // Every band must have finished the previous colour before any reads its spins or
                // copies them into a halo.
                if (c > 0) team_->meet();
                pass(c, first, end, band == 0, band == bands - 1, tally);
            }
            bandTallies_[static_cast<std::size_t>(band)] = tally;
        });
    }
    bits::Tally sum;
    for (const auto& tally : bandTallies_) sum += tally;
    const std::int64_t z = lattice_->layout().neighbours;
    // A flip from up changes the sum by -2, one from down by +2. With 5 flips, 2 of them from up,
    // that is 2 * (5 - 4) = 2.
    totals_.magnetisation += 2 * (sum.flips - 2 * sum.up);
    // A site with a of z neighbours disagreeing contributes z - 2a, and a flip reverses the sign,
    // a change of 4a - 2z. For z = 6 and a = 4 it goes from -2 to 2. No bond joins two sites
    // flipped in the same pass, so the changes simply add up.
    totals_.bonds += 4 * sum.disagreeing - 2 * z * sum.flips;
    accepted_ += sum.flips;
    // The sweep number goes into the random words of each pass, so it moves on only once all
    // colours are done.
    ++sweeps_;
}

}  // namespace ising::batch::kernels
