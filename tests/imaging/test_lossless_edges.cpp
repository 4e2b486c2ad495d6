// SPDX-License-Identifier: GPL-3.0-or-later
// Lossless turns of photos whose moved edges are no whole coding blocks:
// the closest form (brightness exact, or the photo's own tables), the
// trimmed one (held to jpegtran's -trim) and the tagged one (the scan data
// byte for byte), over sizes, samplings and moves; and the transform the
// colour planes go through, held to libjpeg's decode.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/block_dct.h"
#include "imaging/jpeg_codec.h"
#include "imaging/lossless.h"
#include "imaging/metadata.h"
#include "imaging/orientation_tag.h"
#include "imaging/rotate.h"
#include "lossless_oracle.h"
#include "testkit/testkit.h"

using namespace tolvenor;
using namespace lossless_oracle;
using testkit::JpegKind;

namespace {

class OpenGate : public IMemoryGate {
public:
    bool Enter(std::size_t) override { return true; }
    void Leave(std::size_t) override {}
};

struct Sampling {
    const char* name;
    JpegKind kind;
    int h, v;
};
constexpr Sampling kSamplings[] = {
    {"4:2:0", JpegKind::Baseline, 2, 2},
    {"4:2:2", JpegKind::Baseline, 2, 1},
    {"4:4:4", JpegKind::Baseline, 1, 1},
    {"gray", JpegKind::Gray, 0, 0},
};

// Sizes with the same remainders against 8 and 16 as the photos named:
// what decides the form is only where the partial blocks are.
struct Size {
    const char* like;
    int width, height;
};
constexpr Size kSizes[] = {
    {"4000x3000", 64, 56},
    {"1920x1080", 1920, 1080},
    {"4000x2252", 64, 44},
    {"1001x755", 41, 35},
    {"4032x3024", 64, 48},
};

// The moves of the photo as seen, which with orientation 1 are the moves of
// its stored pixels: counter-clockwise angles, and a mirror.
struct Move {
    const char* name;
    int angle;
    TPixelMove first;
};
const Move kMoves[] = {
    {"90", 90, {}},
    {"180", 180, {}},
    {"270", -90, {}},
    {"flip", 0, {false, true, false}},
};

TPixelMove StoredMove(const Move& m) { return m.first.Then(TPixelMove::Turn(m.angle)); }

Bytes Output(const TTurnedPhoto& turned) { return Bytes(turned.Encoded.bytes.get(), turned.Encoded.bytes.get() + turned.Encoded.size); }

// Mean absolute difference of two sample sets of one size.
double MeanDifference(const Samples& a, const Samples& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.data.size(); ++i) sum += std::abs(int{a.data[i]} - int{b.data[i]});
    return a.data.empty() ? 0 : sum / static_cast<double>(a.data.size());
}

Samples Cropped(const Samples& s, int width, int height) {
    Samples out{width, height, s.channels, {}};
    for (int y = 0; y < height; ++y)
        out.data.insert(out.data.end(), s.data.begin() + static_cast<std::ptrdiff_t>(y) * s.width * s.channels,
                        s.data.begin() + (static_cast<std::ptrdiff_t>(y) * s.width + width) * s.channels);
    return out;
}

// The samples of each component, the picture's own (no block padding).
std::vector<Samples> PicturePlanes(const Bytes& jpeg) {
    const JpegCoefficients c = testkit::ReadCoefficients(jpeg);
    std::vector<Samples> planes = ExactPlanes(c);
    int max_h = 1, max_v = 1;
    for (const auto& comp : c.components) max_h = std::max(max_h, comp.h_samp), max_v = std::max(max_v, comp.v_samp);
    for (std::size_t k = 0; k < planes.size(); ++k) {
        const auto& comp = c.components[k];
        const int h = c.components.size() == 1 ? 1 : comp.h_samp, v = c.components.size() == 1 ? 1 : comp.v_samp;
        const int mh = c.components.size() == 1 ? 1 : max_h, mv = c.components.size() == 1 ? 1 : max_v;
        planes[k] = Cropped(planes[k], (c.width * h + mh - 1) / mh, (c.height * v + mv - 1) / mv);
    }
    return planes;
}

