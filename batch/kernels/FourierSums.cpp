// The row pass of the Fourier power with Google Highway, compiled once per
// instruction set (foreach_target.h) and picked when a FourierPower is made, as
// the checkerboard rows are; the rest once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "batch/kernels/FourierSums.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "batch/kernels/FourierSums.h"

HWY_BEFORE_NAMESPACE();
namespace ising::batch::kernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Byte counters hold the column sums of this many rows at most.
constexpr std::int32_t RowsPerFlush = 127;
// Vectors of one colour row kept in registers at once (two colours: twice as many
// counters): 8 where there are 32 vector registers (AVX-512: rows of colour up to
// 512 sites in one strip), else 4; and the most bytes they cover.
constexpr std::int32_t MaxVectors = HWY_MAX_BYTES >= 64 ? 8 : 4;
constexpr std::int32_t MaxStripBytes = MaxVectors * 64;

// The lattice as the pass reads it. Row j of colour c starts at byte
// c * colourStride + j * stride from `first` and holds the sites i = 2 k + p with
// p = (c + j) mod 2: (n + 1) / 2 of them for p = 0, n / 2 for p = 1 (for odd n the
// last byte of a p = 1 row is no site). Bytes before `end` may be read.
struct RowPass {
    const std::int8_t* first;
    std::ptrdiff_t colourStride, stride, end;
    std::int32_t size;
    std::int32_t* halves;      // column 2 k + p's sum at halves[p * halfStride + k]
    std::ptrdiff_t halfStride;
    std::int32_t* rows;        // row j's sum
};

// A strip of positions [offset, offset + K lanes) of every row: `valid[p]` of them
// are sites of parity p (the lanes past them are masked off). Rows before
// `safeRows` are loaded in whole vectors where they lie; later ones are copied
// first, so that no load passes the lattice's end.
struct Strip {
    std::int32_t offset;
    std::int32_t valid[2];
    std::int32_t safeRows;
    bool firstStrip;
};

// The sum of the bytes of `row`, unsigned bytes (small enough that folding the
// vector's halves together down to 16 bytes keeps them bytes), summed in eights.
template <class D>
HWY_INLINE std::int64_t laneSum(D, hn::Vec<D> row) {
    if constexpr (hn::MaxLanes(D()) > 16) {
        const hn::Half<D> half;  // (named unqualified: targets of one lane have no halves)
        return laneSum(half, hn::Add(LowerHalf(half, row), UpperHalf(half, row)));
    } else {
        const hn::RebindToUnsigned<D> du;
        const hn::Repartition<std::uint64_t, decltype(du)> d64;
        return static_cast<std::int64_t>(hn::GetLane(hn::SumOfLanes(d64, hn::SumsOf8(hn::BitCast(du, row)))));
    }
}

// The sums of the bytes of four rows, row q's in bits 16 q to 16 q + 15 of the
// result: each row's sums of eight bytes (at most 8 * 32 here) shifted to its field,
// then all lanes added (at most 8 of them: no field overflows).
template <class D>
HWY_INLINE std::uint64_t packedSums(D, const hn::Vec<D> (&row)[4]) {
    const hn::RebindToUnsigned<D> du;
    const hn::Repartition<std::uint64_t, decltype(du)> d64;
    auto packed = hn::SumsOf8(hn::BitCast(du, row[0]));
    packed = hn::Add(packed, hn::ShiftLeft<16>(hn::SumsOf8(hn::BitCast(du, row[1]))));
    packed = hn::Add(packed, hn::ShiftLeft<32>(hn::SumsOf8(hn::BitCast(du, row[2]))));
    packed = hn::Add(packed, hn::ShiftLeft<48>(hn::SumsOf8(hn::BitCast(du, row[3]))));
    return hn::GetLane(hn::SumOfLanes(d64, packed));
}

