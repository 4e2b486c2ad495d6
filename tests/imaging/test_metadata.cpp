// SPDX-License-Identifier: GPL-3.0-or-later

// What an output keeps of its source's metadata, read back by an
// independent reader (exiftool): the same tags, made true for the turned
// picture; what cannot be read left out with a warning; and the plain
// output, byte for byte, when there is nothing to keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/rotate_file.h"
#include "imaging/jpeg_codec.h"
#include "imaging/metadata.h"
#include "imaging/orientation.h"
#include "imaging/photo_parts.h"
#include "imaging/rotate.h"
#include "imaging/rotation.h"
#include "testkit/shown.h"
#include "testkit/testkit.h"

using namespace tolvenor;
using Bytes = std::vector<std::uint8_t>;

namespace {

#define REQUIRE_EXIFTOOL()                 \
    if (!testkit::HaveCommand("exiftool")) \
    GTEST_SKIP() << "exiftool is not installed (Debian package libimage-exiftool-perl); it reads the outputs back"

#define REQUIRE_CORPUS() \
    if (testkit::CorpusDir().empty()) GTEST_SKIP() << "no JPEG corpus at " << TOLVENOR_CORPUS_DIR

using testkit::RecordingBox;

void Exiftool(const std::string& arguments, const std::string& path) {
    int status = 0;
    const std::string out = testkit::RunCommand(
        "exiftool -q -overwrite_original " + arguments + " " + testkit::Quoted(path) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
}

// A corpus photo copied into `dir`. A photo whose MPF index places a picture
// where its bytes hold none (as ExifTool's sample does) is left as it is;
// the copy's index is renamed, which makes it one more APP2 kind an output
// drops, so that the rest of its metadata is turned.
std::string CorpusPhoto(const testkit::TempDir& dir, const std::string& name) {
    Bytes bytes = testkit::ReadBytes(testkit::CorpusDir() + "/" + name);
    if (!ReadPhotoParts(bytes.data(), bytes.size()).disagree.empty()) {
        const std::string mpf = "MPF";
        for (std::size_t at = 0; at + 8 <= bytes.size(); ++at)
            if (bytes[at] == 0xFF && bytes[at + 1] == 0xE2 && std::equal(mpf.begin(), mpf.end(), &bytes[at + 4]))
                bytes[at + 6] = 'X';
    }
    EXPECT_EQ(ReadPhotoParts(bytes.data(), bytes.size()).disagree, "");
    const std::string path = dir / "corpus.jpg";
    testkit::WriteBytes(path, bytes);
    return path;
}

// A photo as a camera and then a photo editor leave it: an EXIF block with a
// thumbnail, stored turned (orientation 6), GPS, an XMP packet that says the
// same, IPTC keywords, a comment and a wide-gamut profile too large for one
// APP2 chunk. Written by libjpeg and Exiv2 (testkit), tagged by exiftool.
std::string CameraPhoto(const testkit::TempDir& dir, int width, int height) {
    const std::string path = dir / "camera.jpg";
    testkit::JpegOptions options;
    options.exif =
        testkit::CameraExif(width, height, 6, testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(width / 4, height / 4)));
    options.icc_profile = testkit::DisplayP3Profile(150000);
    testkit::WriteJpegFile(path, testkit::PhotoLikeBitmap(width, height, 5), options);
    Exiftool(
        "-GPSLatitude=48.8583 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E "
        "-XMP-dc:Subject=tower -XMP-dc:Subject=evening -XMP-tiff:Orientation#=6 "
        "-XMP-xmp:ThumbnailWidth=24 -XMP-xmp:ThumbnailHeight=16 -XMP-xmp:ThumbnailFormat=JPEG "
        "-XMP-exif:ExifImageWidth=" +
            std::to_string(width) + " -XMP-exif:ExifImageHeight=" + std::to_string(height) +
            " -IPTC:Keywords=tower -IPTC:Keywords=evening -Comment='kept comment'",
        path);
    return path;
}

// The tags a user looks at, to read back unchanged.
const std::vector<std::string> kKeptTags = {
    "EXIF:Make",     "EXIF:Model",       "EXIF:DateTimeOriginal",     "EXIF:ExposureTime",
    "EXIF:FNumber",  "GPS:GPSLatitude",  "GPS:GPSLongitude",          "XMP-dc:Subject",
    "IPTC:Keywords", "IPTC:DateCreated", "Photoshop:SlicesGroupName", "ICC_Profile:ProfileDescription",
};
// The tags made true for the output; the thumbnails other than EXIF's, which
// show the picture as it was, go.
const std::vector<std::string> kMadeTrueTags = {
    "EXIF:Orientation",        "XMP-tiff:Orientation",     "EXIF:ExifImageWidth",          "EXIF:ExifImageHeight",
    "XMP-exif:ExifImageWidth", "XMP-exif:ExifImageHeight", "Photoshop:PhotoshopThumbnail", "XMP-xmp:ThumbnailWidth",
};

struct KeptCase {
    const char* source;  // below the corpus, or "" for the camera photo made here
    int angle;           // counter-clockwise, as Rotate takes it
    bool auto_orient;
};

void PrintTo(const KeptCase& c, std::ostream* os) {
    *os << (*c.source ? c.source : "camera photo") << " at " << c.angle << (c.auto_orient ? " auto-oriented" : "");
}

class KeptMetadata : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptMetadata, ReadsBackTheSameAndTrueForTheTurnedPicture) {
    REQUIRE_EXIFTOOL();
    const KeptCase& c = GetParam();
    testkit::TempDir dir;
    std::string src;
    if (*c.source) {
        REQUIRE_CORPUS();
        src = CorpusPhoto(dir, c.source);
    } else {
        src = CameraPhoto(dir, 96, 64);
    }
    const std::string dst = dir / "turned.jpg";
    RecordingBox box;
    ASSERT_TRUE(Rotate(src, dst, {c.angle, {.Quality = 90, .KeepMetadata = true, .AutoOrient = c.auto_orient}}, box));
    EXPECT_TRUE(box.infos.empty());
    EXPECT_TRUE(box.warnings.empty()) << box.warnings.front();

