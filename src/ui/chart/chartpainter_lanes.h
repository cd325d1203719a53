#pragma once

// The painter's pixel lanes: 128 bits as sixteen bytes, eight 16-bit words or four 32-bit
// integers (the study engine's Ints), and four floats. In SSE2 registers where the processor has
// them, else in plain arrays: the same switch as the engine's lanes, so the OV_SCALAR_LANES build
// paints with these and is checked against the SSE2 build pixel for pixel. Every operation gives
// each lane what the instruction gives it; lane 0 is the lowest, and a pixel loaded into 32-bit
// lane k has its blue, green, red and alpha in bytes 4k to 4k + 3. The only processor-specific
// code of the painter.

#include <QtGlobal>
#include <bit>
#include <cmath>
#include <cstdint>

#include "chart/engine/lanes.h"

namespace ov::chartpaint::lanes {

using engine::lanes::Ints;
using engine::lanes::splat32;
using engine::lanes::sub32;
using engine::lanes::zeroInts;

#if defined(OV_LANES_SSE2)

using Floats = __m128;

// Four pixels, two (in the low half), one (in lane 0).
inline Ints loadFour(const quint32* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline Ints loadTwo(const quint32* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline Ints fromPixel(quint32 v) {
    return _mm_cvtsi32_si128(static_cast<int>(v));
}
inline void storeFour(quint32* p, Ints v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline void storeTwo(quint32* p, Ints v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}
inline quint32 firstPixel(Ints v) {
    return static_cast<quint32>(_mm_cvtsi128_si32(v));
}

inline Ints intsOf(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    return _mm_set_epi32(d, c, b, a);
}
inline Ints splat16(int v) {
    return _mm_set1_epi16(static_cast<short>(v));
}
// Four words of a, then four of b.
inline Ints wordsOf(int a, int b) {
    const auto x = static_cast<short>(a);
    const auto y = static_cast<short>(b);
    return _mm_set_epi16(y, y, y, y, x, x, x, x);
}

inline Ints add8(Ints a, Ints b) {
    return _mm_add_epi8(a, b);
}
inline Ints add16(Ints a, Ints b) {
    return _mm_add_epi16(a, b);
}
inline Ints sub16(Ints a, Ints b) {
    return _mm_sub_epi16(a, b);
}
// The low 16 bits of each product.
inline Ints mul16(Ints a, Ints b) {
    return _mm_mullo_epi16(a, b);
}
template <int n>
inline Ints shiftRight16(Ints v) {
    return _mm_srli_epi16(v, n);
}
// Of signed words.
inline Ints smaller16(Ints a, Ints b) {
    return _mm_min_epi16(a, b);
}
inline Ints larger16(Ints a, Ints b) {
    return _mm_max_epi16(a, b);
}
// The signed words of a, then of b, pinned to bytes of 0 to 255.
inline Ints pack8(Ints a, Ints b) {
    return _mm_packus_epi16(a, b);
}
// The signed integers of a, then of b, pinned to signed words.
inline Ints pack16(Ints a, Ints b) {
    return _mm_packs_epi32(a, b);
}
// The lanes of the low (or high) halves of a and b taken in turn: a0 b0 a1 b1 ...
inline Ints interleaveLow8(Ints a, Ints b) {
    return _mm_unpacklo_epi8(a, b);
}
inline Ints interleaveHigh8(Ints a, Ints b) {
    return _mm_unpackhi_epi8(a, b);
}
inline Ints interleaveLow16(Ints a, Ints b) {
    return _mm_unpacklo_epi16(a, b);
}
inline Ints interleaveLow32(Ints a, Ints b) {
    return _mm_unpacklo_epi32(a, b);
}
inline Ints interleaveHigh32(Ints a, Ints b) {
    return _mm_unpackhi_epi32(a, b);
}
inline Ints interleaveLow64(Ints a, Ints b) {
    return _mm_unpacklo_epi64(a, b);
}
// Each half's four words chosen from that half by two bits each of `low` and `high`, word 0's
// from the lowest.
template <int low, int high>
inline Ints shuffle16(Ints v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, low), high);
}
inline Ints equal32(Ints a, Ints b) {
    return _mm_cmpeq_epi32(a, b);
}
// The top bit of each byte, byte 0's lowest.
inline int signs8(Ints v) {
    return _mm_movemask_epi8(v);
}

inline Floats floatsOf(float a, float b, float c, float d) {
    return _mm_set_ps(d, c, b, a);
}
inline Floats splat(float v) {
    return _mm_set1_ps(v);
}
inline Floats zeros() {
    return _mm_setzero_ps();
}
inline Floats add(Floats a, Floats b) {
    return _mm_add_ps(a, b);
}
inline Floats sub(Floats a, Floats b) {
    return _mm_sub_ps(a, b);
}
inline Floats mul(Floats a, Floats b) {
    return _mm_mul_ps(a, b);
}
inline Floats root(Floats a) {
    return _mm_sqrt_ps(a);
}
// a where a < b (a > b), else b (also where either is NaN).
inline Floats smaller(Floats a, Floats b) {
    return _mm_min_ps(a, b);
}
inline Floats larger(Floats a, Floats b) {
    return _mm_max_ps(a, b);
}
// All ones where a < b, else zeros.
inline Floats less(Floats a, Floats b) {
    return _mm_cmplt_ps(a, b);
}
inline Floats bitsAnd(Floats a, Floats b) {
    return _mm_and_ps(a, b);
}
// Rounded toward zero; 0x80000000 where out of range or NaN.
inline Ints truncate(Floats v) {
    return _mm_cvttps_epi32(v);
}

#else

struct Floats {
    float v[4];
};

namespace detail {

inline std::uint16_t word(const Ints& v, int k) {
    return static_cast<std::uint16_t>(v.w[k >> 1] >> (16 * (k & 1)));
}
inline std::uint8_t byte(const Ints& v, int k) {
    return static_cast<std::uint8_t>(v.w[k >> 2] >> (8 * (k & 3)));
}
inline void setWord(Ints& v, int k, std::uint32_t x) {
    const int shift = 16 * (k & 1);
    v.w[k >> 1] = (v.w[k >> 1] & ~(0xffffu << shift)) | ((x & 0xffffu) << shift);
}
inline void setByte(Ints& v, int k, std::uint32_t x) {
    const int shift = 8 * (k & 3);
    v.w[k >> 2] = (v.w[k >> 2] & ~(0xffu << shift)) | ((x & 0xffu) << shift);
}
template <class F>
inline Ints each16(const Ints& a, const Ints& b, F f) {
    Ints r{};
    for (int k = 0; k < 8; ++k) setWord(r, k, f(word(a, k), word(b, k)));
    return r;
}
inline std::int32_t signedWord(const Ints& v, int k) {
    return static_cast<std::int16_t>(word(v, k));
}
template <class F>
inline Ints eachSigned16(const Ints& a, const Ints& b, F f) {
    Ints r{};
    for (int k = 0; k < 8; ++k) {
        setWord(r, k, static_cast<std::uint32_t>(f(signedWord(a, k), signedWord(b, k))));
    }
    return r;
}
inline std::uint32_t bitsOf(float v) {
    return std::bit_cast<std::uint32_t>(v);
}
inline float fromBits(std::uint32_t b) {
    return std::bit_cast<float>(b);
}
// Bytes `from` to `from + 7` of a and b, taken in turn.
inline Ints interleaveBytes(const Ints& a, const Ints& b, int from) {
    Ints r{};
    for (int k = 0; k < 8; ++k) {
        setByte(r, 2 * k, byte(a, from + k));
        setByte(r, 2 * k + 1, byte(b, from + k));
    }
    return r;
}
template <class F>
inline Floats each(const Floats& a, const Floats& b, F f) {
    return {{f(a.v[0], b.v[0]), f(a.v[1], b.v[1]), f(a.v[2], b.v[2]), f(a.v[3], b.v[3])}};
}
inline std::uint32_t pinned(std::int32_t v, std::int32_t lo, std::int32_t hi) {
    return static_cast<std::uint32_t>(v < lo ? lo : v > hi ? hi : v);
}

}  // namespace detail

inline Ints loadFour(const quint32* p) {
    return {{p[0], p[1], p[2], p[3]}};
}
inline Ints loadTwo(const quint32* p) {
    return {{p[0], p[1], 0, 0}};
}
inline Ints fromPixel(quint32 v) {
    return {{v, 0, 0, 0}};
}
inline void storeFour(quint32* p, Ints v) {
    for (int k = 0; k < 4; ++k) p[k] = v.w[k];
}
inline void storeTwo(quint32* p, Ints v) {
    p[0] = v.w[0];
    p[1] = v.w[1];
}
inline quint32 firstPixel(Ints v) {
    return v.w[0];
}

inline Ints intsOf(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    return {{std::uint32_t(a), std::uint32_t(b), std::uint32_t(c), std::uint32_t(d)}};
}
inline Ints splat16(int v) {
    const std::uint32_t x = std::uint32_t(v) & 0xffffu;
    return {{x | x << 16, x | x << 16, x | x << 16, x | x << 16}};
}
inline Ints wordsOf(int a, int b) {
    const std::uint32_t x = std::uint32_t(a) & 0xffffu;
    const std::uint32_t y = std::uint32_t(b) & 0xffffu;
    return {{x | x << 16, x | x << 16, y | y << 16, y | y << 16}};
}

inline Ints add8(Ints a, Ints b) {
    Ints r{};
    for (int k = 0; k < 16; ++k) {
        detail::setByte(r, k, std::uint32_t(detail::byte(a, k)) + detail::byte(b, k));
    }
    return r;
}
inline Ints add16(Ints a, Ints b) {
    return detail::each16(a, b, [](std::uint32_t x, std::uint32_t y) { return x + y; });
}
inline Ints sub16(Ints a, Ints b) {
    return detail::each16(a, b, [](std::uint32_t x, std::uint32_t y) { return x - y; });
}
inline Ints mul16(Ints a, Ints b) {
    return detail::each16(a, b, [](std::uint32_t x, std::uint32_t y) { return x * y; });
}
template <int n>
inline Ints shiftRight16(Ints v) {
    return detail::each16(v, v, [](std::uint32_t x, std::uint32_t) { return x >> n; });
}
inline Ints smaller16(Ints a, Ints b) {
    return detail::eachSigned16(a, b, [](std::int32_t x, std::int32_t y) { return x < y ? x : y; });
}
inline Ints larger16(Ints a, Ints b) {
    return detail::eachSigned16(a, b, [](std::int32_t x, std::int32_t y) { return x > y ? x : y; });
}
inline Ints pack8(Ints a, Ints b) {
    Ints r{};
    for (int k = 0; k < 8; ++k) {
        detail::setByte(r, k, detail::pinned(detail::signedWord(a, k), 0, 255));
        detail::setByte(r, k + 8, detail::pinned(detail::signedWord(b, k), 0, 255));
    }
    return r;
}
inline Ints pack16(Ints a, Ints b) {
    Ints r{};
    for (int k = 0; k < 4; ++k) {
        detail::setWord(r, k, detail::pinned(std::int32_t(a.w[k]), -32768, 32767));
        detail::setWord(r, k + 4, detail::pinned(std::int32_t(b.w[k]), -32768, 32767));
    }
    return r;
}
inline Ints interleaveLow8(Ints a, Ints b) {
    return detail::interleaveBytes(a, b, 0);
}
inline Ints interleaveHigh8(Ints a, Ints b) {
    return detail::interleaveBytes(a, b, 8);
}
inline Ints interleaveLow16(Ints a, Ints b) {
    Ints r{};
    for (int k = 0; k < 4; ++k) {
        detail::setWord(r, 2 * k, detail::word(a, k));
        detail::setWord(r, 2 * k + 1, detail::word(b, k));
    }
    return r;
}
inline Ints interleaveLow32(Ints a, Ints b) {
    return {{a.w[0], b.w[0], a.w[1], b.w[1]}};
}
inline Ints interleaveHigh32(Ints a, Ints b) {
    return {{a.w[2], b.w[2], a.w[3], b.w[3]}};
}
inline Ints interleaveLow64(Ints a, Ints b) {
    return {{a.w[0], a.w[1], b.w[0], b.w[1]}};
}
template <int low, int high>
inline Ints shuffle16(Ints v) {
    Ints r{};
    for (int k = 0; k < 4; ++k) {
        detail::setWord(r, k, detail::word(v, (low >> (2 * k)) & 3));
        detail::setWord(r, k + 4, detail::word(v, 4 + ((high >> (2 * k)) & 3)));
    }
    return r;
}
inline Ints equal32(Ints a, Ints b) {
    Ints r{};
    for (int k = 0; k < 4; ++k) r.w[k] = a.w[k] == b.w[k] ? ~std::uint32_t(0) : 0;
    return r;
}
inline int signs8(Ints v) {
    int bits = 0;
    for (int k = 0; k < 16; ++k) bits |= (detail::byte(v, k) >> 7) << k;
    return bits;
}

inline Floats floatsOf(float a, float b, float c, float d) {
    return {{a, b, c, d}};
}
inline Floats splat(float v) {
    return {{v, v, v, v}};
}
inline Floats zeros() {
    return {{0.0f, 0.0f, 0.0f, 0.0f}};
}
inline Floats add(Floats a, Floats b) {
    return detail::each(a, b, [](float x, float y) { return x + y; });
}
inline Floats sub(Floats a, Floats b) {
    return detail::each(a, b, [](float x, float y) { return x - y; });
}
inline Floats mul(Floats a, Floats b) {
    return detail::each(a, b, [](float x, float y) { return x * y; });
}
inline Floats root(Floats a) {
    return detail::each(a, a, [](float x, float) { return std::sqrt(x); });
}
inline Floats smaller(Floats a, Floats b) {
    return detail::each(a, b, [](float x, float y) { return x < y ? x : y; });
}
inline Floats larger(Floats a, Floats b) {
    return detail::each(a, b, [](float x, float y) { return x > y ? x : y; });
}
inline Floats less(Floats a, Floats b) {
    return detail::each(
        a, b, [](float x, float y) { return detail::fromBits(x < y ? ~std::uint32_t(0) : 0); });
}
inline Floats bitsAnd(Floats a, Floats b) {
    return detail::each(a, b, [](float x, float y) {
        return detail::fromBits(detail::bitsOf(x) & detail::bitsOf(y));
    });
}
inline Ints truncate(Floats v) {
    Ints r{};
    for (int k = 0; k < 4; ++k) {
        const float x = v.v[k];
        const bool inRange = x > -2147483904.0f && x < 2147483648.0f;  // NaN is neither
        r.w[k] = inRange ? std::uint32_t(static_cast<std::int32_t>(x)) : 0x80000000u;
    }
    return r;
}

#endif

}  // namespace ov::chartpaint::lanes
