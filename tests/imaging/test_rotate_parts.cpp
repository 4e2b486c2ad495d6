// SPDX-License-Identifier: GPL-3.0-or-later
// Turning a phone photo that holds more than its picture: a quarter or half
// turn carries its parts, turned with it; a free angle or a stripped output
// is the primary alone and claims nothing it lacks, with a note of what it
// left out; a photo whose parts do not agree is left as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/rotate_file.h"
#include "imaging/jpeg_codec.h"
#include "imaging/mp4_boxes.h"
#include "imaging/photo_parts.h"
#include "imaging/rotate.h"
#include "imaging/rotation.h"
#include "imaging/xmp_packet.h"
#include "testkit/phone_photo.h"
#include "testkit/shown.h"
#include "testkit/testkit.h"

using namespace tolvenor;
using testkit::PhonePhotoFault;
using testkit::PhonePhotoOptions;

namespace {

constexpr std::string_view kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::string_view kMpfSignature("MPF\0", 4);

bool StartsWith(const std::vector<std::uint8_t>& payload, std::string_view signature) {
    return payload.size() >= signature.size() && std::memcmp(payload.data(), signature.data(), signature.size()) == 0;
}

// The primary's XMP packet of a JPEG file, none when it carries none.
std::optional<std::string> XmpOf(const std::vector<std::uint8_t>& jpeg) {
    for (const auto& s : testkit::JpegSegments(jpeg))
        if (s.marker == 0xE1 && StartsWith(s.payload, kXmpSignature))
            return std::string(s.payload.begin() + kXmpSignature.size(), s.payload.end());
    return std::nullopt;
}

// Whatever of an XMP packet tells a reader to look for more parts.
std::vector<TXmpName> PartClaims() {
    const std::string camera = "http://ns.google.com/photos/1.0/camera/";
    std::vector<TXmpName> names = {{"http://ns.google.com/photos/1.0/container/", "Directory"},
                                   {"http://ns.google.com/photos/1.0/container/", "Item"},
                                   {"http://ns.adobe.com/hdr-gain-map/1.0/", "Version"}};
    for (const char* local :
         {"MicroVideo", "MicroVideoVersion", "MicroVideoOffset", "MicroVideoPresentationTimestampUs", "MotionPhoto",
          "MotionPhotoVersion", "MotionPhotoPresentationTimestampUs"})
        names.push_back({camera, local});
    return names;
}

struct PhoneCase {
    const char* name;
    PhonePhotoOptions options;
    bool disagrees;
};

const PhoneCase kPhones[] = {
    {"gain map", {}, false},
    {"gain map and video", {.video = true}, false},
    {"video alone", {.gain_map = false, .video = true}, false},
    {"video by its offset", {.gain_map = false, .video = true, .video_by_offset = true}, false},
    {"unknown trailer", {.fault = PhonePhotoFault::UnknownTrailer}, false},
    {"index past the end", {.fault = PhonePhotoFault::IndexPastEnd}, true},
    {"directory against index", {.fault = PhonePhotoFault::DirectoryLength}, true},
};

TEST(RotatePhoneParts, AFreeOrStrippedOutputIsAnHonestSinglePictureOrTheDisagreeingPhotoIsLeft) {
    testkit::TempDir dir;
    for (const PhoneCase& c : kPhones) {
        const testkit::PhonePhoto photo = testkit::MakePhonePhoto(c.options);
        const std::string source = dir / "phone.jpg", output = dir / "turned.jpg";
        testkit::WriteBytes(source, photo.bytes);
        for (const bool lossless : {false, true})
            for (const int angle : {90, 37})
                for (const bool strip : {false, true}) {
                    // A quarter turn that keeps the metadata carries the parts (below).
                    if (angle == 90 && !strip && !c.disagrees) continue;
                    SCOPED_TRACE(std::string(c.name) + (lossless ? ", lossless" : ", usual") + " at " +
                                 std::to_string(angle) + (strip ? ", stripped" : ""));
                    std::filesystem::remove(output);
                    testkit::RecordingBox box;
                    const TTurnStyle style{.KeepMetadata = !strip, .Lossless = lossless};
                    const bool made = Rotate(source, output, {angle, style}, box);
                    EXPECT_EQ(testkit::ReadBytes(source), photo.bytes);
                    if (c.disagrees) {
                        EXPECT_FALSE(made);
                        EXPECT_FALSE(std::filesystem::exists(output));
                        ASSERT_EQ(box.infos.size(), 1u);
                        const std::string start = "Left \"" + source + "\": its parts do not agree (";
                        EXPECT_EQ(box.infos[0].substr(0, start.size()), start);
                        EXPECT_TRUE(box.infos[0].ends_with(").")) << box.infos[0];
                        EXPECT_TRUE(box.notes.empty());
                        continue;
                    }
                    ASSERT_TRUE(made);
                    EXPECT_TRUE(box.infos.empty());
                    const std::string note = testkit::LeftOutNote(source, photo);
                    EXPECT_EQ(std::count(box.notes.begin(), box.notes.end(), note), 1) << note;
                    const std::vector<std::uint8_t> out = testkit::ReadBytes(output);
                    EXPECT_EQ(JpegStreamEnd(out.data(), out.size()), out.size());
                    for (const auto& s : testkit::JpegSegments(out))
                        EXPECT_FALSE(s.marker == 0xE2 && StartsWith(s.payload, kMpfSignature));
                    const TPhotoParts parts = ReadPhotoParts(out.data(), out.size());
                    EXPECT_FALSE(parts.HasParts());
                    EXPECT_EQ(parts.disagree, "");
                    const std::optional<std::string> xmp = XmpOf(out);
                    ASSERT_EQ(xmp.has_value(), !strip);
                    if (!xmp) continue;
                    const auto packet = TXmpPacket::Read(*xmp, PartClaims());
                    ASSERT_TRUE(packet);
                    EXPECT_TRUE(packet->Fields().empty()) << *xmp;
                }
    }
}

// Bytes after the end of a plain photo: a camera's fill (all zero, all
// 0xFF) goes without a word; anything else is named with its length.
TEST(RotatePhoneParts, TrailingFillGoesSilentlyAndOtherDataIsNamed) {
    testkit::TempDir dir;
    const std::vector<std::uint8_t> photo = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(32, 24));
    struct Case {
        std::uint8_t fill;
        bool named;
    };
    for (const Case c : {Case{0x00, false}, Case{0xFF, false}, Case{0x5A, true}}) {
        SCOPED_TRACE(int(c.fill));
        std::vector<std::uint8_t> bytes = photo;
        bytes.insert(bytes.end(), 64, c.fill);
        const std::string source = dir / "plain.jpg", output = dir / "turned.jpg";
        testkit::WriteBytes(source, bytes);
        testkit::RecordingBox box;
        ASSERT_TRUE(Rotate(source, output, {90, {}}, box));
        const std::vector<std::string> expected =
            c.named ? std::vector<std::string>{"Left out of \"" + source +
                                               "\": 64 bytes after the end of the picture, of unknown kind."}
                    : std::vector<std::string>{};
        EXPECT_EQ(box.notes, expected);
        const std::vector<std::uint8_t> out = testkit::ReadBytes(output);
        EXPECT_EQ(JpegStreamEnd(out.data(), out.size()), out.size());
    }
}

}  // namespace

