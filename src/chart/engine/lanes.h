#pragma once

// Two numbers side by side, for the loops that take two bars at a time: in one SSE2 register
// where the processor has them, else in two plain doubles (the build option OV_SCALAR_LANES
// forces those, so that a build checks the one against the other). Every operation gives each
// lane what the same instruction gives a lone number, comparisons a lane of all ones or all
// zeros, so both backends give the same bits. The only processor-specific code of the engine.

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__) && !defined(OV_SCALAR_LANES)
#define OV_LANES_SSE2 1
#include <emmintrin.h>
#endif

// A function marked OV_LANES_VEX takes the lanes' operations in the processor's three-operand
// (VEX) encoding where the processor has it: the same operations, so the same bits, with fewer
// copies between registers and its loads taken into the operations. Call it only where
// `vexEncoding()` says so; what it calls keeps its own encoding, so what it should have in the
// wider one it inlines.
#if defined(OV_LANES_SSE2) && defined(__GNUC__) && defined(__x86_64__)
#define OV_LANES_VEX __attribute__((target("avx")))
#else
#define OV_LANES_VEX
#endif

namespace ov::engine::lanes {

#if defined(OV_LANES_SSE2)

using Lanes = __m128d;  // two doubles
using Ints = __m128i;   // four 32-bit integers, or two of 64 bits

inline Lanes load(const double* p) {
    return _mm_loadu_pd(p);
}
inline void store(double* p, Lanes v) {
    _mm_storeu_pd(p, v);
}
inline Lanes splat(double v) {
    return _mm_set1_pd(v);
}
inline Lanes zeros() {
    return _mm_setzero_pd();
}
inline Lanes pairOf(double low, double high) {
    return _mm_set_pd(high, low);
}
inline double low(Lanes v) {
    return _mm_cvtsd_f64(v);
}
inline Lanes add(Lanes a, Lanes b) {
    return _mm_add_pd(a, b);
}
inline Lanes sub(Lanes a, Lanes b) {
    return _mm_sub_pd(a, b);
}
inline Lanes mul(Lanes a, Lanes b) {
    return _mm_mul_pd(a, b);
}
inline Lanes div(Lanes a, Lanes b) {
    return _mm_div_pd(a, b);
}
inline Lanes root(Lanes a) {
    return _mm_sqrt_pd(a);
}
// a where a > b, else b (also where either is NaN).
inline Lanes larger(Lanes a, Lanes b) {
    return _mm_max_pd(a, b);
}
// a where a < b, else b (also where either is NaN).
inline Lanes smaller(Lanes a, Lanes b) {
    return _mm_min_pd(a, b);
}
inline Lanes bitsAnd(Lanes a, Lanes b) {
    return _mm_and_pd(a, b);
}
inline Lanes bitsOr(Lanes a, Lanes b) {
    return _mm_or_pd(a, b);
}
inline Lanes bitsXor(Lanes a, Lanes b) {
    return _mm_xor_pd(a, b);
}
// The bits of b where a has none.
inline Lanes bitsAndNot(Lanes a, Lanes b) {
    return _mm_andnot_pd(a, b);
}
inline Lanes equal(Lanes a, Lanes b) {
    return _mm_cmpeq_pd(a, b);
}
inline Lanes unequal(Lanes a, Lanes b) {
    return _mm_cmpneq_pd(a, b);  // also where either is NaN
}
inline Lanes less(Lanes a, Lanes b) {
    return _mm_cmplt_pd(a, b);
}
inline Lanes greater(Lanes a, Lanes b) {
    return _mm_cmpgt_pd(a, b);
}
inline Lanes atLeast(Lanes a, Lanes b) {
    return _mm_cmpge_pd(a, b);
}
inline Lanes unordered(Lanes a, Lanes b) {
    return _mm_cmpunord_pd(a, b);
}
inline Lanes ordered(Lanes a, Lanes b) {
    return _mm_cmpord_pd(a, b);
}
// The sign bits: bit 0 from the low lane, bit 1 from the high one.
inline int signs(Lanes v) {
    return _mm_movemask_pd(v);
}
// The high lane of a, then the low lane of b: the pair one place on in a sequence a, b.
inline Lanes shiftIn(Lanes a, Lanes b) {
    return _mm_shuffle_pd(a, b, 1);
}
// The low lanes of a and b, and their high lanes.
inline Lanes lowLanes(Lanes a, Lanes b) {
    return _mm_unpacklo_pd(a, b);
}
inline Lanes highLanes(Lanes a, Lanes b) {
    return _mm_unpackhi_pd(a, b);
}
// Of two masks, one bit per lane: a's two, then b's.
inline int maskBits(Lanes a, Lanes b) {
    return _mm_movemask_ps(
        _mm_shuffle_ps(_mm_castpd_ps(a), _mm_castpd_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}
// The lanes whose bits are exactly `bits`.
inline Lanes sameBits(Lanes v, std::uint64_t bits) {
    const __m128i halves =
        _mm_cmpeq_epi32(_mm_castpd_si128(v), _mm_set1_epi64x(static_cast<long long>(bits)));
    return _mm_castsi128_pd(
        _mm_and_si128(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1))));
}
inline Lanes splatBits(std::uint64_t bits) {
    return _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(bits)));
}

