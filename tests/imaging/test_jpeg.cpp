// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing JPEG files: the decoder's parameters, the encoder's
// output, the picture holder's choice by extension and the failures.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <jerror.h>

#include <set>
#include <string>
#include <vector>

#include "base/errors.h"
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_image.h"
#include "imaging/lossless.h"
#include "testkit/testkit.h"

using namespace tolvenor;
using testkit::JpegKind;

namespace {

// The luminance quantisation table of an encoded file, in zig-zag order.
std::vector<int> LuminanceTable(const std::vector<std::uint8_t>& bytes) {
    // Byte 0 of a DQT payload holds the entry precision in its high four bits and the table number
    // in its low four, so masking with 0x0F finds table 0. The 64 entries after it are read as one
    // byte each, which needs a payload of at least 65 bytes.
    for (const auto& seg : testkit::JpegSegments(bytes))
        if (seg.marker == 0xDB && !seg.payload.empty() && (seg.payload[0] & 0x0F) == 0)
            return std::vector<int>(seg.payload.begin() + 1, seg.payload.begin() + 65);
    // An empty result equals no 64-entry table, so a file without table 0 fails the comparison
    // instead of passing it.
    return {};
}

// What libjpeg's standard scaling makes of its luminance table at quality q.
std::vector<int> ExpectedLuminanceTable(int q) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error manager has to be in place before jpeg_create_compress, which reports its own
    // failures through it. No destination is set up because nothing is compressed; only the tables
    // are wanted.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // jpeg_set_defaults picks the file's colour space from this field, so it must be set first.
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // TRUE limits entries to 1 to 255. Quality 1 scales by 5000 percent, so a standard entry of 16
    // would become 800 and is held to 255; quality 100 scales by 0 and every entry is raised to 1.
    jpeg_set_quality(&cinfo, q, TRUE);
    std::vector<int> natural(64);
    // The tables belong to cinfo and go with jpeg_destroy_compress, so they are copied out before
    // it.
    for (int i = 0; i < 64; ++i) natural[i] = cinfo.quant_tbl_ptrs[0]->quantval[i];
    jpeg_destroy_compress(&cinfo);
    // Tables are stored in zig-zag order in the file.
    static const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    std::vector<int> z(64);
    // zigzag[i] is the row-by-row position of the file's entry i: z[2] takes natural[8], the first
    // entry of the second row.
    for (int i = 0; i < 64; ++i) z[i] = natural[zigzag[i]];
    return z;
}

class JpegFiles : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so every test has its own directory and file
    // names cannot clash between tests.
    testkit::TempDir dir_;
};

TEST_F(JpegFiles, ZeroByteFileLoadsEmptyAndSavesEmpty) {
    const std::string path = dir_ / "empty.jpg";
    testkit::WriteBytes(path, {});
    TJPEGImage image;
    image.LoadFromFile(path);
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_TRUE(image.Bitmap().Empty());
    EXPECT_EQ(EncodeJpeg(TBitmap(), 90).size, 0u);

    const std::string out = dir_ / "out.jpg";
    // The three old bytes make the final check mean something: an empty file afterwards shows that
    // the save cut it to nothing rather than skipping the write.
    testkit::WriteBytes(out, {1, 2, 3});
    TJPEGImage blank;
    blank.Assign(TBitmap());
    blank.SaveToFile(out);
    EXPECT_TRUE(testkit::ReadBytes(out).empty());
}

TEST_F(JpegFiles, DataThatIsNotJpegFailsWithLibjpegsCodeForAMissingStartMarker) {
    const std::string path = dir_ / "png.jpg";
    // The PNG signature and the length of its first chunk. The data does not begin with FF D8, so
    // libjpeg gives up at the first two bytes.
    testkit::WriteBytes(path, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13});
    TJPEGImage image;
    try {
        image.LoadFromFile(path);
        // FAIL returns from the test, so this line is reached only if the load threw nothing.
        FAIL() << "no error";
    } catch (const EJPEG& e) {
        EXPECT_EQ(e.code(), JERR_NO_SOI);
        // The number is taken from jerror.h rather than written out, so the expected text follows
        // the libjpeg the test is built with.
        EXPECT_EQ(std::string(e.what()), "JPEG error #" + std::to_string(JERR_NO_SOI));
    }
}

