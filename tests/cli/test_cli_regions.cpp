// SPDX-License-Identifier: GPL-3.0-or-later

// Face regions through whole runs of the program: photos stored with each
// of the common orientations carry MWG, Microsoft and IPTC regions around a
// marked square of their stored picture. After each turn, lossless or not,
// exiftool reads regions that still frame where the square's pixels went
// in the decoded output, and an undo brings them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/jpeg_codec.h"
#include "testkit/cli_runner.h"
#include "testkit/region_packets.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Form = testkit::RegionForm;

namespace {

// Whole coding blocks both ways, so that every quarter turn is lossless.
constexpr int kWidth = 64, kHeight = 48;
constexpr testkit::RegionRect kSquare{16, 8, 16, 16};
const int kOrientations[] = {1, 3, 6, 8};

struct TBox {
    double x0, y0, x1, y1;
};

testkit::CliResult RunCli(const testkit::TempDir& tmp, const std::vector<std::string>& args) {
    return testkit::RunCli(
        args, testkit::CliStart().With("XDG_DATA_HOME", tmp / "data").With("XDG_STATE_HOME", tmp / "state"));
}

// A red square on white, stored as it is; the regions frame it, and the MWG
// list's AppliedToDimensions gives the size as the photo is shown.
void WritePhoto(const std::string& path, int orientation, const std::string& extra_regions = {}) {
    tolvenor::TBitmap b(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool in = x >= kSquare.x && x < kSquare.x + kSquare.w && y >= kSquare.y && y < kSquare.y + kSquare.h;
            std::uint8_t* p = b.ScanLine(y) + 3 * x;
            p[0] = 255;
            p[1] = p[2] = in ? 0 : 255;
        }
    std::string mwg = testkit::RegionsXmp(Form::Mwg, {kSquare}, kWidth, kHeight);
    if (orientation < 5) {  // shown as stored: the displayed size is the stored one
        const std::string sideways = "stDim:w=\"48\" stDim:h=\"64\"";
        mwg.replace(mwg.find(sideways), sideways.size(), "stDim:w=\"64\" stDim:h=\"48\"");
    }
    testkit::JpegOptions options;
    options.quality = 95;
    options.exif = testkit::CameraExif(kWidth, kHeight, orientation);
    options.xmp =
        testkit::XmpPacketAround(mwg + testkit::RegionsXmp(Form::Microsoft, {kSquare}, kWidth, kHeight) +
                                 testkit::RegionsXmp(Form::IptcPixel, {kSquare}, kWidth, kHeight) + extra_regions);
    fs::create_directories(fs::path(path).parent_path());
    testkit::WriteJpegFile(path, b, options);
}

// Where the square's pixels are in the stored picture of a JPEG file, and its size.
TBox MarkedPixels(const std::string& path, int* width, int* height) {
    const Bytes bytes = testkit::ReadBytes(path);
    const tolvenor::TBitmap b = tolvenor::DecodeJpeg(bytes.data(), bytes.size()).picture;
    *width = b.Width();
    *height = b.Height();
    TBox e{1e9, 1e9, -1, -1};
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const std::uint8_t* p = b.ScanLine(y) + 3 * x;
            if (p[0] < 160 || p[1] > 96 || p[2] > 96) continue;
            e = {std::min<double>(e.x0, x), std::min<double>(e.y0, y), std::max<double>(e.x1, x + 1),
                 std::max<double>(e.y1, y + 1)};
        }
    return e;
}

// Each form's region as exiftool reads it, in the stored picture's pixels,
// and the MWG list's AppliedToDimensions.
struct TRegions {
    TBox mwg, microsoft, iptc;
    double applied_w, applied_h;
};