// One row of the strip: parity p's spins (from `from[p]`) added to acc[p]; returns
// `row` with both parities' spins added.
template <std::int32_t K, bool Masked, class D, class V = hn::Vec<D>>
HWY_INLINE V addRow(D d, V (&acc)[2][K], const std::int8_t* const* from, const V (&keep)[2], V row) {
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
    for (std::int32_t p = 0; p < 2; ++p)
        for (std::int32_t v = 0; v < K; ++v) {
            V spins = hn::LoadU(d, from[p] + v * lanes);
            if (Masked && v == K - 1) spins = hn::And(spins, keep[p]);
            acc[p][v] = hn::Add(acc[p][v], spins);
            row = hn::Add(row, spins);
        }
    return row;
}

// The byte counters of a block of rows added to (the first block: written to) the
// int32 column sums.
template <std::int32_t K, class D, class V = hn::Vec<D>>
HWY_INLINE void flush(D d, const V (&acc)[2][K], std::int32_t* halves, std::ptrdiff_t halfStride, bool assign) {
    const hn::CappedTag<std::int32_t, 16> d32;
    const hn::Rebind<std::int8_t, decltype(d32)> d8;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
    const auto step = static_cast<std::int32_t>(hn::Lanes(d32));
    alignas(64) std::int8_t counts[MaxStripBytes];
    for (std::int32_t p = 0; p < 2; ++p) {
        for (std::int32_t v = 0; v < K; ++v) hn::Store(acc[p][v], d, counts + v * lanes);
        std::int32_t* const sums = halves + p * halfStride;
        for (std::int32_t k = 0; k < K * lanes; k += step) {
            auto added = hn::PromoteTo(d32, hn::LoadU(d8, counts + k));
            if (!assign) added = hn::Add(added, hn::LoadU(d32, sums + k));
            hn::StoreU(added, d32, sums + k);
        }
    }
}

// The strip's sums: its spins added up in byte counters in registers, acc[p][v]
// for the positions of parity p under vector v, flushed every RowsPerFlush rows;
// each row's sum reduced from the vector of its bytes.
template <std::int32_t K, bool Masked, class D>
HWY_NOINLINE void addStrip(D d, const RowPass& pass, const Strip& strip) {
    using V = hn::Vec<D>;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
    const auto keepLast = [&](std::int32_t valid) {
        return hn::VecFromMask(d, hn::FirstN(d, static_cast<std::size_t>(std::max(0, valid - (K - 1) * lanes))));
    };
    const V keep[2] = {keepLast(strip.valid[0]), keepLast(strip.valid[1])};
    // A row's lanes start at 2 K, above the 2 K spins that may be added to them.
    const V bias = hn::Set(d, static_cast<std::int8_t>(2 * K));
    const std::int64_t biasTotal = 2 * K * static_cast<std::int64_t>(lanes);
    const std::int32_t n = pass.size;
    const std::ptrdiff_t stride = pass.stride;
    const std::int32_t safeRows = strip.safeRows;
    const bool firstStrip = strip.firstStrip;
    std::int32_t* HWY_RESTRICT const rows = pass.rows;
    // Row j's positions of parity 0 lie in colour j mod 2, those of parity 1 in the other.
    const std::int8_t* next[2] = {pass.first + strip.offset, pass.first + pass.colourStride + strip.offset};
    alignas(64) std::int8_t copies[2][MaxStripBytes] = {};
    for (std::int32_t first = 0; first < n; first += RowsPerFlush) {
        const std::int32_t end = std::min(n, first + RowsPerFlush);
        V acc[2][K];
        for (auto& parity : acc)
            for (V& v : parity) v = hn::Zero(d);
        const auto nextRow = [&] {
            const std::int8_t* const parity0 = next[0];
            next[0] = next[1] + stride;
            next[1] = parity0 + stride;
        };
        std::int32_t j = first;
        // Four rows at a time while they may be loaded in place, reduced together.
        for (; j + 4 <= std::min(end, safeRows); j += 4) {
            V row[4];
            for (V& r : row) {
                r = addRow<K, Masked>(d, acc, next, keep, bias);
                nextRow();
            }
            const std::uint64_t packed = packedSums(d, row);
            for (std::int32_t q = 0; q < 4; ++q) {
                const auto sum = static_cast<std::int32_t>(static_cast<std::int64_t>((packed >> (16 * q)) & 0xFFFF) - biasTotal);
                rows[j + q] = firstStrip ? sum : rows[j + q] + sum;
            }
        }
        for (; j < end; ++j) {
            const std::int8_t* from[2] = {next[0], next[1]};
            if (j >= safeRows) [[unlikely]]
                for (std::int32_t p = 0; p < 2; ++p) {
                    std::memcpy(copies[p], from[p], static_cast<std::size_t>(strip.valid[p]));
                    from[p] = copies[p];
                }
            const auto sum = static_cast<std::int32_t>(laneSum(d, addRow<K, Masked>(d, acc, from, keep, bias)) - biasTotal);
            rows[j] = firstStrip ? sum : rows[j] + sum;
            nextRow();
        }
        flush<K>(d, acc, pass.halves + strip.offset, pass.halfStride, first == 0);
    }
}
// addStrip for the strip's number of vectors (K or fewer), whole or with the last
// one masked.
template <std::int32_t K, class D>
void addStripOf(D d, const RowPass& pass, const Strip& strip, std::int32_t vectors, bool masked) {
    if constexpr (K > 1) {
        if (vectors < K) return addStripOf<K - 1>(d, pass, strip, vectors, masked);
    }
    if (masked)
        addStrip<K, true>(d, pass, strip);
    else
        addStrip<K, false>(d, pass, strip);
}

