#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace ov::engine {

// A value column: one double per bar. "Nothing" (no value at that bar) is one particular quiet
// NaN, told apart from every computed number by its bits, so that a NaN or an infinity produced
// inside a computation stays a number (it behaves differently from a gap in the smoothings, the
// running total and the selection) until the result is cleaned. Arithmetic never turns a number
// into the marker: the hardware gives its own default NaN or passes on an operand's bits, and no
// operation computes with a nothing.
//
// The finished series of a study hold only finite numbers and nothing, so a reader may test them
// with `std::isfinite` or `isNothing`.
//
// Growing a column leaves the new entries unwritten (`resize(n)` and `Column(n)` give entries
// of no particular value): the operations write every entry of the columns they make, and a
// zero fill first would cost a second pass over memory that is not in the cache.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnfilledAllocator<U>;
    };
    UnfilledAllocator() = default;
    template <class U>
    UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
};

using Column = std::vector<double, UnfilledAllocator<double>>;

inline constexpr std::uint64_t kNothingBits = 0x7ff84e4f5448494eULL;
inline constexpr double kNothing = std::bit_cast<double>(kNothingBits);

inline bool isNothing(double v) {
    return std::bit_cast<std::uint64_t>(v) == kNothingBits;
}

// The value is a finite number (not nothing, not NaN, not an infinity).
inline bool finite(double v) {
    return std::isfinite(v);
}

// A finite number as it is; anything else becomes nothing.
inline double clean(double v) {
    return std::isfinite(v) ? v : kNothing;
}

// Neither a finite number nor nothing: a column that holds one needs cleaning before it is shown.
inline bool spoils(double v) {
    return !std::isfinite(v) && !isNothing(v);
}

// A window length: rounded down and at least 1. A NaN or -infinity gives 1; very large values are
// capped far above any bar count, which changes no result and keeps the conversion defined.
inline int period(double v) {
    constexpr double kCap = 1 << 30;
    if (!(v >= 1)) return 1;
    if (v >= kCap) return static_cast<int>(kCap);
    return static_cast<int>(std::floor(v));
}

}  // namespace ov::engine
