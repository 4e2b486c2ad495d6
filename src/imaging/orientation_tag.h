// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A turn recorded in a photo's orientation tags instead of made on its
// pixels: the picture's bytes stay as they are, and every viewer shows it
// turned. For photos whose edges keep a turn from being made without loss,
// where the user would rather touch nothing of the picture.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/pixel_move.h"

namespace tolvenor {

// The orientation that shows stored pixels as `shown_by` does after
// `stored_move` (a move of the stored pixels that is not made): the stored
// pixels moved, then shown through `shown_by`.
int TaggedOrientation(TPixelMove stored_move, int shown_by);

struct TRetagged {
    std::vector<std::uint8_t> bytes;
    // The photo had no EXIF block: one holding the orientation alone was
    // put after its JFIF segment.
    bool added_exif = false;
};

// The JPEG in `data` with `orientation` set in place: in its EXIF block's
// first directory and in its XMP packet's tiff:Orientation (where the
// packet has one, written as a digit), every other byte as it was. None
// when the photo has an EXIF block without an orientation entry that can
// be set so, or one that cannot be read.
std::optional<TRetagged> Retag(const std::uint8_t* data, std::size_t size, int orientation);

// The JPEG in `data` without the EXIF block Retag added, none when its
// first EXIF block is not such a block.
std::optional<std::vector<std::uint8_t>> WithoutAddedExif(const std::uint8_t* data, std::size_t size);

}  // namespace tolvenor
