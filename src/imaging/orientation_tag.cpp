// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/orientation_tag.h"

#include <algorithm>
#include <string_view>

#include "imaging/photo_xmp.h"

namespace tolvenor {

namespace {

// Records a turn in a JPEG's metadata instead of its pixels, and can take an added record out
// again. HeaderSegments lists the segments before the first scan, and both Retag and
// WithoutAddedExif work from the places it gives. Retag overwrites the orientation in the first
// EXIF block and in the XMP packet, or inserts a small block from AddedExifPayload when there is
// no EXIF. WithoutAddedExif builds the same block anew and removes the one in the file if they are
// equal, so the two must keep sharing that builder. The input buffer is never changed; results are
// new vectors.
constexpr std::uint8_t kMarker = 0xFF, kSoi = 0xD8, kSos = 0xDA, kApp0 = 0xE0, kApp1 = 0xE1;
// The length is given because the signature ends in two zero bytes, at which a view made from the
// bare literal would stop short.
constexpr std::string_view kExifSignature("Exif\0\0", 6);
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShort = 3;

// A header segment: its marker's place, and its payload's place and length.
struct Segment {
    std::size_t marker, payload, length;
    std::uint8_t code;
};

// The segments before the first scan, none when the data is no JPEG with
// whole segments there.
std::optional<std::vector<Segment>> HeaderSegments(const std::uint8_t* data, std::size_t size) {
    // Four bytes are the least that can hold the start marker and one more marker.
    if (size < 4 || data[0] != kMarker || data[1] != kSoi) return std::nullopt;
    std::vector<Segment> segments;
    std::size_t at = 2;
    // Four bytes are a marker and its length field, so both can be read without a further check.
    while (at + 4 <= size) {
        if (data[at] != kMarker) return std::nullopt;
        const std::uint8_t code = data[at + 1];
        if (code == kMarker) {  // fill bytes
            ++at;
            continue;
        }
        if (code == kSos) return segments;
        const std::size_t length = std::size_t{data[at + 2]} << 8 | data[at + 3];
        // The length counts its own two bytes but not the marker: a field of 16 means 14 bytes of
        // payload and a step of 18 to the next marker.
        if (length < 2 || at + 2 + length > size) return std::nullopt;
        segments.push_back({at, at + 4, length - 2, code});
        at += 2 + length;
    }
    // The data ran out before a scan began, so there is no picture behind these segments.
    return std::nullopt;
}

std::string_view Payload(const std::uint8_t* data, const Segment& s) {
    return {reinterpret_cast<const char*>(data) + s.payload, s.length};
}

bool IsExif(const std::uint8_t* data, const Segment& s) {
    return s.code == kApp1 && Payload(data, s).starts_with(kExifSignature);
}

// The EXIF block RetagOrientation adds: big-endian, one directory with the
// orientation alone.
std::vector<std::uint8_t> AddedExifPayload(int orientation) {
    std::vector<std::uint8_t> p(kExifSignature.begin(), kExifSignature.end());
    const std::uint8_t tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8,                             // header, directory at 8
                                 0, 1,                                                    // one entry
                                 0x01, 0x12, 0, kShort, 0, 0, 0, 1,                       // orientation, one short
                                 0, static_cast<std::uint8_t>(orientation), 0, 0,         // its value
                                 0, 0, 0, 0};                                             // no next directory
    p.insert(p.end(), std::begin(tiff), std::end(tiff));
    return p;
}

// The place of the orientation's value in an EXIF payload, and its byte
// order; none when its first directory has no such entry.
std::optional<std::pair<std::size_t, bool>> OrientationValue(std::string_view exif) {
    // The payload must already have passed IsExif; offsets inside EXIF count from the byte after
    // the signature.
    const std::string_view tiff = exif.substr(kExifSignature.size());
    if (tiff.size() < 8) return std::nullopt;
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return std::nullopt;
    // It does no bounds check, so each use below comes after a test that both bytes are there.
    const auto u16 = [&tiff, big](std::size_t at) {
        const auto a = static_cast<std::uint8_t>(tiff[at]), b = static_cast<std::uint8_t>(tiff[at + 1]);
        return static_cast<std::uint16_t>(big ? a << 8 | b : b << 8 | a);
    };
    // The 32-bit directory offset is read as two halves. Big-endian data has the high half at 4,
    // little-endian data at 6.
    const std::size_t ifd = std::size_t{u16(big ? 4 : 6)} << 16 | u16(big ? 6 : 4);
    if (ifd + 2 > tiff.size()) return std::nullopt;
    const std::size_t count = u16(ifd);
    for (std::size_t k = 0; k < count; ++k) {
        // Entries are 12 bytes long and follow the two-byte count. In the block Retag adds, the
        // directory is at 8 and the entry at 10, so the value's low byte is at 6 + 10 + 8 + 1 = 25
        // in the payload.
        const std::size_t entry = ifd + 2 + 12 * k;
        if (entry + 12 > tiff.size()) return std::nullopt;
        if (u16(entry) == kOrientationTag && u16(entry + 2) == kShort)
            return std::pair{kExifSignature.size() + entry + 8 + (big ? 1 : 0), big};
    }
    return std::nullopt;
}

}  // namespace

