// SPDX-License-Identifier: GPL-3.0-or-later
#include "suggest/suggest.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "base/errors.h"
#include "base/file_io.h"
#include "base/memory.h"
#include "imaging/jpeg_codec.h"
#include "imaging/metadata.h"
#include "imaging/orientation.h"
#include "imaging/photo_xmp.h"
#include "imaging/thumbnail.h"
#include "suggest/cue.h"
#include "suggest/picture.h"

namespace tolvenor {

namespace suggest {

cv::Mat GrayAtMost(const TBitmap& seen, int longest) {
    const cv::Mat bgr(seen.Height(), seen.Width(), CV_8UC3, const_cast<std::uint8_t*>(seen.Data()));
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    const int side = std::max(gray.cols, gray.rows);
    if (side <= longest) return gray;
    const double scale = static_cast<double>(longest) / side;
    cv::Mat smaller;
    cv::resize(gray, smaller, cv::Size(), scale, scale, cv::INTER_AREA);
    return smaller;
}

}  // namespace suggest

namespace {

// The reduced decode is at least this long on its longer side; for a
// page's text, at least the second.
constexpr int kDecodeSide = 800;
constexpr int kPageDecodeSide = 1600;
// A lone cue decides from this confidence on; below it, it abstains.
constexpr double kLeastConfidence = 0.5;

// The largest of libjpeg's DCT scalings (1/1, 1/2, 1/4, 1/8) that keeps the
// longer side at `least` or more.
int Denominator(const JpegHeader& header, int least) {
    const int side = std::max(header.width, header.height);
    int d = 8;
    while (d > 1 && side / d < least) d /= 2;
    return d;
}

// The XMP packet's tiff:Orientation, from the first of the header's XMP
// segments that reads, as the photo's metadata is read; 0 when none.
int XmpOrientation(const JpegMarkers& markers) {
    for (const JpegMarker& m : markers.segments) {
        const std::string_view payload(reinterpret_cast<const char*>(m.payload.data()), m.payload.size());
        if (m.code != 0xE1 || !photo_xmp::IsXmpSegment(payload)) continue;
        const auto packet = photo_xmp::Read(payload);
        if (!packet) continue;
        for (const TXmpPacket::TField& f : packet->Fields()) {
            if (f.name != photo_xmp::kOrientation || !f.top_level || !f.simple) continue;
            const std::string& v = f.value;
            if (v.size() == 1 && v[0] >= '1' && v[0] <= '8') return v[0] - '0';
            return 0;
        }
        return 0;
    }
    return 0;
}

// Every orientation entry of the pictures' own directories (IFD0) of every
// EXIF block, in the file's order. A camera writes one; a thumbnail's
// directory (IFD1) may hold its own, which says nothing of the photo.
std::vector<int> ExifOrientationEntries(const JpegMarkers& markers) {
    static constexpr char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    std::vector<int> entries;
    for (const JpegMarker& m : markers.segments) {
        if (m.code != 0xE1 || m.payload.size() < sizeof kExifHeader ||
            !std::equal(std::begin(kExifHeader), std::end(kExifHeader), m.payload.begin()))
            continue;
        const std::vector<int> these =
            ReadExifSummary(m.payload.data() + sizeof kExifHeader, m.payload.size() - sizeof kExifHeader).Orientations;
        entries.insert(entries.end(), these.begin(), these.end());
    }
    return entries;
}

// The photo's orientation records that contradict its EXIF orientation
// `exif` (the one it is shown by), named: "XMP orientation 1", "another
// EXIF orientation 3"; each with its orientation.
std::vector<std::pair<std::string, int>> Contradictions(const JpegMarkers& markers, int exif) {
    std::vector<std::pair<std::string, int>> named;
    if (const int xmp = XmpOrientation(markers); xmp != 0 && xmp != exif) named.emplace_back("XMP orientation", xmp);
    for (const int entry : ExifOrientationEntries(markers)) {
        const std::pair<std::string, int> other{"another EXIF orientation", entry};
        if (entry != exif && std::find(named.begin(), named.end(), other) == named.end()) named.push_back(other);
    }
    return named;
}

// Names the disagreeing records in `s` and, where its turn tells, the one
// the picture agrees with: the record under which the photo shows as the
// turn stands it.
void NameDisagreement(TSuggestion& s, int exif, const std::vector<std::pair<std::string, int>>& others) {
    if (others.empty()) return;
    s.Tags = "EXIF orientation " + std::to_string(exif);
    for (const auto& [name, orientation] : others) s.Tags += ", " + name + " " + std::to_string(orientation);
    if (!s.Turn) return;
    const TPixelMove upright = TPixelMove::Upright(exif).Then(TPixelMove::Turn(-*s.Turn));
    if (upright == TPixelMove::Upright(exif)) {
        s.TagsAgree = "EXIF orientation " + std::to_string(exif);
        return;
    }
    for (const auto& [name, orientation] : others)
        if (upright == TPixelMove::Upright(orientation)) s.TagsAgree = name + " " + std::to_string(orientation);
}

TSuggestion Abstaining(const char* why) {
    TSuggestion s;
    s.Abstain = why;
    return s;
}

// The suggestion the two cues' readings make together.
TSuggestion Decide(const suggest::TCueReading& faces, const suggest::TCueReading& text) {
    const bool face_turn = faces.turn && faces.confidence >= kLeastConfidence;
    const bool text_turn = text.turn && text.confidence >= kLeastConfidence;
    if (face_turn && text_turn) {
        if (*faces.turn != *text.turn) return Abstaining("cues disagree");
        TSuggestion s;
        s.Turn = faces.turn;
        s.Confidence = 1.0 - (1.0 - faces.confidence) * (1.0 - text.confidence);
        s.Cue = "faces and text";
        return s;
    }
    // A cue that reads one turn clearly is not outweighed by another's
    // weak reading of the same picture, unless that one reads another turn.
    for (const auto& [reading, other, cue] :
         {std::tuple{&faces, &text, "faces"}, std::tuple{&text, &faces, "text"}}) {
        if (!(reading->turn && reading->confidence >= kLeastConfidence)) continue;
        if (other->turn && *other->turn != *reading->turn) return Abstaining("cues disagree");
        TSuggestion s;
        s.Turn = reading->turn;
        s.Confidence = reading->confidence;
        s.Cue = cue;
        return s;
    }
    return Abstaining(faces.seen || text.seen ? "low confidence" : "no cue");
}

// The picture decoded at 1/`d` and shown through the EXIF orientation
// `exif`.
TBitmap SeenAt(const std::string& path, const std::vector<std::uint8_t>& bytes, const JpegHeader& header, int d,
               int exif) {
    const std::size_t needed = BitmapBytes((header.width + d - 1) / d, (header.height + d - 1) / d);
    if (needed == SIZE_MAX || needed > AvailableMemoryBytes() / 4) throw EOutOfMemory(path, header.width, header.height);
    DecodedJpeg decoded = DecodeJpegPreview(bytes.data(), bytes.size(), d);
    const TPixelMove upright = TPixelMove::Upright(exif);
    return upright.IsIdentity() ? std::move(decoded.picture) : MovePixels(decoded.picture, upright);
}

}  // namespace

TSuggestion SuggestTurn(const TBitmap& seen) {
    if (seen.Empty()) return Abstaining("no cue");
    const suggest::TCueReading faces = suggest::ReadFaces(seen);
    return Decide(faces, !faces.seen && suggest::LooksLikePaper(seen) ? suggest::ReadPage(seen) : suggest::ReadText(seen));
}

TSuggestion SuggestTurn(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    const JpegHeader header = ReadJpegHeader(bytes.data(), bytes.size());
    if (header.data_too_short)
        throw Exception("Data of \"" + path + "\" is too short for a " + std::to_string(header.width) + " x " +
                              std::to_string(header.height) + " picture.");
    const JpegMarkers markers = ReadJpegMarkers(bytes.data(), bytes.size());
    const int exif = TPhotoMetadata(markers).Orientation();
    const int d = Denominator(header, kDecodeSide);
    const TBitmap seen = SeenAt(path, bytes, header, d, exif);
    if (seen.Empty()) return Abstaining("no cue");
    const suggest::TCueReading faces = suggest::ReadFaces(seen);
    // A page (a letter, a form, a scanned print) is read from a larger
    // decode, where its letters hold their shape.
    suggest::TCueReading text;
    if (!faces.seen && suggest::LooksLikePaper(seen)) {
        const int larger = Denominator(header, kPageDecodeSide);
        text = suggest::ReadPage(larger == d ? seen : SeenAt(path, bytes, header, larger, exif));
    } else {
        text = suggest::ReadText(seen);
    }
    TSuggestion s = Decide(faces, text);
    NameDisagreement(s, exif, Contradictions(markers, exif));
    return s;
}

}  // namespace tolvenor