    std::vector<std::string> tags = kKeptTags;
    tags.insert(tags.end(), kMadeTrueTags.begin(), kMadeTrueTags.end());
    const std::vector<std::string> before = testkit::ExifToolTags(src, tags);
    const std::vector<std::string> after = testkit::ExifToolTags(dst, tags);
    int present = 0;
    for (std::size_t i = 0; i < kKeptTags.size(); ++i) {
        EXPECT_EQ(after[i], before[i]) << tags[i];
        present += before[i] != "-";
    }
    EXPECT_GE(present, 1) << "a case with nothing to keep shows nothing";

    const Bytes out = testkit::ReadBytes(dst);
    const JpegHeader written = ReadJpegHeader(out.data(), out.size());
    // The orientations kept, the stored pixels turned to be seen turned
    // through them; or "normal" for a photo stored upright.
    const std::string expected[] = {c.auto_orient ? "1" : before[kKeptTags.size()],
                                    c.auto_orient ? "1" : before[kKeptTags.size() + 1],
                                    std::to_string(written.width),
                                    std::to_string(written.height),
                                    std::to_string(written.width),
                                    std::to_string(written.height),
                                    "-",
                                    "-"};
    for (std::size_t i = kKeptTags.size(); i < tags.size(); ++i) {
        EXPECT_EQ(after[i], before[i] == "-" ? "-" : expected[i - kKeptTags.size()]) << tags[i];
        // The camera photo has every one of them but Photoshop's thumbnail.
        if (!*c.source && tags[i].rfind("Photoshop:", 0) != 0) {
            EXPECT_NE(before[i], "-") << tags[i];
        }
    }

    const auto comments = [](const Bytes& jpeg) {
        std::vector<Bytes> texts;
        for (const auto& s : testkit::JpegSegments(jpeg))
            if (s.marker == 0xFE) texts.push_back(s.payload);
        return texts;
    };
    EXPECT_EQ(comments(out), comments(testkit::ReadBytes(src)));

    const auto old_binary = testkit::ExifToolBinaries(src, {"ICC_Profile", "EXIF:ThumbnailImage"});
    const auto binary = testkit::ExifToolBinaries(dst, {"ICC_Profile", "EXIF:ThumbnailImage"});
    EXPECT_EQ(binary[0], old_binary[0]);

