// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A JPEG's header read once. The decompressor that read it stays open, so
// that the decode or the coefficient read that follows goes on from the
// header instead of parsing it again.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_session.h"
#include "imaging/jpeg_types.h"

namespace tolvenor {

class TJpegRead {
public:
    // Reads the header of the JPEG in `data`, which must outlive this
    // object, keeping the segments the encoder carries over when
    // `keep_markers`. Empty data reads as an empty header and holds no
    // decompressor. What libjpeg cannot read is thrown as an EJPEG.
    TJpegRead(const std::uint8_t* data, std::size_t size, bool keep_markers);

    const JpegHeader& Header() const { return header_; }
    const std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    // The kept segments, handed over.
    JpegMarkers TakeMarkers() { return std::move(markers_); }
    // The decompressor, its header read, handed over to go on from; none
    // once taken.
    std::unique_ptr<TJpegSession> TakeSession() { return std::move(session_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    JpegHeader header_;
    JpegMarkers markers_;
    std::unique_ptr<TJpegSession> session_;
};

// The picture of `read` decoded as DecodeJpeg decodes it (DecodeJpegLevels
// with `gray_levels`), going on from its header; decoded from the start
// when its decompressor was taken. The kept segments stay with `read`.
DecodedJpeg DecodeJpeg(TJpegRead& read, bool gray_levels = false);

}  // namespace tolvenor