TRegions RegionsOf(const std::string& path, int width, int height) {
    const auto t = testkit::ExifToolTags(
        path, {"XMP-mwg-rs:RegionAreaX", "XMP-mwg-rs:RegionAreaY", "XMP-mwg-rs:RegionAreaW", "XMP-mwg-rs:RegionAreaH",
               "XMP-MP:RegionRectangle", "XMP-iptcExt:ImageRegionBoundaryX", "XMP-iptcExt:ImageRegionBoundaryY",
               "XMP-iptcExt:ImageRegionBoundaryW", "XMP-iptcExt:ImageRegionBoundaryH",
               "XMP-mwg-rs:RegionAppliedToDimensionsW", "XMP-mwg-rs:RegionAppliedToDimensionsH"});
    EXPECT_EQ(t.size(), 11u);
    if (t.size() != 11u || std::count(t.begin(), t.end(), "-") > 0) {
        ADD_FAILURE() << path << " lacks a region";
        return {};
    }
    TRegions r;
    const double x = std::stod(t[0]) * width, y = std::stod(t[1]) * height, w = std::stod(t[2]) * width,
                 h = std::stod(t[3]) * height;
    r.mwg = {x - w / 2, y - h / 2, x + w / 2, y + h / 2};
    double v[4] = {};
    EXPECT_EQ(std::sscanf(t[4].c_str(), "%lf, %lf, %lf, %lf", &v[0], &v[1], &v[2], &v[3]), 4) << t[4];
    r.microsoft = {v[0] * width, v[1] * height, (v[0] + v[2]) * width, (v[1] + v[3]) * height};
    const double ix = std::stod(t[5]), iy = std::stod(t[6]);
    r.iptc = {ix, iy, ix + std::stod(t[7]), iy + std::stod(t[8])};
    r.applied_w = std::stod(t[9]);
    r.applied_h = std::stod(t[10]);
    return r;
}

// The region frames the marked pixels: it holds them all, and for an exact
// move its edges are theirs; a free turn's may grow by what a box turned
// about its corners needs.
void ExpectFrames(const TBox& region, const TBox& marked, bool exact, const std::string& what) {
    const double inside = exact ? 0.01 : 1.01;  // a turned edge's pixels are part red
    EXPECT_LE(region.x0, marked.x0 + inside) << what;
    EXPECT_LE(region.y0, marked.y0 + inside) << what;
    EXPECT_GE(region.x1, marked.x1 - inside) << what;
    EXPECT_GE(region.y1, marked.y1 - inside) << what;
    const double slack = exact ? 0.01 : 0.5 * std::max(marked.x1 - marked.x0, marked.y1 - marked.y0);
    EXPECT_GE(region.x0, marked.x0 - slack) << what;
    EXPECT_GE(region.y0, marked.y0 - slack) << what;
    EXPECT_LE(region.x1, marked.x1 + slack) << what;
    EXPECT_LE(region.y1, marked.y1 + slack) << what;
}

// Every photo of the tree, stored in each orientation, turned into another
// folder: the stored square moves (or, with the orientation kept, moves by
// the turn as seen through it), and the regions go with it.
TEST(CliRegions, RegionsFrameTheirSquareAfterEveryTurn) {
    if (!testkit::HaveCommand("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    testkit::TempDir tmp;
    for (const int o : kOrientations) WritePhoto(tmp / ("src/o" + std::to_string(o) + ".jpg"), o);
    struct TCase {
        std::vector<std::string> args;
        bool exact;
    };
    const TCase cases[] = {
        {{"-r", "90", "--lossless"}, true},
        {{"-r", "180", "--lossless"}, true},
        {{"-r", "-90", "--lossless", "--auto-orient"}, true},
        {{"-r", "-90"}, true},
        {{"-r", "90", "--auto-orient"}, true},
        {{"-r", "30"}, false},
        {{"-r", "-37", "--auto-orient"}, false},
    };
    int n = 0;
    for (const TCase& c : cases) {
        const std::string out = tmp / ("out" + std::to_string(n++));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out, tmp / "src"});
        const testkit::CliResult run = RunCli(tmp, args);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const int o : kOrientations) {
            const std::string path = out + "/o" + std::to_string(o) + ".jpg";
            const std::string what = path + " after " + c.args[1];
            int width = 0, height = 0;
            const TBox marked = MarkedPixels(path, &width, &height);
            ASSERT_GT(marked.x1, marked.x0) << what;
            const TRegions r = RegionsOf(path, width, height);
            ExpectFrames(r.mwg, marked, c.exact, what + " (MWG)");
            ExpectFrames(r.microsoft, marked, c.exact, what + " (Microsoft)");
            ExpectFrames(r.iptc, marked, c.exact, what + " (IPTC)");
            EXPECT_EQ(r.applied_w, width) << what;
            EXPECT_EQ(r.applied_h, height) << what;
        }
    }
}

