#include "imaging/rotation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "imaging/band.h"

namespace tolvenor {
namespace {

using Real = long double;
constexpr Real kPi = 3.1415926535897932385L;

// Rounding to nearest with halves to even, which the default floating-point
// environment gives.
inline long long Nearest(Real v) { return std::llrint(v); }

Real NormaliseAngle(double angle) {
    if (!std::isfinite(angle)) return 0;
    // fmod is exact, so this equals subtracting or adding whole turns.
    Real a = std::fmod(static_cast<Real>(angle), Real(360));
    if (a < 0) a += 360;
    if (a >= 360) a -= 360;
    return a;
}

detail::TurnGeometry MakeGeometry(int w, int h, double angle) {
    detail::TurnGeometry g;
    g.angle = NormaliseAngle(angle);
    if (g.angle == 0) {
        g.s = 0, g.c = 1;
    } else if (g.angle == 90) {
        g.s = 1, g.c = 0;
    } else if (g.angle == 180) {
        g.s = 0, g.c = -1;
    } else if (g.angle == 270) {
        g.s = -1, g.c = 0;
    } else {
        const Real r = (g.angle * kPi) / 180;
        g.s = std::sin(r);
        g.c = std::cos(r);
    }
    const bool c_negative = g.angle >= 90 && g.angle < 270;
    const bool s_negative = g.angle >= 180;
    g.src_width = w;
    g.src_height = h;
    g.width = static_cast<int>(Nearest(std::fabs(g.c) * w + std::fabs(g.s) * h));
    g.height = static_cast<int>(Nearest(std::fabs(g.s) * w + std::fabs(g.c) * h));
    g.cx_out = g.width / 2;
    g.cy_out = g.height / 2;
    g.cx = w / 2 - (c_negative ? 1 : 0);
    g.cy = h / 2 - (s_negative ? 1 : 0);
    return g;
}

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

// Any angle: sx = nearest(dx*c - dy*s) + cx, sy = nearest(dx*s + dy*c) + cy,
// all in long double. The column products and the row products are each
// formed once; the pixel loop only subtracts or adds them and rounds once per
// coordinate.
TBitmap ByFormula(const TBitmap& src, const detail::TurnGeometry& g, TColor bg) {
    TBitmap out(g.width, g.height);
    if (out.Empty()) return out;
    const int w = src.Width(), h = src.Height();
    std::unique_ptr<Real[]> xc(new Real[g.width]), xs(new Real[g.width]);
    for (int x = 0; x < g.width; ++x) {
        const Real dx = x - g.cx_out;
        xc[x] = dx * g.c;
        xs[x] = dx * g.s;
    }
    for (int y = 0; y < g.height; ++y) {
        const Real dy = y - g.cy_out;
        const Real ys = dy * g.s, yc = dy * g.c;
        std::uint8_t* d = out.ScanLine(y);
        for (int x = 0; x < g.width; ++x, d += 3) {
            const long long sx = Nearest(xc[x] - ys) + g.cx;
            const long long sy = Nearest(xs[x] + yc) + g.cy;
            if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                Copy3(d, src.ScanLine(static_cast<int>(sy)) + 3 * sx);
            else
                Put(d, bg);
        }
    }
    return out;
}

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

// Result columns per block of a quarter turn, each a source line: 64 lines
// by a band's 192 bytes is 12 KB, so a block and the next one being fetched
// fit a 32 KB first-level cache.
constexpr int kQuarterBlock = 64;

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

void FillBackground(std::uint8_t* d, int count, TColor bg) {
    if (count <= 0) return;
    if (bg.r == bg.g && bg.g == bg.b) {
        std::memset(d, bg.r, 3 * static_cast<std::size_t>(count));
        return;
    }
    for (int i = 0; i < count; ++i, d += 3) Put(d, bg);
}

// A quarter turn as a pixel move: row k of a band is source column
// col0 + col_step * k, and result column x is source row row0 + row_step * x.
struct QuarterMove {
    const std::uint8_t* base;
    std::size_t stride;
    int col0, col_step;
    int row0, row_step;

