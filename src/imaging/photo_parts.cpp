// SPDX-License-Identifier: GPL-3.0-or-later

#include "imaging/photo_parts.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <string_view>

#include "imaging/photo_xmp.h"

namespace tolvenor {

namespace {

// A segment with a length field: where its marker stands and its payload.
struct TSegment {
    int marker;
    std::size_t start;
    TByteRange payload;
};

// How far a walk got: one past the EOI when it reached one; otherwise where
// it stopped, the file's size when the bytes ran out first (but for a
// segment after a scan that claims more than is left: libjpeg skips to the
// end and decodes on, so what follows its marker is no part of the picture
// for certain).
struct TWalk {
    std::optional<std::size_t> end;
    std::size_t stop = 0;
};

// Walks one JPEG stream from its SOI as libjpeg reads it: before each
// marker, bytes other than 0xFF and stuffed 0xFF00 pairs are passed over (a
// warning to libjpeg, which decodes on) and so are fill bytes 0xFF; segments
// go by their lengths, an APPn or comment whose length is too short to
// cover itself by its two length bytes alone; the entropy-coded data after
// each SOS byte by byte (0xFF00 is a stuffed byte, RSTn and fill bytes
// belong to the data). Gives each segment to `seen`. A DNL segment is
// skipped as libjpeg skips it, its length too short as an APPn's.
TWalk WalkJpeg(const std::uint8_t* data, std::size_t size, const std::function<void(const TSegment&)>& seen) {
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return {std::nullopt, 0};
    std::size_t i = 2;
    bool scanned = false;
    for (;;) {
        for (;;) {
            const void* mark = std::memchr(data + i, 0xFF, size - i);
            if (!mark) return {std::nullopt, size};
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - data);
            while (i < size && data[i] == 0xFF) ++i;
            if (i >= size) return {std::nullopt, size};
            if (data[i] != 0x00) break;
            ++i;
        }
        const std::size_t start = i - 1;
        const int marker = data[i++];
        if (marker == 0xD9) return {i, i};
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD8) return {std::nullopt, start};
        if (size - i < 2) return {std::nullopt, size};
        const std::size_t length = (std::size_t{data[i]} << 8) | data[i + 1];
        if (length < 2) {
            if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE || marker == 0xDC) {
                i += 2;
                continue;
            }
            return {std::nullopt, start};
        }
        if (size - i < length) return {std::nullopt, scanned ? start : size};
        if (seen) seen({marker, start, {i + 2, length - 2}});
        i += length;
        if (marker != 0xDA) continue;
        scanned = true;
        for (;;) {
            // Every photo of a run is walked so: the library's search goes
            // a vector at a time through data that is mostly free of 0xFF.
            const void* mark = std::memchr(data + i, 0xFF, size - i);
            i = mark ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - data) : size;
            if (size - i < 2) return {std::nullopt, size};
            const std::uint8_t next = data[i + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                i += 2;
            } else if (next == 0xFF) {
                ++i;
            } else {
                break;
            }
        }
    }
}

bool StartsWith(const std::uint8_t* data, std::size_t size, std::string_view prefix) {
    return size >= prefix.size() && std::memcmp(data, prefix.data(), prefix.size()) == 0;
}

constexpr std::string_view kMpfSignature("MPF\0", 4);