namespace {

// The header segments that describe a picture rather than code it: every
// APPn and comment but the JFIF segment, which is its encoder's.
std::vector<std::pair<int, std::vector<std::uint8_t>>> Description(const std::vector<std::uint8_t>& jpeg) {
    std::vector<std::pair<int, std::vector<std::uint8_t>>> kept;
    for (const auto& s : testkit::JpegSegments(jpeg))
        if (((s.marker >= 0xE0 && s.marker <= 0xEF) || s.marker == 0xFE) &&
            !(s.marker == 0xE0 && StartsWith(s.payload, {"JFIF\0", 5})))
            kept.emplace_back(s.marker, s.payload);
    return kept;
}

// a, b, c, d of a track's display matrix (16.16) once the kit's upright
// track is turned `clockwise` quarter turns.
std::vector<std::int32_t> QuarterMatrix(int clockwise) {
    switch (((clockwise % 4) + 4) % 4) {
        case 0: return {0x10000, 0, 0, 0x10000};
        case 1: return {0, 0x10000, -0x10000, 0};
        case 2: return {-0x10000, 0, 0, -0x10000};
        default: return {0, -0x10000, 0x10000, 0};
    }
}

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, const TByteRange& r) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(r.offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(r.end())};
}

struct CarryCase {
    const char* name;
    PhonePhotoOptions options;
};