// The rows' and columns' sums of the lattice, in strips of up to MaxVectors
// vectors of 16 bytes for rows of colour up to 16 sites, of 32 up to 64 and else
// of 64 (where the processor has them).
template <class D>
void addStrips(D d, const RowPass& pass) {
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
    const std::int32_t count[2] = {(pass.size + 1) / 2, pass.size / 2};
    for (std::int32_t offset = 0; offset < count[0]; offset += MaxVectors * lanes) {
        const std::int32_t vectors = std::min(MaxVectors, (count[0] - offset + lanes - 1) / lanes);
        const std::int32_t bytes = vectors * lanes;
        Strip strip{offset, {}, pass.size, offset == 0};
        for (std::int32_t p = 0; p < 2; ++p) strip.valid[p] = std::clamp(count[p] - offset, 0, bytes);
        for (std::int32_t c = 0; c < 2; ++c) {
            const std::ptrdiff_t room = pass.end - (c * pass.colourStride + offset + bytes);
            const std::ptrdiff_t safe = room < 0 ? 0 : room / pass.stride + 1;
            strip.safeRows = static_cast<std::int32_t>(std::min<std::ptrdiff_t>(strip.safeRows, safe));
        }
        const bool masked = strip.valid[0] < bytes || strip.valid[1] < bytes;
        addStripOf<MaxVectors>(d, pass, strip, vectors, masked);
    }
}

void AddRows(const ColourLattice& lattice, std::int32_t* HWY_RESTRICT halves, std::ptrdiff_t halfStride,
             std::int32_t* HWY_RESTRICT rows) {
    const std::int32_t n = lattice.size();
    const std::int8_t* const first = lattice.row(0, 0);
    // The last byte that may be read is the copy after the last row's end.
    const std::ptrdiff_t end = lattice.row(1, n - 1) + lattice.rowWidth() + 1 - first;
    const RowPass pass{first, lattice.row(1, 0) - first, lattice.rowStride(), end, n, halves, halfStride, rows};
    if (lattice.rowWidth() <= 16)
        addStrips(hn::CappedTag<std::int8_t, 16>(), pass);
    else if (lattice.rowWidth() <= 64)
        addStrips(hn::CappedTag<std::int8_t, 32>(), pass);
    else
        addStrips(hn::CappedTag<std::int8_t, 64>(), pass);
}

