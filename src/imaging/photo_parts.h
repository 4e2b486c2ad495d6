// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What a phone photo holds besides its picture. An Ultra HDR photo keeps a
// gain map after the primary's end, a motion photo a video, others a depth
// map or a large preview; an APP2 "MPF" index and the XMP container
// directory say where each one lies, and a turned photo must carry them all
// or say which it left out. The file is untrusted: every place and length is
// checked against the bytes before it is believed, and when the sources tell
// different stories the photo is not touched at all.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvenor {

enum class TPictureKind { GainMap, Depth, Preview, Other };

// A byte range of the file.
struct TByteRange {
    std::size_t offset = 0, length = 0;
    std::size_t end() const { return offset + length; }
    friend bool operator==(const TByteRange&, const TByteRange&) = default;
};

struct TSecondaryPicture {
    TPictureKind kind;
    TByteRange bytes;  // SOI to EOI, as listed
};

// Bytes after the primary that are no picture: a video the photo announces,
// or data nobody vouches for.
struct TTrailingData {
    enum class TKind { Video, Unknown };
    TKind kind;
    TByteRange bytes;
};

// The APP2 "MPF" index as found, for rewriting it later: the segment and
// where its TIFF header starts, which the offsets are counted from.
struct TMpfIndex {
    TByteRange segment;  // from the marker on
    std::size_t tiff_start = 0;
    bool big_endian = false;
    std::size_t entries_at = 0;  // where the first entry's four fields start
    struct TEntry {
        std::uint32_t attributes, size, offset;
    };
    std::vector<TEntry> entries;  // the primary first
};

// One item of the XMP container directory, in the directory's order.
struct TDirectoryItem {
    std::string semantic, mime;
    std::uint64_t length = 0, padding = 0;
};

struct TPhotoParts {
    bool jpeg = false;              // starts with SOI
    TByteRange primary;             // SOI up to its EOI, or to the file's end when it has none
    bool primary_complete = false;  // its EOI was found
    std::optional<TMpfIndex> mpf;
    std::vector<TDirectoryItem> directory;
    std::optional<std::string> gain_map_version;      // hdrgm:Version
    std::optional<std::uint64_t> micro_video_offset;  // counted back from the file's end
    // In the file's order, none overlapping: the pictures after the primary,
    // then what follows or lies between them.
    std::vector<TSecondaryPicture> secondaries;
    std::vector<TTrailingData> trailing;
    // Why the index, the directory and the bytes cannot all be true; empty
    // when they agree. Set, the lists above may be incomplete.
    std::string disagree;
    // Why the photo cannot be written even where libjpeg decodes its
    // primary: the walk stopped short of the file's end, so whatever
    // follows cannot be placed. Empty otherwise. (Where libjpeg does not
    // decode it either, the photo is unreadable, and that is what it is.)
    std::string unwalked;

    bool HasParts() const { return !secondaries.empty() || !trailing.empty(); }
    // Its index or its XMP tells of parts besides the primary, whether or
    // not they were found.
    bool AnnouncesParts() const {
        return (mpf && mpf->entries.size() > 1) || directory.size() > 1 || gain_map_version || micro_video_offset;
    }
};

// Never throws but std::bad_alloc.
TPhotoParts ReadPhotoParts(const std::uint8_t* data, std::size_t size);

// Takes out of `parts.trailing` the fill a camera leaves after the picture
// (every byte zero, or every byte 0xFF), read from the file `data`: it
// carries nothing, and leaving it out is not worth a note.
void DropFill(TPhotoParts& parts, const std::uint8_t* data, std::size_t size);

// One past the EOI of the JPEG stream at `data`, found by walking its
// segments and entropy-coded data; none when the bytes end first or are no
// JPEG stream.
std::optional<std::size_t> JpegStreamEnd(const std::uint8_t* data, std::size_t size);

// The APPn and COM segments of the JPEG stream at `data` before its first
// scan, each from its marker on; as far as they can be walked.
std::vector<TByteRange> JpegAppSegments(const std::uint8_t* data, std::size_t size);

const char* PictureKindName(TPictureKind kind);

}  // namespace tolvenor
