// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/downsample.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/jpeg_codec.h"

namespace tolvenor {

int ScaledSide(int side, int longest, int longest_side) {
    const double scale = static_cast<double>(longest_side) / longest;
    return std::clamp(static_cast<int>(std::lround(side * scale)), 1, side);
}

TBitmap SampleDown(const TBitmap& source, int width, int height) {
    TBitmap out(width, height);
    // Two by two samples a cell: enough to tame aliasing, and few enough
    // source lines are read that a thumbnail costs a few hundred
    // microseconds of a twelve-megapixel turn.
    constexpr int kSamples = 2;
    // The sample positions along a side of n source pixels cut in m cells.
    const auto positions = [](long long n, int m) {
        std::vector<int> at(static_cast<std::size_t>(m) * kSamples);
        for (long long i = 0; i < m; ++i) {
            const long long a = i * n / m, b = std::max(a + 1, (i + 1) * n / m);
            for (int j = 0; j < kSamples; ++j)
                at[static_cast<std::size_t>(i) * kSamples + j] =
                    static_cast<int>(std::min(n - 1, a + (b - a) * (2 * j + 1) / (2 * kSamples)));
        }
        return at;
    };
    const std::vector<int> xs = positions(source.Width(), width), ys = positions(source.Height(), height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* rows[kSamples];
        for (int j = 0; j < kSamples; ++j) rows[j] = source.ScanLine(ys[static_cast<std::size_t>(y) * kSamples + j]);
        std::uint8_t* d = out.ScanLine(y);
        for (int x = 0; x < width; ++x, d += 3) {
            unsigned sum[3] = {0, 0, 0};
            for (const std::uint8_t* row : rows)
                for (int i = 0; i < kSamples; ++i) {
                    const std::uint8_t* p =
                        row + 3 * static_cast<std::size_t>(xs[static_cast<std::size_t>(x) * kSamples + i]);
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            constexpr unsigned n = kSamples * kSamples;
            for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
        }
    }
    return out;
}

namespace {

// libjpeg's fixed-point colour conversions, as its decoder makes them.
constexpr int kScaleBits = 16;
constexpr long Fix(double x) { return static_cast<long>(x * (1L << kScaleBits) + 0.5); }
constexpr long kHalf = 1L << (kScaleBits - 1);

inline std::uint8_t Clamp(long v) { return static_cast<std::uint8_t>(std::clamp(v, 0L, 255L)); }

// Y, Cb, Cr to B, G, R.
inline void YccToBgr(int y, int cb, int cr, std::uint8_t* bgr) {
    const long x_cb = cb - 128, x_cr = cr - 128;
    bgr[2] = Clamp(y + ((Fix(1.40200) * x_cr + kHalf) >> kScaleBits));
    bgr[1] = Clamp(y + ((-Fix(0.34414) * x_cb - Fix(0.71414) * x_cr + kHalf) >> kScaleBits));
    bgr[0] = Clamp(y + ((Fix(1.77200) * x_cb + kHalf) >> kScaleBits));
}

// What the DC terms of a component are multiplied by. A component whose
// scans the data ended before has no table latched, and only zeros.
long Dequantiser(const jpeg_decompress_struct& src, const jpeg_component_info& comp) {
    const JQUANT_TBL* table = comp.quant_table ? comp.quant_table : src.quant_tbl_ptrs[comp.quant_tbl_no];
    return table ? table->quantval[0] : 0;
}

}  // namespace

TBitmap EighthFromDc(const jpeg_decompress_struct& src, bool transpose, const BlockPlane* result,
                     const JCOEF* const* dc_of, int turned_width, int turned_height) {
    const int n = src.num_components;
    const int width = (turned_width + DCTSIZE - 1) / DCTSIZE, height = (turned_height + DCTSIZE - 1) / DCTSIZE;
    // The sampling as the result has it.
    const int max_h = transpose ? src.max_v_samp_factor : src.max_h_samp_factor;
    const int max_v = transpose ? src.max_h_samp_factor : src.max_v_samp_factor;
    // Per component, a row of its samples spread to the picture's width,
    // and the block column each pixel takes its sample from.
    std::vector<std::vector<std::uint8_t>> samples(static_cast<std::size_t>(n), std::vector<std::uint8_t>(width));
    std::vector<std::vector<JDIMENSION>> columns(static_cast<std::size_t>(n), std::vector<JDIMENSION>(width));
    for (int c = 0; c < n; ++c) {
        const int h = transpose ? src.comp_info[c].v_samp_factor : src.comp_info[c].h_samp_factor;
        for (int x = 0; x < width; ++x)
            columns[c][x] = std::min<JDIMENSION>(static_cast<JDIMENSION>(x * h / max_h), result[c].width - 1);
    }
    TBitmap out(width, height);
    std::vector<std::uint8_t> cmyk(static_cast<std::size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (int c = 0; c < n; ++c) {
            const jpeg_component_info& comp = src.comp_info[c];
            const int v = transpose ? comp.h_samp_factor : comp.v_samp_factor;
            const BlockPlane& plane = result[c];
            const JDIMENSION by = std::min<JDIMENSION>(static_cast<JDIMENSION>(y * v / max_v), plane.height - 1);
            const JCOEF* dc = dc_of[c] + std::size_t{by} * plane.width;
            const long q = Dequantiser(src, comp);
            // libjpeg's 1 x 1 inverse DCT: the DC term, dequantised and
            // divided by eight with rounding.
            for (int x = 0; x < width; ++x) samples[c][x] = Clamp(((dc[columns[c][x]] * q + 4) >> 3) + 128);
        }
        std::uint8_t* d = out.ScanLine(y);
        switch (src.jpeg_color_space) {
            case JCS_YCbCr:
                for (int x = 0; x < width; ++x, d += 3) YccToBgr(samples[0][x], samples[1][x], samples[2][x], d);
                break;
            case JCS_RGB:
                for (int x = 0; x < width; ++x, d += 3) {
                    d[0] = samples[2][x];
                    d[1] = samples[1][x];
                    d[2] = samples[0][x];
                }
                break;
            case JCS_CMYK:
            case JCS_YCCK:
                for (int x = 0; x < width; ++x) {
                    std::uint8_t* ink = &cmyk[static_cast<std::size_t>(x) * 4];
                    if (src.jpeg_color_space == JCS_YCCK) {
                        // libjpeg's YCCK: inverted inks in the YCC form of RGB.
                        std::uint8_t bgr[3];
                        YccToBgr(samples[0][x], samples[1][x], samples[2][x], bgr);
                        for (int i = 0; i < 3; ++i) ink[i] = static_cast<std::uint8_t>(255 - bgr[2 - i]);
                    } else {
                        for (int i = 0; i < 3; ++i) ink[i] = samples[i][x];
                    }
                    ink[3] = samples[3][x];
                }
                CmykRowToBgr(cmyk.data(), d, width, src.saw_Adobe_marker);
                break;
            default:
                for (int x = 0; x < width; ++x, d += 3) d[0] = d[1] = d[2] = samples[0][x];
                break;
        }
    }
    return out;
}

}  // namespace tolvenor
