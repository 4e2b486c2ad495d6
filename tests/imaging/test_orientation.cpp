// SPDX-License-Identifier: GPL-3.0-or-later

// Turning a photo as its EXIF orientation shows it: the pixel moves, and
// whole files against ImageMagick's -auto-orient.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "batch/rotate_file.h"
#include "imaging/jpeg_codec.h"
#include "imaging/orientation.h"
#include "imaging/rotate.h"
#include "imaging/rotation.h"
#include "testkit/testkit.h"

using namespace tolvenor;
using Bytes = std::vector<std::uint8_t>;

namespace {

class QuietBox : public IInformationBox {
public:
    void ShowInformation(const std::string& text) override { ADD_FAILURE() << text; }
};

TEST(PixelMoves, QuarterTurnsAreTheFormulaWhereItIsAPermutation) {
    // Even sides: the formula moves every pixel and leaves no background.
    const TBitmap b = testkit::NumberedBitmap(6, 4);
    for (int angle : {0, 90, 180, 270, -90, 450})
        EXPECT_EQ(MovePixels(b, TPixelMove::Turn(angle)), detail::CreateRotatedBitmapByFormula(b, angle, clWindow))
            << angle;
}

TEST(PixelMoves, OneComposedMoveEqualsMakingUprightThenTurning) {
    // Odd sides, where any slip of a row or column shows.
    const TBitmap b = testkit::NumberedBitmap(5, 3);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const TBitmap upright = MovePixels(b, TPixelMove::Upright(orientation));
        EXPECT_EQ(upright.Width(), orientation >= 5 ? 3 : 5);
        for (int angle : {0, 90, 180, 270}) {
            const TPixelMove once = TPixelMove::Upright(orientation).Then(TPixelMove::Turn(angle));
            EXPECT_EQ(MovePixels(b, once), MovePixels(upright, TPixelMove::Turn(angle)))
                << "orientation " << orientation << " angle " << angle;
        }
    }
}

TEST(PixelMoves, DryRunWordsForTheMove) {
    struct Case {
        int orientation;
        long long clockwise;
        bool upright;
        const char* text;
    };
    const Case cases[] = {
        {6, 90, true, "pixels turned 180 clockwise"},
        {6, -90, true, "pixels left as they are"},
        {3, 90, true, "pixels turned 270 clockwise"},
        {2, 0, true, "pixels mirrored left to right"},
        {4, 0, true, "pixels mirrored top to bottom"},
        {5, 90, true, "pixels mirrored left to right"},
        {7, 90, true, "pixels mirrored top to bottom"},
        {2, 90, true, "pixels mirrored left to right, then turned 90 clockwise"},
        {8, 37, true, "pixels turned 270 clockwise to stand upright, then 37 clockwise"},
        {6, -37, true, "pixels turned 90 clockwise to stand upright, then 37 counter-clockwise"},
        // The orientation kept: a mirrored one turns the stored pixels the other way.
        {6, 90, false, "pixels turned 90 clockwise, orientation kept"},
        {8, -90, false, "pixels turned 270 clockwise, orientation kept"},
        {5, 90, false, "pixels turned 270 clockwise, orientation kept"},
        {2, 180, false, "pixels turned 180 clockwise, orientation kept"},
        {3, 37, false, "pixels turned 37 clockwise, orientation kept"},
        {7, 37, false, "pixels turned 37 counter-clockwise, orientation kept"},
    };
    for (const Case& c : cases) EXPECT_EQ(DescribeOrientedTurn(c.orientation, c.clockwise, c.upright), c.text);
}

// The stored move of a kept orientation is the turn seen through it: the
// orientation's move undone, the turn, the orientation's move made again.
TEST(PixelMoves, AKeptOrientationTurnsTheStoredPixelsAsSeenThroughIt) {
    for (int orientation = 1; orientation <= 8; ++orientation)
        for (int angle : {0, 90, 180, 270, -90}) {
            const TStoredTurn stored = TStoredTurn::For(angle, orientation, false);
            EXPECT_EQ(stored.tag, orientation);
            const TPixelMove upright = TPixelMove::Upright(orientation);
            // Stored move, then shown, equals shown, then turned.
            EXPECT_EQ(stored.Move().Then(upright), upright.Then(TPixelMove::Turn(angle)))
                << "orientation " << orientation << " angle " << angle;
            EXPECT_EQ(MoveNamed(MoveName(stored.Move())), stored.Move());
        }
}

// A dry run's words for a move of the photo as seen: flips in the stored
// pixels' terms, through a kept orientation too.
TEST(PixelMoves, ASeenFlipIsDescribedAsTheStoredPixelsMove) {
    struct Case {
        int orientation;
        const char* move;
        long long clockwise;
        bool upright;
        const char* text;
    };
    const Case cases[] = {
        {1, "flip-horizontal", 0, false, "pixels mirrored left to right, orientation kept"},
        {1, "flip-vertical", 0, true, "pixels mirrored top to bottom"},
        // Stored on its side, the photo's left and right are its stored top and bottom.
        {6, "flip-horizontal", 0, false, "pixels mirrored top to bottom, orientation kept"},
        {1, "flip-horizontal", -37, true, "pixels mirrored left to right, then turned 37 counter-clockwise"},
        {1, "none", 90, true, "pixels turned 90 clockwise"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DescribeSeenTurn(c.orientation, *MoveNamed(c.move), c.clockwise, c.upright), c.text) << c.move;
}

// A binary PPM as ImageMagick writes it.
TBitmap ReadPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    if (magic != "P6" || max != 255 || w <= 0 || h <= 0) return {};
    TBitmap b(w, h);
    std::vector<char> row(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        in.read(row.data(), static_cast<std::streamsize>(row.size()));
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y,
                       {static_cast<std::uint8_t>(row[3 * x]), static_cast<std::uint8_t>(row[3 * x + 1]),
                        static_cast<std::uint8_t>(row[3 * x + 2])});
    }
    return in ? b : TBitmap{};
}

