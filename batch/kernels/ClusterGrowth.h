#pragma once
// The growth of one Wolff cluster on a byte-per-spin lattice of any kind, shared by
// the square lattice's WolffUpdate and the other lattices' engine: the lattice is a
// byte per site (+1 or -1) at offsets in one array, each site has a kind (one byte)
// and each kind the offsets of its Z neighbours from it, tried in that order.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/RandomStream.h"

namespace ising::batch::kernels {

// Raw draws of one stream, taken a block ahead of use so that a test reads its draw
// from memory whether or not it needs one (no branch on the data). The draws are
// used in the stream's order; settle() gives the stream back positioned after the
// last draw used, as if each had been drawn when needed.
class DrawsAhead {
public:
    static constexpr std::size_t Block = 256;

    DrawsAhead() = default;
    explicit DrawsAhead(const RandomStream& stream) : stream_(stream), latest_{stream, 0} {}

    const std::uint64_t* data() const { return draws_.data(); }
    std::size_t next() const { return next_; }
    void setNext(std::size_t next) { next_ = next; }

    // Keeps at least `need` (at most Block) draws in hand from `next` on; returns
    // where they start.
    std::size_t refill(std::size_t next, std::size_t need) {
        if (next + need <= Block) return next;
        const std::size_t kept = Block - next;
        std::copy(draws_.begin() + static_cast<std::ptrdiff_t>(next), draws_.end(), draws_.begin());
        // Where the stream stands before the draws made now, for settle().
        earlier_ = latest_;
        latest_ = {stream_, made_};
        // A local copy: the stores into the block could otherwise alias the stream's state.
        RandomStream stream = stream_;
        for (std::size_t k = kept; k < Block; ++k) draws_[k] = stream.next();
        stream_ = stream;
        made_ += Block - kept;
        return 0;
    }

    // The stream after the last draw used; the draws in hand are dropped (the
    // stream makes them again). For blocks that have only drawn since they were made
    // from a stream or last settled (not one read from a checkpoint).
    RandomStream settle() {
        const std::uint64_t used = made_ - (Block - next_);
        const Mark& from = latest_.made <= used ? latest_ : earlier_;
        RandomStream stream = from.stream;
        for (std::uint64_t k = from.made; k < used; ++k) stream.next();
        *this = DrawsAhead(stream);
        return stream;
    }

    // What a checkpoint keeps: the stream and the draws in hand. Archive::value(x)
    // writes or reads x.
    template <class Archive>
    void keep(Archive& archive) {
        stream_.keep(archive);
        archive.value(draws_);
        archive.value(next_);
    }

private:
    struct Mark {
        RandomStream stream;
        std::uint64_t made = 0;  // draws made before it
    };
    RandomStream stream_;
    std::array<std::uint64_t, Block> draws_{};
    std::size_t next_ = Block;
    // Kept for settle() only: the stream before each of the last two refills.
    std::uint64_t made_ = 0;
    Mark latest_, earlier_;
};

template <int Z>
struct ClusterSites {
    std::int8_t* cells;
    const std::uint8_t* kinds;                     // a kind per offset into cells
    const std::array<std::int32_t, Z>* neighbours;  // each kind's neighbour offsets
    std::uint32_t* queue;                           // room for every site, and one more
};

struct Grown {
    std::size_t taken;
    // Neighbours seen with the flipped spin: opposed sites outside, and each bond
    // inside the cluster once (from its later end).
    std::int64_t opposedOrInside;
    bool reachedGhost;
};

// A site joining the cluster is marked Joined, so that it no longer matches the
// cluster's spin and cannot join twice; once its bonds have been tried it shows
// the flipped spin.
inline constexpr std::int8_t Joined = 0;

// The most draws one member takes: a bond and a ghost bond for each neighbour.
template <int Z>
inline constexpr std::size_t DrawsPerMember = std::max<std::size_t>(2 * Z, 3);

// Tries the bonds of the members from queue[0] (the seed, marked Joined) on while
// new ones join. A neighbour showing the cluster's spin takes the next draw and
// joins when its top 53 bits are below `bond`; a joining site, when Ghost (its
// spin is aligned with the field), then takes one for its ghost bond, below
// `ghost`. Branch-free per neighbour: whether a neighbour is a candidate and
// whether it joins are as good as random. The members are left flipped, except
// when the cluster reaches the ghost: it stops growing then (it will not be
// flipped, so the rest of it is never needed), its members left flipped or Joined
// for the caller to set back.
//
// Around the member being tried, the neighbours showing the flipped spin are either
// opposed (never members) or flipped members (each bond inside the cluster is seen
// so exactly once, from its later end). With A aligned and P opposed neighbours
// outside the cluster and I bonds inside, Z |C| = A + P + 2 I, so the flip changes
// B by -2 (A - P) = 4 (P + I) - 2 Z |C|: clusterBondChange(). That needs sites that
// are not their own neighbours.
template <int Z, bool Ghost>
Grown growCluster(const ClusterSites<Z>& sites, std::int8_t spin, bool reachedGhost, DrawsAhead& block,
                  std::uint64_t bond, std::uint64_t ghost) {
    // Locals: the lattice's bytes may alias anything, so the compiler would otherwise
    // reload every member after every byte written.
    std::int8_t* const cells = sites.cells;
    std::uint32_t* const queue = sites.queue;
    const std::uint8_t* const kinds = sites.kinds;
    const std::array<std::int32_t, Z>* const neighbours = sites.neighbours;
    const std::uint64_t* const draws = block.data();
    const auto opposite = static_cast<std::int8_t>(-spin);
    std::size_t taken = 1;
    std::size_t next = block.next();
    std::int64_t opposedOrInside = 0;
    bool reached = reachedGhost;
    for (std::size_t member = 0; member < taken && !(Ghost && reached); ++member) {
        next = block.refill(next, DrawsPerMember<Z>);
        const std::uint32_t at = queue[member];
        cells[at] = opposite;
        const std::array<std::int32_t, Z> offsets = neighbours[kinds[at]];
        for (const std::int32_t offset : offsets) {
            const auto site = static_cast<std::uint32_t>(static_cast<std::int64_t>(at) + offset);
            const std::int8_t value = cells[site];
            opposedOrInside += value == opposite;
            const bool candidate = value == spin && !(Ghost && reached);
            const bool joins = candidate & ((draws[next] >> 11) < bond);
            next += candidate;
            cells[site] = static_cast<std::int8_t>(value & (joins - 1));  // Joined when it joins
            queue[taken] = site;
            taken += joins;
            if constexpr (Ghost) {
                reached = reached | (joins & ((draws[next] >> 11) < ghost));
                next += joins;
            }
        }
    }
    block.setNext(next);
    return {taken, opposedOrInside, reached};
}

// B's change when a grown cluster of Z-neighbour sites is flipped (see growCluster).
template <int Z>
std::int64_t clusterBondChange(const Grown& grown) {
    return 4 * grown.opposedOrInside - 2 * Z * static_cast<std::int64_t>(grown.taken);
}

}  // namespace ising::batch::kernels
