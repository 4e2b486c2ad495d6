// SPDX-License-Identifier: GPL-3.0-or-later

// Turns by any angle other than a quarter or half turn: each result pixel
// maps back to its nearest source pixel. The span kernel is chosen at run
// time, the AVX2 one where the processor has it; the source lines of each
// tile are fetched ahead because the slanted walk defeats the processor's
// own prefetching.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "imaging/band.h"
#include "imaging/rotation_kernels.h"

namespace tolvenor::detail {

// One output row of a free-angle turn: its two products, in long double and
// as doubles, the stretch [first, end) that the source covers, and within it
// the stretch [inner_first, inner_end) whose pixels are known to fall inside
// the source.
struct FreeRow {
    Real ys, yc;
    double ysd, ycd;
    int first, end;
    int inner_first, inner_end;
};

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
inline long long RoundEven(double v) { return _mm_cvtsd_si64(_mm_set_sd(v)); }
#else
inline long long RoundEven(double v) { return std::llrint(v); }
#endif

// How far a double coordinate may stray from its long double original: a few
// units in the last place of a value below 2^17, far under this margin.
constexpr double kTieMargin = 1e-9;

inline bool NearTie(double v, long long rounded) {
    return std::fabs(v - static_cast<double>(rounded)) > 0.5 - kTieMargin;
}

// Result columns per tile of a free-angle turn: a band's 64 x 64 result
// pixels reach about as many source pixels, some 12 KB, so a tile and the
// next one being fetched share a 32 KB first-level cache.
constexpr int kTileColumns = 64;

// The source pixel of result column x on row r, exactly as the formula
// gives it; false when it lies outside the source. The double coordinate
// decides unless it lies within a hair of a tie, where the long double one
// is formed again.
inline bool SourceOf(const FreeTurn& f, const FreeRow& r, int x, long long& sx, long long& sy) {
    const double u = f.xcd[x] - r.ysd, v = f.xsd[x] + r.ycd;
    sx = RoundEven(u);
    sy = RoundEven(v);
    if (NearTie(u, sx)) [[unlikely]]
        sx = Nearest(f.xc[x] - r.ys);
    if (NearTie(v, sy)) [[unlikely]]
        sy = Nearest(f.xs[x] + r.yc);
    sx += f.g.cx;
    sy += f.g.cy;
    return static_cast<unsigned long long>(sx) < static_cast<unsigned long long>(f.g.src_width) &&
           static_cast<unsigned long long>(sy) < static_cast<unsigned long long>(f.g.src_height);
}

inline void TurnPixel(const FreeTurn& f, const FreeRow& r, int x, std::uint8_t* d) {
    long long sx, sy;
    if (SourceOf(f, r, x, sx, sy))
        Copy3(d, f.base + f.stride * static_cast<std::size_t>(sy) + 3 * static_cast<std::size_t>(sx));
    else
        Put(d, f.bg);
}

void SpanPortable(const FreeTurn& f, const FreeRow& r, int xa, int xb, std::uint8_t* d, bool) {
    for (int x = xa; x < xb; ++x, d += 3) TurnPixel(f, r, x, d);
}

// Asks for the source lines under result columns [x0, x1) of rows [y0, y1)
// ahead of their use: the slanted walk defeats the processor's own
// prefetching, and the turn would otherwise wait on memory for most lines.
// The tile's outline in the source is a parallelogram; each source row it
// crosses is asked for from its left edge to its right edge, with a pixel
// to spare on either side.
void PrefetchTile(const FreeTurn& f, int x0, int x1, int y0, int y1) {
    const TurnGeometry& g = f.g;
    const double c = static_cast<double>(g.c), s = static_cast<double>(g.s);
    double u[4], v[4];
    const int xs[4] = {x0, x1 - 1, x1 - 1, x0}, ys[4] = {y0, y0, y1 - 1, y1 - 1};
    for (int i = 0; i < 4; ++i) {
        const double dx = xs[i] - g.cx_out, dy = ys[i] - g.cy_out;
        u[i] = dx * c - dy * s + g.cx;
        v[i] = dx * s + dy * c + g.cy;
    }
    const double vmin = std::min(std::min(v[0], v[1]), std::min(v[2], v[3]));
    const double vmax = std::max(std::max(v[0], v[1]), std::max(v[2], v[3]));
    const int r0 = static_cast<int>(std::max(0.0, std::floor(vmin)));
    const int r1 = static_cast<int>(std::min(g.src_height - 1.0, std::ceil(vmax)));
    for (int row = r0; row <= r1; ++row) {
        double lo = 1e300, hi = -1e300;
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) & 3;
            const double va = v[i], vb = v[j];
            if ((row < va - 0.5 && row < vb - 0.5) || (row > va + 0.5 && row > vb + 0.5)) continue;
            const double t = vb == va ? 0.5 : std::clamp((row - va) / (vb - va), 0.0, 1.0);
            const double at = u[i] + t * (u[j] - u[i]);
            lo = std::min(lo, at);
            hi = std::max(hi, at);
        }
        if (lo > hi) continue;
        const int a = static_cast<int>(std::max(0.0, lo - 1)),
                  b = static_cast<int>(std::min(g.src_width - 1.0, hi + 1));
        if (a > b) continue;
        const std::uint8_t* const line = f.base + f.stride * static_cast<std::size_t>(row);
        const std::uint8_t* const last = line + 3 * static_cast<std::size_t>(b) + 2;
        for (const std::uint8_t* p = line + 3 * static_cast<std::size_t>(a); p < last; p += kCacheLine) Prefetch(p);
        Prefetch(last);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four pixels at a time: the same double sums, rounded half to even like the
// scalar conversion, so the same source pixels. A group with any coordinate
// near a tie goes through TurnPixel whole. Where the stretch is known to lie
// inside the source the bounds are not checked; elsewhere a pixel outside
// takes the background. Each source pixel is read as a four-byte word, which
// the bitmap's slack allows at its very end; offsets are 32-bit, so the
// caller keeps this for sources under 2 GB.
template <bool kInside>
__attribute__((target("avx2"))) inline void SpanAvx2Body(const FreeTurn& f, const FreeRow& r, int xa, int xb,
                                                         std::uint8_t* d) {
    const __m256d ys = _mm256_set1_pd(r.ysd), yc = _mm256_set1_pd(r.ycd);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d tie = _mm256_set1_pd(0.5 - kTieMargin);
    const __m128i cx = _mm_set1_epi32(f.g.cx), cy = _mm_set1_epi32(f.g.cy);
    const __m128i below = _mm_set1_epi32(-1), w = _mm_set1_epi32(f.g.src_width), h = _mm_set1_epi32(f.g.src_height);
    const __m128i stride = _mm_set1_epi32(static_cast<int>(f.stride));
    const __m128i background = _mm_set1_epi32(f.bg.b | f.bg.g << 8 | f.bg.r << 16);
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = xa;
    for (; x + 4 <= xb; x += 4, d += 12) {
        const __m256d u = _mm256_sub_pd(_mm256_loadu_pd(f.xcd.get() + x), ys);
        const __m256d v = _mm256_add_pd(_mm256_loadu_pd(f.xsd.get() + x), yc);
        const __m256d ru = _mm256_round_pd(u, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256d rv = _mm256_round_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256d near =
            _mm256_or_pd(_mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(u, ru), magnitude), tie, _CMP_GT_OQ),
                         _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(v, rv), magnitude), tie, _CMP_GT_OQ));
        if (_mm256_movemask_pd(near)) [[unlikely]] {
            for (int i = 0; i < 4; ++i) TurnPixel(f, r, x + i, d + 3 * i);
            continue;
        }
        const __m128i sx = _mm_add_epi32(_mm256_cvtpd_epi32(ru), cx);
        const __m128i sy = _mm_add_epi32(_mm256_cvtpd_epi32(rv), cy);
        __m128i offset = _mm_add_epi32(_mm_mullo_epi32(sy, stride), _mm_add_epi32(sx, _mm_add_epi32(sx, sx)));
        __m128i inside;
        if constexpr (!kInside) {
            inside = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(sx, below), _mm_cmplt_epi32(sx, w)),
                                   _mm_and_si128(_mm_cmpgt_epi32(sy, below), _mm_cmplt_epi32(sy, h)));
            offset = _mm_and_si128(offset, inside);  // a pixel outside reads the first one, harmlessly
        }
        alignas(16) int at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), offset);
        int p0, p1, p2, p3;
        std::memcpy(&p0, f.base + at[0], 4);
        std::memcpy(&p1, f.base + at[1], 4);
        std::memcpy(&p2, f.base + at[2], 4);
        std::memcpy(&p3, f.base + at[3], 4);
        __m128i fetched = _mm_setr_epi32(p0, p1, p2, p3);
        if constexpr (!kInside) fetched = _mm_blendv_epi8(background, fetched, inside);
        const __m128i pixels = _mm_shuffle_epi8(fetched, pack);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), pixels);
        const int last = _mm_extract_epi32(pixels, 2);
        std::memcpy(d + 8, &last, 4);
    }
    for (; x < xb; ++x, d += 3) TurnPixel(f, r, x, d);
}