// Reads the TIFF-structured MPF index inside its APP2 payload; offsets in
// it count from the TIFF header, which must hold everything it points to.
std::optional<TMpfIndex> ReadMpf(const std::uint8_t* data, const TSegment& segment) {
    const std::uint8_t* tiff = data + segment.payload.offset + kMpfSignature.size();
    const std::size_t size = segment.payload.length - kMpfSignature.size();
    if (size < 8) return std::nullopt;
    bool big;
    if (tiff[0] == 'I' && tiff[1] == 'I') {
        big = false;
    } else if (tiff[0] == 'M' && tiff[1] == 'M') {
        big = true;
    } else {
        return std::nullopt;
    }
    const auto u16 = [&](std::size_t at) -> std::uint32_t {
        return big ? (tiff[at] << 8) | tiff[at + 1] : (tiff[at + 1] << 8) | tiff[at];
    };
    const auto u32 = [&](std::size_t at) {
        return big ? (u16(at) << 16) | u16(at + 2) : (u16(at + 2) << 16) | u16(at);
    };
    if (u16(2) != 42) return std::nullopt;
    const std::size_t ifd = u32(4);
    if (ifd > size || size - ifd < 2) return std::nullopt;
    const std::size_t count = u16(ifd);
    if ((size - ifd - 2) / 12 < count) return std::nullopt;
    std::optional<std::uint32_t> images;
    std::optional<std::pair<std::size_t, std::size_t>> entries;  // where, how many bytes
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t e = ifd + 2 + 12 * k;
        const std::uint32_t tag = u16(e), type = u16(e + 2), n = u32(e + 4);
        if (tag == 0xB001 && type == 4 && n == 1) images = u32(e + 8);
        if (tag == 0xB002 && type == 7) entries = std::pair<std::size_t, std::size_t>{n <= 4 ? e + 8 : u32(e + 8), n};
    }
    if (!images || !entries || *images == 0 || entries->second / 16 != *images || entries->second % 16 != 0 ||
        entries->first > size || size - entries->first < entries->second)
        return std::nullopt;
    TMpfIndex index{{segment.start, segment.payload.end() - segment.start},
                    segment.payload.offset + kMpfSignature.size(),
                    big,
                    segment.payload.offset + kMpfSignature.size() + entries->first,
                    {}};
    for (std::size_t k = 0; k < *images; ++k) {
        const std::size_t e = entries->first + 16 * k;
        index.entries.push_back({u32(e), u32(e + 4), u32(e + 8)});
    }
    return index;
}

std::optional<std::uint64_t> Number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The directory and the announcements of the photo's XMP packet, every
// one wherever it stands. False when a number in them is no number.
bool ReadXmp(const TXmpPacket& packet, TPhotoParts& parts) {
    // An item's fields follow its element in the packet's order, whether
    // written as attributes or as elements inside it.
    for (const TXmpPacket::TField& field : packet.Fields()) {
        switch (field.name) {
            case photo_xmp::kItem: parts.directory.emplace_back(); continue;
            case photo_xmp::kGainMapVersion: parts.gain_map_version = field.value; continue;
            case photo_xmp::kMicroVideoOffset:
                parts.micro_video_offset = Number(field.value);
                if (!parts.micro_video_offset) return false;
                continue;
            case photo_xmp::kItemSemantic:
            case photo_xmp::kItemMime:
            case photo_xmp::kItemLength:
            case photo_xmp::kItemPadding: break;
            default: continue;
        }
        if (parts.directory.empty()) continue;
        TDirectoryItem& item = parts.directory.back();
        if (field.name == photo_xmp::kItemSemantic) item.semantic = field.value;
        if (field.name == photo_xmp::kItemMime) item.mime = field.value;
        if (field.name == photo_xmp::kItemLength || field.name == photo_xmp::kItemPadding) {
            const auto value = Number(field.value);
            if (!value) return false;
            (field.name == photo_xmp::kItemLength ? item.length : item.padding) = *value;
        }
    }
    return true;
}

TPictureKind KindOfSemantic(std::string_view semantic) {
    if (semantic == "GainMap") return TPictureKind::GainMap;
    if (semantic == "Depth") return TPictureKind::Depth;
    if (semantic == "Preview") return TPictureKind::Preview;
    return TPictureKind::Other;
}

// The MP image type codes of CIPA DC-007 for large thumbnails.
TPictureKind KindOfMpfType(std::uint32_t attributes) {
    const std::uint32_t type = attributes & 0xFFFFFF;
    return type == 0x010001 || type == 0x010002 ? TPictureKind::Preview : TPictureKind::Other;
}

bool IsVideo(const TDirectoryItem& item) { return item.semantic == "MotionPhoto" || item.mime.starts_with("video/"); }

std::string Sized(std::size_t value) { return std::to_string(value); }
std::string Pictures(std::size_t count) { return Sized(count) + (count == 1 ? " picture" : " pictures"); }

// Where each part lies, from the index, the directory and the bytes; the
// first thing that cannot be true ends it with a reason.
class TAssembler {
public:
    TAssembler(const std::uint8_t* data, std::size_t size, TPhotoParts& parts)
        : data_(data), size_(size), parts_(parts) {}