// The core's lattice of int32 spins, row j at spins + j * stride: the column sums
// written to `columns` and the row sums to `rows`.
void AddCoreRows(const std::int32_t* HWY_RESTRICT spins, std::ptrdiff_t stride, std::int32_t n,
                 std::int32_t* HWY_RESTRICT columns, std::int32_t* HWY_RESTRICT rows) {
    const hn::CappedTag<std::int32_t, 16> wide;
    const hn::CappedTag<std::int32_t, 4> narrow;
    std::fill(columns, columns + n, 0);
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t* const row = spins + j * stride;
        std::int32_t i = 0;
        const auto addVectors = [&](auto d) {
            const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
            if (i + lanes > n) return 0;  // (rows shorter than the vector: no reduction)
            auto sums = hn::Zero(d);
            for (; i + lanes <= n; i += lanes) {
                const auto s = hn::LoadU(d, row + i);
                hn::StoreU(hn::Add(hn::LoadU(d, columns + i), s), d, columns + i);
                sums = hn::Add(sums, s);
            }
            return hn::GetLane(hn::SumOfLanes(d, sums));
        };
        std::int32_t sum = addVectors(wide);
        sum += addVectors(narrow);
        for (; i < n; ++i) {
            columns[i] += row[i];
            sum += row[i];
        }
        rows[j] = sum;
    }
}


// The bit lattice's pass. Its rows' up spins: row j's of both colours into ups[j].
// Its columns' up spins by parity p (column 2 k + p is position k of the rows of
// colour 0 with j = p and of colour 1 with j = 1 - p, mod 2): counted in bit-sliced
// counters, bit b of position k's count in bit k of plane b. Rows are added in
// groups of 16 by carry-save adders (Harley and Seal's): the count's four low bits
// stay in registers, and each group's carry of weight 16 goes into the wide planes
// (parity p's plane b at wide + (p * bits + b) * stride); at the end the low bits
// join them, and the counts are written out as the sums 2 ups - L.
struct BitPass {
    const std::uint64_t* colours[2];
    std::int32_t size, width;
    std::int32_t bits;
    std::ptrdiff_t stride;
    std::uint64_t* wide;
    std::int32_t* ups;
};

// Vectors of a row taken at once (the count's low bits in registers for each).
constexpr std::int32_t MaxBitVectors = HWY_MAX_BYTES >= 64 ? 4 : 2;

// Where a strip counts its rows' up spins: not at all (rows that start within a
// word, counted afterwards), from the one lane of a row of a word or less, or from
// the strip's words as they lie.
enum class RowUps { Later, FromLane, FromWords };

// The sum of the bits low + a + b: its low bit into `low`, its high bit returned.
template <class V>
HWY_INLINE V carrySave(V& low, V a, V b) {
    const V u = hn::Xor(low, a);
    const V high = hn::Or(hn::And(low, a), hn::And(u, b));
    low = hn::Xor(u, b);
    return high;
}

// A carry of weight 2^from added to the wide planes from .. top - 1 (the count so
// far is below 2^top).
template <class D, class V = hn::Vec<D>>
HWY_INLINE void carryInto(D d, V carry, std::uint64_t* HWY_RESTRICT plane, std::ptrdiff_t stride, std::int32_t from,
                          std::int32_t top) {
    for (std::int32_t b = from; b < top; ++b) {
        std::uint64_t* const at = plane + b * stride;
        const V w = hn::LoadU(d, at);
        hn::StoreU(hn::Xor(w, carry), d, at);
        carry = hn::And(w, carry);
    }
}

