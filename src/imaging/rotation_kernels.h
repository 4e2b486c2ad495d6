// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What the turning files share, private to the imaging library: the pixel
// moves, the choice of kernel at run time, and the entry points of the
// exact moves (rotation_quarter.cpp) and of the free-angle turn
// (rotation_free.cpp).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "imaging/bitmap.h"
#include "imaging/pixel_move.h"
#include "imaging/rotation.h"

namespace tolvenor::detail {

using Real = long double;

// Rounding to nearest with halves to even, which the default floating-point
// environment gives.
inline long long Nearest(Real v) { return std::llrint(v); }

inline void Put(std::uint8_t* d, TColor bg) {
    d[0] = bg.b;
    d[1] = bg.g;
    d[2] = bg.r;
}

inline void Copy3(std::uint8_t* d, const std::uint8_t* s) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
}

// One pixel moved as a four-byte word: the fourth byte lands on the next
// pixel of the row, which is written after it. Never for a row's last pixel.
inline void Copy4(std::uint8_t* d, const std::uint8_t* s) { std::memcpy(d, s, 4); }

inline void FillBackground(std::uint8_t* d, int count, TColor bg) {
    if (count <= 0) return;
    if (bg.r == bg.g && bg.g == bg.b) {
        std::memset(d, bg.r, 3 * static_cast<std::size_t>(count));
        return;
    }
    for (int i = 0; i < count; ++i, d += 3) Put(d, bg);
}

// --- the choice of kernel -------------------------------------------------

// Bytes between prefetches: the cache line of x86-64 processors and of most others.
constexpr std::size_t kCacheLine = 64;

// A prefetch that the optimiser keeps: a loop doing nothing but
// __builtin_prefetch counts as free of effects and may be dropped whole.
inline void Prefetch(const std::uint8_t* p) {
#if defined(__x86_64__) && defined(__GNUC__)
    asm volatile("prefetcht0 %0" : : "m"(*p));
#else
    __builtin_prefetch(p);
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
// The processor is asked once, since its answer cannot change while we run;
// the portable switch at every dispatch, since tests flip it between turns.
inline bool Ssse3TurnAllowed() {
    static const bool ssse3 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return !PortableTurnInForce() && ssse3;
}

inline bool Avx2TurnAllowed() {
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return !PortableTurnInForce() && avx2;
}
#endif

// --- exact moves: quarter and half turns, mirrors -------------------------

// Rows first .. first + count - 1 of `src` under `move`, each as wide as the
// moved picture. No background: these moves cover the result exactly. The
// turns and the orientation moves alike come here.
void FillMoved(const TBitmap& src, TPixelMove move, int first, int count, std::uint8_t* const* rows);

// --- free angles ------------------------------------------------------------

struct FreeRow;
struct FreeTurn;
using SpanFn = void (*)(const FreeTurn&, const FreeRow&, int xa, int xb, std::uint8_t* d, bool inside);

// What every stretch of a free-angle turn reads: the geometry, the column
// products formed once for the whole picture, the source, and the routine
// that fills a stretch, chosen once per turn.
struct FreeTurn {
    FreeTurn(const TBitmap& source, const TurnGeometry& geometry, TColor background);
    FreeTurn(const FreeTurn&) = delete;
    FreeTurn& operator=(const FreeTurn&) = delete;

    void Fill(int first, int count, std::uint8_t* const* rows) const;

    const TurnGeometry& g;
    std::unique_ptr<Real[]> xc, xs;
    std::unique_ptr<double[]> xcd, xsd;
    const std::uint8_t* base;
    std::size_t stride;
    TColor bg;
    SpanFn span;
};

}  // namespace tolvenor::detail
