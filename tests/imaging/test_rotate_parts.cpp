// SPDX-License-Identifier: GPL-3.0-or-later
// Turning a phone photo that holds more than its picture: the output is the
// primary alone and claims nothing it lacks, with a note of what it left
// out; a photo whose parts do not agree is left as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/rotate_file.h"
#include "imaging/photo_parts.h"
#include "imaging/rotate.h"
#include "imaging/xmp_packet.h"
#include "testkit/phone_photo.h"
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

// The note the turn of `photo` must give, from what the kit put into it.
std::string ExpectedNote(const std::string& source, const testkit::PhonePhoto& photo) {
    std::vector<std::string> parts;
    if (photo.gain_map.length > 0) parts.push_back("the gain map");
    if (photo.video.length > 0) parts.push_back("the motion video (" + std::to_string(photo.video.length) + " bytes)");
    if (photo.trailer.length > 0)
        parts.push_back(std::to_string(photo.trailer.length) + " bytes after the end of the picture, of unknown kind");
    std::string note = "Left out of \"" + source + "\": ";
    for (std::size_t k = 0; k < parts.size(); ++k) note += (k ? ", " : "") + parts[k];
    return note + ".";
}

TEST(RotatePhoneParts, TheOutputIsAnHonestSinglePictureOrTheDisagreeingPhotoIsLeft) {
    testkit::TempDir dir;
    for (const PhoneCase& c : kPhones) {
        const testkit::PhonePhoto photo = testkit::MakePhonePhoto(c.options);
        const std::string source = dir / "phone.jpg", output = dir / "turned.jpg";
        testkit::WriteBytes(source, photo.bytes);
        for (const bool lossless : {false, true})
            for (const int angle : {90, 37})
                for (const bool strip : {false, true}) {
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
                    const std::string note = ExpectedNote(source, photo);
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