// The columns' counts of positions 64 q0 .. 64 (q0 + K lanes) - 1 of every row, read
// at the row's bit offset (`Shifted`: rows start anywhere in a word), the bits past
// the row's end masked off (`Masked`: the strip passes the row's end, keepWords
// says which bits are the row's).
template <std::int32_t K, bool Shifted, bool Masked, RowUps Ups, class D>
HWY_NOINLINE void addBitStrip(D d, const BitPass& pass, std::ptrdiff_t q0, const std::uint64_t* keepWords) {
    using V = hn::Vec<D>;
    const auto lanes = static_cast<std::ptrdiff_t>(hn::Lanes(d));
    const std::int32_t half = pass.size / 2;
    const std::int64_t width = pass.width, step = 2 * width;  // (a colour's rows of one parity are every other row)
    V keep[K];
    for (std::int32_t v = 0; v < K; ++v) keep[v] = Masked ? hn::LoadU(d, keepWords + q0 + v * lanes) : hn::Zero(d);
    // The strip's bits of the row starting at bit `start` of `string`, vector v.
    const auto load = [&](const std::uint64_t* string, std::int64_t start, std::int32_t v) {
        const std::uint64_t* const from = string + (start >> 6) + q0 + v * lanes;
        V word = hn::LoadU(d, from);
        if constexpr (Shifted) {
            // (The next word's bits shifted in by 64 - shift, in two steps: none
            // when the row starts a word.)
            const int shift = static_cast<int>(start & 63);
            const V next = hn::ShiftLeft<1>(hn::LoadU(d, from + 1));
            word = hn::Or(hn::ShiftRightSame(word, shift), hn::ShiftLeftSame(next, 63 - shift));
        }
        if constexpr (Masked) word = hn::And(word, keep[v]);
        return word;
    };
    // The up spins of the strip's words of the row starting at bit `start` (a word's start).
    const auto wordUps = [&](const std::uint64_t* string, std::int64_t start) {
        const std::uint64_t* const from = string + (start >> 6) + q0;
        const auto ups = [&](std::ptrdiff_t q) {
            const std::uint64_t keepBits = Masked ? keepWords[q0 + q] : ~std::uint64_t{0};
            return static_cast<std::int64_t>(hwy::PopCount(from[q] & keepBits));
        };
        std::int64_t a = 0, b = 0;  // (two sums, that wait less on each other)
        std::ptrdiff_t q = 0;
        for (; q + 2 <= K * lanes; q += 2) a += ups(q), b += ups(q + 1);
        if (q < K * lanes) a += ups(q);
        return static_cast<std::int32_t>(a + b);
    };
    for (std::int32_t p = 0; p < 2; ++p) {
        std::uint64_t* const wide = pass.wide + p * pass.bits * pass.stride + q0;
        for (std::int32_t b = 4; b < pass.bits; ++b)
            for (std::int32_t v = 0; v < K; ++v) hn::StoreU(hn::Zero(d), d, wide + b * pass.stride + v * lanes);
        V ones[K], twos[K], fours[K], eights[K];
        for (std::int32_t v = 0; v < K; ++v) ones[v] = twos[v] = fours[v] = eights[v] = hn::Zero(d);
        std::int32_t done = 0;  // rows added
        // Colour 0's rows p, p + 2, ..., then colour 1's 1 - p, 3 - p, ...
        for (std::int32_t c = 0; c < 2; ++c) {
            const std::uint64_t* const string = pass.colours[c];
            const std::int32_t first = (p + c) & 1;
            std::int32_t* const ups = pass.ups + first;  // row first + 2 i's at ups[2 i]
            std::int32_t i = 0;
            for (; i + 16 <= half; i += 16) {
                const std::int64_t start = (first + 2 * static_cast<std::int64_t>(i)) * width;
                if constexpr (Ups == RowUps::FromWords)
                    for (std::int32_t t = 0; t < 16; ++t) ups[2 * (i + t)] += wordUps(string, start + t * step);
                done += 16;
                for (std::int32_t v = 0; v < K; ++v) {
                    // Each row loaded where it is added (so that only a few rows are in
                    // registers at once).
                    const auto in = [&](std::int32_t t) {
                        const V word = load(string, start + t * step, v);
                        if constexpr (Ups == RowUps::FromLane)
                            ups[2 * (i + t)] += static_cast<std::int32_t>(hwy::PopCount(hn::GetLane(word)));
                        return word;
                    };
                    V foursOf[2], eightsOf[2];
                    for (std::int32_t e = 0; e < 2; ++e) {
                        for (std::int32_t f = 0; f < 2; ++f) {
                            const std::int32_t t = 8 * e + 4 * f;
                            const V twosA = carrySave(ones[v], in(t), in(t + 1));
                            const V twosB = carrySave(ones[v], in(t + 2), in(t + 3));
                            foursOf[f] = carrySave(twos[v], twosA, twosB);
                        }
                        eightsOf[e] = carrySave(fours[v], foursOf[0], foursOf[1]);
                    }
                    const V sixteens = carrySave(eights[v], eightsOf[0], eightsOf[1]);
                    carryInto(d, sixteens, wide + v * lanes, pass.stride, 4,
                              std::bit_width(static_cast<std::uint32_t>(done)));
                }
            }
            // The last rows one at a time.
            for (; i < half; ++i) {
                const std::int64_t start = (first + 2 * static_cast<std::int64_t>(i)) * width;
                if constexpr (Ups == RowUps::FromWords) ups[2 * i] += wordUps(string, start);
                ++done;
                for (std::int32_t v = 0; v < K; ++v) {
                    V carry = load(string, start, v);
                    if constexpr (Ups == RowUps::FromLane)
                        ups[2 * i] += static_cast<std::int32_t>(hwy::PopCount(hn::GetLane(carry)));
                    for (V* plane : {&ones[v], &twos[v], &fours[v], &eights[v]}) {
                        const V sum = hn::Xor(*plane, carry);
                        carry = hn::And(*plane, carry);
                        *plane = sum;
                    }
                    carryInto(d, carry, wide + v * lanes, pass.stride, 4,
                              std::bit_width(static_cast<std::uint32_t>(done)));
                }
            }
        }
        // (Lattices below L = 8 have fewer than four planes: their counts' higher
        // bits are 0.)
        for (std::int32_t v = 0; v < K; ++v) {
            const V low[4] = {ones[v], twos[v], fours[v], eights[v]};
            for (std::int32_t b = 0; b < std::min(4, pass.bits); ++b)
                hn::StoreU(low[b], d, wide + b * pass.stride + v * lanes);
        }
    }
}