// Each stored with EXIF orientation 6 (to be turned 90 degrees clockwise),
// or 5 (mirrored along the diagonal).
const CarryCase kCarried[] = {
    {"gain map, mirrored orientation", {.orientation = 5}},
    {"gain map", {.orientation = 6}},
    {"gain map and video", {.video = true, .orientation = 6}},
    {"video by its offset", {.gain_map = false, .video = true, .video_by_offset = true, .orientation = 6}},
    {"gain map and unknown trailer", {.fault = PhonePhotoFault::UnknownTrailer, .orientation = 6}},
    // Its edges are no whole coding blocks: a lossless run encodes it again.
    {"gain map of odd size", {.orientation = 6, .gain_map_width = 30, .gain_map_height = 21}},
    {"gain map in colour", {.orientation = 6, .colour_gain_map = true}},
};

}  // namespace

TEST(RotatePhoneParts, QuarterAndHalfTurnsCarryEveryPartTurnedWithThePhoto) {
    testkit::TempDir dir;
    for (const CarryCase& c : kCarried) {
        const testkit::PhonePhoto photo = testkit::MakePhonePhoto(c.options);
        const TPhotoParts source_parts = ReadPhotoParts(photo.bytes.data(), photo.bytes.size());
        ASSERT_EQ(source_parts.disagree, "") << c.name;
        const std::string source = dir / "phone.jpg", output = dir / "turned.jpg";
        testkit::WriteBytes(source, photo.bytes);
        for (const bool lossless : {false, true})
            for (const bool auto_orient : {false, true})
                for (const int angle : {90, 180, -90, 37}) {
                    SCOPED_TRACE(std::string(c.name) + (lossless ? ", lossless" : ", usual") +
                                 (auto_orient ? ", auto-oriented" : "") + " at " + std::to_string(angle));
                    std::filesystem::remove(output);
                    testkit::RecordingBox box;
                    const TTurnStyle style{.AutoOrient = auto_orient, .Lossless = lossless};
                    ASSERT_TRUE(Rotate(source, output, {angle, style}, box));
                    EXPECT_TRUE(box.infos.empty());
                    const std::vector<std::uint8_t> out = testkit::ReadBytes(output);
                    const TPhotoParts parts = ReadPhotoParts(out.data(), out.size());
                    EXPECT_EQ(parts.disagree, "");
                    std::vector<std::string> left_out;
                    for (const std::string& note : box.notes)
                        if (note.starts_with("Left out of")) left_out.push_back(note);

                    if (angle % 90 != 0) {
                        // Nothing to carry the pictures by: the primary alone, announcing nothing.
                        EXPECT_EQ(left_out, std::vector<std::string>{testkit::LeftOutNote(source, photo)});
                        EXPECT_FALSE(parts.HasParts());
                        EXPECT_FALSE(parts.mpf.has_value());
                        const auto packet = TXmpPacket::Read(XmpOf(out).value_or(""), PartClaims());
                        ASSERT_TRUE(packet);
                        EXPECT_TRUE(packet->Fields().empty());
                        continue;
                    }
                    const std::vector<std::string> trailer_note =
                        photo.trailer.length == 0
                            ? std::vector<std::string>{}
                            : std::vector<std::string>{"Left out of \"" + source +
                                                       "\": " + std::to_string(photo.trailer.length) +
                                                       " bytes after the end of the picture, of unknown kind."};
                    EXPECT_EQ(left_out, trailer_note);
                    ASSERT_EQ(parts.secondaries.size(), source_parts.secondaries.size());
                    for (std::size_t k = 0; k < parts.secondaries.size(); ++k)
                        EXPECT_EQ(parts.secondaries[k].kind, source_parts.secondaries[k].kind);
                    if (parts.mpf) {
                        EXPECT_EQ(parts.mpf->entries[0].size, parts.primary.length);
                    }

                    if (photo.gain_map.length > 0) {
                        const std::vector<std::uint8_t> map = Slice(out, parts.secondaries[0].bytes);
                        // It moves as the primary's stored pixels: stood upright, then
                        // turned; or turned under the kept orientation, the other way
                        // round for a mirrored one.
                        const int o = c.options.orientation;
                        const TBitmap& pixels = photo.gain_map_pixels;
                        const TBitmap expected =
                            auto_orient ? testkit::TurnedQuarters(testkit::ShownWithOrientation(pixels, o), angle / 90)
                                        : testkit::TurnedQuarters(pixels, (o == 5 ? -angle : angle) / 90);
                        // Orientation 6 is made upright by a quarter turn clockwise.
                        const bool still = auto_orient && o == 6 && angle == 90;
                        // Its components as they were, the halved colour turned with it.
                        const JpegHeader header = ReadJpegHeader(map.data(), map.size());
                        const bool on_its_side = (auto_orient && o >= 5) != (angle % 180 != 0);
                        EXPECT_EQ(header.components, c.options.colour_gain_map ? 3 : 1);
                        if (c.options.colour_gain_map) {
                            EXPECT_EQ(header.sampling[0][0], on_its_side ? 1 : 2);
                            EXPECT_EQ(header.sampling[0][1], on_its_side ? 2 : 1);
                        }
                        const TBitmap decoded = DecodeJpeg(map.data(), map.size()).picture;
                        ASSERT_EQ(decoded.Width(), expected.Width());
                        ASSERT_EQ(decoded.Height(), expected.Height());
                        EXPECT_LT(testkit::MeanDifference(decoded, expected), 4.0);
                        // Moved on its coefficients (or not at all) it keeps its table,
                        // transposed with a picture turned on its side; encoded again, it
                        // has the table of quality 95.
                        std::vector<std::uint16_t> table =
                            testkit::ReadCoefficients(photo.gain_map_jpeg).components[0].quant;
                        if (on_its_side)
                            for (int y = 0; y < 8; ++y)
                                for (int x = 0; x < y; ++x) std::swap(table[8 * y + x], table[8 * x + y]);
                        const bool whole_blocks =
                            photo.gain_map_pixels.Width() % 8 == 0 && photo.gain_map_pixels.Height() % 8 == 0;
                        EXPECT_EQ(testkit::ReadCoefficients(map).components[0].quant == table,
                                  (lossless && whole_blocks) || still);
                        EXPECT_EQ(Description(map), Description(photo.gain_map_jpeg));
                    }

                    const auto video = std::find_if(parts.trailing.begin(), parts.trailing.end(), [](const auto& t) {
                        return t.kind == TTrailingData::TKind::Video;
                    });
                    EXPECT_EQ(std::count_if(parts.trailing.begin(), parts.trailing.end(),
                                            [](const auto& t) { return t.kind == TTrailingData::TKind::Unknown; }),
                              0);
                    ASSERT_EQ(video != parts.trailing.end(), photo.video.length > 0);
                    if (video == parts.trailing.end()) continue;
                    const std::vector<std::uint8_t> mp4 = Slice(out, video->bytes);
                    ASSERT_EQ(mp4.size(), photo.video_mp4.size());
                    // The video stands as it did: it is turned by the angle alone.
                    const auto tracks = ReadVideoTracks(mp4.data(), mp4.size());
                    ASSERT_TRUE(tracks && tracks->size() == 1);
                    const std::int32_t* m = (*tracks)[0].matrix;
                    EXPECT_EQ((std::vector<std::int32_t>{m[0], m[1], m[3], m[4]}), QuarterMatrix(-angle / 90));
                    const std::string_view text(reinterpret_cast<const char*>(mp4.data()), mp4.size());
                    const std::size_t matrix = text.find("tkhd") + 4 + 40;
                    for (std::size_t k = 0; k < mp4.size(); ++k) {
                        if (k < matrix || k >= matrix + 36) {
                            ASSERT_EQ(mp4[k], photo.video_mp4[k]) << "byte " << k;
                        }
                    }
                }
    }
}

