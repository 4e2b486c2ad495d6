// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/turn_memory.h"

#include <cstdint>

#include <jpeglib.h>

#include "imaging/bitmap.h"

namespace tolvenor {

namespace {

// What a decode of the picture takes: its bitmap and, for a file of several
// scans, the coefficients it is gathered in (two bytes a sample at most).
std::size_t DecodeBytes(const JpegHeader& header) {
    const std::size_t decoded = BitmapBytes(header.width, header.height);
    return SaturatingSum({decoded, header.progressive ? SaturatingSum({decoded, decoded}) : 0});
}

// What a new EXIF thumbnail with this longer side takes: the picture
// sampled down, that moved upright or turned onto a bitmap of up to twice
// its area (a free angle), and encoded.
std::size_t ThumbnailBytes(int side) {
    const std::size_t one = BitmapBytes(side, side);
    return SaturatingSum({one, one, one, one, one});
}

}  // namespace

std::size_t SaturatingSum(std::initializer_list<std::size_t> parts) {
    std::size_t sum = 0;
    for (std::size_t p : parts) sum = p > SIZE_MAX - sum ? SIZE_MAX : sum + p;
    return sum;
}

std::size_t TurnMemoryNeed(const JpegHeader& header, const TTurnMemory& turn) {
    const std::size_t thumbnail = turn.ThumbnailSide > 0 ? ThumbnailBytes(turn.ThumbnailSide) : 0;
    if (turn.Lossless) {
        // The source's coefficients, the moved ones (a move leaves none in
        // place), the output about the source's size and the source itself;
        // and the thumbnail, which a small picture is decoded whole for.
        const std::size_t coefficients = header.coefficient_blocks * sizeof(JBLOCK);
        return SaturatingSum({coefficients, turn.Moves ? coefficients : 0, turn.SourceBytes, thumbnail,
                              turn.ThumbnailDecodes ? DecodeBytes(header) : 0, turn.Parts});
    }
    const std::size_t decoded = BitmapBytes(header.width, header.height);
    return SaturatingSum(
        {DecodeBytes(header), decoded / 2, turn.MovedFirst ? decoded : 0, thumbnail, turn.Parts});
}

}  // namespace tolvenor
