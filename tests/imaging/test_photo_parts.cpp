// SPDX-License-Identifier: GPL-3.0-or-later

// A phone photo's parts as its MPF index, its XMP directory and its bytes
// give them: the pictures after the primary with their kinds, the video
// and unknown data after them, and the reason when the three cannot all be
// true; a plain JPEG has none, however its primary is coded; and no file,
// however cut or spoilt, makes the reader step outside it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imaging/jpeg_codec.h"
#include "imaging/photo_parts.h"
#include "testkit/phone_photo.h"
#include "testkit/testkit.h"

using namespace tolvenor;
using testkit::PhonePhoto;
using testkit::PhonePhotoFault;
using testkit::PhonePhotoOptions;
using Bytes = std::vector<std::uint8_t>;

namespace {

TPhotoParts Read(const Bytes& bytes) { return ReadPhotoParts(bytes.data(), bytes.size()); }

std::string Describe(const TPhotoParts& parts) {
    std::string out;
    for (const TSecondaryPicture& p : parts.secondaries)
        out += std::string(PictureKindName(p.kind)) + " " + std::to_string(p.bytes.offset) + "+" +
               std::to_string(p.bytes.length) + "; ";
    for (const TTrailingData& t : parts.trailing)
        out += std::string(t.kind == TTrailingData::TKind::Video ? "video " : "unknown ") +
               std::to_string(t.bytes.offset) + "+" + std::to_string(t.bytes.length) + "; ";
    return out;
}

std::string Describe(const PhonePhoto& photo, const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        const TByteRange r = part == "gain map" ? photo.gain_map : part == "video" ? photo.video : photo.trailer;
        out += (part == "trailer" ? std::string("unknown") : part) + " " + std::to_string(r.offset) + "+" +
               std::to_string(r.length) + "; ";
    }
    return out;
}

// The invariants of any reading: every range inside the file, the
// pictures and the data after the primary in order and apart.
void ExpectWithinFile(const TPhotoParts& parts, std::size_t size) {
    ASSERT_LE(parts.primary.end(), size);
    std::size_t end = parts.primary.end();
    for (const TSecondaryPicture& p : parts.secondaries) {
        EXPECT_GE(p.bytes.offset, end);
        EXPECT_LE(p.bytes.length, size - p.bytes.offset);
        end = p.bytes.end();
    }
    for (const TTrailingData& t : parts.trailing) {
        EXPECT_GE(t.bytes.offset, end);
        EXPECT_LE(t.bytes.length, size - t.bytes.offset);
        end = t.bytes.end();
    }
    if (!parts.disagree.empty()) {
        EXPECT_FALSE(parts.HasParts());
    }
}