__attribute__((target("avx2"))) void SpanAvx2(const FreeTurn& f, const FreeRow& r, int xa, int xb, std::uint8_t* d,
                                              bool inside) {
    if (inside)
        SpanAvx2Body<true>(f, r, xa, xb, d);
    else
        SpanAvx2Body<false>(f, r, xa, xb, d);
}
#endif

SpanFn SpanKernel(const TBitmap& src) {
#if defined(__x86_64__) && defined(__GNUC__)
    const bool small = src.RowBytes() * static_cast<std::size_t>(src.Height()) < (std::size_t(1) << 31) - 16;
    if (small && Avx2TurnAllowed()) return SpanAvx2;
#else
    (void)src;
#endif
    return SpanPortable;
}

}  // namespace

// The column products are formed once for the whole picture.
FreeTurn::FreeTurn(const TBitmap& source, const TurnGeometry& geometry, TColor background)
    : g(geometry),
      xc(new Real[g.width]),
      xs(new Real[g.width]),
      xcd(new double[g.width]),
      xsd(new double[g.width]),
      base(source.Data()),
      stride(source.RowBytes()),
      bg(background),
      span(SpanKernel(source)) {
    for (int x = 0; x < g.width; ++x) {
        const Real dx = x - g.cx_out;
        xc[x] = dx * g.c;
        xs[x] = dx * g.s;
        xcd[x] = static_cast<double>(xc[x]);
        xsd[x] = static_cast<double>(xs[x]);
    }
}