// addBitStrip for the strip's number of vectors (K or fewer).
template <std::int32_t K, class D>
void addBitStripOf(D d, const BitPass& pass, std::ptrdiff_t q0, const std::uint64_t* keep, std::int32_t vectors,
                   bool shifted, bool masked) {
    if constexpr (K > 1) {
        if (vectors < K) return addBitStripOf<K - 1>(d, pass, q0, keep, vectors, shifted, masked);
    }
    // (Rows that start in a word: their up spins counted afterwards.)
    if (shifted)
        masked ? addBitStrip<K, true, true, RowUps::Later>(d, pass, q0, keep)
               : addBitStrip<K, true, false, RowUps::Later>(d, pass, q0, keep);
    else
        masked ? addBitStrip<K, false, true, RowUps::FromWords>(d, pass, q0, keep)
               : addBitStrip<K, false, false, RowUps::FromWords>(d, pass, q0, keep);
}

// The sums 2 ups - n of positions 0 .. count - 1 from the wide planes' counts of
// up spins, `lanes` positions at a time: each plane's bits for them spread over
// the lanes, most significant plane first.
void writeSums(const std::uint64_t* HWY_RESTRICT planes, std::int32_t bits, std::ptrdiff_t stride,
               std::int32_t count, std::int32_t n, std::int32_t* HWY_RESTRICT sums) {
    const hn::CappedTag<std::uint32_t, 16> d;
    const hn::RebindToSigned<decltype(d)> di;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
    const auto place = hn::Iota(d, 0);
    const auto one = hn::Set(d, 1u);
    const auto all = hn::Set(di, n);
    for (std::int32_t k = 0; k < count; k += lanes) {
        auto up = hn::Zero(d);
        for (std::int32_t b = bits - 1; b >= 0; --b) {
            const auto chunk = static_cast<std::uint32_t>(planes[b * stride + (k >> 6)] >> (k & 63));
            up = hn::Or(hn::ShiftLeft<1>(up), hn::And(hn::Shr(hn::Set(d, chunk), place), one));
        }
        hn::StoreU(hn::Sub(hn::ShiftLeft<1>(hn::BitCast(di, up)), all), di, sums + k);
    }
}

