// SPDX-License-Identifier: GPL-3.0-or-later
// Tiles for the review grid: the camera's thumbnail where it fits, a scaled
// decode otherwise, drawn upright, and a reason for a file that gives none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "imaging/thumbnail.h"
#include "testkit/testkit.h"

namespace {

using namespace tolvenor;

constexpr TColor kRed{220, 30, 30}, kBlue{30, 30, 220};

TBitmap Flat(int width, int height, TColor colour) {
    TBitmap b(width, height);
    b.Fill(colour);
    return b;
}

bool Near(TColor a, TColor b) {
    return std::abs(a.r - b.r) < 24 && std::abs(a.g - b.g) < 24 && std::abs(a.b - b.b) < 24;
}

// A red photo whose EXIF block holds a blue thumbnail.
std::vector<std::uint8_t> PhotoWithThumbnail(int width, int height, int thumb_width, int thumb_height,
                                             int orientation = 1) {
    const std::vector<std::uint8_t> thumb = testkit::WriteJpegBytes(Flat(thumb_width, thumb_height, kBlue));
    testkit::JpegOptions options;
    options.exif = testkit::CameraExif(width, height, orientation, thumb);
    return testkit::WriteJpegBytes(Flat(width, height, kRed), options);
}

TEST(Thumbnail, TheCameraThumbnailIsTakenOnlyWhereItShowsThePictureWholeAndIsBigEnough) {
    struct Case {
        int width, height, thumb_width, thumb_height, side;
        bool taken;
    };
    const Case cases[] = {
        {320, 240, 160, 120, kNormalThumbnailSide, true},   // same ratio
        {300, 200, 160, 120, kNormalThumbnailSide, false},  // a 3:2 photo with a 4:3 (letterboxed) thumbnail
        {320, 240, 160, 120, kLargeThumbnailSide, false},   // too small for a large tile
        {333, 250, 160, 120, kNormalThumbnailSide, true},   // rounded by the camera
        {240, 320, 160, 120, kNormalThumbnailSide, false},  // on its side
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " with " << c.thumb_width << "x"
                                        << c.thumb_height << " for " << c.side);
        const std::vector<std::uint8_t> photo = PhotoWithThumbnail(c.width, c.height, c.thumb_width, c.thumb_height);
        const TThumbnail t = MakeThumbnail(photo.data(), photo.size(), c.side);
        ASSERT_TRUE(t.Failure.empty()) << t.Failure;
        EXPECT_EQ(t.FromExif, c.taken);
        const int longest = std::max(c.width, c.height);
        EXPECT_EQ(std::max(t.Picture.Width(), t.Picture.Height()), std::min(c.side, longest));
        EXPECT_EQ(t.Picture.Width() >= t.Picture.Height(), c.width >= c.height);
        const TColor middle = t.Picture.Pixel(t.Picture.Width() / 2, t.Picture.Height() / 2);
        EXPECT_TRUE(Near(middle, c.taken ? kBlue : kRed));
    }
}

TEST(Thumbnail, AScaledDecodeIsTheSizeAsked) {
    struct Case {
        int width, height, side, tile_width, tile_height;
        testkit::JpegKind kind;
    };
    const Case cases[] = {
        {4000, 3000, 128, 128, 96, testkit::JpegKind::Baseline},
        {1000, 3000, 128, 43, 128, testkit::JpegKind::Progressive},
        {2000, 1000, 256, 256, 128, testkit::JpegKind::Baseline},
        {300, 200, 256, 256, 171, testkit::JpegKind::Gray},  // decoded whole, then brought down
        {600, 400, 128, 128, 85, testkit::JpegKind::Cmyk},
        {100, 50, 128, 100, 50, testkit::JpegKind::Baseline},  // never made larger
    };
    const TColor colour{40, 160, 90};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " for " << c.side);
        testkit::JpegOptions options;
        options.kind = c.kind;
        const std::vector<std::uint8_t> photo = testkit::WriteFlatJpegBytes(c.width, c.height, colour, options);
        const TThumbnail t = MakeThumbnail(photo.data(), photo.size(), c.side);
        ASSERT_TRUE(t.Failure.empty()) << t.Failure;
        EXPECT_FALSE(t.FromExif);
        EXPECT_EQ(t.Picture.Width(), c.tile_width);
        EXPECT_EQ(t.Picture.Height(), c.tile_height);
        EXPECT_EQ(t.Width, c.width);
        EXPECT_EQ(t.Height, c.height);
        const TColor seen = t.Picture.Pixel(t.Picture.Width() / 2, t.Picture.Height() / 2);
        if (c.kind == testkit::JpegKind::Gray)
            EXPECT_TRUE(seen.r == seen.g && seen.g == seen.b);
        else
            EXPECT_TRUE(Near(seen, colour));
    }
}