    void Run() {
        std::vector<TSecondaryPicture> from_index, from_directory;
        std::optional<TByteRange> video;
        if (!FromIndex(from_index) || !FromDirectory(from_directory, video)) return;
        if (parts_.mpf && parts_.mpf->entries.size() > 1 && !parts_.directory.empty()) {
            if (from_directory.size() != from_index.size())
                return Disagree("the XMP directory lists " + Pictures(from_directory.size() + 1) + ", the MPF index " +
                                Sized(from_index.size() + 1));
            for (std::size_t k = 0; k < from_index.size(); ++k) {
                const TByteRange& a = from_directory[k].bytes;
                const TByteRange& b = from_index[k].bytes;
                if (a.length != b.length)
                    return Disagree("the XMP directory gives picture " + Sized(k + 2) + " " + Sized(a.length) +
                                    " bytes, the MPF index " + Sized(b.length));
                if (a.offset != b.offset)
                    return Disagree("the XMP directory places picture " + Sized(k + 2) + " at byte " + Sized(a.offset) +
                                    ", the MPF index at byte " + Sized(b.offset));
            }
        }
        const auto past_end = [&](const TByteRange& r) { return r.offset > size_ || r.length > size_ - r.offset; };
        if (std::any_of(from_directory.begin(), from_directory.end(),
                        [&](const TSecondaryPicture& p) { return past_end(p.bytes); }) ||
            (video && past_end(*video)))
            return Disagree("the XMP directory reaches past the end of the file");
        std::vector<TSecondaryPicture> pictures = parts_.directory.empty() ? from_index : from_directory;
        if (parts_.directory.empty() && parts_.gain_map_version && !pictures.empty())
            pictures.front().kind = TPictureKind::GainMap;
        std::size_t end = parts_.primary.end();
        for (std::size_t k = 0; k < pictures.size(); ++k) {
            const TByteRange& r = pictures[k].bytes;
            if (r.offset < end) return Disagree("picture " + Sized(k + 2) + " overlaps the picture before it");
            const auto stream_end = JpegStreamEnd(data_ + r.offset, r.length);
            if (!stream_end) return Disagree("picture " + Sized(k + 2) + " is not a JPEG picture");
            Unknown(end, r.offset);
            end = r.end();
        }
        if (!video && parts_.micro_video_offset) {
            if (*parts_.micro_video_offset > size_ - end)
                return Disagree("the motion photo's video offset lies outside the file");
            video = TByteRange{size_ - *parts_.micro_video_offset, *parts_.micro_video_offset};
        }
        if (video) {
            if (video->offset < end) return Disagree("the video overlaps the pictures");
            if (video->length < 8 || !StartsWith(data_ + video->offset + 4, video->length - 4, "ftyp"))
                return Disagree("the motion photo's video is no MP4 file");
            Unknown(end, video->offset);
            parts_.trailing.push_back({TTrailingData::TKind::Video, *video});
            end = video->end();
        }
        Unknown(end, size_);
        parts_.secondaries = std::move(pictures);
    }

private:
    void Disagree(std::string reason) {
        parts_.disagree = std::move(reason);
        parts_.trailing.clear();
    }

    void Unknown(std::size_t from, std::size_t to) {
        if (to > from) parts_.trailing.push_back({TTrailingData::TKind::Unknown, {from, to - from}});
    }

    bool FromIndex(std::vector<TSecondaryPicture>& pictures) {
        if (!parts_.mpf) return true;
        const std::size_t base = parts_.mpf->tiff_start;
        for (std::size_t k = 1; k < parts_.mpf->entries.size(); ++k) {
            const TMpfIndex::TEntry& e = parts_.mpf->entries[k];
            if (e.offset > size_ - base || e.size > size_ - base - e.offset) {
                Disagree("the MPF index places picture " + Sized(k + 1) + " past the end of the file");
                return false;
            }
            pictures.push_back({KindOfMpfType(e.attributes), {base + e.offset, e.size}});
        }
        return true;
    }

