// SPDX-License-Identifier: GPL-3.0-or-later
#include "lossless_oracle.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace lossless_oracle {

// TurboJPEG's decode with plain (replicating) upsampling: the pixels a
// mirrored file decodes to are then the source's pixels moved, since
// neither the upsampling nor the colour conversion looks at a pixel's
// neighbours. CMYK files decode to their inks.
Samples Decode(const Bytes& jpeg, int scale_denom) {
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    EXPECT_EQ(tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &subsampling, &colourspace), 0);
    const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
    Samples s{TJSCALED(w, (tjscalingfactor{1, scale_denom})),
              TJSCALED(h, (tjscalingfactor{1, scale_denom})),
              cmyk ? 4 : 3,
              {}};
    s.data.resize(static_cast<std::size_t>(s.width) * s.height * s.channels);
    EXPECT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), s.data.data(), s.width, 0, s.height,
                            cmyk ? TJPF_CMYK : TJPF_BGR, TJFLAG_FASTUPSAMPLE),
              0)
        << tjGetErrorStr2(tj);
    tjDestroy(tj);
    return s;
}

// The samples moved by index arithmetic, as TPixelMove describes a move.
Samples Moved(const Samples& s, TPixelMove m) {
    Samples out{m.transpose ? s.height : s.width, m.transpose ? s.width : s.height, s.channels, {}};
    out.data.resize(s.data.size());
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            int u = m.transpose ? y : x, v = m.transpose ? x : y;
            if (m.flip_x) u = s.width - 1 - u;
            if (m.flip_y) v = s.height - 1 - v;
            for (int c = 0; c < s.channels; ++c)
                out.data[(static_cast<std::size_t>(y) * out.width + x) * s.channels + c] =
                    s.data[(static_cast<std::size_t>(v) * s.width + u) * s.channels + c];
        }
    return out;
}

// Each component's samples, every block's inverse DCT worked out in double
// precision and rounded once. libjpeg's inverse DCTs round between their
// column and row passes, so a block turned on its side can decode a level
// or two off its source's pixels on a few of them; this one sums the terms
// of frequencies (u, v) and (v, u) together, and builds its cosines so
// that a mirrored position gets exactly the negated ones: a block's samples
// moved are then exactly the samples of the block moved.
std::vector<Samples> ExactPlanes(const JpegCoefficients& coefficients) {
    double basis[8][8];  // [position][frequency], halved and scaled for the 2-D sum
    for (int x = 0; x < 4; ++x)
        for (int u = 0; u < 8; ++u) {
            basis[x][u] = (u == 0 ? std::sqrt(0.5) : 1.0) / 2 * std::cos((2 * x + 1) * u * M_PI / 16);
            basis[7 - x][u] = u % 2 ? -basis[x][u] : basis[x][u];
        }
    std::vector<Samples> planes;
    for (const auto& comp : coefficients.components) {
        Samples plane{comp.width_in_blocks * 8, comp.height_in_blocks * 8, 1, {}};
        plane.data.resize(static_cast<std::size_t>(plane.width) * plane.height);
        for (int by = 0; by < comp.height_in_blocks; ++by)
            for (int bx = 0; bx < comp.width_in_blocks; ++bx) {
                const std::int16_t* f = &comp.blocks[(static_cast<std::size_t>(by) * comp.width_in_blocks + bx) * 64];
                double g[8][8];  // [vertical][horizontal] frequency, dequantised
                for (int i = 0; i < 64; ++i) g[i / 8][i % 8] = f[i] * double(comp.quant[i]);
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const auto term = [&](int u, int v) { return (basis[x][u] * basis[y][v]) * g[v][u]; };
                        double sum = 0;
                        for (int u = 0; u < 8; ++u)
                            for (int v = u; v < 8; ++v) sum += u == v ? term(u, u) : term(u, v) + term(v, u);
                        plane.data[static_cast<std::size_t>(by * 8 + y) * plane.width + bx * 8 + x] =
                            static_cast<std::uint8_t>(std::clamp(std::lround(sum + 128), 0L, 255L));
                    }
            }
        planes.push_back(std::move(plane));
    }
    return planes;
}