    // The thumbnail shows the written picture: its shape, and its pixels
    // against the picture sampled down to its size, much nearer than
    // against that picture upside down.
    const Bytes& old_thumb = old_binary[1];
    const Bytes& thumb = binary[1];
    if (!old_thumb.empty()) {
        ASSERT_FALSE(thumb.empty());
    }
    if (!thumb.empty()) {
        const TBitmap t = DecodeJpeg(thumb.data(), thumb.size()).picture;
        EXPECT_LE(std::abs(t.Width() * written.height - t.Height() * written.width),
                  std::max(written.width, written.height))
            << t.Width() << "x" << t.Height() << " for " << written.width << "x" << written.height;
        const TBitmap small = SampleDown(DecodeJpeg(out.data(), out.size()).picture, t.Width(), t.Height());
        const double near = testkit::MeanDifference(t, small),
                     upside_down = testkit::MeanDifference(t, MovePixels(small, TPixelMove::Turn(180)));
        EXPECT_LT(near, 20.0);
        // A picture of nearly one colour cannot show which way is up.
        if (upside_down > 4) {
            EXPECT_LT(near, upside_down / 2) << near << " against " << upside_down;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, KeptMetadata,
                         ::testing::Values(KeptCase{"", -90, false}, KeptCase{"", 37, false}, KeptCase{"", 90, true},
                                           KeptCase{"", -37, true},
                                           KeptCase{"icc_or_metadata_heavy/ExifTool.jpg", -90, false},
                                           KeptCase{"icc_or_metadata_heavy/FLIR.jpg", 90, false},
                                           KeptCase{"icc_or_metadata_heavy/app13-multiple.jpg", -90, false},
                                           KeptCase{"icc_or_metadata_heavy/jpg-srgb-icc.jpg", 180, false},
                                           KeptCase{"exif_orientation/empty_gps_ifd.jpg", -90, true}));

TEST(KeptThumbnail, OneThatNoLongerFitsInTheSegmentIsRemoved) {
    REQUIRE_EXIFTOOL();
    // A flat 1000 x 750 thumbnail takes a few kilobytes; made again from a
    // busy photo at quality 100 it would take far more than a segment holds.
    TBitmap flat(1000, 750);
    flat.Fill({90, 120, 150});
    testkit::TempDir dir;
    const std::string src = dir / "busy.jpg";
    testkit::JpegOptions options;
    options.exif = testkit::CameraExif(1000, 750, 1, testkit::WriteJpegBytes(flat, {testkit::JpegKind::Baseline, 50}));
    ASSERT_LT(options.exif.size(), 60000u);
    testkit::WriteJpegFile(src, testkit::PhotoLikeBitmap(1000, 750), options);
    RecordingBox box;
    ASSERT_TRUE(Rotate(src, dir / "out.jpg", {90, {.Quality = 100}}, box));
    EXPECT_TRUE(box.warnings.empty());
    EXPECT_EQ(testkit::ExifToolTags(dir / "out.jpg", {"EXIF:Make", "EXIF:ExifImageWidth", "IFD1:ThumbnailLength"}),
              (std::vector<std::string>{"Tolvenor", "750", "-"}));
}

TEST(KeptSegments, OnlyTheKeptKindsInTheirOrderAndNothingAfterTheEnd) {
    REQUIRE_CORPUS();
    // Every APP0..APP15 kind (JFXX thumbnail, SPIFF, MPF, Adobe ...) and a
    // trailer after the end-of-image marker.
    testkit::TempDir dir;
    const std::string src = CorpusPhoto(dir, "icc_or_metadata_heavy/ExifTool.jpg");
    RecordingBox box;
    ASSERT_TRUE(Rotate(src, dir / "out.jpg", {90, {.Quality = 90}}, box));
    const Bytes out = testkit::ReadBytes(dir / "out.jpg");
    std::vector<std::string> kinds;
    for (const auto& s : testkit::JpegSegments(out)) {
        const std::string head(s.payload.begin(), s.payload.begin() + std::min<std::size_t>(s.payload.size(), 12));
        std::string kind;
        if (s.marker == 0xE0)
            kind = head.rfind("JFIF", 0) == 0 ? "JFIF" : "other APP0";
        else if (s.marker == 0xE1)
            kind = head.rfind("Exif", 0) == 0 ? "EXIF" : head.rfind("http", 0) == 0 ? "XMP" : "other APP1";
        else if (s.marker == 0xE2)
            kind = head.rfind("ICC_PROFILE", 0) == 0 ? "ICC" : "other APP2";
        else if (s.marker == 0xED)
            kind = "Photoshop";
        else if (s.marker == 0xFE)
            kind = "COM";
        else if (s.marker > 0xE0 && s.marker <= 0xEF)
            kind = "other APPn";
        else
            continue;
        if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"JFIF", "EXIF", "XMP", "ICC", "Photoshop", "COM"}));
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2], 0xFF);
    EXPECT_EQ(out.back(), 0xD9);
}