TBitmap DecodeFile(const std::string& path) {
    const Bytes bytes = testkit::ReadBytes(path);
    return DecodeJpeg(bytes.data(), bytes.size()).picture;
}

void SetOrientation(const std::string& path, int orientation) {
    int status = 0;
    const std::string out =
        testkit::RunCommand("exiftool -q -overwrite_original -Orientation#=" + std::to_string(orientation) + " " +
                                testkit::Quoted(path) + " 2>&1",
                            &status);
    ASSERT_EQ(status, 0) << out;
}

// The photos for the eight orientations: the corpus's own where it has
// them, the rest made from an upright one with exiftool.
std::vector<std::pair<int, std::string>> EightOrientations(const testkit::TempDir& dir) {
    std::vector<std::pair<int, std::string>> photos;
    const std::string corpus = testkit::CorpusDir();
    std::string upright = corpus.empty() ? "" : corpus + "/exif_orientation/Landscape_1.jpg";
    if (upright.empty()) {
        upright = dir / "upright.jpg";
        testkit::JpegOptions options;
        options.exif = testkit::CameraExif(90, 60, 1);
        testkit::WriteJpegFile(upright, testkit::PhotoLikeBitmap(90, 60, 7), options);
    }
    for (int o = 1; o <= 8; ++o) {
        const std::string own = corpus + "/exif_orientation/Landscape_" + std::to_string(o) + ".jpg";
        if (!corpus.empty() && std::filesystem::exists(own)) {
            photos.push_back({o, own});
            continue;
        }
        const std::string made = dir / ("orientation" + std::to_string(o) + ".jpg");
        testkit::WriteBytes(made, testkit::ReadBytes(upright));
        SetOrientation(made, o);
        photos.push_back({o, made});
    }
    return photos;
}

TEST(AutoOrient, EachOrientationTurnedAQuarterRightMatchesImageMagick) {
    if (!testkit::HaveCommand("exiftool") || !testkit::HaveCommand("convert"))
        GTEST_SKIP() << "needs exiftool (libimage-exiftool-perl) and ImageMagick's convert";
    testkit::TempDir dir;
    for (const auto& [orientation, src] : EightOrientations(dir)) {
        SCOPED_TRACE("orientation " + std::to_string(orientation) + ": " + src);
        QuietBox box;
        // Our -r 90 is clockwise, the core's -90; ImageMagick's -rotate 90 is
        // clockwise too.
        ASSERT_TRUE(Rotate(src, dir / "ours.jpg", {-90, {.Quality = 95, .AutoOrient = true}}, box));
        int status = 0;
        testkit::RunCommand(
            "convert " + testkit::Quoted(src) + " -auto-orient -rotate 90 " + testkit::Quoted(dir / "theirs.ppm"),
            &status);
        ASSERT_EQ(status, 0);
        const TBitmap ours = DecodeFile(dir / "ours.jpg"), theirs = ReadPpm(dir / "theirs.ppm");
        ASSERT_EQ(ours.Width(), theirs.Width());
        ASSERT_EQ(ours.Height(), theirs.Height());
        // Two decoders and one more encode apart; a wrong move is tens off.
        EXPECT_LT(testkit::MeanDifference(ours, theirs), 3.0);
        EXPECT_EQ(testkit::ExifToolTags(dir / "ours.jpg", {"EXIF:Orientation"})[0], "1");
    }
}

TEST(AutoOrient, FreeAngleTurnsTheUprightPicture) {
    if (!testkit::HaveCommand("exiftool") || !testkit::HaveCommand("convert"))
        GTEST_SKIP() << "needs exiftool (libimage-exiftool-perl) and ImageMagick's convert";
    testkit::TempDir dir;
    const std::string stored = dir / "stored.jpg";
    testkit::JpegOptions options;
    options.exif = testkit::CameraExif(90, 60, 1);
    testkit::WriteJpegFile(stored, testkit::PhotoLikeBitmap(90, 60, 9), options);
    for (int orientation : {5, 6}) {
        SCOPED_TRACE(orientation);
        SetOrientation(stored, orientation);
        // The upright picture made by ImageMagick, then turned the plain way.
        int status = 0;
        testkit::RunCommand(
            "convert " + testkit::Quoted(stored) + " -auto-orient -quality 100 " + testkit::Quoted(dir / "upright.jpg"),
            &status);
        ASSERT_EQ(status, 0);
        QuietBox box;
        ASSERT_TRUE(Rotate(dir / "upright.jpg", dir / "theirs.jpg", {37, {.Quality = 95, .KeepMetadata = false}}, box));
        ASSERT_TRUE(Rotate(stored, dir / "ours.jpg", {37, {.Quality = 95, .AutoOrient = true}}, box));
        const TBitmap ours = DecodeFile(dir / "ours.jpg"), theirs = DecodeFile(dir / "theirs.jpg");
        ASSERT_EQ(ours.Width(), theirs.Width());
        ASSERT_EQ(ours.Height(), theirs.Height());
        EXPECT_LT(testkit::MeanDifference(ours, theirs), 4.0);
    }
}

}  // namespace
