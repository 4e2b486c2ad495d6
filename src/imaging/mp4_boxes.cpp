// SPDX-License-Identifier: GPL-3.0-or-later

#include "imaging/mp4_boxes.h"

#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

#include "imaging/photo_parts.h"

namespace tolvenor {

namespace {

// Finds the display matrix of each video track in an MP4 held in memory, reads it, and turns or
// mirrors it in place. VideoTracks walks down to the track headers through Child and Boxes and
// hands back offsets into the caller's buffer, from which HeaderAt decodes the numbers.
// ReadVideoTracks stops there; MoveVideoTracks works out the new matrices of all tracks first and
// writes them once none has failed. The offsets stay good across those writes, because a matrix
// keeps its size and place.
std::uint32_t Big32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void PutBig32(std::uint8_t* p, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
}

struct TBox {
    std::string_view type;
    TByteRange payload;
};

// The boxes that fill `range` one after the other; false when one's size
// leaves it or is less than its own header.
bool Boxes(const std::uint8_t* data, TByteRange range, const std::function<bool(const TBox&)>& each) {
    std::size_t at = range.offset;
    while (at < range.end()) {
        const std::size_t left = range.end() - at;
        if (left < 8) return false;
        std::uint64_t size = Big32(data + at);
        std::size_t header = 8;
        // A size of 1 means the real size follows the type as 64 bits, which makes the header 16
        // bytes long; a size of 0 means the box runs to the end of the range.
        if (size == 1) {
            if (left < 16) return false;
            size = (std::uint64_t{Big32(data + at + 8)} << 32) | Big32(data + at + 12);
            header = 16;
        } else if (size == 0) {
            size = left;
        }
        // A size below the header would make the payload length wrap around. Comparing with what
        // is left, rather than adding to `at`, keeps a huge 64-bit size from overflowing.
        if (size < header || size > left) return false;
        const TBox box{{reinterpret_cast<const char*>(data + at + 4), 4}, {at + header, size - header}};
        if (!each(box)) return false;
        at += size;
    }
    return true;
}

// Where a box of `type` directly inside `range` is: the first one.
bool Child(const std::uint8_t* data, TByteRange range, std::string_view type, std::optional<TByteRange>& found) {
    // The walk goes on after a match, so a malformed box behind the wanted one still fails. A
    // missing box is no failure: the result is true and `found` stays empty.
    return Boxes(data, range, [&](const TBox& box) {
        if (box.type == type && !found) found = box.payload;
        return true;
    });
}

// The place of each video track's matrix: the tkhd's payload and whether
// it is of version 1.
struct TTrackAt {
    std::size_t tkhd;
    bool version1;
};

std::optional<std::vector<TTrackAt>> VideoTracks(const std::uint8_t* data, std::size_t size) {
    std::optional<TByteRange> moov;
    if (!Child(data, {0, size}, "moov", moov)) return std::nullopt;
    std::vector<TTrackAt> tracks;
    // A file without a moov box is well formed and has no tracks, unlike one whose boxes cannot be
    // walked.
    if (!moov) return tracks;
    const bool well_formed = Boxes(data, *moov, [&](const TBox& trak) {
        if (trak.type != "trak") return true;
        std::optional<TByteRange> tkhd, mdia, hdlr;
        if (!Child(data, trak.payload, "tkhd", tkhd) || !Child(data, trak.payload, "mdia", mdia)) return false;
        if (mdia && !Child(data, *mdia, "hdlr", hdlr)) return false;
        // version and flags, pre_defined, then the handler type.
        if (!hdlr || hdlr->length < 12 || std::memcmp(data + hdlr->offset + 8, "vide", 4) != 0) return true;
        // Reached by video tracks alone, so a damaged tkhd in a sound track does not fail the
        // file.
        if (!tkhd || tkhd->length < 1) return false;
        const bool version1 = data[tkhd->offset] == 1;
        // The matrix takes 36 bytes and the width and height 8 more: 40 + 44 = 84 in version 0, 52
        // + 44 = 96 in version 1. HeaderAt reads without a check of its own and depends on this
        // one.
        if (data[tkhd->offset] > 1 || tkhd->length < (version1 ? 96u : 84u)) return false;
        tracks.push_back({tkhd->offset, version1});
        return true;
    });
    if (!well_formed) return std::nullopt;
    return tracks;
}

std::size_t MatrixAt(const TTrackAt& t) { return t.tkhd + (t.version1 ? 52 : 40); }

TVideoTrackHeader HeaderAt(const std::uint8_t* data, const TTrackAt& t) {
    TVideoTrackHeader h;
    const std::uint8_t* m = data + MatrixAt(t);
    for (int k = 0; k < 9; ++k) h.matrix[k] = static_cast<std::int32_t>(Big32(m + 4 * k));
    h.width = Big32(m + 36);
    h.height = Big32(m + 40);
    return h;
}

// The matrix with a quarter turn clockwise after it: in the row-vector
// form the format uses, the first two columns become (-second, first).
std::optional<TVideoTrackHeader> QuarterTurned(TVideoTrackHeader h) {
    // All three rows change, so the translation in the last one turns too. The identity's rows
    // (65536, 0) and (0, 65536) become (0, 65536) and (-65536, 0).
    for (int row = 0; row < 3; ++row) {
        std::int32_t& first = h.matrix[3 * row];
        std::int32_t& second = h.matrix[3 * row + 1];
        // The lowest 32-bit value has no positive counterpart, so negating it would overflow.
        if (second == std::numeric_limits<std::int32_t>::min()) return std::nullopt;
        const std::int32_t was_first = first;
        first = -second;
        second = was_first;
    }
    return h;
}

// The matrix with a mirror left to right after it: its first column negated.
std::optional<TVideoTrackHeader> Mirrored(TVideoTrackHeader h) {
    for (int row = 0; row < 3; ++row) {
        std::int32_t& first = h.matrix[3 * row];
        if (first == std::numeric_limits<std::int32_t>::min()) return std::nullopt;
        first = -first;
    }
    return h;
}

}  // namespace

std::optional<std::vector<TVideoTrackHeader>> ReadVideoTracks(const std::uint8_t* data, std::size_t size) {
    const auto tracks = VideoTracks(data, size);
    if (!tracks) return std::nullopt;
    std::vector<TVideoTrackHeader> headers;
    for (const TTrackAt& t : *tracks) headers.push_back(HeaderAt(data, t));
    return headers;
}

bool TurnVideoTracks(std::uint8_t* data, std::size_t size, int quarter_turns) {
    return MoveVideoTracks(data, size, false, quarter_turns);
}

bool MoveVideoTracks(std::uint8_t* data, std::size_t size, bool mirror, int quarter_turns) {
    const auto tracks = VideoTracks(data, size);
    if (!tracks) return false;
    // C++ keeps the sign of a remainder, so 4 is added before the second one: -1 becomes 3, and 6
    // becomes 2.
    const int turns = ((quarter_turns % 4) + 4) % 4;
    std::vector<TVideoTrackHeader> turned;
    for (const TTrackAt& t : *tracks) {
        std::optional<TVideoTrackHeader> h = HeaderAt(data, t);
        if (mirror && h) h = Mirrored(*h);
        for (int k = 0; k < turns && h; ++k) h = QuarterTurned(*h);
        // Nothing has been written yet, so giving up here leaves the file's bytes as they were.
        if (!h) return false;
        turned.push_back(*h);
    }
    // `turned` has one entry for each track, in the same order. The nine matrix values alone are
    // written, not the width and height.
    for (std::size_t k = 0; k < tracks->size(); ++k)
        for (int i = 0; i < 9; ++i)
            PutBig32(data + MatrixAt((*tracks)[k]) + 4 * i, static_cast<std::uint32_t>(turned[k].matrix[i]));
    return true;
}

}  // namespace tolvenor