// Stored lying on its side, red on top and blue below, with orientation 6
// (turn it a quarter clockwise to see it): upright, red stands on the right.
TEST(Thumbnail, ATaggedPhotoIsDrawnUpright) {
    TBitmap stored(400, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) stored.SetPixel(x, y, y < 100 ? kRed : kBlue);
    for (const bool with_thumbnail : {false, true}) {
        SCOPED_TRACE(with_thumbnail ? "camera thumbnail" : "decoded");
        std::vector<std::uint8_t> thumb;
        if (with_thumbnail) {
            TBitmap small(160, 80);
            for (int y = 0; y < 80; ++y)
                for (int x = 0; x < 160; ++x) small.SetPixel(x, y, y < 40 ? kRed : kBlue);
            thumb = testkit::WriteJpegBytes(small);
        }
        testkit::JpegOptions options;
        options.exif = testkit::CameraExif(400, 200, 6, thumb);
        const std::vector<std::uint8_t> photo = testkit::WriteJpegBytes(stored, options);
        const TThumbnail t = MakeThumbnail(photo.data(), photo.size(), kNormalThumbnailSide);
        ASSERT_TRUE(t.Failure.empty()) << t.Failure;
        EXPECT_EQ(t.FromExif, with_thumbnail);
        EXPECT_EQ(t.Orientation, 6);
        EXPECT_EQ(t.Width, 200);
        EXPECT_EQ(t.Height, 400);
        ASSERT_EQ(t.Picture.Width(), 64);
        ASSERT_EQ(t.Picture.Height(), 128);
        for (int y : {5, 64, 122}) {
            EXPECT_TRUE(Near(t.Picture.Pixel(8, y), kBlue)) << y;
            EXPECT_TRUE(Near(t.Picture.Pixel(56, y), kRed)) << y;
        }
    }
}

TEST(Thumbnail, ABrokenFileGivesItsReason) {
    const std::vector<std::uint8_t> good = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(64, 48));
    std::vector<std::uint8_t> bad_precision = good;
    for (std::size_t i = 0; i + 4 < bad_precision.size(); ++i)
        if (bad_precision[i] == 0xFF && bad_precision[i + 1] == 0xC0) {
            bad_precision[i + 4] = 7;  // sample precision
            break;
        }
    const std::vector<std::uint8_t> cut(good.begin(),
                                        good.begin() + static_cast<std::ptrdiff_t>(testkit::ScanDataOffset(good)));
    const std::vector<std::uint8_t> bomb = testkit::WriteFlatJpegBytes(8000, 8000, kRed);
    const std::vector<std::uint8_t> bomb_cut(bomb.begin(), bomb.begin() + 2000);
    const struct {
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {{}, "the file is empty"},
        {{'G', 'I', 'F', '8', '9', 'a', 0, 0}, "it is not a JPEG file"},
        {cut, "its data is too short for its size"},
        {bomb_cut, "its data is too short for its size"},
        {bad_precision, "it does not decode (JPEG error #"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const TThumbnail t = MakeThumbnail(c.bytes.data(), c.bytes.size(), kNormalThumbnailSide);
        EXPECT_TRUE(t.Picture.Empty());
        EXPECT_EQ(t.Failure.rfind(c.reason, 0), 0u) << t.Failure;
    }
}

TEST(Thumbnail, APhotoWhoseDataEndsEarlyStillShows) {
    const std::vector<std::uint8_t> whole = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(640, 480));
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 2 / 3));
    const TThumbnail t = MakeThumbnail(cut.data(), cut.size(), kNormalThumbnailSide);
    EXPECT_TRUE(t.Failure.empty()) << t.Failure;
    EXPECT_TRUE(t.EndedEarly);
    EXPECT_EQ(t.Picture.Width(), 128);
}

TEST(ExifSummary, ReadsEitherByteOrderAndStaysInsideTheBlock) {
    // Big-endian, made by hand: orientation 8, and a thumbnail directory
    // whose length runs past the end.
    const std::vector<std::uint8_t> motorola = {
        'M', 'M', 0, 42, 0, 0, 0, 8,                         // header, IFD0 at 8
        0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 8, 0, 0,      // orientation 8
        0, 0, 0, 26,                                         // IFD1 at 26
        0, 2, 0x02, 0x01, 0, 4, 0, 0, 0, 1, 0, 0, 0, 4,      // offset 4
        0x02, 0x02, 0, 4, 0, 0, 0, 1, 0, 0, 0, 99, 0, 0, 0, 0  // length 99
    };
    const TExifSummary m = ReadExifSummary(motorola.data(), motorola.size());
    EXPECT_EQ(m.Orientation, 8);
    EXPECT_EQ(m.ThumbnailLength, 0u);

    const std::vector<std::uint8_t> thumb = testkit::WriteJpegBytes(Flat(16, 12, kBlue));
    const std::vector<std::uint8_t> intel = testkit::CameraExif(320, 240, 3, thumb);
    const TExifSummary i = ReadExifSummary(intel.data(), intel.size());
    EXPECT_EQ(i.Orientation, 3);
    ASSERT_EQ(i.ThumbnailLength, thumb.size());
    EXPECT_TRUE(std::equal(thumb.begin(), thumb.end(), intel.begin() + static_cast<std::ptrdiff_t>(i.ThumbnailOffset)));

    // Mangled blocks: whatever is read lies inside them.
    std::mt19937 random(3);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> block = random() % 2 ? intel : motorola;
        for (int k = 1 + static_cast<int>(random() % 6); k > 0; --k)
            block[random() % block.size()] = static_cast<std::uint8_t>(random());
        block.resize(block.size() - random() % std::min<std::size_t>(block.size(), 40));
        const TExifSummary s = ReadExifSummary(block.data(), block.size());
        EXPECT_TRUE(s.Orientation >= 1 && s.Orientation <= 8);
        EXPECT_LE(s.ThumbnailOffset + s.ThumbnailLength, block.size());
    }
}

}  // namespace
