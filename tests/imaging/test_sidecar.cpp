// SPDX-License-Identifier: GPL-3.0-or-later

// XMP sidecar files: which files beside a photo are its sidecars, which
// record edits a turn would spoil, and a sidecar made true for a turned
// photo as its embedded packet is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/sidecar.h"
#include "testkit/region_packets.h"

using namespace tolvenor;

namespace {

TEST(Sidecar, ItsNamesAreThePhotosWithOrWithoutItsExtensionInAnyCase) {
    const std::vector<std::string> folder = {"a.jpg", "a.jpg.xmp", "A.XMP",     "ab.xmp", "a.jpeg.xmp",
                                             "b.JPG", "B.jpg.XMP", "b.xmp.bak", "c.jpg",  "a.xmp.xmp"};
    struct TCase {
        std::string photo;
        std::vector<std::string> sidecars;
    } const cases[] = {
        {"a.jpg", {"a.jpg.xmp", "A.XMP"}},
        {"b.JPG", {"B.jpg.XMP"}},
        {"c.jpg", {}},
        {"a.jpeg", {"A.XMP", "a.jpeg.xmp"}},
    };
    for (const TCase& c : cases) EXPECT_EQ(SidecarNamesAmong(c.photo, folder), c.sidecars) << c.photo;
}

TEST(Sidecar, EditsOnTheOldPixelsAreFound) {
    const std::string dt = "xmlns:darktable=\"http://darktable.sf.net/\"";
    const std::string crs = "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"";
    const auto packet = [](const std::string& ns, const std::string& attributes, const std::string& elements) {
        return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
               "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
               "<rdf:Description rdf:about=\"\" " +
               ns + " " + attributes + ">" + elements + "</rdf:Description></rdf:RDF></x:xmpmeta>";
    };
    struct TCase {
        std::string text;
        std::optional<std::string> edits;
    } const cases[] = {
        {packet(dt, "darktable:xmp_version=\"5\"",
                "<darktable:history><rdf:Seq><rdf:li darktable:operation=\"crop\"/></rdf:Seq></darktable:history>"),
         "darktable's edit history"},
        {packet(crs, "crs:HasCrop=\"True\" crs:CropTop=\"0.1\"", ""), "crop settings"},
        {packet(crs, "crs:HasCrop=\"False\" crs:CropTop=\"0\" crs:Exposure2012=\"+0.5\"", ""), std::nullopt},
        {packet(dt, "darktable:xmp_version=\"5\"", ""), std::nullopt},
        {"not xml <", std::nullopt},
    };
    for (const TCase& c : cases) EXPECT_EQ(SidecarEdits(c.text), c.edits) << c.text;
}

// A photo stored 60 x 40 with orientation 6, turned a quarter turn on its
// stored pixels: the sidecar's orientation, dimensions and region follow.
TEST(Sidecar, IsMadeTrueAsTheEmbeddedPacketIs) {
    const std::string text = testkit::XmpPacketAround(
        "<tiff:Orientation xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\">6</tiff:Orientation>"
        "<exif:PixelXDimension xmlns:exif=\"http://ns.adobe.com/exif/1.0/\">60</exif:PixelXDimension>"
        "<exif:PixelYDimension xmlns:exif=\"http://ns.adobe.com/exif/1.0/\">40</exif:PixelYDimension>" +
        testkit::RegionsXmp(testkit::RegionForm::Microsoft, {{12, 6, 18, 8}}, 60, 40));
    const auto made = SidecarMadeTrue(text, 1, TRegionMove{TPixelMove::Turn(-90), 60, 40, 40, 60});
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->changed);
    EXPECT_TRUE(made->notes.empty());
    EXPECT_NE(made->text.find(">1</tiff:Orientation>"), std::string::npos) << made->text;
    EXPECT_NE(made->text.find(">40</exif:PixelXDimension>"), std::string::npos);
    EXPECT_NE(made->text.find(">60</exif:PixelYDimension>"), std::string::npos);
    // Turned clockwise, the stored box (12, 6)-(30, 14) of 60 x 40 lands at
    // (40 - 14, 12)-(40 - 6, 30) of 40 x 60.
    EXPECT_NE(made->text.find("<MPReg:Rectangle>0.65, 0.2, 0.2, 0.3</MPReg:Rectangle>"), std::string::npos)
        << made->text;

    const auto same = SidecarMadeTrue(made->text, 1, TRegionMove{TPixelMove{}, 40, 60, 40, 60});
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->changed);
    EXPECT_EQ(same->text, made->text);
    EXPECT_FALSE(SidecarMadeTrue("<not xmp", 1, TRegionMove{TPixelMove{}, 40, 60, 40, 60}));

    // A turn recorded in the orientation tag alone: the stored pixels, their
    // size and the regions on them stay.
    const auto tagged = SidecarMadeTrue(text, 3, std::nullopt);
    ASSERT_TRUE(tagged);
    std::string expected = text;
    expected.replace(expected.find(">6</tiff:Orientation>"), 2, ">3");
    EXPECT_EQ(tagged->text, expected);
}

}  // namespace