// A secondary picture that cannot be decoded cannot be turned: a quarter
// turn leaves the photo as it is, and says why; a free angle leaves the
// picture out anyway.
TEST(RotatePhoneParts, APictureThatDoesNotDecodeLeavesThePhotoUntouched) {
    testkit::TempDir dir;
    const testkit::PhonePhoto photo = testkit::MakePhonePhoto({.video = true, .fault = PhonePhotoFault::BrokenGainMap});
    const std::string source = dir / "phone.jpg", output = dir / "turned.jpg";
    testkit::WriteBytes(source, photo.bytes);
    for (const bool lossless : {false, true})
        for (const int angle : {180, 37}) {
            SCOPED_TRACE(std::string(lossless ? "lossless" : "usual") + " at " + std::to_string(angle));
            std::filesystem::remove(output);
            testkit::RecordingBox box;
            const bool made = Rotate(source, output, {angle, {.Lossless = lossless}}, box);
            EXPECT_EQ(testkit::ReadBytes(source), photo.bytes);
            if (angle == 37) {
                EXPECT_TRUE(made);
                EXPECT_EQ(std::count(box.notes.begin(), box.notes.end(), testkit::LeftOutNote(source, photo)), 1);
                continue;
            }
            EXPECT_FALSE(made);
            EXPECT_FALSE(std::filesystem::exists(output));
            ASSERT_EQ(box.infos.size(), 1u);
            const std::string start = "Left \"" + source + "\": its parts do not agree (picture 2 does not decode (";
            EXPECT_EQ(box.infos[0].substr(0, start.size()), start) << box.infos[0];
        }
}