// Any other angle, the same mapping as ByFormula, fast: the long double
// products are also held as doubles, each coordinate is formed and rounded in
// double, and only a coordinate within a hair of a rounding tie is formed
// again in long double. Away from a tie both round to the same integer, so
// the result is identical pixel for pixel.
void FreeTurn::Fill(int first, int count, std::uint8_t* const* rows) const {
    const FreeTurn& f = *this;
    const int w = g.src_width, h = g.src_height, width = g.width;
    const double c = static_cast<double>(g.c), s = static_cast<double>(g.s);
    FreeRow band[kBandRows];
    for (int k0 = 0; k0 < count; k0 += kBandRows) {
        const int n = std::min(kBandRows, count - k0);
        for (int k = 0; k < n; ++k) {
            FreeRow& r = band[k];
            const Real dy = first + k0 + k - g.cy_out;
            r.ys = dy * g.s;
            r.yc = dy * g.c;
            r.ysd = static_cast<double>(r.ys);
            r.ycd = static_cast<double>(r.yc);
            // Where each coordinate stays within the source, with a margin
            // of two pixels so that every boundary pixel is in the stretch.
            double lo = 0, hi = width - 1;
            bool both = true;
            const auto narrow = [&](double slope, double at0, double lowest, double highest) {
                if (std::fabs(slope) < 1e-3) {  // nearly flat: keep the whole row
                    both = false;
                    return;
                }
                double a = (lowest - at0) / slope, b = (highest - at0) / slope;
                if (a > b) std::swap(a, b);
                lo = std::max(lo, a - 2);
                hi = std::min(hi, b + 2);
            };
            narrow(c, -g.cx_out * c - r.ysd, -g.cx - 0.5, w - 1 - g.cx + 0.5);
            narrow(s, -g.cx_out * s + r.ycd, -g.cy - 0.5, h - 1 - g.cy + 0.5);
            r.first = lo > hi ? 0 : static_cast<int>(std::floor(lo));
            r.end = lo > hi ? 0 : static_cast<int>(std::ceil(hi)) + 1;
            // Both coordinates move monotonically along a row, so if the two
            // ends of a stretch map inside the source, all of it does. Three
            // pixels in from the margins is the candidate; its ends decide.
            r.inner_first = r.inner_end = r.first;
            long long sx, sy;
            if (both && r.end - r.first > 6 && SourceOf(f, r, r.first + 3, sx, sy) &&
                SourceOf(f, r, r.end - 4, sx, sy)) {
                r.inner_first = r.first + 3;
                r.inner_end = r.end - 3;
            }
            std::uint8_t* const line = rows[k0 + k];
            FillBackground(line, r.first, bg);
            FillBackground(line + 3 * static_cast<std::size_t>(std::max(r.end, r.first)),
                           width - std::max(r.end, r.first), bg);
        }
        // The covered stretches in tiles, so that the slanted walk through
        // the source stays within a few dozen kilobytes of cache, each tile's
        // source lines asked for while the tile before it is made.
        for (int bx = 0; bx < width; bx += kTileColumns) {
            const int next = bx + kTileColumns;
            if (next < width) PrefetchTile(f, next, std::min(width, next + kTileColumns), first + k0, first + k0 + n);
            for (int k = 0; k < n; ++k) {
                const FreeRow& r = band[k];
                std::uint8_t* const line = rows[k0 + k];
                const int xa = std::max(r.first, bx), xb = std::min(r.end, next);
                const int ia = std::clamp(r.inner_first, xa, xb), ib = std::clamp(r.inner_end, ia, xb);
                const auto at = [line](int x) { return line + 3 * static_cast<std::size_t>(x); };
                if (xa < ia) f.span(f, r, xa, ia, at(xa), false);
                if (ia < ib) f.span(f, r, ia, ib, at(ia), true);
                if (ib < xb) f.span(f, r, ib, xb, at(ib), false);
            }
        }
    }
}

}  // namespace tolvenor::detail
