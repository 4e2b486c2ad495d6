// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <jpeglib.h>
#include <jerror.h>

#include "base/errors.h"
#include "base/memory.h"
#include "imaging/downsample.h"
#include "imaging/jpeg_codec.h"
#include "imaging/orientation.h"

namespace tolvenor {

namespace {

// ---------------------------------------------------------------------------
// The EXIF block's TIFF structure, every field bounds-checked.

struct TiffReader {
    const std::uint8_t* data;
    std::size_t size;
    bool little_endian;

    std::optional<unsigned> U16(std::size_t at) const {
        // The first test keeps `size - at` from wrapping; the second then compares against the
        // bytes really left.
        if (at > size || size - at < 2) return std::nullopt;
        const unsigned a = data[at], b = data[at + 1];
        return little_endian ? a | b << 8 : a << 8 | b;
    }
    std::optional<std::uint32_t> U32(std::size_t at) const {
        const auto lo = U16(at + (little_endian ? 0 : 2)), hi = U16(at + (little_endian ? 2 : 0));
        // Tested last: two halves read with success show that the block has at least four bytes,
        // so `size - 4` cannot wrap.
        if (!lo || !hi || at > size - 4) return std::nullopt;
        return *lo | std::uint32_t{*hi} << 16;
    }
    // A SHORT or LONG entry's first value.
    std::optional<std::uint32_t> Value(std::size_t entry) const {
        // An entry takes 12 bytes: tag at 0, type at 2, count at 4, value at 8. A SHORT fills the
        // first two of the four value bytes in either byte order, so reading it as a LONG would
        // give a wrong number in a big-endian block.
        const auto type = U16(entry + 2);
        if (type == 3u) return U16(entry + 8);
        if (type == 4u) return U32(entry + 8);
        return std::nullopt;
    }
};

constexpr unsigned kOrientationTag = 0x0112, kThumbnailOffsetTag = 0x0201, kThumbnailLengthTag = 0x0202;

// Calls `each(tag, entry offset)` for every entry of the directory at
// `at`; the next directory's offset, 0 when none.
template <class Each>
std::uint32_t WalkDirectory(const TiffReader& r, std::uint32_t at, Each each) {
    const auto count = r.U16(at);
    if (!count) return 0;
    // The count was read, so at + 2 is within the block and this cannot wrap. With 100 bytes and a
    // directory at 8 there is room for (100 - 8 - 2) / 12 = 7 entries, however many the count
    // claims.
    const std::size_t room = (r.size - at - 2) / 12;
    const std::size_t entries = std::min<std::size_t>(*count, room);
    for (std::size_t k = 0; k < entries; ++k) {
        const std::size_t entry = at + 2 + 12 * k;
        // U16 has a value here because only entries that fit whole are walked.
        each(*r.U16(entry), entry);
    }
    // The next directory's offset stands after the last entry counted, so a table cut short has
    // none to read.
    if (entries < *count) return 0;
    return r.U32(at + 2 + 12 * entries).value_or(0);
}

// The largest of libjpeg's fast scalings (1/8, 1/4, 1/2) that still leaves
// the longer side at least `longest_side`.
int Denominator(int longest, int longest_side) {
    // Tried from the smallest picture up, with sides rounded up as libjpeg does. For 1000 pixels
    // and 256 asked, 1/8 gives 125 and 1/4 gives 250, both too few, so 1/2 with 500 is taken.
    for (int d : {8, 4, 2})
        if ((longest + d - 1) / d >= longest_side) return d;
    return 1;
}

// `ended_early` makes CameraThumbnail refuse the picture, while MakeThumbnail keeps it and reports
// the flag.
struct Scaled {
    TBitmap picture;
    bool ended_early = false;
};

Scaled DecodeScaled(const std::uint8_t* data, std::size_t size, int longest, int longest_side) {
    DecodedJpeg decoded = DecodeJpegPreview(data, size, Denominator(longest, longest_side));
    return {std::move(decoded.picture), decoded.data_ended_early};
}

std::string Why(const EJPEG& e) {
    if (e.code() == JERR_NO_SOI) return "it is not a JPEG file";
    if (e.code() == JERR_OUT_OF_MEMORY) return "there is not enough memory for it";
    return "it does not decode (" + std::string(e.what()) + ")";
}

// The camera's thumbnail, when it shows the picture of width x height
// whole (its sides in the same ratio, give or take its rounding) and has
// at least `longest_side` pixels along the longer one.
std::optional<TBitmap> CameraThumbnail(const std::uint8_t* data, std::size_t size, int width, int height,
                                       int longest_side) {
    try {
        const JpegHeader h = ReadJpegHeader(data, size);
        if (h.width <= 0 || h.height <= 0 || h.data_too_short || std::max(h.width, h.height) < longest_side)
            return std::nullopt;
        // The height the thumbnail would have in the photo's ratio. For a 6000 x 4000 photo and a
        // 160 x 120 thumbnail it is 106.7; 120 is 13.3 away, more than the 2.2 allowed, so a
        // thumbnail padded with bars is refused.
        const double expected = static_cast<double>(h.width) * height / width;
        if (std::abs(h.height - expected) > 1 + 0.01 * h.height) return std::nullopt;
        Scaled scaled = DecodeScaled(data, size, std::max(h.width, h.height), longest_side);
        if (scaled.ended_early) return std::nullopt;
        return std::move(scaled.picture);
    } catch (const EJPEG&) {
        // Not a failure of the photo: the caller then decodes the photo itself.
        return std::nullopt;
    }
}

}  // namespace

TExifSummary ReadExifSummary(const std::uint8_t* tiff, std::size_t size) {
    TExifSummary summary;
    // The size is tested before any byte is read; eight bytes hold the byte order mark, the number
    // 42 and the first directory's offset.
    if (size < 8 || tiff[0] != tiff[1] || (tiff[0] != 'I' && tiff[0] != 'M')) return summary;
    const TiffReader r{tiff, size, tiff[0] == 'I'};
    if (r.U16(2) != 42u) return summary;
    const std::uint32_t ifd1 = WalkDirectory(r, r.U32(4).value_or(0), [&](unsigned tag, std::size_t entry) {
        const auto value = r.Value(entry);
        // With several valid entries the last one sets Orientation, while Orientations keeps them
        // all. Other values leave the default of 1.
        if (tag == kOrientationTag && value && *value >= 1 && *value <= 8) {
            summary.Orientation = static_cast<int>(*value);
            summary.Orientations.push_back(summary.Orientation);
        }
    });
    std::uint32_t offset = 0, length = 0;
    if (ifd1 != 0)
        WalkDirectory(r, ifd1, [&](unsigned tag, std::size_t entry) {
            if (tag == kThumbnailOffsetTag) offset = r.Value(entry).value_or(0);
            if (tag == kThumbnailLengthTag) length = r.Value(entry).value_or(0);
        });
    // `size - offset` is formed only once offset < size holds, and no sum of the two 32-bit values
    // is made that could overflow.
    if (offset != 0 && length != 0 && offset < size && length <= size - offset) {
        summary.ThumbnailOffset = offset;
        summary.ThumbnailLength = length;
    }
    return summary;
}

// Tries the camera's thumbnail first and the photo second. Both are brought to the same size in
// the stored orientation, and the turn comes last, when few pixels are left to move.
TThumbnail MakeThumbnail(const std::uint8_t* data, std::size_t size, int longest_side) {
    TThumbnail t;
    if (size == 0) {
        t.Failure = "the file is empty";
        return t;
    }
    JpegHeader header;
    JpegMarkers markers;
    try {
        header = ReadJpegHeader(data, size);
        markers = ReadJpegMarkers(data, size);
    } catch (const EJPEG& e) {
        t.Failure = Why(e);
        return t;
    }
    if (header.data_too_short) {
        t.Failure = "its data is too short for its size";
        return t;
    }
    TExifSummary exif;
    // Points into `markers`, which must outlive it. A nonzero ThumbnailLength implies that it is
    // set, since only a block found below fills `exif`.
    const std::vector<std::uint8_t>* block = nullptr;
    for (const JpegMarker& m : markers.segments)
        if (m.code == JPEG_APP0 + 1 && m.payload.size() >= 6 && std::memcmp(m.payload.data(), "Exif\0\0", 6) == 0) {
            block = &m.payload;
            exif = ReadExifSummary(block->data() + 6, block->size() - 6);
            break;
        }
    const TPixelMove upright = TPixelMove::Upright(exif.Orientation);
    // Set before anything is decoded, so a failure further down still reports how the photo
    // displays.
    t.Orientation = exif.Orientation;
    t.Width = upright.transpose ? header.height : header.width;
    t.Height = upright.transpose ? header.width : header.height;

    const int longest = std::max(header.width, header.height);
    // A photo smaller than the size asked keeps its own size instead of being enlarged.
    const int side = std::min(longest_side, longest);
    const int width = ScaledSide(header.width, longest, side), height = ScaledSide(header.height, longest, side);
    std::optional<TBitmap> small;
    if (exif.ThumbnailLength != 0)
        small = CameraThumbnail(block->data() + 6 + exif.ThumbnailOffset, exif.ThumbnailLength, header.width,
                                header.height, side);
    t.FromExif = small.has_value();
    if (!small) {
        // A progressive file holds all its coefficients while it decodes,
        // whatever the scale.
        const int d = Denominator(longest, side);
        // Sides round up as in Denominator: 4001 pixels at 1/8 take (4001 + 7) / 8 = 501.
        const std::size_t need = BitmapBytes((header.width + d - 1) / d, (header.height + d - 1) / d) +
                                 (header.progressive ? header.coefficient_blocks * sizeof(JBLOCK) : 0);
        // The free memory is asked for only when the need exceeds 64 MB.
        if (need > (64u << 20) && need > AvailableMemoryBytes()) {
            t.Failure = "there is not enough memory for its " + std::to_string(header.width) + " x " +
                        std::to_string(header.height) + " pixels";
            return t;
        }
        try {
            Scaled scaled = DecodeScaled(data, size, longest, side);
            t.EndedEarly = scaled.ended_early;
            small = std::move(scaled.picture);
        } catch (const EJPEG& e) {
            t.Failure = Why(e);
            return t;
        }
    }
    // The decoder scales by 1, 1/2, 1/4 or 1/8 only, so the exact size usually needs this second
    // step.
    if (small->Width() != width || small->Height() != height) small = SampleDown(*small, width, height);
    t.Picture = upright.IsIdentity() ? std::move(*small) : MovePixels(*small, upright);
    return t;
}

}  // namespace tolvenor