// The bit lattice's row sums (row j's at rows[j]) and column sums (column 2 k + p's
// at columns[p * columnStride + k], up to a whole vector past the last).
void AddBitRows(const BitLattice& lattice, std::uint64_t* HWY_RESTRICT planes, std::int32_t bits,
                std::ptrdiff_t stride, std::int32_t* HWY_RESTRICT rows, std::int32_t* HWY_RESTRICT columns,
                std::ptrdiff_t columnStride) {
    const std::int32_t n = lattice.size(), width = lattice.rowWidth();
    const std::ptrdiff_t rowWords = (width + 63) / 64;
    std::int32_t* const ups = rows;  // (their up spins first)
    const BitPass pass{{lattice.colour(0), lattice.colour(1)}, n, width, bits, stride, planes, ups};
    const bool shifted = width % 64 != 0;
    std::fill(ups, ups + n, 0);
    if (rowWords == 1) {
        // A row in a word: one lane, the row's up spins counted on the way.
        const hn::CappedTag<std::uint64_t, 1> d1;
        const std::uint64_t keep[1] = {width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1};
        if (shifted)
            addBitStrip<1, true, true, RowUps::FromLane>(d1, pass, 0, keep);
        else
            addBitStrip<1, false, false, RowUps::FromLane>(d1, pass, 0, keep);
    } else {
        const hn::CappedTag<std::uint64_t, 8> d;
        const auto lanes = static_cast<std::ptrdiff_t>(hn::Lanes(d));
        // (Read up to the last strip's end.)
        std::uint64_t keep[4096 / 128 + MaxBitVectors * 8];
        for (std::ptrdiff_t q = 0; q < static_cast<std::ptrdiff_t>(std::size(keep)); ++q)
            keep[q] = q < width / 64 ? ~std::uint64_t{0}
                                     : (q == width / 64 && width % 64 != 0 ? (std::uint64_t{1} << (width % 64)) - 1 : 0);
        for (std::ptrdiff_t q0 = 0; q0 < rowWords; q0 += MaxBitVectors * lanes) {
            const auto vectors =
                static_cast<std::int32_t>(std::min<std::ptrdiff_t>(MaxBitVectors, (rowWords - q0 + lanes - 1) / lanes));
            const bool masked = q0 + vectors * lanes > width / 64;
            addBitStripOf<MaxBitVectors>(d, pass, q0, keep, vectors, shifted, masked);
        }
        // Rows that start within a word: their up spins from a running count along
        // each colour's string, taken at the rows' ends.
        if (shifted)
            for (std::int32_t c = 0; c < 2; ++c) {
                const std::uint64_t* const words = lattice.colour(c);
                std::int64_t within = 0, before = 0;  // the up spins of words[0 .. w) and of the rows before
                std::ptrdiff_t w = 0;
                for (std::int32_t j = 0; j < n; ++j) {
                    const std::int64_t end = static_cast<std::int64_t>(j + 1) * width;
                    std::int64_t a = 0, b = 0;  // (two sums, that wait less on each other)
                    for (; w + 2 <= (end >> 6); w += 2) {
                        a += static_cast<std::int64_t>(hwy::PopCount(words[w]));
                        b += static_cast<std::int64_t>(hwy::PopCount(words[w + 1]));
                    }
                    if (w < (end >> 6)) a += static_cast<std::int64_t>(hwy::PopCount(words[w++]));
                    within += a + b;
                    const std::int64_t upTo = within + static_cast<std::int64_t>(hwy::PopCount(
                                                           words[w] & ((std::uint64_t{1} << (end & 63)) - 1)));
                    ups[j] += static_cast<std::int32_t>(upTo - before);
                    before = upTo;
                }
            }
    }
    for (std::int32_t j = 0; j < n; ++j) rows[j] = 2 * ups[j] - n;
    for (std::int32_t p = 0; p < 2; ++p)
        writeSums(planes + p * bits * stride, bits, stride, width, n, columns + p * columnStride);
}

}  // namespace HWY_NAMESPACE
}  // namespace ising::batch::kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

