// SPDX-License-Identifier: GPL-3.0-or-later

// Sidecar files through whole runs of the program: a tree of a.jpg with
// a.jpg.xmp, b.jpg with b.xmp and c.jpg with a sidecar recording darktable
// edits. Each photo carries the same packet as its sidecar, so the
// sidecar made true must read, through exiftool, as the photo's own
// packet made true does: the same orientation, dimensions and regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "testkit/cli_runner.h"
#include "testkit/region_packets.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Form = testkit::RegionForm;

namespace {

// Whole coding blocks both ways: every quarter turn is lossless.
constexpr int kWidth = 64, kHeight = 48;
constexpr testkit::RegionRect kSquare{16, 8, 16, 24};

const std::vector<std::string> kTags = {
    "XMP-tiff:Orientation",        "XMP-exif:ExifImageWidth",      "XMP-exif:ExifImageHeight",
    "XMP-mwg-rs:RegionAreaX",      "XMP-mwg-rs:RegionAreaY",       "XMP-mwg-rs:RegionAreaW",
    "XMP-mwg-rs:RegionAreaH",      "XMP-MP:RegionRectangle",       "XMP-iptcExt:ImageRegionBoundaryX",
    "XMP-iptcExt:ImageRegionBoundaryY", "XMP-iptcExt:ImageRegionBoundaryW", "XMP-iptcExt:ImageRegionBoundaryH",
    "XMP-mwg-rs:RegionAppliedToDimensionsW", "XMP-mwg-rs:RegionAppliedToDimensionsH"};

std::string Packet(int orientation, const std::string& more = {}, int width = kWidth, int height = kHeight) {
    const std::string tiff = "http://ns.adobe.com/tiff/1.0/", exif = "http://ns.adobe.com/exif/1.0/";
    return testkit::XmpPacketAround(
        "<tiff:Orientation xmlns:tiff=\"" + tiff + "\">" + std::to_string(orientation) + "</tiff:Orientation>" +
        "<exif:PixelXDimension xmlns:exif=\"" + exif + "\">" + std::to_string(width) + "</exif:PixelXDimension>" +
        "<exif:PixelYDimension xmlns:exif=\"" + exif + "\">" + std::to_string(height) + "</exif:PixelYDimension>" +
        testkit::RegionsXmp(Form::Mwg, {kSquare}, width, height) +
        testkit::RegionsXmp(Form::Microsoft, {kSquare}, width, height) +
        testkit::RegionsXmp(Form::IptcPixel, {kSquare}, width, height) + more);
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The files below `dir` with their bytes, by their paths below it.
std::map<std::string, Bytes> TreeOf(const fs::path& dir) {
    std::map<std::string, Bytes> tree;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) tree[fs::relative(e.path(), dir).string()] = testkit::ReadBytes(e.path());
    return tree;
}

const std::string kHistory =
    "<darktable:history xmlns:darktable=\"http://darktable.sf.net/\"><rdf:Seq><rdf:li "
    "darktable:operation=\"crop\"/></rdf:Seq></darktable:history>";

void WritePhoto(const fs::path& path, int orientation, const std::string& sidecar, const std::string& more = {}) {
    testkit::JpegOptions options;
    options.exif = testkit::CameraExif(kWidth, kHeight, orientation);
    options.xmp = Packet(orientation);
    fs::create_directories(path.parent_path());
    testkit::WriteJpegFile(path, testkit::PhotoLikeBitmap(kWidth, kHeight, orientation), options);
    WriteText(path.parent_path() / sidecar, Packet(orientation, more));
}

// a.jpg (orientation 6) with a.jpg.xmp, b.jpg (8) with B.XMP, c.jpg (3)
// with c.jpg.xmp that records darktable's edits.
std::map<std::string, Bytes> MakeTree(const fs::path& src) {
    WritePhoto(src / "a.jpg", 6, "a.jpg.xmp");
    WritePhoto(src / "b.jpg", 8, "B.XMP");
    WritePhoto(src / "c.jpg", 3, "c.jpg.xmp", kHistory);
    return TreeOf(src);
}

testkit::CliResult RunCli(const testkit::TempDir& tmp, std::vector<std::string> args, bool turn = true) {
    if (turn) args.insert(args.begin(), {"-r", "90", "--lossless", "--auto-orient"});
    return testkit::RunCli(
        args, testkit::CliStart().With("XDG_DATA_HOME", tmp / "data").With("XDG_STATE_HOME", tmp / "state"));
}

// The sidecar reads as the photo's own packet, made true by the same run.
void ExpectFollows(const fs::path& sidecar, const fs::path& photo) {
    const std::vector<std::string> own = testkit::ExifToolTags(photo, kTags);
    ASSERT_EQ(std::count(own.begin(), own.end(), "-"), 0) << photo;
    EXPECT_EQ(own[0], "1") << photo;  // stood upright
    EXPECT_EQ(testkit::ExifToolTags(sidecar, kTags), own) << sidecar;
}

std::size_t InTrash(const testkit::TempDir& tmp) {
    std::size_t n = 0;
    for (const char* part : {"files", "info"})
        if (const fs::path folder = tmp.path() / "data/Trash" / part; fs::exists(folder)) n += TreeOf(folder).size();
    return n;
}

const std::string kLeftC = "\" as it was: it records darktable's edit history made on the picture before the turn.";

TEST(CliSidecars, ReplacedPhotosTakeTheirSidecarsAlongAndAnUndoGivesBackEveryByte) {
    if (!testkit::HaveCommand("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    testkit::TempDir tmp;
    const auto before = MakeTree(tmp / "src");
    const testkit::CliResult run =
        RunCli(tmp, {"--replace", "--backup", "--journal", tmp / "run.jsonl", tmp / "src"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectFollows(tmp / "src/a.jpg.xmp", tmp / "src/a.jpg");
    ExpectFollows(tmp / "src/B.XMP", tmp / "src/b.jpg");
    EXPECT_EQ(testkit::ReadBytes(tmp / "src/c.jpg.xmp"), before.at("c.jpg.xmp"));
    EXPECT_NE(run.err.find("Left the sidecar \"" + (tmp / "src/c.jpg.xmp") + kLeftC), std::string::npos) << run.err;
    EXPECT_EQ(InTrash(tmp), 2u * 5);  // the three photos and two sidecars, each with its info file

    const testkit::CliResult undone = RunCli(tmp, {"--undo", tmp / "run.jsonl"}, false);
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_NE(undone.err.find("Undone: 5 restored, 0 removed, 0 left."), std::string::npos) << undone.err;
    EXPECT_TRUE(TreeOf(tmp / "src") == before);
    EXPECT_EQ(InTrash(tmp), 0u);
}

// Outputs beside their sources or in another folder get sidecars of their
// own, named after them in their sources' style; the sources' sidecars
// stay as they are, and an undo removes what the run made.
TEST(CliSidecars, AnOutputElsewhereGetsItsOwnSidecarNamedAfterIt) {
    if (!testkit::HaveCommand("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    struct TCase {
        std::vector<std::string> placement;
        std::string a, b, out_a, out_b;  // below the case's folder
    } const cases[] = {
        {{"-o", "OUT"}, "out/a.jpg.xmp", "out/b.XMP", "out/a.jpg", "out/b.jpg"},
        {{"--suffix", "_r"}, "src/a_r.jpg.xmp", "src/b_r.XMP", "src/a_r.jpg", "src/b_r.jpg"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.placement[0]);
        testkit::TempDir tmp;
        const auto before = MakeTree(tmp / "src");
        std::vector<std::string> args = c.placement;
        if (args[1] == "OUT") args[1] = tmp / "out";
        args.insert(args.end(), {"--journal", tmp / "run.jsonl", tmp / "src"});
        const testkit::CliResult run = RunCli(tmp, args);
        ASSERT_EQ(run.status, 0) << run.err;
        ExpectFollows(tmp / c.a, tmp / c.out_a);
        ExpectFollows(tmp / c.b, tmp / c.out_b);
        for (const std::string name : {"a.jpg.xmp", "B.XMP", "c.jpg.xmp"})
            EXPECT_EQ(testkit::ReadBytes(tmp.path() / "src" / name), before.at(name)) << name;
        EXPECT_NE(run.err.find("Left the sidecar \"" + (tmp / "src/c.jpg.xmp") + kLeftC), std::string::npos);

        const testkit::CliResult undone = RunCli(tmp, {"--undo", tmp / "run.jsonl"}, false);
        EXPECT_NE(undone.err.find("Undone: 0 restored, 5 removed, 0 left."), std::string::npos) << undone.err;
        EXPECT_TRUE(TreeOf(tmp / "src") == before);
    }
}

// A turn recorded in the orientation tag leaves the stored pixels, so the
// sidecar takes the new orientation and keeps its size and regions, as the
// photo's own packet does; an undo gives both back.
TEST(CliSidecars, ATurnRecordedInTheTagGivesTheSidecarTheNewOrientationAlone) {
    if (!testkit::HaveCommand("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    testkit::TempDir tmp;
    // Halved colour and a height of 56: no whole blocks across the turned edge.
    constexpr int width = 72, height = 56;
    testkit::JpegOptions options;
    options.exif = testkit::CameraExif(width, height, 6);
    options.xmp = Packet(6, {}, width, height);
    fs::create_directories(tmp / "src");
    testkit::WriteJpegFile(tmp / "src/a.jpg", testkit::PhotoLikeBitmap(width, height, 6), options);
    WriteText(tmp / "src/a.jpg.xmp", Packet(6, {}, width, height));
    const auto before = TreeOf(tmp / "src");

    const testkit::CliResult run = RunCli(
        tmp, {"-r", "90", "--lossless", "--edges", "tag", "--replace", "--backup", "--journal", tmp / "run.jsonl",
              tmp / "src"},
        false);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> own = testkit::ExifToolTags(tmp / "src/a.jpg", kTags);
    EXPECT_EQ(own[0], "3");  // a quarter right more than the camera's quarter right
    EXPECT_EQ(testkit::ExifToolTags(tmp / "src/a.jpg.xmp", kTags), own);
    EXPECT_EQ(own[1], std::to_string(width));

    const testkit::CliResult undone = RunCli(tmp, {"--undo", tmp / "run.jsonl"}, false);
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_TRUE(TreeOf(tmp / "src") == before);
}

// A dry run names the sidecars it would write and those it would leave,
// and writes nothing.
TEST(CliSidecars, ADryRunNamesTheSidecars) {
    testkit::TempDir tmp;
    MakeTree(tmp / "src");
    const testkit::CliResult run = RunCli(tmp, {"-n", "-o", tmp / "out", tmp / "src"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& line :
         {(tmp / "src/a.jpg.xmp") + " -> " + (tmp / "out/a.jpg.xmp") + " (sidecar)\n",
          (tmp / "src/B.XMP") + " -> " + (tmp / "out/b.XMP") + " (sidecar)\n",
          (tmp / "src/c.jpg.xmp") +
              " (sidecar left as it was: it records darktable's edit history made on the picture before the turn)\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    EXPECT_FALSE(fs::exists(tmp / "out"));
}

// Sidecars the run must not touch: with the metadata stripped, and those
// of photos a list of files leaves out.
TEST(CliSidecars, SidecarsOfStrippedOrUnlistedPhotosAreLeftAlone) {
    testkit::TempDir tmp;
    const auto before = MakeTree(tmp / "src");
    WriteText(tmp / "list", "a.jpg\n");
    struct TCase {
        std::vector<std::string> args;
        std::vector<std::string> changed;
    } const cases[] = {
        {{"--strip-metadata", "--replace"}, {}},
        {{"--files-from", tmp / "list", "--replace"}, {"a.jpg.xmp"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.args[0]);
        testkit::TempDir run_tmp;
        fs::copy(tmp / "src", run_tmp / "src");
        std::vector<std::string> args = c.args;
        args.push_back(run_tmp / "src");
        const testkit::CliResult run = RunCli(run_tmp, args);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string name : {"a.jpg.xmp", "B.XMP", "c.jpg.xmp"}) {
            const bool changed = std::find(c.changed.begin(), c.changed.end(), name) != c.changed.end();
            EXPECT_EQ(testkit::ReadBytes(run_tmp.path() / "src" / name) != before.at(name), changed) << name;
        }
    }
}

}  // namespace
