// SPDX-License-Identifier: GPL-3.0-or-later

// Quarter and half turns and the mirrors of the EXIF orientations: pure
// pixel moves, no arithmetic on coordinates. Every source pixel lands in the
// result once, whatever the parity of the sides; the free-angle formula's
// centres would shift a picture with an odd side by one pixel, painting a
// background line and dropping an edge. The moves that turn the picture on
// its side go through a kernel chosen at run time, the SSSE3 one where the
// processor has it; the others copy rows, reversed where they mirror.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "imaging/orientation.h"
#include "imaging/rotation_kernels.h"

namespace tolvenor::detail {
namespace {

// Result columns per block of a quarter turn, each a source line: 64 lines
// by a band's 192 bytes is 12 KB, so a block and the next one being fetched
// fit a 32 KB first-level cache.
constexpr int kQuarterBlock = 64;

// A quarter turn as a pixel move: row k of a band is source column
// col0 + col_step * k, and result column x is source row row0 + row_step * x.
struct QuarterMove {
    const std::uint8_t* base;
    std::size_t stride;
    int col0, col_step;
    int row0, row_step;

    const std::uint8_t* At(int k, int x) const {
        return base + stride * static_cast<std::size_t>(row0 + row_step * x) +
               3 * static_cast<std::size_t>(col0 + col_step * k);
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
                const __m128i r1 =
                    _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + step)), spread);
                const __m128i r2 =
                    _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * step)), spread);
                const __m128i r3 =
                    _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * step)), spread);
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

QuarterFn QuarterKernel() {
#if defined(__x86_64__) && defined(__GNUC__)
    if (Ssse3TurnAllowed()) return QuarterSsse3;
#endif
    return QuarterPortable;
}

}  // namespace

void FillMoved(const TBitmap& src, TPixelMove move, int first, int count, std::uint8_t* const* rows) {
    const int w = src.Width(), h = src.Height();
    if (move.transpose) {
        // Result row y is a source column, result column x a source row.
        const QuarterMove m{src.Data(),           src.RowBytes(),          move.flip_x ? w - 1 - first : first,
                            move.flip_x ? -1 : 1, move.flip_y ? h - 1 : 0, move.flip_y ? -1 : 1};
        QuarterKernel()(m, count, 0, h, rows);
        return;
    }
    if (w <= 0) return;
    for (int k = 0; k < count; ++k) {
        const int y = first + k;
        const std::uint8_t* s = src.ScanLine(move.flip_y ? h - 1 - y : y);
        std::uint8_t* d = rows[k];
        if (!move.flip_x) {
            std::memcpy(d, s, src.RowBytes());
            continue;
        }
        // Each row reversed.
        s += 3 * static_cast<std::size_t>(w - 1);
        for (int x = 0; x < w - 1; ++x, d += 3, s -= 3) Copy4(d, s);
        Copy3(d, s);
    }
}

}  // namespace tolvenor::detail