// Puts one segment right after the encoder's JFIF segment.
Bytes WithSegment(Bytes jpeg, int marker, const std::string& payload) {
    const std::size_t at = 2 + 2 + ((std::size_t(jpeg[4]) << 8) | jpeg[5]);
    Bytes seg = {0xFF, static_cast<std::uint8_t>(marker), static_cast<std::uint8_t>((payload.size() + 2) >> 8),
                 static_cast<std::uint8_t>(payload.size() + 2)};
    seg.insert(seg.end(), payload.begin(), payload.end());
    jpeg.insert(jpeg.begin() + static_cast<long>(at), seg.begin(), seg.end());
    return jpeg;
}

struct DamagedCase {
    const char* source;  // below the corpus, or "" for a photo whose XMP is broken
    std::vector<std::string> left_out;
    int width, height;  // of the written picture
};

TEST(DamagedMetadata, PhotoIsTurnedAndEachLeftOutPartIsNamed) {
    testkit::TempDir dir;
    const std::string broken_xmp = dir / "broken_xmp.jpg";
    testkit::WriteBytes(broken_xmp, WithSegment(testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(24, 16)), 0xE1,
                                                std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                                                    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><oops"));
    const DamagedCase cases[] = {
        {"icc_or_metadata_heavy/truncated_exif_dpi.jpg", {"the EXIF block, which cannot be read"}, 640, 480},
        {"icc_or_metadata_heavy/multiple_exif.jpg", {"EXIF entries that cannot be read", "a second EXIF block"}, 1, 1},
        {"icc_or_metadata_heavy/icc_missing_chunk.jpeg", {"the ICC profile, whose chunks do not make a whole"}, 1, 1},
        {"", {"the XMP packet, which cannot be read"}, 16, 24},
    };
    for (const DamagedCase& c : cases) {
        if (*c.source && testkit::CorpusDir().empty()) continue;
        const std::string src = *c.source ? testkit::CorpusDir() + "/" + c.source : broken_xmp;
        SCOPED_TRACE(src);
        RecordingBox box;
        ASSERT_TRUE(Rotate(src, dir / "out.jpg", {90, {.Quality = 90}}, box));
        EXPECT_TRUE(box.infos.empty());
        std::vector<std::string> expected;
        for (const std::string& part : c.left_out)
            expected.push_back("Metadata left out of \"" + src + "\": " + part + ".");
        EXPECT_EQ(box.notes, expected);
        EXPECT_TRUE(box.warnings.empty());
        const Bytes out = testkit::ReadBytes(dir / "out.jpg");
        const JpegHeader h = ReadJpegHeader(out.data(), out.size());
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(h.height, c.height);
    }
}

TEST(DamagedMetadata, WhatCanBeReadBesideItIsKept) {
    REQUIRE_EXIFTOOL();
    REQUIRE_CORPUS();
    const std::string src = testkit::CorpusDir() + "/icc_or_metadata_heavy/truncated_exif_dpi.jpg";
    testkit::TempDir dir;
    RecordingBox box;
    ASSERT_TRUE(Rotate(src, dir / "out.jpg", {90, {.Quality = 90}}, box));
    EXPECT_EQ(testkit::ExifToolTags(dir / "out.jpg", {"ICC_Profile:ProfileDescription", "EXIF:ExifByteOrder"}),
              (std::vector<std::string>{"Generic RGB Profile", "-"}));
    EXPECT_EQ(testkit::ExifToolBinaries(dir / "out.jpg", {"ICC_Profile"}),
              testkit::ExifToolBinaries(src, {"ICC_Profile"}));
}

// A small JPEG whose frame claims width x height pixels.
Bytes ThumbnailClaiming(int width, int height) {
    Bytes jpeg = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(12, 8));
    const std::uint8_t marker[] = {0xFF, 0xC0};
    const auto sof = std::search(jpeg.begin(), jpeg.end(), std::begin(marker), std::end(marker));
    const std::size_t at = static_cast<std::size_t>(sof - jpeg.begin()) + 5;  // after length and precision
    jpeg.at(at) = static_cast<std::uint8_t>(height >> 8);
    jpeg.at(at + 1) = static_cast<std::uint8_t>(height);
    jpeg.at(at + 2) = static_cast<std::uint8_t>(width >> 8);
    jpeg.at(at + 3) = static_cast<std::uint8_t>(width);
    return jpeg;
}

