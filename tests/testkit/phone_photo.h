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

#include "imaging/bitmap.h"
#include "imaging/photo_parts.h"

namespace testkit {

enum class PhonePhotoFault {
    None,
    IndexPastEnd,     // the MPF index places the gain map beyond the file
    DirectoryLength,  // the directory's gain-map length is not the index's
    UnknownTrailer,   // bytes of no announced kind after everything
    BrokenGainMap,    // the gain map is walked to its end but does not decode
};

// Layouts of sound phone photos that readers have taken differently.
enum class PhonePhotoLayout {
    Usual,
    JunkAfterApp0,           // two zero bytes after the APP0 segment, which libjpeg passes over
    UnreadableFirstXmp,      // an XMP segment of broken XML before the photo's packet
    NestedDirectory,         // the container directory inside a structure, below the top of the RDF
    MisspeltRdf,             // the RDF namespace without its closing '#'
    PaddedOneItemDirectory,  // a directory of the primary alone, with padding after it
    ClaimWithoutParts,       // hdrgm:Version where no gain map follows
};

struct PhonePhotoOptions {
    bool gain_map = true;
    bool video = false;
    // The video announced by the older GCamera:MicroVideoOffset instead of
    // a directory item.
    bool video_by_offset = false;
    PhonePhotoFault fault = PhonePhotoFault::None;
    // The primary's EXIF orientation, none when 0.
    int orientation = 0;
    // The gain map's size; the kit's default is a whole number of coding
    // blocks each way, so a lossless turn can move it.
    int gain_map_width = 32, gain_map_height = 24;
    // A gain map of three components, its colour halved across (4:2:2),
    // as multi-channel maps are written, instead of a gray one.
    bool colour_gain_map = false;
    // The primary's size.
    int width = 64, height = 48;
    // The gain map's quarters carry a photo's texture, which codes as a
    // real gain map does (for timing it), not flat.
    bool textured_gain_map = false;
    PhonePhotoLayout layout = PhonePhotoLayout::Usual;
};

struct PhonePhoto {
    std::vector<std::uint8_t> bytes;
    tolvenor::TByteRange primary, gain_map, video, trailer;  // empty when absent
    std::size_t padding = 0;                                 // zero bytes after the primary that the directory lays out
    // The parts' own content, for comparing with what a turn writes.
    std::vector<std::uint8_t> gain_map_jpeg, video_mp4;
    std::string gain_map_xmp;
    // The gain map's pixels as encoded (gray, as three equal bytes).
    tolvenor::TBitmap gain_map_pixels;
};

// A 64 x 48 primary unless asked otherwise; the gain map is 32 x 24 unless asked otherwise, gray,
// its four quarters of four different values so that any wrong move shows,
// with an XMP packet and an ISO 21496-1 APP2 segment of its own.
PhonePhoto MakePhonePhoto(const PhonePhotoOptions& options = {});

// The note a turn that leaves out every part of `photo`, read from
// `source`, gives: what the kit put after its primary, in the file's order.
std::string LeftOutNote(const std::string& source, const PhonePhoto& photo);

// The smallest MP4 file a player reads the geometry of: ftyp, moov with a
// video track (tkhd of the given size, hdlr "vide") and a sound track, and
// an mdat. `tkhd_version` 1 writes 64-bit times.
std::vector<std::uint8_t> MinimalMp4(int width, int height, int tkhd_version = 0);

}  // namespace testkit
