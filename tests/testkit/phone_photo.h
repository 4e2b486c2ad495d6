// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Phone photos that hold more than one part, made the way Ultra HDR and
// motion-photo writers lay them out: a primary JPEG whose XMP container
// directory and APP2 MPF index list a gain map stored after it, optionally
// followed by an MP4 video; and the faults met in the wild.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/photo_parts.h"

namespace testkit {

enum class PhonePhotoFault {
    None,
    IndexPastEnd,     // the MPF index places the gain map beyond the file
    DirectoryLength,  // the directory's gain-map length is not the index's
    UnknownTrailer,   // bytes of no announced kind after everything
};

struct PhonePhotoOptions {
    bool gain_map = true;
    bool video = false;
    // The video announced by the older GCamera:MicroVideoOffset instead of
    // a directory item.
    bool video_by_offset = false;
    PhonePhotoFault fault = PhonePhotoFault::None;
};

struct PhonePhoto {
    std::vector<std::uint8_t> bytes;
    tolvenor::TByteRange primary, gain_map, video, trailer;  // empty when absent
    // The parts' own content, for comparing with what a turn writes.
    std::vector<std::uint8_t> gain_map_jpeg, video_mp4;
    std::string gain_map_xmp;
};

// A 64 x 48 primary; the gain map is 32 x 24, gray, its four quarters of
// four different values so that any wrong move shows, with an XMP packet of
// its own.
PhonePhoto MakePhonePhoto(const PhonePhotoOptions& options = {});

// The smallest MP4 file a player reads the geometry of: ftyp, moov with a
// video track (tkhd of the given size, hdlr "vide") and a sound track, and
// an mdat. `tkhd_version` 1 writes 64-bit times.
std::vector<std::uint8_t> MinimalMp4(int width, int height, int tkhd_version = 0);

}  // namespace testkit
