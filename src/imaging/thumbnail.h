// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A photo made small for a grid of tiles, drawn as it displays (its EXIF
// orientation applied). The camera's own thumbnail is taken where it shows
// the whole picture and is big enough; otherwise the photo is decoded at a
// fraction of its size by libjpeg's DCT scaling and brought down to the
// size asked.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/bitmap.h"

namespace tolvenor {

// The longer sides of the desktop's shared thumbnail sizes.
inline constexpr int kNormalThumbnailSide = 128;
inline constexpr int kLargeThumbnailSide = 256;

struct TThumbnail {
    // Upright, its longer side `longest_side` or the photo's own when that
    // is shorter; empty when it cannot be made.
    TBitmap Picture;
    // Why not, when Picture is empty: "it is not a JPEG file", "its data is
    // too short for its size", "it does not decode (JPEG error #N)" ...
    std::string Failure;
    // The camera's thumbnail was taken.
    bool FromExif = false;
    // The data ran out before the picture was complete; the rest is filled.
    bool EndedEarly = false;
    // The photo as it displays: its EXIF orientation (1..8) and its size
    // with that applied.
    int Orientation = 1;
    int Width = 0, Height = 0;
};

// For one JPEG file's bytes. Throws nothing but std::bad_alloc.
TThumbnail MakeThumbnail(const std::uint8_t* data, std::size_t size, int longest_side);

// What the camera's EXIF block (the APP1 payload after "Exif\0\0") says:
// the orientation, 1 when none or no valid value, and where its JPEG
// thumbnail lies in the block (length 0 when there is none or it does not
// lie wholly inside).
struct TExifSummary {
    int Orientation = 1;
    // Every valid orientation entry of the picture's directory, in its
    // order: one, where the block is as a camera writes it.
    std::vector<int> Orientations;
    std::size_t ThumbnailOffset = 0, ThumbnailLength = 0;
};
TExifSummary ReadExifSummary(const std::uint8_t* tiff, std::size_t size);

}  // namespace tolvenor
