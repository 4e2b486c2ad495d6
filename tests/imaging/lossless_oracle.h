// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The yardsticks of the turns made on the coefficients: decoded samples
// and coefficients moved by hand, an inverse DCT exact under every move,
// and TurboJPEG's own transform (jpegtran's, as a library).
#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/pixel_move.h"
#include "testkit/testkit.h"

namespace lossless_oracle {

using Bytes = std::vector<std::uint8_t>;
using tolvenor::TPixelMove;
using testkit::JpegCoefficients;

// Decoded samples, `channels` bytes a pixel.
struct Samples {
    int width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> data;
    friend bool operator==(const Samples&, const Samples&) = default;
};

// TurboJPEG's decode with plain (replicating) upsampling: the pixels a
// mirrored file decodes to are then the source's pixels moved, since
// neither the upsampling nor the colour conversion looks at a pixel's
// neighbours. CMYK files decode to their inks.
Samples Decode(const Bytes& jpeg, int scale_denom = 1);

// The samples moved by index arithmetic, as TPixelMove describes a move.
Samples Moved(const Samples& s, TPixelMove m);
std::vector<Samples> Moved(const std::vector<Samples>& planes, TPixelMove m);

// Each component's samples (whole blocks), every block's inverse DCT
// worked out so that a block's samples moved are exactly the samples of
// the block moved.
std::vector<Samples> ExactPlanes(const JpegCoefficients& coefficients);

// The coefficients as a turn writes them, as jpegtran does: sequential,
// and a single component claiming no sampling.
JpegCoefficients AsWritten(JpegCoefficients coefficients);

// The coefficients moved by hand: each block to its place, each
// coefficient within it to its place, negated where its frequency runs
// across a mirror; sampling and quantisation tables turned on their side
// with the picture.
JpegCoefficients Moved(const JpegCoefficients& src, TPixelMove m);

// TurboJPEG's transform for the same move, or nothing where it refuses
// to make it perfectly; with `trim`, dropping the partial edges instead,
// as jpegtran -trim does.
std::optional<Bytes> TurboTransform(const Bytes& jpeg, TPixelMove m, bool trim = false);

}  // namespace lossless_oracle