int Orientation(const Bytes& jpeg) { return TPhotoMetadata(ReadJpegMarkers(jpeg.data(), jpeg.size())).Orientation(); }

// Each case: a photo of a size and sampling, turned with --lossless by a
// move, its edges as each form says; the checks are those of the form the
// turn came to, and which form that is follows from where the partial
// blocks are.
void CheckCase(const testkit::TempDir& dir, const Size& size, const Sampling& sampling, const Move& move,
               TEdges edges) {
    const std::string label = std::string(size.like) + " " + sampling.name + " " + move.name + " " + EdgesName(edges);
    SCOPED_TRACE(label);
    testkit::JpegOptions options{sampling.kind, 85};
    options.sampling_h = sampling.h;
    options.sampling_v = sampling.v;
    const Bytes source = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(size.width, size.height, 7), options);
    const std::string path = dir / "photo.jpg";
    testkit::WriteBytes(path, source);
    OpenGate gate;
    TTurnRequest request{move.angle, {.Compress = false, .Lossless = true, .Edges = edges}, move.first};
    const TTurnedPhoto turned = TurnPhoto(path, request, gate);
    ASSERT_TRUE(turned.Made);
    const Bytes out = Output(turned);
    const TPixelMove m = StoredMove(move);
    const JpegHeader header = ReadJpegHeader(source.data(), source.size());
    const JpegCoefficients from = testkit::ReadCoefficients(source);
    const JpegCoefficients expected = Moved(from, m);

    if (!LosslessRefusal(header, m)) {
        EXPECT_EQ(turned.Form, TTurnForm::Lossless);
        EXPECT_EQ(testkit::ReadCoefficients(out), expected);
        return;
    }
    if (edges == TEdges::Tag) {
        ASSERT_EQ(turned.Form, TTurnForm::Tagged);
        EXPECT_EQ(testkit::CodedData(out), testkit::CodedData(source));
        // Shown through its new tag, the stored picture is the source turned.
        EXPECT_EQ(TPixelMove::Upright(Orientation(out)), m);
        return;
    }
    if (edges == TEdges::Trim) {
        ASSERT_EQ(turned.Form, TTurnForm::Trimmed);
        const std::optional<Bytes> jpegtran = TurboTransform(source, m, true);
        ASSERT_TRUE(jpegtran);
        EXPECT_EQ(testkit::ReadCoefficients(out), testkit::ReadCoefficients(*jpegtran));
        EXPECT_EQ(turned.TrimmedRight, m.flip_x ? header.width % header.block_width : 0);
        EXPECT_EQ(turned.TrimmedBottom, m.flip_y ? header.height % header.block_height : 0);
        EXPECT_LT(std::max(turned.TrimmedRight, turned.TrimmedBottom), 16);
        return;
    }
    const JpegCoefficients made = testkit::ReadCoefficients(out);
    ASSERT_EQ(made.components.size(), from.components.size());
    if (LumaMovesExactly(header, m)) {
        ASSERT_EQ(turned.Form, TTurnForm::LumaExact);
        // The brightness: the same coefficients moved, so every pixel's
        // brightness is the source's moved.
        EXPECT_EQ(made.components[0], expected.components[0]);
        EXPECT_EQ(PicturePlanes(out)[0], Moved(PicturePlanes(source)[0], m));
        // The colour: sampled as the moved source, with its tables turned
        // with it, and close to the source's colour moved.
        const std::vector<Samples> colour = PicturePlanes(out), was = Moved(PicturePlanes(source), m);
        for (std::size_t c = 1; c < made.components.size(); ++c) {
            EXPECT_EQ(made.components[c].quant, expected.components[c].quant);
            EXPECT_EQ(made.components[c].h_samp, expected.components[c].h_samp);
            EXPECT_EQ(made.components[c].v_samp, expected.components[c].v_samp);
            // Coded once more: off by about one generation's loss.
            EXPECT_LT(MeanDifference(colour[c], was[c]), 2.5) << "component " << c;
        }
        return;
    }
    // Encoded again with its own tables and sampling, not turned on its side.
    ASSERT_EQ(turned.Form, TTurnForm::OwnTables);
    for (std::size_t c = 0; c < made.components.size(); ++c) {
        EXPECT_EQ(made.components[c].quant, from.components[c].quant);
        if (made.components.size() > 1) {
            EXPECT_EQ(made.components[c].h_samp, from.components[c].h_samp);
            EXPECT_EQ(made.components[c].v_samp, from.components[c].v_samp);
        }
    }
    // The brightness close to the source's moved (the colour of a halved
    // plane whose grid moves against the picture is smoothed further).
    EXPECT_LT(MeanDifference(PicturePlanes(out)[0], Moved(PicturePlanes(source)[0], m)), 2.5);
}

