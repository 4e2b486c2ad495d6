// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures made small for thumbnails: from a decoded bitmap, or from the DC
// terms of a JPEG's blocks without decoding it.
#include <cstdio>

#include <jpeglib.h>

#include "imaging/bitmap.h"
#include "imaging/block_moves.h"

namespace tolvenor {

// A side of `side` pixels of a picture whose longer side, `longest`, is
// brought to `longest_side`: rounded, at least one pixel and at most `side`.
int ScaledSide(int side, int longest, int longest_side);

// The picture shrunk to width x height, each pixel the average of a few
// samples from its part of the source.
TBitmap SampleDown(const TBitmap& source, int width, int height);

// A picture of turned_width x turned_height pixels at an eighth of each side
// (rounded up), every pixel the mean colour of its 8 x 8 block, the colour
// of subsampled chroma spread over the pixels it covers: what libjpeg
// decodes at scale 1/8, save that libjpeg works out halved-both-ways chroma
// at twice that resolution. Made from the blocks of `src` moved into
// `result` (per component, `transpose` when they were turned on their side)
// and their DC terms, `dc_of[c]` row after row of result[c].
TBitmap EighthFromDc(const jpeg_decompress_struct& src, bool transpose, const BlockPlane* result,
                     const JCOEF* const* dc_of, int turned_width, int turned_height);

}  // namespace tolvenor