TEST_F(JpegFiles, AFailureWithThePictureUnderWayIsLibjpegsCodeAndLeavesNothingHeld) {
    // A second start of image where the end should be: libjpeg fails once
    // the scans are read, with the pixels, the kept segments, the row
    // scratch of inks or the coefficients held. The sanitizer builds see
    // that all of it is freed.
    for (JpegKind kind : {JpegKind::Baseline, JpegKind::Gray, JpegKind::Cmyk, JpegKind::Progressive}) {
        testkit::JpegOptions options{kind, 90};
        options.with_metadata = true;
        std::vector<std::uint8_t> bytes = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(64, 48), options);
        // The last byte must be the second half of the end marker FF D9; only then does replacing
        // it below make FF D8, a start of image.
        ASSERT_EQ(bytes.back(), 0xD9);
        bytes.back() = 0xD8;
        // Runs the work and gives the code it failed with, or 0 if nothing was thrown, which
        // matches no libjpeg error. Both returns must have the same type for the lambda to
        // compile, so code() has to yield an int.
        const auto code = [](const auto& work) {
            try {
                work();
            } catch (const EJPEG& e) {
                return e.code();
            }
            return 0;
        };
        EXPECT_EQ(code([&] { DecodeJpeg(bytes.data(), bytes.size(), true); }), JERR_SOI_DUPLICATE)
            << static_cast<int>(kind);
        // Only the constructor runs, so the whole source, up to its end marker, has to be read
        // there and not put off until Encode.
        EXPECT_EQ(code([&] { TLosslessTurn(bytes.data(), bytes.size(), 90, 1); }), JERR_SOI_DUPLICATE)
            << static_cast<int>(kind);
    }
}

TEST_F(JpegFiles, MissingFileFailsToOpenWithTheSystemsReason) {
    TJPEGImage image;
    const std::string path = dir_ / "absent.jpg";
    try {
        image.LoadFromFile(path);
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        // The whole message is compared: the path in quotes, then the system's wording for a file
        // that does not exist.
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path + "\". No such file or directory");
    }
}

TEST_F(JpegFiles, GraySourceIsDitheredTo236LevelsAndWrittenAsThreeComponents) {
    // A smooth ramp: 236 levels cannot hold all 256 values, so dithering shows.
    TBitmap ramp(256, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 256; ++x) ramp.SetPixel(x, y, {std::uint8_t(x), std::uint8_t(x), std::uint8_t(x)});
    const auto bytes = testkit::WriteJpegBytes(ramp, {JpegKind::Gray, 100});
    EXPECT_TRUE(ReadJpegHeader(bytes.data(), bytes.size()).gray);

    const TBitmap decoded = DecodeJpeg(bytes.data(), bytes.size()).picture;
    std::set<int> levels;
    std::set<int> allowed;
    // 117 is half of 235 rounded down, which turns the division into rounding. The step is a
    // little over 1, so some values are skipped: i = 5 gives 1392 / 235 = 5 and i = 6 gives 1647 /
    // 235 = 7, leaving out 6. The ends stay at 0 and 255.
    for (int i = 0; i < 236; ++i) allowed.insert((i * 255 + 117) / 235);  // evenly spaced, rounded
    for (int y = 0; y < decoded.Height(); ++y)
        for (int x = 0; x < decoded.Width(); ++x) {
            const TColor c = decoded.Pixel(x, y);
            ASSERT_EQ(c.r, c.g);
            ASSERT_EQ(c.g, c.b);
            levels.insert(c.r);
            ASSERT_TRUE(allowed.count(c.r)) << "value " << int(c.r) << " is not one of the 236 levels";
        }
    // Membership alone would also pass for a picture of one flat gray; this demands that most of
    // the ramp's range survives.
    EXPECT_GT(levels.size(), 200u);

    const EncodedJpeg encoded = EncodeJpeg(decoded, 90);
    std::vector<std::uint8_t> out(encoded.bytes.get(), encoded.bytes.get() + encoded.size);
    for (const auto& seg : testkit::JpegSegments(out))
        if (seg.marker == 0xC0) {
            // A frame header starts with one byte of precision, two of height and two of width, so
            // the component count is byte 5.
            EXPECT_EQ(seg.payload[5], 3) << "component count";
        }
}