inline Ints asInts(Lanes v) {
    return _mm_castpd_si128(v);
}
inline Ints loadInts(const std::int32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline Ints zeroInts() {
    return _mm_setzero_si128();
}
inline Ints splat32(std::int32_t v) {
    return _mm_set1_epi32(v);
}
inline Ints add32(Ints a, Ints b) {
    return _mm_add_epi32(a, b);
}
inline Ints sub32(Ints a, Ints b) {
    return _mm_sub_epi32(a, b);
}
inline Ints greater32(Ints a, Ints b) {
    return _mm_cmpgt_epi32(a, b);
}
inline Ints intsAnd(Ints a, Ints b) {
    return _mm_and_si128(a, b);
}
// The sum of the four 32-bit integers.
inline std::int32_t total32(Ints v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}
inline Ints add64(Ints a, Ints b) {
    return _mm_add_epi64(a, b);
}
inline Ints sub64(Ints a, Ints b) {
    return _mm_sub_epi64(a, b);
}
// The sum of the two 64-bit integers.
inline std::int64_t total64(Ints v) {
    alignas(16) std::int64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return lanes[0] + lanes[1];
}

// Keeps the values in registers of their own through a loop: without it GCC moves counts
// through other registers at every step.
inline void holdInRegisters(Ints& a, Ints& b) {
#if defined(__GNUC__)
    asm("" : "+x"(a), "+x"(b));
#endif
}

// One number: a where x > y, else b, by a mask rather than a branch (for choices that come as
// the bars come, in the register the numbers are in).
inline double greaterPick(double x, double y, double a, double b) {
    const __m128d take = _mm_cmpgt_sd(_mm_set_sd(x), _mm_set_sd(y));
    return _mm_cvtsd_f64(
        _mm_or_pd(_mm_and_pd(take, _mm_set_sd(a)), _mm_andnot_pd(take, _mm_set_sd(b))));
}

#else

struct Lanes {
    double v[2];
};
struct Ints {
    std::uint32_t w[4];
};

namespace detail {
inline std::uint64_t bitsOf(double v) {
    return std::bit_cast<std::uint64_t>(v);
}
inline double fromBits(std::uint64_t b) {
    return std::bit_cast<double>(b);
}
inline double mask(bool on) {
    return fromBits(on ? ~std::uint64_t(0) : 0);
}
template <class F>
inline Lanes each(Lanes a, Lanes b, F f) {
    return {{f(a.v[0], b.v[0]), f(a.v[1], b.v[1])}};
}
template <class F>
inline Lanes eachBits(Lanes a, Lanes b, F f) {
    return {
        {fromBits(f(bitsOf(a.v[0]), bitsOf(b.v[0]))), fromBits(f(bitsOf(a.v[1]), bitsOf(b.v[1])))}};
}
inline std::uint64_t half64(const Ints& v, int k) {
    return std::uint64_t(v.w[2 * k]) | (std::uint64_t(v.w[2 * k + 1]) << 32);
}
inline Ints fromHalves(std::uint64_t a, std::uint64_t b) {
    return {{std::uint32_t(a), std::uint32_t(a >> 32), std::uint32_t(b), std::uint32_t(b >> 32)}};
}
}  // namespace detail

inline Lanes load(const double* p) {
    return {{p[0], p[1]}};
}
inline void store(double* p, Lanes v) {
    p[0] = v.v[0];
    p[1] = v.v[1];
}
inline Lanes splat(double v) {
    return {{v, v}};
}
inline Lanes zeros() {
    return {{0.0, 0.0}};
}
inline Lanes pairOf(double low, double high) {
    return {{low, high}};
}
inline double low(Lanes v) {
    return v.v[0];
}
inline Lanes add(Lanes a, Lanes b) {
    return detail::each(a, b, [](double x, double y) { return x + y; });
}
inline Lanes sub(Lanes a, Lanes b) {
    return detail::each(a, b, [](double x, double y) { return x - y; });
}
inline Lanes mul(Lanes a, Lanes b) {
    return detail::each(a, b, [](double x, double y) { return x * y; });
}
inline Lanes div(Lanes a, Lanes b) {
    return detail::each(a, b, [](double x, double y) { return x / y; });
}
inline Lanes root(Lanes a) {
    return {{std::sqrt(a.v[0]), std::sqrt(a.v[1])}};
}
inline Lanes larger(Lanes a, Lanes b) {
    return detail::each(a, b, [](double x, double y) { return x > y ? x : y; });
}
inline Lanes smaller(Lanes a, Lanes b) {
    return detail::each(a, b, [](double x, double y) { return x < y ? x : y; });
}
inline Lanes bitsAnd(Lanes a, Lanes b) {
    return detail::eachBits(a, b, [](std::uint64_t x, std::uint64_t y) { return x & y; });
}
inline Lanes bitsOr(Lanes a, Lanes b) {
    return detail::eachBits(a, b, [](std::uint64_t x, std::uint64_t y) { return x | y; });
}
inline Lanes bitsXor(Lanes a, Lanes b) {
    return detail::eachBits(a, b, [](std::uint64_t x, std::uint64_t y) { return x ^ y; });
}
inline Lanes bitsAndNot(Lanes a, Lanes b) {
    return detail::eachBits(a, b, [](std::uint64_t x, std::uint64_t y) { return ~x & y; });
}
inline Lanes equal(Lanes a, Lanes b) {
    return detail::each(a, b, [](double x, double y) { return detail::mask(x == y); });
}
inline Lanes unequal(Lanes a, Lanes b) {
    return detail::each(a, b, [](double x, double y) { return detail::mask(!(x == y)); });
}
inline Lanes less(Lanes a, Lanes b) {
    return detail::each(a, b, [](double x, double y) { return detail::mask(x < y); });
}
inline Lanes greater(Lanes a, Lanes b) {
    return detail::each(a, b, [](double x, double y) { return detail::mask(x > y); });
}
inline Lanes atLeast(Lanes a, Lanes b) {
    return detail::each(a, b, [](double x, double y) { return detail::mask(x >= y); });
}
inline Lanes unordered(Lanes a, Lanes b) {
    return detail::each(
        a, b, [](double x, double y) { return detail::mask(std::isnan(x) || std::isnan(y)); });
}
inline Lanes ordered(Lanes a, Lanes b) {
    return detail::each(
        a, b, [](double x, double y) { return detail::mask(!std::isnan(x) && !std::isnan(y)); });
}
inline int signs(Lanes v) {
    return int(detail::bitsOf(v.v[0]) >> 63) | int(detail::bitsOf(v.v[1]) >> 63) << 1;
}
inline Lanes shiftIn(Lanes a, Lanes b) {
    return {{a.v[1], b.v[0]}};
}
inline Lanes lowLanes(Lanes a, Lanes b) {
    return {{a.v[0], b.v[0]}};
}
inline Lanes highLanes(Lanes a, Lanes b) {
    return {{a.v[1], b.v[1]}};
}
inline int maskBits(Lanes a, Lanes b) {
    const auto bit = [](double v) { return int((detail::bitsOf(v) >> 31) & 1); };
    return bit(a.v[0]) | bit(a.v[1]) << 1 | bit(b.v[0]) << 2 | bit(b.v[1]) << 3;
}
inline Lanes sameBits(Lanes v, std::uint64_t bits) {
    return {{detail::mask(detail::bitsOf(v.v[0]) == bits),
             detail::mask(detail::bitsOf(v.v[1]) == bits)}};
}
inline Lanes splatBits(std::uint64_t bits) {
    return splat(detail::fromBits(bits));
}

inline Ints asInts(Lanes v) {
    return detail::fromHalves(detail::bitsOf(v.v[0]), detail::bitsOf(v.v[1]));
}
inline Ints loadInts(const std::int32_t* p) {
    return {{std::uint32_t(p[0]), std::uint32_t(p[1]), std::uint32_t(p[2]), std::uint32_t(p[3])}};
}
inline Ints zeroInts() {
    return {{0, 0, 0, 0}};
}
inline Ints splat32(std::int32_t v) {
    const auto u = std::uint32_t(v);
    return {{u, u, u, u}};
}
template <class F>
inline Ints each32(Ints a, Ints b, F f) {
    Ints r;
    for (int k = 0; k < 4; ++k) r.w[k] = f(a.w[k], b.w[k]);
    return r;
}
inline Ints add32(Ints a, Ints b) {
    return each32(a, b, [](std::uint32_t x, std::uint32_t y) { return x + y; });
}
inline Ints sub32(Ints a, Ints b) {
    return each32(a, b, [](std::uint32_t x, std::uint32_t y) { return x - y; });
}
inline Ints greater32(Ints a, Ints b) {
    return each32(a, b, [](std::uint32_t x, std::uint32_t y) {
        return std::int32_t(x) > std::int32_t(y) ? ~std::uint32_t(0) : 0;
    });
}
inline Ints intsAnd(Ints a, Ints b) {
    return each32(a, b, [](std::uint32_t x, std::uint32_t y) { return x & y; });
}
inline std::int32_t total32(Ints v) {
    return std::int32_t(v.w[0] + v.w[1] + v.w[2] + v.w[3]);
}
inline Ints add64(Ints a, Ints b) {
    return detail::fromHalves(detail::half64(a, 0) + detail::half64(b, 0),
                              detail::half64(a, 1) + detail::half64(b, 1));
}
inline Ints sub64(Ints a, Ints b) {
    return detail::fromHalves(detail::half64(a, 0) - detail::half64(b, 0),
                              detail::half64(a, 1) - detail::half64(b, 1));
}
inline std::int64_t total64(Ints v) {
    return std::int64_t(detail::half64(v, 0) + detail::half64(v, 1));
}

inline void holdInRegisters(Ints&, Ints&) {}

inline double greaterPick(double x, double y, double a, double b) {
    return x > y ? a : b;
}

#endif

// Whether the functions marked OV_LANES_VEX may run: the processor and its system have the
// encoding, and it is allowed (the tests turn it off to run the plain one).
inline std::atomic<bool>& vexAllowed() {
    static std::atomic<bool> allowed{true};
    return allowed;
}
inline bool vexEncoding() {
#if defined(OV_LANES_SSE2) && defined(__GNUC__) && defined(__x86_64__)
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
    return has && vexAllowed().load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// The compiler may no longer fuse the product that made v with the sum that reads it.
inline void keepRounded(double& v) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm("" : "+x"(v));
#else
    volatile double kept = v;
    v = kept;
#endif
}

// a in the lanes of the mask `take`, else b: b ^ ((a ^ b) & take), one step fewer than putting
// the two together.
inline Lanes select(Lanes take, Lanes a, Lanes b) {
    return bitsXor(b, bitsAnd(bitsXor(a, b), take));
}

// Whether both lanes are finite numbers: v - v is 0 for those, NaN for the others.
inline bool bothFinite(Lanes v) {
    return signs(equal(sub(v, v), zeros())) == 3;
}

// The four lanes of two registers, as four sums kept side by side are read back.
inline void spill(Lanes low, Lanes high, double& a, double& b, double& c, double& d) {
    alignas(16) double lanes[4];
    store(lanes, low);
    store(lanes + 2, high);
    a = lanes[0];
    b = lanes[1];
    c = lanes[2];
    d = lanes[3];
}

}  // namespace ov::engine::lanes
