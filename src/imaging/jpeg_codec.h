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

namespace tolvenor {

struct JpegHeader {
    int width = 0;
    int height = 0;
    bool gray = false;
    bool progressive = false;
    // The coding blocks the picture is cut into (its iMCU), in pixels: 8 x 8
    // for gray and full colour, 16 x 16 when the colour is halved both ways.
    // What a lossless turn moves whole.
    int block_width = 8;
    int block_height = 8;
    // The 8 x 8 blocks of coefficients of all components, the picture padded
    // to whole coding blocks: what a lossless turn holds in memory.
    std::uint64_t coefficient_blocks = 0;
    // The data after the header could not hold the picture the frame claims
    // even if cut off partway: decoding it would only make up pixels.
    bool data_too_short = false;
    // The coded components and each one's sampling factors, horizontal and
    // vertical (the first four components).
    int components = 0;
    int sampling[4][2] = {};
};

JpegHeader ReadJpegHeader(const std::uint8_t* data, std::size_t size);

// Header segments carried from a source to its output.
struct JpegMarker {
    // Stands for a whole ICC profile, written in as many APP2 chunks as it
    // needs.
    static constexpr int kIccProfile = 0x1E2;
    int code;  // JPEG_APP0 + n, JPEG_COM, or kIccProfile
    std::vector<std::uint8_t> payload;
};
struct JpegMarkers {
    std::vector<JpegMarker> segments;
    std::vector<std::uint8_t> icc_profile;  // empty when absent or incomplete
};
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

// Encoded bytes, allocated by libjpeg's memory destination.
struct EncodedJpeg {
    struct Free {
        void operator()(unsigned char* p) const;
    };
    std::unique_ptr<unsigned char[], Free> bytes;
    std::size_t size = 0;
};

// Quality values below 1 act as 1 and above 100 as 100; `segments` are
// written in their order right after the encoder's JFIF segment. An empty
// picture encodes to zero bytes.
EncodedJpeg EncodeJpeg(const IRowSource& rows, int quality, const std::vector<JpegMarker>& segments = {});
// The same coded as `layout` was: one gray component for a gray layout
// (the rows' first byte of each pixel), otherwise three with its sampling
// factors, swapped when `transposed`.
EncodedJpeg EncodeJpegLike(const IRowSource& rows, int quality, const JpegHeader& layout, bool transposed,
                           const std::vector<JpegMarker>& segments);
inline EncodedJpeg EncodeJpeg(const TBitmap& bitmap, int quality, const std::vector<JpegMarker>& segments = {}) {
    return EncodeJpeg(TBitmapRows(bitmap), quality, segments);
}

}  // namespace tolvenor