// A primary cut short hides where its parts would begin: one whose XMP
// announces a video is left as it is, since its output could only drop
// what the photo holds; without an announcement it is turned with the
// missing part filled in.
TEST(RotatePhoneParts, APrimaryCutShortIsLeftWhereItAnnouncesParts) {
    testkit::TempDir dir;
    testkit::PhonePhoto photo = testkit::MakePhonePhoto({.gain_map = false, .video = true, .video_by_offset = true});
    photo.bytes.resize(photo.primary.length - 64);
    const std::vector<std::uint8_t> plain = [] {
        std::vector<std::uint8_t> b = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(64, 48));
        b.resize(b.size() - 64);
        return b;
    }();
    const std::string source = dir / "cut.jpg", output = dir / "turned.jpg";
    for (const bool announced : {true, false}) {
        const std::vector<std::uint8_t>& bytes = announced ? photo.bytes : plain;
        testkit::WriteBytes(source, bytes);
        for (const int angle : {90, 37}) {
            SCOPED_TRACE(std::to_string(angle) + (announced ? ", announcing a video" : ", plain"));
            std::filesystem::remove(output);
            testkit::RecordingBox box;
            const bool made = Rotate(source, output, {angle, {}}, box);
            EXPECT_EQ(testkit::ReadBytes(source), bytes);
            EXPECT_EQ(made, !announced);
            EXPECT_EQ(std::filesystem::exists(output), !announced);
            if (!announced) continue;
            EXPECT_EQ(box.infos, std::vector<std::string>{"Left \"" + source +
                                                          "\": its parts do not agree (the primary picture ends "
                                                          "before the parts its XMP announces)."});
        }
    }
}

// Where the walk of a primary stops short of the file's end, what follows
// cannot be placed: a photo libjpeg decodes all the same (a comment after
// the scan claiming more than is left, which it skips to the end) is left
// as it is and reported; one it cannot decode (a second SOI) is unreadable.
TEST(RotatePhoneParts, AWalkThatStopsShortLeavesThePhotoItCannotPlace) {
    testkit::TempDir dir;
    const std::vector<std::uint8_t> plain = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(32, 24));
    const std::string source = dir / "stopped.jpg", output = dir / "turned.jpg";
    for (const std::uint8_t marker : {0xFE, 0xD8}) {
        std::vector<std::uint8_t> bytes = plain;  // its EOI made the marker, with more after it
        bytes.back() = marker;
        for (const std::uint8_t b : {0x40, 0x00, 0x5A, 0x5A}) bytes.push_back(b);
        testkit::WriteBytes(source, bytes);
        for (const bool lossless : {false, true})
            for (const int angle : {90, 37}) {
                SCOPED_TRACE(std::to_string(marker) + (lossless ? ", lossless" : ", usual") + " at " +
                             std::to_string(angle));
                testkit::RecordingBox box;
                EXPECT_FALSE(Rotate(source, output, {angle, {.Lossless = lossless}}, box));
                EXPECT_FALSE(std::filesystem::exists(output));
                EXPECT_EQ(testkit::ReadBytes(source), bytes);
                EXPECT_EQ(box.infos,
                          std::vector<std::string>{
                              marker == 0xD8 ? "Error in reading file \"" + source + "\"."
                                             : "Left \"" + source +
                                                   "\": its parts do not agree (the primary picture "
                                                   "cannot be walked past byte " +
                                                   std::to_string(plain.size() - 2) + ", and 6 bytes follow)."});
            }
    }
}