int TaggedOrientation(TPixelMove stored_move, int shown_by) {
    // If the stored pixels need a quarter turn clockwise and are shown through orientation 6,
    // itself a quarter turn clockwise, the two make a half turn and the answer is 3.
    const TPixelMove shown = stored_move.Then(TPixelMove::Upright(shown_by));
    for (int o = 1; o <= 8; ++o)
        if (TPixelMove::Upright(o) == shown) return o;
    return 1;
}

std::optional<TRetagged> Retag(const std::uint8_t* data, std::size_t size, int orientation) {
    const auto segments = HeaderSegments(data, size);
    if (!segments) return std::nullopt;
    TRetagged out;
    out.bytes.assign(data, data + size);
    const auto exif = std::find_if(segments->begin(), segments->end(),
                                   [data](const Segment& s) { return IsExif(data, s); });
    if (exif != segments->end()) {
        const auto value = OrientationValue(Payload(data, *exif));
        // No second EXIF block is added beside one that has no orientation to set; the caller gets
        // nothing instead.
        if (!value) return std::nullopt;
        // A short's low byte; the high one is 0 for every orientation.
        out.bytes[exif->payload + value->first] = static_cast<std::uint8_t>(orientation);
        // The high byte lies before the low one in big-endian data and after it in little-endian
        // data.
        out.bytes[exif->payload + value->first + (value->second ? -1 : 1)] = 0;
    }
    for (const Segment& s : *segments) {
        if (s.code != kApp1) continue;
        const std::optional<TXmpPacket> packet = photo_xmp::Read(Payload(data, s));
        if (!packet) continue;
        for (std::size_t i = 0; i < packet->Fields().size(); ++i) {
            const TXmpPacket::TField& f = packet->Fields()[i];
            // A value of one character can be replaced without changing the packet's length, so no
            // segment length or later offset has to change.
            if (f.name != photo_xmp::kOrientation || !f.top_level || !f.simple || f.value.size() != 1) continue;
            const auto [begin, end] = packet->ValueExtent(i);
            const std::size_t at = s.payload + 29 + begin;  // after the XMP signature
            // The byte in the file must be the very character that was read. A value written there
            // in a longer form is left as it is.
            if (end == begin + 1 && at < size && out.bytes[at] == static_cast<std::uint8_t>(f.value[0]))
                out.bytes[at] = static_cast<std::uint8_t>('0' + orientation);
        }
        break;  // the photo's packet is the first that reads
    }
    // The insertion comes last because it shifts what follows it, while the edits above use places
    // counted in the original data.
    if (exif == segments->end()) {
        // After a JFIF segment, which must come first.
        const std::size_t at = !segments->empty() && segments->front().code == kApp0
                                   ? segments->front().payload + segments->front().length
                                   : 2;
        const std::vector<std::uint8_t> payload = AddedExifPayload(orientation);
        // The payload is 32 bytes, so the length field is 34 and fits its low byte; the whole
        // segment adds 36 bytes to the file.
        std::vector<std::uint8_t> segment = {kMarker, kApp1, 0, static_cast<std::uint8_t>(payload.size() + 2)};
        segment.insert(segment.end(), payload.begin(), payload.end());
        out.bytes.insert(out.bytes.begin() + static_cast<std::ptrdiff_t>(at), segment.begin(), segment.end());
        out.added_exif = true;
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> WithoutAddedExif(const std::uint8_t* data, std::size_t size) {
    const auto segments = HeaderSegments(data, size);
    if (!segments) return std::nullopt;
    const auto exif = std::find_if(segments->begin(), segments->end(),
                                   [data](const Segment& s) { return IsExif(data, s); });
    if (exif == segments->end()) return std::nullopt;
    const std::string_view payload = Payload(data, *exif);
    const auto value = OrientationValue(payload);
    if (!value) return std::nullopt;
    // The block is built again with the orientation the file has now, so one set to another value
    // since it was added is still recognised. A little-endian block, or one with further entries,
    // differs and is kept.
    const std::vector<std::uint8_t> added = AddedExifPayload(static_cast<std::uint8_t>(payload[value->first]));
    if (payload != std::string_view(reinterpret_cast<const char*>(added.data()), added.size())) return std::nullopt;
    // The cut runs from the segment's marker to the end of its payload. An XMP orientation that
    // Retag changed is not set back.
    std::vector<std::uint8_t> out(data, data + exif->marker);
    out.insert(out.end(), data + exif->payload + exif->length, data + size);
    return out;
}

}  // namespace tolvenor
