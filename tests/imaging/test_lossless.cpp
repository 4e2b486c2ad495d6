// SPDX-License-Identifier: GPL-3.0-or-later
// Turns made on the coefficients: which are possible, that they lose
// nothing (held to the blocks moved by hand, to TurboJPEG's own transform
// and to the decoded pictures), and the small picture thumbnails come from.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "imaging/jpeg_codec.h"
#include "imaging/lossless.h"
#include "imaging/orientation.h"
#include "lossless_oracle.h"
#include "testkit/testkit.h"

using namespace tolvenor;
using testkit::JpegCoefficients;
using testkit::JpegKind;
using Bytes = std::vector<std::uint8_t>;
using namespace lossless_oracle;

namespace {

Bytes Turned(const Bytes& jpeg, int angle, int orientation = 1, const std::vector<JpegMarker>& segments = {}) {
    TLosslessTurn turn(jpeg.data(), jpeg.size(), angle, orientation);
    const EncodedJpeg out = turn.Encode(segments);
    return Bytes(out.bytes.get(), out.bytes.get() + out.size);
}

struct Flavour {
    const char* name;
    JpegKind kind;
    int sampling_h, sampling_v;
    int width, height;
};

Bytes Photo(const Flavour& f, unsigned seed = 1) {
    testkit::JpegOptions options{f.kind, 88};
    options.sampling_h = f.sampling_h;
    options.sampling_v = f.sampling_v;
    return testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(f.width, f.height, seed), options);
}

// Sizes that are whole coding blocks and sizes that are not, on either side.
const Flavour kFlavours[] = {
    {"4:2:0, whole blocks", JpegKind::Baseline, 2, 2, 48, 32},
    {"4:2:0, partial blocks at the right and the bottom", JpegKind::Baseline, 2, 2, 40, 27},
    {"4:2:2, partial blocks at the bottom", JpegKind::Baseline, 2, 1, 48, 20},
    {"4:4:4, partial blocks at the right", JpegKind::Baseline, 1, 1, 21, 16},
    {"gray, partial blocks at the bottom", JpegKind::Gray, 1, 1, 24, 19},
    // Coded a block at a time all the same, and written claiming no sampling.
    {"gray claiming 2 x 2 sampling", JpegKind::Gray, 2, 2, 40, 24},
    {"progressive 4:2:0", JpegKind::Progressive, 2, 2, 32, 48},
    {"progressive 4:4:4, partial blocks at the bottom", JpegKind::Progressive, 1, 1, 24, 30},
    {"restart markers every two MCUs", JpegKind::Restarts, 2, 2, 64, 48},
    {"arithmetic coding", JpegKind::Arithmetic, 2, 1, 32, 24},
    {"CMYK with an Adobe segment", JpegKind::AdobeCmyk, 1, 1, 24, 16},
    {"CMYK without one", JpegKind::Cmyk, 1, 1, 16, 13},
};

TEST(LosslessTurn, EveryQuarterAndHalfTurnLosesNothingWhereThePictureAllowsIt) {
    // Counter-clockwise, as the code base counts.
    const int angles[] = {90, 180, 270, -90, 450, 0};
    int lossless = 0, refused = 0;
    for (const Flavour& f : kFlavours) {
        const Bytes source = Photo(f);
        const JpegHeader header = ReadJpegHeader(source.data(), source.size());
        const JpegCoefficients coefficients = testkit::ReadCoefficients(source);
        const std::vector<Samples> planes = ExactPlanes(coefficients);
        const Samples pixels = Decode(source);
        for (const int angle : angles) {
            SCOPED_TRACE(std::string(f.name) + ", turned by " + std::to_string(angle));
            const TPixelMove move = TPixelMove::Turn(angle);
            const std::optional<Bytes> turbo = TurboTransform(source, move);
            const std::optional<std::string> refusal = LosslessRefusal(header, angle, 1);
            // The same turns are possible as TurboJPEG finds perfect.
            ASSERT_EQ(refusal.has_value(), !turbo.has_value()) << refusal.value_or("");
            if (refusal) {
                EXPECT_NE(refusal->find("is not a whole number of"), std::string::npos) << *refusal;
                ++refused;
                continue;
            }
            ++lossless;
            const Bytes turned = Turned(source, angle);
            const JpegCoefficients got = testkit::ReadCoefficients(turned);
            EXPECT_TRUE(got == Moved(coefficients, move));
            EXPECT_TRUE(got.components == testkit::ReadCoefficients(*turbo).components);
            EXPECT_TRUE(ExactPlanes(got) == Moved(planes, move));
            if (!move.transpose) {
                EXPECT_TRUE(Decode(turned) == Moved(pixels, move));
            }
        }
    }
    // The table holds both kinds.
    EXPECT_GT(lossless, 30);
    EXPECT_GT(refused, 10);
}