void SpoilAt(Bytes& bytes, std::size_t at, std::string_view with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

struct Case {
    const char* name;
    PhonePhotoOptions options;
    std::vector<std::string> parts;  // what the reading finds, in order
    std::string disagree;            // how the reason begins; empty when all agree
    std::function<void(PhonePhoto&)> spoil = {};
};

TEST(PhotoParts, FindsEveryPartOrTheReasonTheyDisagree) {
    const std::vector<Case> cases = {
        {"Ultra HDR", {}, {"gain map"}, ""},
        {"Ultra HDR motion photo", {.video = true}, {"gain map", "video"}, ""},
        {"motion photo without gain map", {.gain_map = false, .video = true}, {"video"}, ""},
        {"older motion photo", {.video = true, .video_by_offset = true}, {"gain map", "video"}, ""},
        {"unknown trailer", {.fault = PhonePhotoFault::UnknownTrailer}, {"gain map", "trailer"}, ""},
        {"unknown trailer after the video",
         {.video = true, .fault = PhonePhotoFault::UnknownTrailer},
         {"gain map", "video", "trailer"},
         ""},
        {"index past the end", {.fault = PhonePhotoFault::IndexPastEnd}, {}, "the MPF index places picture 2 past"},
        {"directory disagreeing with the index",
         {.fault = PhonePhotoFault::DirectoryLength},
         {},
         "the XMP directory gives picture 2 "},
        {"gain map that is no JPEG",
         {},
         {},
         "picture 2 is not a JPEG picture",
         [](PhonePhoto& p) { SpoilAt(p.bytes, p.gain_map.offset, "GIF8"); }},
        {"gain map cut off before its end",
         {},
         {},
         "the MPF index places picture 2 past",
         [](PhonePhoto& p) { p.bytes.resize(p.bytes.size() - 10); }},
        {"video that is no MP4 file",
         {.video = true},
         {},
         "the motion photo's video is no MP4 file",
         [](PhonePhoto& p) { SpoilAt(p.bytes, p.video.offset + 4, "free"); }},
        {"video offset beyond the file",
         {.gain_map = false, .video = true, .video_by_offset = true},
         {},
         "the motion photo's video offset lies outside the file",
         [](PhonePhoto& p) { p.bytes.resize(p.primary.end() + 10); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhonePhoto photo = testkit::MakePhonePhoto(c.options);
        if (c.spoil) c.spoil(photo);
        const TPhotoParts parts = Read(photo.bytes);
        EXPECT_TRUE(parts.jpeg && parts.primary_complete);
        EXPECT_EQ(parts.primary, photo.primary);
        EXPECT_EQ(parts.disagree.substr(0, c.disagree.size()), c.disagree) << parts.disagree;
        EXPECT_EQ(parts.disagree.empty(), c.disagree.empty()) << parts.disagree;
        EXPECT_EQ(Describe(parts), Describe(photo, c.parts));
        ExpectWithinFile(parts, photo.bytes.size());
    }
}

TEST(PhotoParts, ReadsTheIndexAndTheDirectoryAsWritten) {
    const PhonePhoto photo = testkit::MakePhonePhoto({.video = true});
    const TPhotoParts parts = Read(photo.bytes);
    ASSERT_TRUE(parts.mpf);
    ASSERT_EQ(parts.mpf->entries.size(), 2u);
    // The primary's own entry: its size, and offset 0 as the standard has it.
    EXPECT_EQ(parts.mpf->entries[0].size, photo.primary.length);
    EXPECT_EQ(parts.mpf->entries[0].offset, 0u);
    EXPECT_EQ(parts.mpf->tiff_start + parts.mpf->entries[1].offset, photo.gain_map.offset);
    EXPECT_LT(parts.mpf->segment.end(), photo.primary.end());
    EXPECT_EQ(photo.bytes[parts.mpf->segment.offset + 1], 0xE2);

    ASSERT_EQ(parts.directory.size(), 3u);
    EXPECT_EQ(parts.directory[0].semantic, "Primary");
    EXPECT_EQ(parts.directory[1].semantic, "GainMap");
    EXPECT_EQ(parts.directory[1].length, photo.gain_map.length);
    // The video's fields are elements here, not attributes.
    EXPECT_EQ(parts.directory[2].semantic, "MotionPhoto");
    EXPECT_EQ(parts.directory[2].mime, "video/mp4");
    EXPECT_EQ(parts.directory[2].length, photo.video.length);
    EXPECT_EQ(parts.gain_map_version, "1.0");

    if (!testkit::HaveCommand("exiftool")) return;
    testkit::TempDir dir;
    testkit::WriteBytes(dir / "photo.jpg", photo.bytes);
    const auto tags =
        testkit::ExifToolTags(dir / "photo.jpg", {"MPF:NumberOfImages", "MPF:MPImageLength", "MPF:MPImageStart"});
    EXPECT_EQ(tags[0], "2");
    EXPECT_EQ(tags[1], std::to_string(photo.gain_map.length));
    EXPECT_EQ(tags[2], std::to_string(photo.gain_map.offset));
}

// The primary's end is found through its coded data: an EXIF thumbnail's
// EOI, restart markers and the scans of a progressive picture all come
// before it.
TEST(PhotoParts, PlainJpegHasNoPartsAndDataAfterItIsUnknown) {
    const tolvenor::TBitmap picture = testkit::PhotoLikeBitmap(80, 56);
    const Bytes thumbnail = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(16, 12, 2));
    const std::vector<std::pair<const char*, testkit::JpegOptions>> kinds = {
        {"baseline", {}},
        {"progressive", {.kind = testkit::JpegKind::Progressive}},
        {"restarts", {.kind = testkit::JpegKind::Restarts}},
        {"exif thumbnail", {.exif = testkit::CameraExif(80, 56, 1, thumbnail)}},
    };
    for (const auto& [name, options] : kinds) {
        SCOPED_TRACE(name);
        Bytes jpeg = testkit::WriteJpegBytes(picture, options);
        const std::size_t size = jpeg.size();
        TPhotoParts parts = Read(jpeg);
        EXPECT_TRUE(parts.primary_complete);
        EXPECT_EQ(parts.primary, (TByteRange{0, size}));
        EXPECT_FALSE(parts.HasParts());
        EXPECT_EQ(parts.disagree, "");

        jpeg.insert(jpeg.end(), 33, 0xFF);
        parts = Read(jpeg);
        EXPECT_EQ(parts.primary, (TByteRange{0, size}));
        EXPECT_EQ(Describe(parts), "unknown " + std::to_string(size) + "+33; ");
    }
}

// Between segments libjpeg passes over bytes other than 0xFF, stuffed
// 0xFF00 pairs and fill, and an APPn or comment too short to cover its own
// length, and decodes on: they hide no part. Where the walk cannot go on
// and bytes follow, or the primary ends before what its XMP announces, the
// reading says so rather than lose what follows.
TEST(PhotoParts, TheWalkGoesWhereLibjpegGoesAndSaysWhereItCannot) {
    const PhonePhoto photo = testkit::MakePhonePhoto({.video = true});
    const std::size_t app0_end = 4 + ((std::size_t{photo.bytes[4]} << 8) | photo.bytes[5]);
    const std::vector<std::pair<const char*, Bytes>> junk = {
        {"two zero bytes", {0, 0}},
        {"text and a stuffed pair", {'a', 'b', 0xFF, 0x00, 7}},
        {"fill", {0xFF, 0xFF, 0xFF}},
        {"an APP5 of length 0", {0xFF, 0xE5, 0x00, 0x00}},
        {"a comment of length 1", {0xFF, 0xFE, 0x00, 0x01}},
    };
    for (const auto& [name, bytes] : junk) {
        SCOPED_TRACE(name);
        Bytes b = photo.bytes;
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(app0_end), bytes.begin(), bytes.end());
        EXPECT_NO_THROW(DecodeJpeg(b.data(), b.size(), true));
        const TPhotoParts parts = Read(b);
        EXPECT_EQ(parts.disagree, "");
        const std::size_t n = bytes.size();
        EXPECT_EQ(parts.primary.length, photo.primary.length + n);
        EXPECT_EQ(Describe(parts), "gain map " + std::to_string(photo.gain_map.offset + n) + "+" +
                                       std::to_string(photo.gain_map.length) + "; video " +
                                       std::to_string(photo.video.offset + n) + "+" +
                                       std::to_string(photo.video.length) + "; ");
    }

    const Bytes plain = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(32, 24));
    Bytes second_start = plain;  // its EOI made an SOI, with more after it
    second_start.back() = 0xD8;
    second_start.insert(second_start.end(), 10, 0x5A);
    Bytes long_comment = plain;  // its EOI made a comment that claims more than is left
    long_comment.back() = 0xFE;
    for (const std::uint8_t b : {0x40, 0x00, 0x5A, 0x5A}) long_comment.push_back(b);
    Bytes announcing = testkit::MakePhonePhoto({.gain_map = false, .video = true, .video_by_offset = true}).bytes;
    announcing.resize(announcing.size() / 2);
    const auto unwalked = [&](std::size_t follow) {
        return "the primary picture cannot be walked past byte " + std::to_string(plain.size() - 2) + ", and " +
               std::to_string(follow) + " bytes follow";
    };
    struct Stop {
        const char* name;
        Bytes bytes;
        std::string disagree, unwalked;
    };
    for (const Stop& c : {Stop{"a second SOI", second_start, "", unwalked(12)},
                          Stop{"a comment past the end", long_comment, "", unwalked(6)},
                          Stop{"cut, announcing a video", announcing,
                               "the primary picture ends before the parts its XMP announces", ""},
                          Stop{"cut, plain", Bytes(plain.begin(), plain.end() - 40), "", ""}}) {
        SCOPED_TRACE(c.name);
        const TPhotoParts parts = Read(c.bytes);
        EXPECT_FALSE(parts.primary_complete);
        EXPECT_EQ(parts.disagree, c.disagree);
        EXPECT_EQ(parts.unwalked, c.unwalked);
        EXPECT_FALSE(parts.HasParts());
    }
}

// Every cut and every byte flipped, each read from a buffer of exactly its
// size so that the sanitizers see any step outside it.
TEST(PhotoParts, CutOrSpoiltFilesAreReadWithinTheirBytes) {
    for (const PhonePhotoOptions& options :
         {PhonePhotoOptions{.video = true}, PhonePhotoOptions{.video = true, .video_by_offset = true},
          PhonePhotoOptions{.fault = PhonePhotoFault::DirectoryLength}}) {
        const Bytes whole = testkit::MakePhonePhoto(options).bytes;
        for (std::size_t length = 0; length <= whole.size(); ++length) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            ExpectWithinFile(Read(cut), cut.size());
        }
        Bytes spoilt = whole;
        for (std::size_t at = 0; at < whole.size(); ++at) {
            for (const std::uint8_t flip : {0xFF, 0x01, 0x80}) {
                spoilt[at] ^= flip;
                ExpectWithinFile(Read(spoilt), spoilt.size());
                spoilt[at] ^= flip;
            }
        }
    }
}

}  // namespace