// A lossless turn over the sources, taken back without a backup: the
// regions are turned back with the picture and frame the square again; and
// one kept in the Trash comes back byte for byte.
TEST(CliRegions, UndoTurnsTheRegionsBack) {
    if (!testkit::HaveCommand("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    for (const bool backup : {false, true}) {
        testkit::TempDir tmp;
        std::vector<Bytes> before;
        for (const int o : kOrientations) {
            WritePhoto(tmp / ("src/o" + std::to_string(o) + ".jpg"), o);
            before.push_back(testkit::ReadBytes(tmp / ("src/o" + std::to_string(o) + ".jpg")));
        }
        std::vector<std::string> args = {"-r", "90", "--lossless", "--replace", "--journal", tmp / "run.jsonl"};
        if (backup) args.push_back("--backup");
        args.push_back(tmp / "src");
        ASSERT_EQ(RunCli(tmp, args).status, 0);
        const testkit::CliResult undone = RunCli(tmp, {"--undo", tmp / "run.jsonl"});
        ASSERT_EQ(undone.status, 0) << undone.err;
        for (std::size_t i = 0; i < std::size(kOrientations); ++i) {
            const std::string path = tmp / ("src/o" + std::to_string(kOrientations[i]) + ".jpg");
            if (backup) {
                EXPECT_EQ(testkit::ReadBytes(path), before[i]) << path;
                continue;
            }
            int width = 0, height = 0;
            const TBox marked = MarkedPixels(path, &width, &height);
            EXPECT_EQ(width, kWidth);
            const TRegions r = RegionsOf(path, width, height);
            for (const TBox& region : {r.mwg, r.microsoft, r.iptc}) ExpectFrames(region, marked, true, path);
        }
    }
}

// A region of a shape the program does not know is left as it was, and the
// photo's entry in the list says so; the regions it knows are moved.
TEST(CliRegions, ARegionOfAnUnknownKindIsNamedInTheList) {
    testkit::TempDir tmp;
    const std::string ellipse =
        "<Iptc4xmpExt:ImageRegion><rdf:Bag><rdf:li rdf:parseType=\"Resource\"><Iptc4xmpExt:rId>oval</Iptc4xmpExt:rId>"
        "<Iptc4xmpExt:RegionBoundary rdf:parseType=\"Resource\"><Iptc4xmpExt:rbShape>ellipse</Iptc4xmpExt:rbShape>"
        "<Iptc4xmpExt:rbUnit>pixel</Iptc4xmpExt:rbUnit></Iptc4xmpExt:RegionBoundary></rdf:li></rdf:Bag>"
        "</Iptc4xmpExt:ImageRegion>";
    WritePhoto(tmp / "src/odd.jpg", 1, ellipse);
    const testkit::CliResult run = RunCli(tmp, {"-r", "90", "-o", tmp / "out", tmp / "src"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string all = run.out + run.err;
    EXPECT_NE(all.find("Face region of \"" + (tmp / "src/odd.jpg") +
                       "\" left where it was: the IPTC region \"oval\" is of a kind not known here."),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("1 turned"), std::string::npos) << all;
}

}  // namespace