// A new thumbnail is as long as the old one, but no thumbnail that fits in
// its segment is longer than 1024 pixels: a claim beyond that gets the
// usual size, and the photo, turned either way, gets a thumbnail of it.
TEST(Thumbnail, ItsSideIsBoundedWhateverTheOldOneClaims) {
    testkit::TempDir dir;
    struct Case {
        int width, height;  // claimed
        int side;           // asked for
    };
    const Case cases[] = {{12, 8, 12}, {700, 1024, 1024}, {1025, 10, 160}, {60000, 60000, 160}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        testkit::JpegOptions options;
        options.exif = testkit::CameraExif(320, 240, 1, ThumbnailClaiming(c.width, c.height));
        const Bytes photo = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(320, 240), options);
        EXPECT_EQ(TPhotoMetadata(ReadJpegMarkers(photo.data(), photo.size())).ThumbnailSide(), c.side);
        if (!testkit::HaveCommand("exiftool")) continue;
        testkit::WriteBytes(dir / "in.jpg", photo);
        for (const bool lossless : {false, true}) {
            RecordingBox box;
            ASSERT_TRUE(Rotate(dir / "in.jpg", dir / "out.jpg", {90, {.Quality = 90, .Lossless = lossless}}, box));
            const Bytes thumbnail = testkit::ExifToolBinaries(dir / "out.jpg", {"EXIF:ThumbnailImage"}).at(0);
            const JpegHeader h = ReadJpegHeader(thumbnail.data(), thumbnail.size());
            EXPECT_EQ(std::max(h.width, h.height), std::min(c.side, 320)) << lossless;
        }
    }
}

// A Photoshop image resource: signature, type, name and data, the last two
// padded to even lengths.
Bytes PhotoshopResource(std::uint16_t type, const Bytes& data, const std::string& name = "") {
    Bytes r = {'8',
               'B',
               'I',
               'M',
               static_cast<std::uint8_t>(type >> 8),
               static_cast<std::uint8_t>(type),
               static_cast<std::uint8_t>(name.size())};
    r.insert(r.end(), name.begin(), name.end());
    if (r.size() % 2) r.push_back(0);
    for (int shift : {24, 16, 8, 0}) r.push_back(static_cast<std::uint8_t>(data.size() >> shift));
    r.insert(r.end(), data.begin(), data.end());
    if (data.size() % 2) r.push_back(0);
    return r;
}