std::vector<Samples> Moved(const std::vector<Samples>& planes, TPixelMove m) {
    std::vector<Samples> out;
    for (const Samples& plane : planes) out.push_back(Moved(plane, m));
    return out;
}

// A single component is written claiming no sampling, as jpegtran does.
JpegCoefficients AsWritten(JpegCoefficients coefficients) {
    coefficients.progressive = false;
    if (coefficients.components.size() == 1) coefficients.components[0].h_samp = coefficients.components[0].v_samp = 1;
    return coefficients;
}

// The coefficients moved by hand: each block to its place, each
// coefficient within it to its place, negated where its frequency runs
// across a mirror; sampling and quantisation tables turned on their side
// with the picture.
JpegCoefficients Moved(const JpegCoefficients& src, TPixelMove m) {
    JpegCoefficients out = AsWritten(src);
    if (m.transpose) std::swap(out.width, out.height);
    for (std::size_t c = 0; c < src.components.size(); ++c) {
        const auto& from = src.components[c];
        auto& to = out.components[c];
        if (m.transpose) {
            std::swap(to.h_samp, to.v_samp);
            std::swap(to.width_in_blocks, to.height_in_blocks);
            for (int k = 0; k < 8; ++k)
                for (int l = 0; l < 8; ++l) to.quant[k * 8 + l] = from.quant[l * 8 + k];
        }
        for (int y = 0; y < to.height_in_blocks; ++y)
            for (int x = 0; x < to.width_in_blocks; ++x) {
                int u = m.transpose ? y : x, v = m.transpose ? x : y;
                if (m.flip_x) u = from.width_in_blocks - 1 - u;
                if (m.flip_y) v = from.height_in_blocks - 1 - v;
                const std::int16_t* s = &from.blocks[(static_cast<std::size_t>(v) * from.width_in_blocks + u) * 64];
                std::int16_t* d = &to.blocks[(static_cast<std::size_t>(y) * to.width_in_blocks + x) * 64];
                for (int k = 0; k < 8; ++k)
                    for (int l = 0; l < 8; ++l) {
                        const int fv = m.transpose ? l : k, fh = m.transpose ? k : l;
                        const bool negate = ((m.flip_x && fh % 2) + (m.flip_y && fv % 2)) % 2;
                        d[k * 8 + l] = static_cast<std::int16_t>(negate ? -s[fv * 8 + fh] : s[fv * 8 + fh]);
                    }
            }
    }
    return out;
}

// TurboJPEG's transform for the same move, or nothing where it refuses
// to make it perfectly.
std::optional<Bytes> TurboTransform(const Bytes& jpeg, TPixelMove m, bool trim) {
    int op = TJXOP_NONE;
    if (m == TPixelMove{false, true, false}) op = TJXOP_HFLIP;
    if (m == TPixelMove{false, false, true}) op = TJXOP_VFLIP;
    if (m == TPixelMove{false, true, true}) op = TJXOP_ROT180;
    if (m == TPixelMove{true, false, false}) op = TJXOP_TRANSPOSE;
    if (m == TPixelMove{true, true, true}) op = TJXOP_TRANSVERSE;
    if (m == TPixelMove::Turn(-90)) op = TJXOP_ROT90;  // TurboJPEG turns clockwise
    if (m == TPixelMove::Turn(90)) op = TJXOP_ROT270;
    tjhandle tj = tjInitTransform();
    tjtransform t{};
    t.op = op;
    t.options = (trim ? TJXOPT_TRIM : TJXOPT_PERFECT) | TJXOPT_COPYNONE;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool done = tjTransform(tj, jpeg.data(), jpeg.size(), 1, &out, &size, &t, 0) == 0;
    std::optional<Bytes> result;
    if (done) result.emplace(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return result;
}


}  // namespace lossless_oracle