TEST(LosslessTurn, FreeAnglesAndPartialEdgesAreRefusedWithTheirReason) {
    const Bytes halved = Photo({"", JpegKind::Baseline, 2, 2, 4000 / 50, 3000 / 50});  // 80 x 60
    const Bytes across = Photo({"", JpegKind::Baseline, 2, 1, 41, 30});
    const JpegHeader h420 = ReadJpegHeader(halved.data(), halved.size());
    const JpegHeader h422 = ReadJpegHeader(across.data(), across.size());
    const Bytes line = Photo({"", JpegKind::Gray, 1, 1, 1, 40});
    const JpegHeader h1 = ReadJpegHeader(line.data(), line.size());
    struct Case {
        const JpegHeader* header;
        int angle, orientation;
        const char* reason;  // empty when the turn is possible
    };
    const Case cases[] = {
        {&h420, 37, 1, "a turn by 37 degrees is no quarter or half turn"},
        {&h420, -37, 6, "a turn by 37 degrees is no quarter or half turn"},
        {&h420, 90, 1, ""},  // the right edge goes to the top: whole blocks
        {&h420, -90, 1,
         "the turn moves its bottom edge, and its height of 60 pixels is not a whole number of 16-pixel blocks"},
        {&h420, 180, 1,
         "the turn moves its bottom edge, and its height of 60 pixels is not a whole number of 16-pixel blocks"},
        // Orientation 6 is already turned; a quarter turn clockwise more
        // is a half turn in all.
        {&h420, -90, 6,
         "the turn moves its bottom edge, and its height of 60 pixels is not a whole number of 16-pixel blocks"},
        {&h420, 0, 2, ""},  // a mirror left to right, across a whole width
        {&h422, 0, 2,
         "the turn moves its right edge, and its width of 41 pixels is not a whole number of 16-pixel blocks"},
        {&h1, 90, 1, "the turn moves its right edge, and its width of 1 pixel is not a whole number of 8-pixel blocks"},
        {&h422, 180, 1,
         "the turn moves its right and bottom edges, and its size of 41 x 30 pixels is not a whole number of 16 x "
         "8-pixel blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.angle) + " degrees, orientation " + std::to_string(c.orientation));
        EXPECT_EQ(LosslessRefusal(*c.header, c.angle, c.orientation).value_or(""), c.reason);
    }
}

// Each of the eight EXIF orientations, undone and turned in one move: the
// result shows the upright picture turned, as the decoding turn makes it.
TEST(LosslessTurn, EachOrientationIsUndoneAndTurnedInOneMove) {
    const TBitmap upright = testkit::PhotoLikeBitmap(48, 32, 5);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        // Stored so that the orientation's move shows `upright`.
        const TPixelMove shows = TPixelMove::Upright(orientation);
        TPixelMove stores;
        for (int i = 0; i < 8 && !shows.Then(stores).IsIdentity(); ++i)
            stores = TPixelMove{bool(i & 4), bool(i & 2), bool(i & 1)};
        ASSERT_TRUE(shows.Then(stores).IsIdentity());
        const Bytes source = testkit::WriteJpegBytes(MovePixels(upright, stores), {JpegKind::Baseline, 95});
        const std::vector<Samples> stored = ExactPlanes(testkit::ReadCoefficients(source));
        for (const int angle : {0, 90, 180, 270}) {
            SCOPED_TRACE("orientation " + std::to_string(orientation) + ", " + std::to_string(angle));
            const TPixelMove move = LosslessMove(angle, orientation);
            EXPECT_EQ(move, shows.Then(TPixelMove::Turn(angle)));
            const Bytes turned = Turned(source, angle, orientation);
            // The picture is the upright one turned...
            EXPECT_TRUE(ExactPlanes(testkit::ReadCoefficients(turned)) ==
                        Moved(Moved(stored, shows), TPixelMove::Turn(angle)));
            // ...and as TurboJPEG makes the same move.
            const std::optional<Bytes> turbo = TurboTransform(source, move);
            ASSERT_TRUE(turbo);
            EXPECT_TRUE(testkit::ReadCoefficients(turned).components == testkit::ReadCoefficients(*turbo).components);
            const JpegHeader header = ReadJpegHeader(turned.data(), turned.size());
            EXPECT_EQ(header.width, angle % 180 == 0 ? 48 : 32);
        }
    }
}