    // The directory's items lie one after the other from the primary's
    // start; the primary's length is its own, found by the walk.
    bool FromDirectory(std::vector<TSecondaryPicture>& pictures, std::optional<TByteRange>& video) {
        if (parts_.directory.empty()) return true;
        std::uint64_t at = parts_.primary.end();
        for (std::size_t k = 0; k < parts_.directory.size(); ++k) {
            const TDirectoryItem& item = parts_.directory[k];
            const std::uint64_t length = k == 0 ? 0 : item.length;
            // Each within the file's size keeps the sum far from overflowing;
            // whether it ends within the file is asked once the index had
            // its say.
            if (length > size_ || item.padding > size_) {
                Disagree("the XMP directory reaches past the end of the file");
                return false;
            }
            if (k > 0) {
                const TByteRange bytes{static_cast<std::size_t>(at), static_cast<std::size_t>(length)};
                if (IsVideo(item)) {
                    if (video) {
                        Disagree("the XMP directory lists more than one video");
                        return false;
                    }
                    video = bytes;
                } else {
                    if (video) {
                        Disagree("the XMP directory lists a picture after the video");
                        return false;
                    }
                    pictures.push_back({KindOfSemantic(item.semantic), bytes});
                }
            }
            at += length + item.padding;
        }
        return true;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    TPhotoParts& parts_;
};

}  // namespace

void DropFill(TPhotoParts& parts, const std::uint8_t* data, std::size_t size) {
    std::erase_if(parts.trailing, [data, size](const TTrailingData& t) {
        if (t.kind != TTrailingData::TKind::Unknown || t.bytes.end() > size) return false;
        const std::uint8_t* first = data + t.bytes.offset;
        const std::uint8_t* last = first + t.bytes.length;
        return std::all_of(first, last, [](std::uint8_t b) { return b == 0x00; }) ||
               std::all_of(first, last, [](std::uint8_t b) { return b == 0xFF; });
    });
}

const char* PictureKindName(TPictureKind kind) {
    switch (kind) {
        case TPictureKind::GainMap: return "gain map";
        case TPictureKind::Depth: return "depth map";
        case TPictureKind::Preview: return "preview";
        case TPictureKind::Other: break;
    }
    return "picture";
}

std::optional<std::size_t> JpegStreamEnd(const std::uint8_t* data, std::size_t size) {
    return WalkJpeg(data, size, {}).end;
}

std::vector<TByteRange> JpegAppSegments(const std::uint8_t* data, std::size_t size) {
    std::vector<TByteRange> segments;
    bool scanned = false;
    WalkJpeg(data, size, [&](const TSegment& s) {
        scanned = scanned || s.marker == 0xDA;
        if (!scanned && ((s.marker >= 0xE0 && s.marker <= 0xEF) || s.marker == 0xFE))
            segments.push_back({s.start, s.payload.end() - s.start});
    });
    return segments;
}

TPhotoParts ReadPhotoParts(const std::uint8_t* data, std::size_t size) {
    TPhotoParts parts;
    if (!data || size < 2 || data[0] != 0xFF || data[1] != 0xD8) return parts;
    parts.jpeg = true;
    // The header's segments, as the decoder keeps them for the metadata.
    std::optional<TSegment> mpf;
    std::optional<TXmpPacket> xmp;
    bool scanned = false;
    const TWalk walk = WalkJpeg(data, size, [&](const TSegment& s) {
        scanned = scanned || s.marker == 0xDA;
        if (scanned) return;
        const std::uint8_t* payload = data + s.payload.offset;
        if (s.marker == 0xE2 && !mpf && StartsWith(payload, s.payload.length, kMpfSignature)) mpf = s;
        if (s.marker == 0xE1 && !xmp) xmp = photo_xmp::Read({reinterpret_cast<const char*>(payload), s.payload.length});
    });
    parts.primary = {0, walk.end.value_or(size)};
    parts.primary_complete = walk.end.has_value();
    if (mpf) {
        parts.mpf = ReadMpf(data, *mpf);
        if (!parts.mpf) {
            parts.disagree = "the MPF index cannot be read";
            return parts;
        }
    }
    if (xmp && !ReadXmp(*xmp, parts)) {
        parts.disagree = "the XMP directory holds a length that is no number";
        return parts;
    }
    // Nothing after a primary that cannot be walked to its end can be
    // placed, and a turn would write it without whatever follows.
    if (!parts.primary_complete) {
        if (parts.mpf && parts.mpf->entries.size() > 1)
            parts.disagree = "the primary picture ends before the pictures its MPF index lists";
        else if (parts.AnnouncesParts())
            parts.disagree = "the primary picture ends before the parts its XMP announces";
        else if (walk.stop < size)
            parts.unwalked = "the primary picture cannot be walked past byte " + Sized(walk.stop) + ", and " +
                             Sized(size - walk.stop) + " bytes follow";
        return parts;
    }
    TAssembler(data, size, parts).Run();
    return parts;
}

}  // namespace tolvenor
