// Philox4x32-R in vectors of 64-bit lanes, for the vector loops of the
// checkerboard kernels (included once per instruction set, after foreach_target.h).
#if defined(ISING_BATCH_KERNELS_PHILOX_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ISING_BATCH_KERNELS_PHILOX_LANES_INL_H_
#undef ISING_BATCH_KERNELS_PHILOX_LANES_INL_H_
#else
#define ISING_BATCH_KERNELS_PHILOX_LANES_INL_H_
#endif

#include <hwy/highway.h>

#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace ising::batch::kernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR && !HWY_HAVE_SCALABLE
namespace philox {
constexpr std::uint32_t M0 = 0xD2511F53u;
constexpr std::uint32_t M1 = 0xCD9E8D57u;
constexpr std::uint32_t W0 = 0x9E3779B9u;
constexpr std::uint32_t W1 = 0xBB67AE85u;

constexpr std::uint32_t high(std::uint64_t product) { return static_cast<std::uint32_t>(product >> 32); }
constexpr std::uint32_t low(std::uint64_t product) { return static_cast<std::uint32_t>(product); }
constexpr std::uint64_t times(std::uint32_t a, std::uint32_t b) { return static_cast<std::uint64_t>(a) * b; }
}  // namespace philox

// Philox4x32-R (R >= 5) for the counters (c0, n, c2, 0) of one pass, whose n alone
// differs between lanes. The words are kept in 64-bit lanes, a word in the low
// half of each (the high half of some words is left over from the products and
// never used). Since only the second counter word differs between lanes, the
// first rounds are done once for the pass where their words are the same for all
// lanes; the members hold those words, each xored with its round key.
template <class D64, int R = 10>
struct Philox {
    static_assert(R >= 5, "the first four rounds are partly done once");
    using V = hn::Vec<D64>;
    V round1;     // x0 = n ^ round1
    V round2;     // y2 = hi(M0 x0) ^ round2, y3 = lo(M0 x0)
    V round3[2];  // z0 = hi(M1 y2) ^ round3[0], z1 = lo(M1 y2), z2 = y3 ^ round3[1]
    V round4[2];  // v0 = hi(M1 z2) ^ z1 ^ round4[0], v2 = hi(M0 z0) ^ round4[1]
    V keys[R - 4][2];  // of rounds 5 to R

    Philox(D64 d64, std::uint32_t c0, std::uint32_t c2, std::uint32_t k0, std::uint32_t k1) {
        using namespace philox;
        const auto uniform = [&](std::uint32_t word) { return hn::Set(d64, word); };
        std::uint64_t p0 = times(M0, c0), p1 = times(M1, c2);
        round1 = uniform(high(p1) ^ k0);
        const std::uint32_t x1 = low(p1), x2 = high(p0) ^ k1, x3 = low(p0);
        k0 += W0, k1 += W1;
        p1 = times(M1, x2);
        const std::uint32_t y0 = high(p1) ^ x1 ^ k0, y1 = low(p1);
        round2 = uniform(x3 ^ k1);
        k0 += W0, k1 += W1;
        p0 = times(M0, y0);
        round3[0] = uniform(y1 ^ k0);
        round3[1] = uniform(high(p0) ^ k1);
        const std::uint32_t z3 = low(p0);
        k0 += W0, k1 += W1;
        round4[0] = uniform(k0);
        round4[1] = uniform(z3 ^ k1);
        for (auto& key : keys) {
            k0 += W0, k1 += W1;
            key[0] = uniform(k0);
            key[1] = uniform(k1);
        }
    }

    // The four words of counter n for the lanes of G vectors at once, so that the
    // long chains of dependent products overlap.
    template <std::size_t G>
    HWY_INLINE void words(D64 d64, const V (&n)[G], V (&v0)[G], V (&v1)[G], V (&v2)[G], V (&v3)[G]) const {
        const hn::Repartition<std::uint32_t, D64> d32;
        const auto m0 = hn::BitCast(d32, hn::Set(d64, philox::M0));
        const auto m1 = hn::BitCast(d32, hn::Set(d64, philox::M1));
        const auto product0 = [&](V v) { return hn::MulEven(hn::BitCast(d32, v), m0); };
        const auto product1 = [&](V v) { return hn::MulEven(hn::BitCast(d32, v), m1); };
        for (std::size_t g = 0; g < G; ++g) {
            const V y3 = product0(hn::Xor(n[g], round1));  // round 2
            const V y2 = hn::Xor(hn::ShiftRight<32>(y3), round2);
            const V z1 = product1(y2);  // round 3
            const V z0 = hn::Xor(hn::ShiftRight<32>(z1), round3[0]);
            const V z2 = hn::Xor(y3, round3[1]);
            v3[g] = product0(z0);  // round 4
            v1[g] = product1(z2);
            v0[g] = hn::Xor3(hn::ShiftRight<32>(v1[g]), z1, round4[0]);
            v2[g] = hn::Xor(hn::ShiftRight<32>(v3[g]), round4[1]);
        }
        for (const auto& key : keys)  // rounds 5 to R
            for (std::size_t g = 0; g < G; ++g) {
                const V r0 = product0(v0[g]), r1 = product1(v2[g]);
                v0[g] = hn::Xor3(hn::ShiftRight<32>(r1), v1[g], key[0]);
                v1[g] = r1;
                v2[g] = hn::Xor3(hn::ShiftRight<32>(r0), v3[g], key[1]);
                v3[g] = r0;
            }
    }
};
#endif

}  // namespace HWY_NAMESPACE
}  // namespace ising::batch::kernels
HWY_AFTER_NAMESPACE();

#endif  // include guard
