// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A photo read once: what its turn, the dry run and the preview ask of it
// before its pixels, from one parse of its header (keeping the segments an
// output carries) and one walk of its segments. The decode or the
// coefficient read that follows goes on from that parse (TJpegRead).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "imaging/jpeg_read.h"
#include "imaging/metadata.h"
#include "imaging/photo_parts.h"

namespace tolvenor {

struct TPhotoRead {
    // Reads the photo in `data`, which must outlive this object. Throws only
    // std::bad_alloc: a header libjpeg cannot read leaves Jpeg empty.
    TPhotoRead(const std::uint8_t* data, std::size_t size);

    // Its primary's parts, trailing data and index (ReadPhotoParts).
    TPhotoParts Parts;
    // Its header, with the decompressor that read it; none when libjpeg
    // cannot read it, and HeaderError is then libjpeg's message code.
    std::optional<TJpegRead> Jpeg;
    int HeaderError = 0;
    // The segments kept with the header, and its EXIF orientation (1 when
    // it has none or no header).
    JpegMarkers Markers;
    int Orientation = 1;

    // Its metadata, from Markers, for the output to carry: the one read
    // with the header the first time, then read again (a turn that gave up
    // on its lossless way after the first had handed its segments over).
    std::unique_ptr<TPhotoMetadata> TakeMetadata();

private:
    std::unique_ptr<TPhotoMetadata> metadata_;
};

}  // namespace tolvenor
