// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What of a source's header its output keeps: the EXIF block, the XMP
// packet with its extended parts, the ICC profile, the IPTC/Photoshop
// segments and the comments, made true for the new picture.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/jpeg_codec.h"
#include "imaging/regions.h"

namespace tolvenor {

// A new EXIF thumbnail, already encoded, whose longer side is the given
// length; empty when none can be made.
using TThumbnailMaker = std::function<std::vector<std::uint8_t>(int longest_side)>;

// No EXIF thumbnail made is longer than this, whatever the old one claims:
// it has to fit in the block's 64 KB segment beside the rest, and a claim
// of thousands of pixels would cost as much as the photo.
constexpr int kLargestThumbnailSide = 1024;

class TPhotoMetadata {
public:
    // Sorts the segments a decode kept, taking over their payloads, and
    // reads the EXIF block and the XMP packet. Metadata that cannot be read
    // throws nothing: it is noted in LeftOut() and not written again. Only
    // running out of memory is thrown (std::bad_alloc).
    explicit TPhotoMetadata(JpegMarkers saved);
    ~TPhotoMetadata();
    TPhotoMetadata(const TPhotoMetadata&) = delete;
    TPhotoMetadata& operator=(const TPhotoMetadata&) = delete;

    // The EXIF orientation, 1..8; 1 when there is none or it is no valid value.
    int Orientation() const;

    // The longer side SegmentsFor asks its thumbnail maker for, before it is
    // bounded by the picture's own: the old thumbnail's, or 160 where that
    // cannot be told, at most kLargestThumbnailSide; 0 when the EXIF block
    // holds no thumbnail.
    int ThumbnailSide() const;

    // The orientation SegmentsFor gives, where the EXIF block or the XMP
    // packet has one, in place of 1: for stored pixels meant to be shown
    // through it (a turn that keeps the orientation, a picture turned back
    // to how a camera stored it).
    void GiveOrientation(int orientation) { orientation_ = orientation; }

    // How the stored pixels moved, for SegmentsFor to move the XMP's face
    // regions with them (its width and height are the output's size).
    // Without it the regions stay as they are.
    void GiveRegionMove(const TRegionMove& move) { region_move_ = move; }

    // The segments for an output picture of width x height that the source's
    // pixels were turned into: in the order EXIF, XMP (the packet, then its
    // extended parts), ICC profile, IPTC/Photoshop, comments, each kind in
    // its source order. The orientations become 1 (or what GiveOrientation
    // gave), the pixel dimensions that are given become the new size, and
    // an EXIF thumbnail is replaced by one from `thumbnail` or removed. The segments carried as they were
    // are handed over, not copied: once called, this object has no more to
    // give.
    std::vector<JpegMarker> SegmentsFor(int width, int height, const TThumbnailMaker& thumbnail);

    // The output carries, in their order after the primary, the parts
    // given here; without them it carries the primary alone. Its XMP keeps
    // no claim of a part it does not carry (the container directory, the
    // gain map's version, the motion photo's fields, wherever they stand):
    // the directory's item `k` gets the length `item_lengths[k]` where that
    // is given, a motion photo's offset becomes `micro_video_offset` where
    // given; the source's MPF index is written after the XMP packet, for
    // the caller to set its sizes and offsets once they are known, when it
    // lists exactly the pictures carried (`index`).
    struct TCarriedParts {
        std::vector<std::optional<std::uint64_t>> item_lengths;
        std::optional<std::uint64_t> micro_video_offset;
        bool gain_map = false, video = false, index = false;
    };
    void CarryParts(TCarriedParts parts) { carried_ = std::move(parts); }

    // What could not be kept, each a phrase such as "the EXIF block, which
    // cannot be read"; complete once SegmentsFor has run.
    const std::vector<std::string>& LeftOut() const { return left_out_; }
    // The regions SegmentsFor did not simply move: removed, or left as
    // they were.
    const std::vector<TRegionNote>& RegionNotes() const { return region_notes_; }

    // What SegmentsFor made true of the XMP: the orientation it gave and
    // the move of the stored pixels with the output's size (none without a
    // move given). A sidecar beside the photo is made true by exactly this,
    // so whatever a turn tells the embedded packet, its sidecar follows.
    struct TXmpTruth {
        int orientation = 1;
        std::optional<TRegionMove> move;
    };
    const std::optional<TXmpTruth>& XmpTruth() const { return xmp_truth_; }

private:
    struct Exif;
    struct Xmp;
    std::unique_ptr<Exif> exif_;
    std::unique_ptr<Xmp> xmp_;
    std::vector<std::vector<std::uint8_t>> xmp_extensions_, iptc_, comments_;
    std::vector<std::uint8_t> icc_;
    std::vector<std::string> left_out_;
    std::optional<TRegionMove> region_move_;
    std::vector<TRegionNote> region_notes_;
    int orientation_ = 1;
    std::optional<TXmpTruth> xmp_truth_;
    std::optional<TCarriedParts> carried_;
    std::vector<std::uint8_t> mpf_;  // the first MPF segment's payload
};

// The EXIF orientation of the JPEG file at `path` as the header alone gives
// it, 1 when there is none or the file cannot be read.
int ReadStoredOrientation(const std::string& path);

}  // namespace tolvenor