TEST_F(JpegFiles, EveryFlavourDecodesToItsPixels) {
    // Neither side is a multiple of 8 or 16, so the blocks cut off at the right and bottom edges
    // are decoded and compared too.
    const TBitmap src = testkit::PhotoLikeBitmap(61, 47);
    for (JpegKind kind :
         {JpegKind::Baseline, JpegKind::Progressive, JpegKind::Restarts, JpegKind::Cmyk, JpegKind::AdobeCmyk}) {
        const auto bytes = testkit::WriteJpegBytes(src, {kind, 95});
        const TBitmap decoded = DecodeJpeg(bytes.data(), bytes.size()).picture;
        ASSERT_EQ(decoded.Width(), 61);
        ASSERT_EQ(decoded.Height(), 47);
        // Close to the source: lossy, but no channel swapped or inverted.
        long long error = 0;
        for (int y = 0; y < 47; ++y)
            for (int x = 0; x < 61; ++x) {
                const TColor a = src.Pixel(x, y), b = decoded.Pixel(x, y);
                error += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
            }
        // The mean per channel is an integer division, so the check holds while the summed error
        // stays below 8 x 8601 = 68808.
        EXPECT_LT(error / (61 * 47 * 3), 8) << "kind " << static_cast<int>(kind);
    }
}