    const std::uint8_t* At(int k, int x) const {
        return base + stride * static_cast<std::size_t>(row0 + row_step * x) + 3 * static_cast<std::size_t>(col0 + col_step * k);
    }
};

using QuarterFn = void (*)(const QuarterMove&, int rows_count, int x_begin, int x_end, std::uint8_t* const* rows);

// Band rows [k0, k1), result columns [xa, xb), one pixel at a time.
void QuarterPixels(const QuarterMove& m, int k0, int k1, int xa, int xb, std::uint8_t* const* rows) {
    for (int k = k0; k < k1; ++k) {
        std::uint8_t* d = rows[k] + 3 * static_cast<std::size_t>(xa);
        for (int x = xa; x < xb; ++x, d += 3) Copy3(d, m.At(k, x));
    }
}

// Blocks of source rows, so that a block's lines stay in cache while every
// row of the band takes its pixels from them. A pixel is moved as a
// four-byte word whose fourth byte lands on the next pixel of the row, which
// is written after it; never for a row's last pixel.
void QuarterPortable(const QuarterMove& m, int rows_count, int x_begin, int x_end, std::uint8_t* const* rows) {
    const std::ptrdiff_t step = m.row_step * static_cast<std::ptrdiff_t>(m.stride);
    for (int x0 = x_begin; x0 < x_end; x0 += kQuarterBlock) {
        const int x1 = std::min(x_end, x0 + kQuarterBlock);
        const int words = x1 == x_end ? x1 - 1 : x1;
        for (int k = 0; k < rows_count; ++k) {
            std::uint8_t* d = rows[k] + 3 * static_cast<std::size_t>(x0);
            const std::uint8_t* s = m.At(k, x0);
            int x = x0;
            for (; x < words; ++x, d += 3, s += step) Copy4(d, s);
            if (x < x1) Copy3(d, s);
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
inline void Store12(std::uint8_t* d, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
    std::memcpy(d + 8, &last, 4);
}

// Four band rows by four result columns at a time: four 16-byte loads, one
// from each source row, each spread to four 32-bit pixels, a 4 x 4
// transpose, and each result row's four pixels packed back to 12 bytes. The
// loads reach four bytes past the block's last pixel, which the bitmap's
// slack allows at its very end.
__attribute__((target("ssse3"))) void QuarterSsse3(const QuarterMove& m, int rows_count, int x_begin, int x_end,
                                                  std::uint8_t* const* rows) {
    // Lane j of a spread source row is the pixel of band row k + j.
    const __m128i spread = m.col_step > 0 ? _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                                          : _mm_setr_epi8(9, 10, 11, -1, 6, 7, 8, -1, 3, 4, 5, -1, 0, 1, 2, -1);
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const int lowest = m.col_step > 0 ? 0 : 3;  // of four band rows, the one with the leftmost source column
    const int quads = rows_count / 4 * 4;
    const std::ptrdiff_t step = m.row_step * static_cast<std::ptrdiff_t>(m.stride);
    for (int x0 = x_begin; x0 < x_end; x0 += kQuarterBlock) {
        const int x1 = std::min(x_end, x0 + kQuarterBlock);
        const int x4 = x0 + (x1 - x0) / 4 * 4;
        // The next block's source lines, asked for while this one is moved.
        if (x1 < x_end && quads > 0) {
            const int n1 = std::min(x_end, x1 + kQuarterBlock);
            const std::uint8_t* a = m.At(m.col_step > 0 ? 0 : quads - 1, x1);
            const std::size_t bytes = 3 * static_cast<std::size_t>(quads);
            for (int x = x1; x < n1; ++x, a += step)
                for (std::size_t o = 0; o < bytes + kCacheLine; o += kCacheLine) Prefetch(a + std::min(o, bytes - 1));
        }
        for (int k = 0; k < quads; k += 4) {
            std::uint8_t* d0 = rows[k] + 3 * static_cast<std::size_t>(x0);
            std::uint8_t* d1 = rows[k + 1] + 3 * static_cast<std::size_t>(x0);
            std::uint8_t* d2 = rows[k + 2] + 3 * static_cast<std::size_t>(x0);
            std::uint8_t* d3 = rows[k + 3] + 3 * static_cast<std::size_t>(x0);
            const std::uint8_t* src = m.At(k + lowest, x0);
            // Sixteen bytes are stored at once where two more pixels of the
            // row follow, to be written later; twelve at the row's end.
            const int wide = std::min(x4, x_end - 6);
            int x = x0;
            for (; x < x4; x += 4, src += 4 * step, d0 += 12, d1 += 12, d2 += 12, d3 += 12) {
                const __m128i r0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), spread);
                const __m128i r1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + step)), spread);
                const __m128i r2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * step)), spread);
                const __m128i r3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * step)), spread);
                const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpackhi_epi32(r0, r1);
                const __m128i t2 = _mm_unpacklo_epi32(r2, r3), t3 = _mm_unpackhi_epi32(r2, r3);
                const __m128i o0 = _mm_shuffle_epi8(_mm_unpacklo_epi64(t0, t2), pack);
                const __m128i o1 = _mm_shuffle_epi8(_mm_unpackhi_epi64(t0, t2), pack);
                const __m128i o2 = _mm_shuffle_epi8(_mm_unpacklo_epi64(t1, t3), pack);
                const __m128i o3 = _mm_shuffle_epi8(_mm_unpackhi_epi64(t1, t3), pack);
                if (x <= wide) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d0), o0);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d1), o1);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d2), o2);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d3), o3);
                } else {
                    Store12(d0, o0);
                    Store12(d1, o1);
                    Store12(d2, o2);
                    Store12(d3, o3);
                }
            }
            QuarterPixels(m, k, k + 4, x4, x1, rows);
        }
        QuarterPixels(m, quads, rows_count, x0, x1, rows);
    }
}
#endif

