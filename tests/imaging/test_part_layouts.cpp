// SPDX-License-Identifier: GPL-3.0-or-later
// Phone photos laid out in the ways that readers have taken differently:
// junk a decoder passes over, an unreadable first XMP packet, a directory
// below the top of the RDF or under a misspelt RDF namespace, a directory of
// the primary alone with padding, a claim of a part that is not there.
// Turned, each output announces exactly the parts it carries, read back by
// the program's own reader and by exiftool; or the photo is left as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/rotate_file.h"
#include "imaging/jpeg_codec.h"
#include "imaging/photo_parts.h"
#include "imaging/photo_xmp.h"
#include "testkit/phone_photo.h"
#include "testkit/testkit.h"

using namespace tolvenor;
using testkit::PhonePhotoLayout;
using testkit::PhonePhotoOptions;

namespace {

// What an output holds or says it holds after its primary, in the file's
// order: "gain map", "depth map", "picture" ... for each picture, "video".
struct TPartList {
    std::vector<std::string> carried;                  // found by its bytes
    std::vector<std::string> lengths;                  // of each, in bytes
    std::optional<std::size_t> index;                  // pictures its MPF index lists
    std::vector<std::string> directory;                // items after the primary: "picture" or "video"
    bool gain_map_claim = false, video_claim = false;  // hdrgm:Version; a motion photo's fields
};

TPartList PartsOf(const std::vector<std::uint8_t>& out) {
    const TPhotoParts parts = ReadPhotoParts(out.data(), out.size());
    EXPECT_EQ(parts.disagree, "");
    TPartList list;
    for (const TSecondaryPicture& p : parts.secondaries) {
        list.carried.push_back(PictureKindName(p.kind));
        list.lengths.push_back(std::to_string(p.bytes.length));
    }
    for (const TTrailingData& t : parts.trailing) {
        EXPECT_EQ(t.kind, TTrailingData::TKind::Video);
        list.carried.push_back("video");
        list.lengths.push_back(std::to_string(t.bytes.length));
    }
    if (parts.mpf) list.index = parts.mpf->entries.size() - 1;
    for (std::size_t k = 1; k < parts.directory.size(); ++k) {
        const TDirectoryItem& item = parts.directory[k];
        list.directory.push_back(item.semantic == "MotionPhoto" || item.mime.starts_with("video/") ? "video"
                                                                                                   : "picture");
    }
    list.gain_map_claim = parts.gain_map_version.has_value();
    for (const auto& s : testkit::JpegSegments(out)) {
        if (s.marker != 0xE1) continue;
        const auto packet = photo_xmp::Read({reinterpret_cast<const char*>(s.payload.data()), s.payload.size()});
        if (!packet) continue;
        for (const TXmpPacket::TField& f : packet->Fields()) list.video_claim |= photo_xmp::IsVideoClaim(f.name);
        break;
    }
    return list;
}

// Each claim of the output against what it carries.
void ExpectAnnouncesWhatItCarries(const TPartList& list) {
    const auto count = [&](const char* kind) {
        return static_cast<std::size_t>(std::count(list.carried.begin(), list.carried.end(), kind));
    };
    const std::size_t pictures = list.carried.size() - count("video");
    if (!list.directory.empty() || list.carried.empty()) {
        std::vector<std::string> expected(pictures, "picture");
        if (count("video") > 0) expected.push_back("video");
        EXPECT_EQ(list.directory, expected);
    }
    if (list.index) {
        EXPECT_EQ(*list.index, pictures);
    }
    EXPECT_EQ(list.gain_map_claim, count("gain map") > 0);
    if (list.video_claim) {
        EXPECT_GT(count("video"), 0u);
    }
    if (list.carried.empty()) {
        EXPECT_FALSE(list.index.has_value());
    }
}

// exiftool, another reader and a lenient one, finds no claim the output
// does not hold: a directory wherever it stands (it names its items after
// the structures around them), a gain-map version, a video offset, an MPF
// index; what it finds lists the parts the output carries, with their
// lengths.
void ExpectExifToolAgrees(const std::string& path, const TPartList& list) {
    std::vector<std::string> semantics, lengths, versions, offsets, images;
    std::istringstream said(testkit::RunCommand("exiftool -a -s -G1 " + testkit::Quoted(path) + " 2>/dev/null"));
    for (std::string line; std::getline(said, line);) {
        const std::size_t colon = line.find(" : ");
        if ((!line.starts_with("[XMP") && !line.starts_with("[MPF")) || colon == std::string::npos) continue;
        std::istringstream fields(line.substr(0, colon));
        std::string group, tag;
        fields >> group >> tag;
        const std::string value = line.substr(colon + 3);
        if (tag.ends_with("ItemSemantic")) semantics.push_back(value);
        if (tag.ends_with("ItemLength")) lengths.push_back(value);
        if (tag.ends_with("Version") && group.starts_with("[XMP")) versions.push_back(value);
        if (tag.ends_with("MicroVideoOffset")) offsets.push_back(value);
        if (tag == "NumberOfImages") images.push_back(value);
    }
    const auto count = [&](const char* kind) {
        return static_cast<std::size_t>(std::count(list.carried.begin(), list.carried.end(), kind));
    };
    if (!semantics.empty()) {
        std::vector<std::string> expected = {"Primary"};
        for (const std::string& kind : list.carried)
            expected.push_back(kind == "gain map" ? "GainMap" : kind == "video" ? "MotionPhoto" : kind);
        EXPECT_EQ(semantics, expected);
        EXPECT_EQ(lengths, list.lengths);
    }
    EXPECT_TRUE(semantics.empty() || !list.carried.empty());
    EXPECT_TRUE(versions.empty() || count("gain map") > 0);
    EXPECT_TRUE(offsets.empty() || count("video") > 0);
    if (!images.empty() || list.carried.empty()) {
        EXPECT_EQ(images, list.carried.empty()
                              ? std::vector<std::string>{}
                              : std::vector<std::string>{std::to_string(list.carried.size() - count("video") + 1)});
    }
}

struct LayoutCase {
    const char* name;
    PhonePhotoOptions options;
    std::vector<std::string> carried;  // by a quarter turn
};

const LayoutCase kLayouts[] = {
    {"junk after APP0", {.video = true, .layout = PhonePhotoLayout::JunkAfterApp0}, {"gain map", "video"}},
    {"an unreadable first XMP packet",
     {.video = true, .layout = PhonePhotoLayout::UnreadableFirstXmp},
     {"gain map", "video"}},
    {"a nested directory", {.video = true, .layout = PhonePhotoLayout::NestedDirectory}, {"gain map", "video"}},
    {"a misspelt RDF namespace", {.video = true, .layout = PhonePhotoLayout::MisspeltRdf}, {"gain map", "video"}},
    {"a one-item directory with padding", {.gain_map = false, .layout = PhonePhotoLayout::PaddedOneItemDirectory}, {}},
    {"a claim without its part",
     {.gain_map = false, .video = true, .layout = PhonePhotoLayout::ClaimWithoutParts},
     {"video"}},
};

TEST(PartLayouts, EveryOutputAnnouncesExactlyThePartsItCarries) {
    const bool exiftool = testkit::HaveCommand("exiftool");
    testkit::TempDir dir;
    for (const LayoutCase& c : kLayouts) {
        const testkit::PhonePhoto photo = testkit::MakePhonePhoto(c.options);
        const std::string source = dir / "phone.jpg", output = dir / "turned.jpg";
        testkit::WriteBytes(source, photo.bytes);
        // The decoder takes the layout as a photo.
        ASSERT_NO_THROW(DecodeJpeg(photo.bytes.data(), photo.bytes.size())) << c.name;
        for (const bool lossless : {false, true})
            for (const int angle : {90, 37}) {
                SCOPED_TRACE(std::string(c.name) + (lossless ? ", lossless" : ", usual") + " at " +
                             std::to_string(angle));
                std::filesystem::remove(output);
                testkit::RecordingBox box;
                ASSERT_TRUE(Rotate(source, output, {angle, {.Lossless = lossless}}, box));
                EXPECT_EQ(testkit::ReadBytes(source), photo.bytes);
                EXPECT_TRUE(box.infos.empty());
                const bool carries = angle % 90 == 0;
                const bool any = photo.gain_map.length > 0 || photo.video.length > 0;
                // What is left out is named; padding goes without a word.
                EXPECT_EQ(std::count(box.notes.begin(), box.notes.end(), testkit::LeftOutNote(source, photo)),
                          !carries && any ? 1 : 0);
                const TPartList list = PartsOf(testkit::ReadBytes(output));
                EXPECT_EQ(list.carried, carries ? c.carried : std::vector<std::string>{});
                ExpectAnnouncesWhatItCarries(list);
                if (exiftool && !lossless) {
                    ExpectExifToolAgrees(output, list);
                }
            }
    }
}

}  // namespace