TEST(LosslessEdges, EachFormOverSizesSamplingsAndMoves) {
    testkit::TempDir dir;
    for (const Size& size : kSizes)
        for (const Sampling& sampling : kSamplings)
            for (const Move& move : kMoves)
                for (const TEdges edges : {TEdges::Closest, TEdges::Trim, TEdges::Tag}) {
                    // The full-size frame grab once per form is enough: its
                    // remainders are those of the small sizes' cases.
                    if (size.width > 1000 && (sampling.h != 2 || sampling.v != 2 || move.angle != 90)) continue;
                    CheckCase(dir, size, sampling, move, edges);
                }
}

TEST(LosslessEdges, AFullSizePhoneFrameKeepsItsBrightness) {
    testkit::TempDir dir;
    CheckCase(dir, {"4000x3000", 4000, 3000}, kSamplings[0], kMoves[0], TEdges::Closest);
}

TEST(LosslessEdges, AQualityAskedForIsUsedWhereTheBrightnessCannotBeKept) {
    testkit::TempDir dir;
    const std::string path = dir / "photo.jpg";
    testkit::JpegOptions options{JpegKind::Baseline, 85};
    options.sampling_h = options.sampling_v = 1;
    testkit::WriteJpegFile(path, testkit::PhotoLikeBitmap(41, 35), options);
    OpenGate gate;
    const TTurnedPhoto own = TurnPhoto(path, {90, {.Compress = false, .Lossless = true}}, gate);
    const TTurnedPhoto asked = TurnPhoto(path, {90, {.Compress = true, .Quality = 40, .Lossless = true}}, gate);
    EXPECT_EQ(own.Form, TTurnForm::OwnTables);
    EXPECT_EQ(asked.Form, TTurnForm::Decoded);
    EXPECT_TRUE(asked.Reencoded);
    const Bytes at40 = Output(asked), source = testkit::ReadBytes(path);
    EXPECT_NE(testkit::ReadCoefficients(at40).components[0].quant,
              testkit::ReadCoefficients(source).components[0].quant);
}

TEST(LosslessEdges, ATagIsComposedWithTheOrientationAndTheXmpFollows) {
    testkit::TempDir dir;
    const std::string path = dir / "photo.jpg";
    testkit::JpegOptions options{JpegKind::Baseline, 85};
    options.exif = testkit::CameraExif(64, 56, 6);
    options.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                  "<rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Orientation='6'/>"
                  "</rdf:RDF></x:xmpmeta>";
    testkit::WriteJpegFile(path, testkit::PhotoLikeBitmap(64, 56), options);
    const Bytes source = testkit::ReadBytes(path);
    OpenGate gate;
    // Seen turned right by a quarter, stored 6 (to be turned right to be
    // seen): now to be turned half round, 3.
    const TTurnedPhoto turned = TurnPhoto(path, {-90, {.Compress = false, .Lossless = true, .Edges = TEdges::Tag}}, gate);
    ASSERT_EQ(turned.Form, TTurnForm::Tagged);
    EXPECT_EQ(turned.TaggedOrientation, 3);
    const Bytes out = Output(turned);
    ASSERT_EQ(out.size(), source.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < out.size(); ++i) differ += out[i] != source[i];
    EXPECT_EQ(differ, 2u);  // the EXIF value and the XMP digit
    testkit::WriteBytes(path, out);
    EXPECT_EQ(testkit::ExifToolTags(path, {"EXIF:Orientation", "XMP-tiff:Orientation"}),
              (std::vector<std::string>{"3", "3"}));
    // Given its old orientation back, it is its old bytes again.
    const std::optional<TRetagged> back = Retag(out.data(), out.size(), 6);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bytes, source);
}

