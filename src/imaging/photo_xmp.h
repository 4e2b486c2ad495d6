// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The one reading of a photo's XMP that its metadata and its parts both come
// from. Were they read from different packets, or by different rules of what
// counts, an output could announce a gain map or a video it does not carry,
// or carry one its packet does not list. So: one packet, the first XMP
// segment of the header that reads as XML, read for one list of names; and
// a claim of parts counts wherever it stands in that packet (a lenient
// reader finds a directory below the top of the RDF, or under a misspelt RDF
// namespace, as readily as one at the top).
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "imaging/xmp_packet.h"

namespace tolvenor::photo_xmp {

// The names asked of the packet, by their index in Names().
enum TName : std::size_t {
    // True of the picture: made true for the turned one where they describe
    // the whole resource (TXmpPacket::TField::top_level).
    kOrientation,
    kPixelX,
    kPixelY,
    kWidth,
    kLength,
    kThumbnails,
    // From here on, claims of parts after the primary.
    kDirectory,
    kGainMapVersion,
    kMicroVideo,
    kMicroVideoVersion,
    kMicroVideoOffset,
    kMicroVideoTimestamp,
    kMotionPhoto,
    kMotionPhotoVersion,
    kMotionPhotoTimestamp,
    // A directory item and its fields, which follow it in the packet's order.
    kItem,
    kItemSemantic,
    kItemMime,
    kItemLength,
    kItemPadding,
};

constexpr bool IsPartClaim(std::size_t name) { return name >= kDirectory; }
constexpr bool IsVideoClaim(std::size_t name) { return name >= kMicroVideo && name <= kMotionPhotoTimestamp; }

const std::vector<TXmpName>& Names();

// Whether an APP1 payload is an XMP packet's segment ("http://ns.adobe.com/xap/1.0/" and its NUL).
bool IsXmpSegment(std::string_view payload);

// The packet of an XMP segment's payload, read for Names(); none when it is
// no XMP segment or its packet cannot be read. The photo's packet is the
// first of its header's XMP segments that reads.
std::optional<TXmpPacket> Read(std::string_view payload);

}  // namespace tolvenor::photo_xmp