// Result columns per tile of a free-angle turn: a band's 64 x 64 result
// pixels reach about as many source pixels, some 12 KB, so a tile and the
// next one being fetched share a 32 KB first-level cache.
constexpr int kTileColumns = 64;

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

struct FreeTurn;
using SpanFn = void (*)(const FreeTurn&, const FreeRow&, int xa, int xb, std::uint8_t* d, bool inside);

// What every stretch of a free-angle turn reads: the column products, the
// source, the geometry, and the routine that fills a stretch.
struct FreeTurn {
    const Real* xc;
    const Real* xs;
    const double* xcd;
    const double* xsd;
    const std::uint8_t* base;
    std::size_t stride;
    const detail::TurnGeometry& g;
    TColor bg;
    SpanFn span;
};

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
    const detail::TurnGeometry& g = f.g;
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
        const int a = static_cast<int>(std::max(0.0, lo - 1)), b = static_cast<int>(std::min(g.src_width - 1.0, hi + 1));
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
__attribute__((target("avx2"))) inline void SpanAvx2Body(const FreeTurn& f, const FreeRow& r, int xa, int xb, std::uint8_t* d) {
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
        const __m256d u = _mm256_sub_pd(_mm256_loadu_pd(f.xcd + x), ys);
        const __m256d v = _mm256_add_pd(_mm256_loadu_pd(f.xsd + x), yc);
        const __m256d ru = _mm256_round_pd(u, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256d rv = _mm256_round_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256d near = _mm256_or_pd(_mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(u, ru), magnitude), tie, _CMP_GT_OQ),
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

__attribute__((target("avx2"))) void SpanAvx2(const FreeTurn& f, const FreeRow& r, int xa, int xb, std::uint8_t* d, bool inside) {
    if (inside)
        SpanAvx2Body<true>(f, r, xa, xb, d);
    else
        SpanAvx2Body<false>(f, r, xa, xb, d);
}
#endif

std::atomic<bool> portable_only{false};

QuarterFn QuarterKernel() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool ssse3 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    if (!portable_only && ssse3) return QuarterSsse3;
#endif
    return QuarterPortable;
}

SpanFn SpanKernel(const TBitmap& src) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    const bool small = src.RowBytes() * static_cast<std::size_t>(src.Height()) < (std::size_t(1) << 31) - 16;
    if (!portable_only && small && avx2) return SpanAvx2;
#else
    (void)src;
#endif
    return SpanPortable;
}

}  // namespace

namespace detail {
void UsePortableTurn(bool on) { portable_only = on; }
}  // namespace detail

// The column products, formed once for the whole picture.
struct TurnedRows::Columns {
    Columns(const TBitmap& source, const detail::TurnGeometry& g, TColor bg)
        : xc(new Real[g.width]), xs(new Real[g.width]), xcd(new double[g.width]), xsd(new double[g.width]),
          turn{xc.get(), xs.get(), xcd.get(), xsd.get(), source.Data(), source.RowBytes(), g, bg, SpanKernel(source)} {
        for (int x = 0; x < g.width; ++x) {
            const Real dx = x - g.cx_out;
            xc[x] = dx * g.c;
            xs[x] = dx * g.s;
            xcd[x] = static_cast<double>(xc[x]);
            xsd[x] = static_cast<double>(xs[x]);
        }
    }
    std::unique_ptr<Real[]> xc, xs;
    std::unique_ptr<double[]> xcd, xsd;
    FreeTurn turn;
};

TurnedRows::TurnedRows(const TBitmap& source, double angle, TColor background)
    : src_(source), bg_(background), geometry_(MakeGeometry(source.Width(), source.Height(), angle)) {
    if (source.Empty()) geometry_.width = geometry_.height = 0;
    const Real a = geometry_.angle;
    kind_ = a == 0 ? Kind::None : a == 90 ? Kind::Quarter90 : a == 180 ? Kind::Half : a == 270 ? Kind::Quarter270 : Kind::Free;
    if (kind_ == Kind::Free && geometry_.width > 0) columns_ = std::make_unique<Columns>(source, geometry_, bg_);
}