TEST(LosslessEdges, APhotoWithoutExifGetsABlockForItsTagAndLosesItOnTheWayBack) {
    const Bytes source = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(64, 56), {JpegKind::Baseline, 85});
    const std::optional<TRetagged> tagged = Retag(source.data(), source.size(), 8);
    ASSERT_TRUE(tagged);
    EXPECT_TRUE(tagged->added_exif);
    EXPECT_EQ(Orientation(tagged->bytes), 8);
    EXPECT_EQ(testkit::CodedData(tagged->bytes), testkit::CodedData(source));
    EXPECT_EQ(WithoutAddedExif(tagged->bytes.data(), tagged->bytes.size()), source);
}

TEST(LosslessEdges, FreeAnglesCannotBeTagged) {
    testkit::TempDir dir;
    const std::string path = dir / "photo.jpg";
    testkit::WriteJpegFile(path, testkit::PhotoLikeBitmap(64, 56), {JpegKind::Baseline, 85});
    OpenGate gate;
    const TTurnedPhoto turned = TurnPhoto(path, {37, {.Compress = false, .Lossless = true, .Edges = TEdges::Tag}}, gate);
    EXPECT_EQ(turned.Form, TTurnForm::Decoded);
    ASSERT_TRUE(turned.Reencoded);
    EXPECT_NE(turned.Reencoded->find("cannot be recorded in the EXIF orientation"), std::string::npos);
}

// The transforms the colour planes go through: the inverse held to
// libjpeg's decode of the same blocks, and the forward one giving back the
// coefficients a block was decoded from.
TEST(LosslessEdges, TheBlockTransformsAgreeWithLibjpeg) {
    const Bytes jpeg = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(48, 40), {JpegKind::Gray, 75});
    const JpegCoefficients c = testkit::ReadCoefficients(jpeg);
    const auto& comp = c.components[0];
    tjhandle tj = tjInitDecompress();
    std::vector<std::uint8_t> y(static_cast<std::size_t>(48) * 40);
    unsigned char* planes[] = {y.data(), nullptr, nullptr};
    int strides[] = {48, 0, 0};
    ASSERT_EQ(tjDecompressToYUVPlanes(tj, jpeg.data(), jpeg.size(), planes, 48, strides, 40, 0), 0);
    tjDestroy(tj);
    int worst = 0, changed = 0;
    for (int by = 0; by < comp.height_in_blocks; ++by)
        for (int bx = 0; bx < comp.width_in_blocks; ++bx) {
            const std::int16_t* block = &comp.blocks[(static_cast<std::size_t>(by) * comp.width_in_blocks + bx) * 64];
            std::uint8_t samples[64];
            InverseDct(block, comp.quant.data(), samples, 8);
            for (int k = 0; k < 64; ++k)
                worst = std::max(worst, std::abs(int{samples[k]} - int{y[(by * 8 + k / 8) * 48 + bx * 8 + k % 8]}));
            JCOEF again[64];
            ForwardDct(samples, 8, comp.quant.data(), again);
            for (int k = 0; k < 64; ++k) changed += again[k] != block[k];
        }
    EXPECT_LE(worst, 1);
    EXPECT_EQ(changed, 0);
}

}  // namespace