TEST_F(JpegFiles, ProgressiveSourceIsWrittenBaselineWithJfifAndNothingElse) {
    const auto bytes = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(33, 20), {JpegKind::Progressive, 90, true});
    const JpegHeader header = ReadJpegHeader(bytes.data(), bytes.size());
    EXPECT_TRUE(header.progressive);

    const EncodedJpeg encoded = EncodeJpeg(DecodeJpeg(bytes.data(), bytes.size()).picture, 90);
    const std::vector<std::uint8_t> out(encoded.bytes.get(), encoded.bytes.get() + encoded.size);
    std::vector<int> markers;
    for (const auto& seg : testkit::JpegSegments(out)) markers.push_back(seg.marker);
    // SOI, JFIF, two tables, baseline frame, four Huffman tables, one scan, EOI.
    EXPECT_EQ(markers, (std::vector<int>{0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0xD9}));
    const auto segs = testkit::JpegSegments(out);
    const std::vector<std::uint8_t> jfif = segs[1].payload;
    // "JFIF\0", version 1.01, unit 0, densities 1 and 1, no thumbnail.
    EXPECT_EQ(jfif, (std::vector<std::uint8_t>{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
    const std::vector<std::uint8_t>& sof = segs[4].payload;
    EXPECT_EQ(sof[0], 8);  // sample precision
    EXPECT_EQ(sof[5], 3);
    // After the count each component takes three bytes: its id, its sampling and its table number.
    // The sampling bytes are therefore 7, 10 and 13, with the horizontal factor in the high four
    // bits and the vertical one in the low four.
    EXPECT_EQ(sof[7], 0x22);  // Y 2 x 2
    EXPECT_EQ(sof[10], 0x11);
    EXPECT_EQ(sof[13], 0x11);
}

TEST_F(JpegFiles, OnePixelHighPicturesDecodeAndEncode) {
    const auto bytes = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(57, 1));
    const TBitmap decoded = DecodeJpeg(bytes.data(), bytes.size()).picture;
    EXPECT_EQ(decoded.Width(), 57);
    EXPECT_EQ(decoded.Height(), 1);
    // Colour is written halved in both directions, so a single row has no second row to be
    // averaged with; the encoder must fill it in and still record a height of 1.
    const EncodedJpeg encoded = EncodeJpeg(decoded, 90);
    const JpegHeader back = ReadJpegHeader(encoded.bytes.get(), encoded.size);
    EXPECT_EQ(back.width, 57);
    EXPECT_EQ(back.height, 1);
}

TEST_F(JpegFiles, QualityScalingOfTheWrittenTables) {
    const TBitmap picture = testkit::PhotoLikeBitmap(16, 16);
    // Encodes at q and returns the table as it stands in the file, so the comparisons cover what
    // was written and not just the settings.
    auto table_at = [&](int q) {
        const EncodedJpeg e = EncodeJpeg(picture, q);
        return LuminanceTable(std::vector<std::uint8_t>(e.bytes.get(), e.bytes.get() + e.size));
    };
    EXPECT_EQ(table_at(0), ExpectedLuminanceTable(1));  // 0 acts as 1
    EXPECT_EQ(table_at(1), ExpectedLuminanceTable(1));
    EXPECT_EQ(table_at(57), ExpectedLuminanceTable(57));
    EXPECT_EQ(table_at(100), ExpectedLuminanceTable(100));
    for (int v : table_at(0)) EXPECT_LE(v, 255);  // baseline-limited

    // An image object whose quality was never touched encodes at 90.
    TJPEGImage untouched;
    untouched.Assign(picture);
    untouched.Compress();
    EXPECT_EQ(LuminanceTable(untouched.Data()), ExpectedLuminanceTable(90));
}

TEST_F(JpegFiles, SavingOverAnExistingFileReplacesItEntirely) {
    const std::string path = dir_ / "old.jpg";
    // Far longer than an 8 x 8 JPEG, so any old bytes left behind the new data would make the
    // comparison fail.
    testkit::WriteBytes(path, std::vector<std::uint8_t>(100000, 0xAB));
    TJPEGImage image;
    image.Assign(testkit::PhotoLikeBitmap(8, 8));
    image.SaveToFile(path);
    // Compress is not called here: saving has to encode the assigned picture itself and leave the
    // same bytes in Data().
    EXPECT_EQ(testkit::ReadBytes(path), image.Data());
}

struct ExtensionCase {
    // The file name under test; message is read only when loads is false, so cases that load leave
    // it empty.
    std::string name;
    bool loads;
    std::string message;
};

class PictureExtensions : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(PictureExtensions, PickTheGraphicKindByExtension) {
    testkit::TempDir dir;
    const ExtensionCase& c = GetParam();
    const std::string path = dir / c.name;
    // Every case writes the same valid JPEG, so nothing but the extension can decide the outcome.
    testkit::WriteJpegFile(path, testkit::PhotoLikeBitmap(5, 3));
    TPicture picture;
    int changes = 0;
    picture.OnChange = [&] { ++changes; };
    if (c.loads) {
        picture.LoadFromFile(path);
        EXPECT_EQ(picture.Width(), 5);
        EXPECT_EQ(picture.Height(), 3);
        // Exactly one notification for a load, however many steps it takes inside.
        EXPECT_EQ(changes, 1);
    } else {
        try {
            picture.LoadFromFile(path);
            FAIL() << "no error";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // A refused file leaves the picture without a graphic and its listener uncalled.
        EXPECT_EQ(picture.Graphic(), nullptr);
        EXPECT_EQ(changes, 0);
    }
}

// Letter case does not matter for loading, but the message repeats the extension as it was typed,
// as .JFIF shows. A name without an extension is reported as a lone dot.
INSTANTIATE_TEST_SUITE_P(Names, PictureExtensions,
                         ::testing::Values(ExtensionCase{"PHOTO.JPG", true, ""}, ExtensionCase{"photo.Jpeg", true, ""},
                                           ExtensionCase{"photo.jpg", true, ""},
                                           ExtensionCase{"photo.jpe", false, "Unknown picture file extension (.jpe)"},
                                           ExtensionCase{"photo.JFIF", false, "Unknown picture file extension (.JFIF)"},
                                           ExtensionCase{"photo", false, "Unknown picture file extension (.)"}));

}  // namespace