TurnedRows::~TurnedRows() = default;

void TurnedRows::Fill(int first, int count, std::uint8_t* const* rows) const {
    const int w = src_.Width(), h = src_.Height(), width = geometry_.width;
    const std::size_t out_bytes = static_cast<std::size_t>(width) * 3;
    switch (kind_) {
    case Kind::None:
        for (int k = 0; k < count; ++k) std::memcpy(rows[k], src_.ScanLine(first + k), out_bytes);
        return;

    case Kind::Quarter90: {
        // Result (x, y) is source (2*(W div 2) - 1 - y, x): result row y is a
        // source column. An odd W leaves the bottom result row background.
        const int last_col = 2 * (w / 2) - 1;
        int valid = 0;
        while (valid < count && first + valid <= last_col) ++valid;
        for (int k = valid; k < count; ++k) FillBackground(rows[k], width, bg_);
        QuarterKernel()(QuarterMove{src_.Data(), src_.RowBytes(), last_col - first, -1, 0, 1}, valid, 0, h, rows);
        return;
    }

    case Kind::Quarter270: {
        // Result (x, y) is source (y, 2*(H div 2) - 1 - x); an odd H leaves
        // the rightmost result column background.
        const int last_row = 2 * (h / 2) - 1;
        QuarterKernel()(QuarterMove{src_.Data(), src_.RowBytes(), first, 1, last_row, -1}, count, 0, last_row + 1, rows);
        if (last_row + 1 < width)
            for (int k = 0; k < count; ++k) FillBackground(rows[k] + 3 * static_cast<std::size_t>(last_row + 1), 1, bg_);
        return;
    }

    case Kind::Half: {
        // Result (x, y) is source (2*(W div 2) - 1 - x, 2*(H div 2) - 1 - y);
        // an odd W leaves the rightmost column background, an odd H the
        // bottom row.
        const int last_col = 2 * (w / 2) - 1, last_row = 2 * (h / 2) - 1;
        for (int k = 0; k < count; ++k) {
            const int y = first + k;
            std::uint8_t* d = rows[k];
            if (last_row - y < 0) {
                FillBackground(d, width, bg_);
                continue;
            }
            const std::uint8_t* s = src_.ScanLine(last_row - y) + 3 * static_cast<std::size_t>(last_col);
            if (last_col >= 0) {
                for (int x = 0; x < last_col; ++x, d += 3, s -= 3) Copy4(d, s);
                Copy3(d, s);
                d += 3;
            }
            if (last_col < w - 1) Put(d, bg_);
        }
        return;
    }

    case Kind::Free:
        FillFree(first, count, rows);
        return;
    }
}

// Any other angle, the same mapping as ByFormula, fast: the long double
// products are also held as doubles, each coordinate is formed and rounded in
// double, and only a coordinate within a hair of a rounding tie is formed
// again in long double. Away from a tie both round to the same integer, so
// the result is identical pixel for pixel.
void TurnedRows::FillFree(int first, int count, std::uint8_t* const* rows) const {
    const FreeTurn& f = columns_->turn;
    const detail::TurnGeometry& g = geometry_;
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
            if (both && r.end - r.first > 6 && SourceOf(f, r, r.first + 3, sx, sy) && SourceOf(f, r, r.end - 4, sx, sy)) {
                r.inner_first = r.first + 3;
                r.inner_end = r.end - 3;
            }
            std::uint8_t* const line = rows[k0 + k];
            FillBackground(line, r.first, bg_);
            FillBackground(line + 3 * static_cast<std::size_t>(std::max(r.end, r.first)), width - std::max(r.end, r.first), bg_);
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

RotatedSize RotatedSizeFor(int width, int height, double angle) {
    const detail::TurnGeometry g = MakeGeometry(width, height, angle);
    return {g.width, g.height};
}

TBitmap CreateRotatedBitmap(const TBitmap& source, double angle, TColor background) {
    const TurnedRows turned(source, angle, background);
    TBitmap out(turned.Width(), turned.Height());
    std::uint8_t* rows[kBandRows];
    for (int y = 0; y < out.Height(); y += kBandRows) {
        const int n = std::min(kBandRows, out.Height() - y);
        for (int k = 0; k < n; ++k) rows[k] = out.ScanLine(y + k);
        turned.Fill(y, n, rows);
    }
    return out;
}

namespace detail {
TBitmap CreateRotatedBitmapByFormula(const TBitmap& source, double angle, TColor background) {
    if (source.Empty()) return {};
    return ByFormula(source, MakeGeometry(source.Width(), source.Height(), angle), background);
}
}  // namespace detail

}  // namespace tolvenor