void Append(Bytes& to, const Bytes& what) { to.insert(to.end(), what.begin(), what.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
    Append(a, b);
    return a;
}

// Segments full of small resources, every other one a thumbnail (the
// thumbnails once went one at a time from the start again: quadratic, so a
// 19 MB file of them took many seconds; bench_rotate's BM_PhotoshopSegments
// measures it). Every other resource stays as it was, and so does a
// segment's rest from a resource that cannot be walked, or holds only part
// of itself, on.
TEST(PhotoshopSegments, ThumbnailsGoAndEveryOtherResourceStays) {
    const Bytes signature(std::begin("Photoshop 3.0"), std::end("Photoshop 3.0"));
    std::vector<Bytes> payloads, expected;
    for (int s = 0; s < 4; ++s) {
        Bytes payload = signature, kept = signature;
        for (int k = 0;; ++k) {
            const bool thumbnail = k % 2 == 1;
            const auto type = static_cast<std::uint16_t>(thumbnail ? (k % 4 == 1 ? 0x0409 : 0x040C) : 0x0404 + k % 3);
            const Bytes r =
                PhotoshopResource(type, Bytes(static_cast<std::size_t>(k % 7), static_cast<std::uint8_t>(s + k)),
                                  k % 5 == 0 ? "name" : "");
            if (payload.size() + r.size() > 65000) break;
            Append(payload, r);
            if (!thumbnail) Append(kept, r);
        }
        payloads.push_back(payload);
        expected.push_back(kept);
    }
    const Bytes thumbnail = PhotoshopResource(0x0409, Bytes(40, 7));
    Bytes unknown = PhotoshopResource(0x0404, Bytes(3, 1));
    unknown[0] = 'X';
    Bytes cut = PhotoshopResource(0x040C, Bytes(40, 9));
    cut.resize(cut.size() - 10);
    // After a resource of an unknown kind, and at the end of a segment.
    for (const Bytes& tail : {unknown + thumbnail, cut}) {
        payloads.push_back(signature + thumbnail + tail);
        expected.push_back(signature + tail);
    }
    Bytes photo = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(32, 16));
    Bytes segments;
    for (const Bytes& p : payloads) {
        Append(segments,
               {0xFF, 0xED, static_cast<std::uint8_t>((p.size() + 2) >> 8), static_cast<std::uint8_t>(p.size() + 2)});
        Append(segments, p);
    }
    photo.insert(photo.begin() + 2, segments.begin(), segments.end());
    testkit::TempDir dir;
    testkit::WriteBytes(dir / "in.jpg", photo);

    RecordingBox box;
    ASSERT_TRUE(Rotate(dir / "in.jpg", dir / "out.jpg", {90, {.Quality = 90}}, box));
    std::vector<Bytes> written;
    for (const auto& seg : testkit::JpegSegments(testkit::ReadBytes(dir / "out.jpg")))
        if (seg.marker == 0xED) written.push_back(seg.payload);
    ASSERT_EQ(written.size(), expected.size());
    for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], expected[i]) << "segment " << i;
}

// Today's output, made through the codec directly, of the picture as a
// photo stored with `orientation` is shown: a plain output has no
// orientation left to show it by, so it is stored upright.
Bytes PlainOutput(const std::string& src, int angle, int quality, int orientation = 1) {
    const Bytes bytes = testkit::ReadBytes(src);
    const TBitmap picture = testkit::ShownWithOrientation(DecodeJpeg(bytes.data(), bytes.size()).picture, orientation);
    const EncodedJpeg e =
        angle % 360 == 0 ? EncodeJpeg(picture, quality) : EncodeJpeg(TurnedRows(picture, angle, clWindow), quality);
    return Bytes(e.bytes.get(), e.bytes.get() + e.size);
}

TEST(PlainOutput, ByteIdenticalWithoutMetadataToKeepOrWhenStripped) {
    testkit::TempDir dir;
    const TBitmap photo = testkit::PhotoLikeBitmap(45, 30, 3);
    testkit::JpegOptions tagged;
    tagged.with_metadata = true;
    tagged.exif = testkit::CameraExif(45, 30, 6, testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(12, 8)));
    tagged.icc_profile = testkit::DisplayP3Profile();
    struct Case {
        const char* name;
        testkit::JpegOptions options;
        TTurnStyle style;
        int orientation = 1;
    };
    const Case cases[] = {
        {"plain.jpg", {}, {}},
        {"adobe.jpg", {testkit::JpegKind::AdobeCmyk}, {}},  // an Adobe segment, which is not carried
        {"tagged.jpg", tagged, {.KeepMetadata = false}, 6},
        {"plain_auto.jpg", {}, {.KeepMetadata = true, .AutoOrient = true}},
    };
    for (const Case& c : cases) {
        const std::string src = dir / c.name;
        testkit::WriteJpegFile(src, photo, c.options);
        for (int angle : {0, 90, -90, 180, 37}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(angle));
            RecordingBox box;
            TTurnStyle style = c.style;
            style.Quality = 85;
            ASSERT_TRUE(Rotate(src, dir / "out.jpg", {angle, style}, box));
            EXPECT_TRUE(box.warnings.empty());
            EXPECT_EQ(testkit::ReadBytes(dir / "out.jpg"), PlainOutput(src, angle, 85, c.orientation));
        }
    }
}

}  // namespace