// Four quarter turns give the source back: its coefficients always, and
// the very coded bytes where libjpeg wrote the source sequentially with
// the tables it writes again (its standard Huffman tables). A progressive
// source comes back sequential: as TurboJPEG copies it.
TEST(LosslessTurn, FourQuarterTurnsGiveTheSourceBack) {
    for (const Flavour& f : kFlavours) {
        const Bytes source = Photo(f);
        const JpegHeader header = ReadJpegHeader(source.data(), source.size());
        if (LosslessRefusal(header, 90, 1)) continue;
        SCOPED_TRACE(f.name);
        Bytes turned = source;
        for (int i = 0; i < 4; ++i) turned = Turned(turned, 90);
        EXPECT_TRUE(testkit::ReadCoefficients(turned) == AsWritten(testkit::ReadCoefficients(source)));
        const std::optional<Bytes> copied = TurboTransform(source, TPixelMove{});
        ASSERT_TRUE(copied);
        EXPECT_EQ(testkit::CodedData(turned), testkit::CodedData(header.progressive ? *copied : source));
    }
}

TEST(LosslessTurn, TheKeptSegmentsFollowTheJfifSegment) {
    const Bytes source = Photo(kFlavours[0]);
    const std::vector<JpegMarker> segments = {
        {0xE1, {'E', 'x', 'i', 'f', 0, 0, 'M', 'M'}}, {JpegMarker::kIccProfile, Bytes(70000, 7)}, {0xFE, {'h', 'i'}}};
    const auto kept = testkit::JpegSegments(Turned(source, 90, 1, segments));
    ASSERT_GE(kept.size(), 6u);
    EXPECT_EQ(kept[0].marker, 0xD8);
    EXPECT_EQ(kept[1].marker, 0xE0);
    EXPECT_EQ(kept[1].payload, (Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
    EXPECT_EQ(kept[2].marker, 0xE1);
    EXPECT_EQ(kept[2].payload, segments[0].payload);
    // The profile in two chunks.
    EXPECT_EQ(kept[3].marker, 0xE2);
    EXPECT_EQ(kept[4].marker, 0xE2);
    EXPECT_EQ(kept[5].marker, 0xFE);
    EXPECT_EQ(kept[5].payload, segments[2].payload);
}

// A picture of smooth colour: no edge inside a block.
TBitmap Smooth(int width, int height) {
    TBitmap b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.SetPixel(x, y,
                       {static_cast<std::uint8_t>(60 + x), static_cast<std::uint8_t>(200 - y),
                        static_cast<std::uint8_t>(90 + (x + y) / 3)});
    return b;
}

// The small picture is libjpeg's decode at an eighth of the size: exactly
// where libjpeg too takes each block's mean and spreads subsampled colour
// over the pixels it covers; close where libjpeg works out colour halved
// both ways for each half of a block, which the small picture takes from
// the whole block.
TEST(LosslessTurn, TheEighthIsLibjpegsDecodeAtAnEighth) {
    struct Case {
        Flavour flavour;
        bool smooth;
        double most_difference;
    };
    const Case cases[] = {
        {{"4:4:4", JpegKind::Baseline, 1, 1, 203, 120}, false, 0},
        {{"4:2:2", JpegKind::Baseline, 2, 1, 208, 117}, false, 0},
        {{"gray", JpegKind::Gray, 1, 1, 97, 130}, false, 0},
        {{"gray claiming 2 x 2 sampling", JpegKind::Gray, 2, 2, 97, 130}, false, 0},
        {{"CMYK", JpegKind::AdobeCmyk, 1, 1, 96, 64}, false, 0},
        // Colour rising a level a pixel: the halves of a 16-pixel block lie
        // 8 levels apart, 4 off its mean on either side.
        {{"4:2:0", JpegKind::Progressive, 2, 2, 160, 112}, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flavour.name);
        testkit::JpegOptions options{c.flavour.kind, 88};
        options.sampling_h = c.flavour.sampling_h;
        options.sampling_v = c.flavour.sampling_v;
        const TBitmap picture = c.smooth ? Smooth(c.flavour.width, c.flavour.height)
                                         : testkit::PhotoLikeBitmap(c.flavour.width, c.flavour.height, 3);
        const Bytes source = testkit::WriteJpegBytes(picture, options);
        for (const int angle : {0, 90}) {
            TLosslessTurn turn(source.data(), source.size(), angle, 1);
            const TBitmap eighth = turn.Eighth();
            const Samples expected = Decode(Turned(source, angle), 8);
            ASSERT_EQ(eighth.Width(), expected.width);
            ASSERT_EQ(eighth.Height(), expected.height);
            TBitmap libjpeg(expected.width, expected.height);
            if (expected.channels == 4) {
                CmykRowToBgr(expected.data.data(), libjpeg.Data(), expected.width * expected.height, true);
            } else {
                std::memcpy(libjpeg.Data(), expected.data.data(), expected.data.size());
            }
            EXPECT_LE(testkit::MeanDifference(eighth, libjpeg), c.most_difference);
            if (c.most_difference == 0) {
                EXPECT_TRUE(eighth == libjpeg);
            }
        }
    }
}

// A photo smaller than eight times the thumbnail takes its thumbnail from
// the whole picture, as the decoding turn does.
TEST(LosslessTurn, ThumbnailsOfSmallAndLargePhotos) {
    for (const auto& [w, h] : {std::pair{64, 48}, {1600, 1200}}) {
        const TBitmap picture = testkit::PhotoLikeBitmap(w, h, 4);
        const Bytes source = testkit::WriteJpegBytes(picture, {JpegKind::Baseline, 90});
        TLosslessTurn turn(source.data(), source.size(), 90, 1);
        const std::vector<std::uint8_t> thumbnail = turn.Thumbnail(160, 80);
        const TBitmap decoded = DecodeJpeg(source.data(), source.size()).picture;
        const std::vector<std::uint8_t> usual = TOrientedTurn(decoded, 90, 1).Thumbnail(160, 80);
        const JpegHeader got = ReadJpegHeader(thumbnail.data(), thumbnail.size());
        const JpegHeader want = ReadJpegHeader(usual.data(), usual.size());
        EXPECT_EQ(got.width, want.width) << w;
        EXPECT_EQ(got.height, want.height) << w;
        if (w < 8 * 160) {
            EXPECT_EQ(thumbnail, usual);
        } else {
            EXPECT_LT(testkit::MeanDifference(DecodeJpeg(thumbnail.data(), thumbnail.size()).picture,
                                              DecodeJpeg(usual.data(), usual.size()).picture),
                      4.0);
        }
    }
}

TEST(LosslessTurn, DataThatEndsEarlyIsTurnedAndSaidSo) {
    const Bytes whole = Photo(kFlavours[0]);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(testkit::ScanDataOffset(whole) + 40));
    TLosslessTurn turn(cut.data(), cut.size(), 180, 1);
    EXPECT_TRUE(turn.DataEndedEarly());
    TLosslessTurn sound(whole.data(), whole.size(), 180, 1);
    EXPECT_FALSE(sound.DataEndedEarly());
    const Bytes garbage = {0xFF, 0xD8, 0xFF, 0xC0, 0, 3};
    EXPECT_THROW(TLosslessTurn(garbage.data(), garbage.size(), 90, 1), EJPEG);
}

}  // namespace
