// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// libjpeg driven directly, from and to whole in-memory buffers, with the
// fixed parameters every decode and encode of the program uses:
//   decode: scale 1/1, floating-point inverse DCT, fancy upsampling, block
//           smoothing; gray output through the one-pass quantiser to 236
//           levels with Floyd-Steinberg dithering, expanded to three equal
//           bytes; CMYK and YCCK converted to RGB.
//   encode: three components, floating-point forward DCT, the standard
//           quality scaling with baseline-limited tables, JFIF 1.01 with
//           density unit 0 and densities 1 and 1, nothing else written.
// Every failure is an EJPEG carrying libjpeg's message code; warnings are
// ignored the way libjpeg goes on after them, save that the decoder tells
// when the data ended before the picture was complete.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/jpeg_types.h"

namespace tolvenor {

JpegHeader ReadJpegHeader(const std::uint8_t* data, std::size_t size);

// On reading: the APP1, APP2, APP13 and COM segments in stream order and the
// ICC profile put together from its chunks in chunk order.
JpegMarkers ReadJpegMarkers(const std::uint8_t* data, std::size_t size);

struct DecodedJpeg {
    TBitmap picture;
    JpegMarkers markers;  // when asked for
    // The data ran out before the picture was complete; libjpeg then fills
    // in the missing part.
    bool data_ended_early = false;
};
// Empty data decodes to an empty picture.
DecodedJpeg DecodeJpeg(const std::uint8_t* data, std::size_t size, bool keep_markers = false);
// The same with gray pictures decoded as their own levels, undithered: for
// pictures whose values are data (a gain map), not the program's looks.
DecodedJpeg DecodeJpegLevels(const std::uint8_t* data, std::size_t size);
// A picture to look at, made fast: at 1/`denominator` of each side (1, 2,
// 4 or 8), with the integer inverse DCT, plain upsampling and gray as its
// own levels.
DecodedJpeg DecodeJpegPreview(const std::uint8_t* data, std::size_t size, int denominator);

// One row of `width` CMYK pixels into BGR, as the decoder converts them;
// `inverted` for the inks Adobe writers store inverted (the file has an
// Adobe segment).
void CmykRowToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, int width, bool inverted);

// Quality values below 1 act as 1 and above 100 as 100; `segments` are
// written in their order right after the encoder's JFIF segment. An empty
// picture encodes to zero bytes.
EncodedJpeg EncodeJpeg(const IRowSource& rows, int quality, const std::vector<JpegMarker>& segments = {});
// The same coded as `layout` was: one gray component for a gray layout
// (the rows' first byte of each pixel), otherwise three with its sampling
// factors, swapped when `transposed`; with `own_tables`, quantised with
// the layout's own tables (where JpegHeader::OwnTablesKnown) instead of
// `quality`'s.
EncodedJpeg EncodeJpegLike(const IRowSource& rows, int quality, const JpegHeader& layout, bool transposed,
                           const std::vector<JpegMarker>& segments, bool own_tables = false);
inline EncodedJpeg EncodeJpeg(const TBitmap& bitmap, int quality, const std::vector<JpegMarker>& segments = {}) {
    return EncodeJpeg(TBitmapRows(bitmap), quality, segments);
}

}  // namespace tolvenor