namespace ising::batch::kernels {

HWY_EXPORT(AddRows);
HWY_EXPORT(AddCoreRows);
HWY_EXPORT(AddBitRows);

std::pair<double, double> FourierPower::wave(std::int64_t x, std::int64_t n) {
    x = ((x % n) + n) % n;
    const std::int64_t quadrant = 4 * x / n, rest = 4 * x - quadrant * n;  // angle = (quadrant + rest / n) pi / 2
    const bool mirrored = 2 * rest > n;
    const double psi = std::numbers::pi / 2 * static_cast<double>(mirrored ? n - rest : rest) / static_cast<double>(n);
    const double p2 = psi * psi;
    // Taylor's series to psi^22 and psi^23: below 1e-24 left over for psi <= pi / 4.
    double c = 1.0, s = 1.0;
    for (int k = 22; k >= 2; k -= 2) {
        c = 1.0 - c * p2 / static_cast<double>(k * (k - 1));
        s = 1.0 - s * p2 / static_cast<double>((k + 1) * k);
    }
    s *= psi;
    if (mirrored) std::swap(c, s);
    switch (quadrant) {
        case 0: return {c, s};
        case 1: return {-s, c};
        case 2: return {-c, -s};
        default: return {s, -c};
    }
}

FourierPower::FourierPower(std::int32_t size)
    : size_(size),
      cos_(static_cast<std::size_t>(size)),
      sin_(static_cast<std::size_t>(size)),
      columns_(static_cast<std::size_t>(size)),
      rows_(static_cast<std::size_t>(size)),
      halfStride_(((size + 1) / 2 + 63) & ~std::ptrdiff_t{63}),
      halves_(2 * static_cast<std::size_t>(halfStride_)) {
    for (std::int32_t x = 0; x < size; ++x) {
        const auto [c, s] = wave(x, size);
        cos_[static_cast<std::size_t>(x)] = c;
        sin_[static_cast<std::size_t>(x)] = s;
    }
    // The instruction set chosen once, not at every call.
    hwy::ChosenTarget& chosen = hwy::GetChosenTarget();
    if (!chosen.IsInitialized()) chosen.Update(hwy::SupportedTargets());
    addRows_ = HWY_DYNAMIC_DISPATCH(AddRows);
    addCoreRows_ = HWY_DYNAMIC_DISPATCH(AddCoreRows);
    addBitRows_ = HWY_DYNAMIC_DISPATCH(AddBitRows);
}

template <class Column>
double FourierPower::fromSums(Column column) const {
    double cx = 0.0, sx = 0.0, cy = 0.0, sy = 0.0;
    for (std::size_t x = 0; x < static_cast<std::size_t>(size_); ++x) {
        const std::int32_t sum = column(x);
        cx += cos_[x] * sum;
        sx += sin_[x] * sum;
        cy += cos_[x] * rows_[x];
        sy += sin_[x] * rows_[x];
    }
    return 0.5 * (cx * cx + sx * sx + cy * cy + sy * sy);
}

double FourierPower::of(const ColourLattice& lattice) {
    addRows_(lattice, halves_.data(), halfStride_, rows_.data());
    return fromSums([halves = halves_.data(), halfStride = halfStride_](std::size_t x) {
        return halves[static_cast<std::ptrdiff_t>(x & 1) * halfStride + static_cast<std::ptrdiff_t>(x >> 1)];
    });
}

double FourierPower::of(const BitLattice& lattice) {
    // Its column sums where the byte lattice's pass writes them.
    const int bits = std::bit_width(static_cast<std::uint32_t>(size_));
    bitCounters_.resize(static_cast<std::size_t>(2 * bits * BitPlaneStride));
    addBitRows_(lattice, bitCounters_.data(), bits, BitPlaneStride, rows_.data(), halves_.data(), halfStride_);
    return fromSums([halves = halves_.data(), halfStride = halfStride_](std::size_t x) {
        return halves[static_cast<std::ptrdiff_t>(x & 1) * halfStride + static_cast<std::ptrdiff_t>(x >> 1)];
    });
}

double FourierPower::of(const std::int32_t* rows, std::ptrdiff_t stride) {
    addCoreRows_(rows, stride, size_, columns_.data(), rows_.data());
    return fromSums([columns = columns_.data()](std::size_t x) { return columns[x]; });
}

}  // namespace ising::batch::kernels

#endif  // HWY_ONCE
