// SPDX-License-Identifier: GPL-3.0-or-later
// A turn is a turn of the photo as it is seen: whatever EXIF orientation a
// photo carries, its output shown through its own orientation is the source
// as it was shown, turned by the angle; kept orientations, pictures stored
// upright and plain outputs alike, lossless or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/jpeg_codec.h"
#include "imaging/metadata.h"
#include "imaging/mp4_boxes.h"
#include "imaging/photo_parts.h"
#include "imaging/rotate.h"
#include "imaging/rotation.h"
#include "testkit/phone_photo.h"
#include "testkit/shown.h"
#include "testkit/testkit.h"

using namespace tolvenor;
using Bytes = std::vector<std::uint8_t>;

namespace {

class OpenGate : public IMemoryGate {
public:
    bool Enter(std::size_t) override { return true; }
    void Leave(std::size_t) override {}
};

constexpr std::string_view kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
// Whole 8 x 8 blocks, colour not subsampled: every edge may move losslessly,
// and every block of the quadrants is flat.
constexpr int kWidth = 64, kHeight = 48;

std::string XmpWithOrientation(int orientation) {
    return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
           "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Orientation='" +
           std::to_string(orientation) + "'/></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

// A photo stored so that, shown with `orientation`, it is the quadrants
// upright: what a camera held sideways or a mirror writes.
// With `thumbnail`, its EXIF block holds one, which a turn makes anew.
Bytes TaggedPhoto(int orientation, const TBitmap& upright, bool thumbnail = false) {
    // The stored picture is the one that shows as `upright`: found among
    // the eight moves of it, by the test kit's own rules.
    TBitmap stored;
    for (int quarters = 0; quarters < 4 && stored.Empty(); ++quarters)
        for (bool mirror : {false, true}) {
            TBitmap candidate = testkit::TurnedQuarters(upright, quarters);
            if (mirror) candidate = testkit::ShownWithOrientation(candidate, 2);
            if (testkit::ShownWithOrientation(candidate, orientation) == upright) {
                stored = std::move(candidate);
                break;
            }
        }
    testkit::JpegOptions options;
    options.quality = 95;
    options.sampling_h = options.sampling_v = 1;
    options.exif = testkit::CameraExif(stored.Width(), stored.Height(), orientation,
                                       thumbnail ? testkit::WriteJpegBytes(stored) : Bytes{});
    options.xmp = XmpWithOrientation(orientation);
    return testkit::WriteJpegBytes(stored, options);
}

TBitmap Decoded(const Bytes& jpeg) { return DecodeJpeg(jpeg.data(), jpeg.size()).picture; }

int ExifOrientationOf(const Bytes& jpeg) { return TPhotoMetadata(ReadJpegMarkers(jpeg.data(), jpeg.size())).Orientation(); }

// tiff:Orientation of the file's XMP packet, nothing when it has none.
std::optional<int> XmpOrientationOf(const Bytes& jpeg) {
    for (const auto& s : testkit::JpegSegments(jpeg)) {
        if (s.marker != 0xE1 || s.payload.size() < kXmpSignature.size() ||
            std::memcmp(s.payload.data(), kXmpSignature.data(), kXmpSignature.size()) != 0)
            continue;
        const std::string text(s.payload.begin() + kXmpSignature.size(), s.payload.end());
        std::smatch m;
        if (std::regex_search(text, m, std::regex("tiff:Orientation='([0-9])'"))) return std::stoi(m[1]);
    }
    return std::nullopt;
}

enum class Keep { Orientation, Upright, Nothing };

struct Case {
    int orientation, angle;
    bool lossless;
    Keep keep;
};

std::string Name(const Case& c) {
    static const char* const kKeep[] = {"kept", "auto-orient", "stripped"};
    return "orientation " + std::to_string(c.orientation) + ", angle " + std::to_string(c.angle) +
           (c.lossless ? ", lossless, " : ", re-encoded, ") + kKeep[static_cast<int>(c.keep)];
}

TEST(TurnAsSeen, OutputShownEqualsTheSourceShownAndTurned) {
    testkit::TempDir dir;
    const TBitmap upright = testkit::QuadrantBitmap(kWidth, kHeight);
    OpenGate gate;
    for (const Keep keep : {Keep::Orientation, Keep::Upright, Keep::Nothing})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const std::string source = dir / ("tagged" + std::to_string(orientation) + ".jpg");
            testkit::WriteBytes(source, TaggedPhoto(orientation, upright));
            const TBitmap seen = testkit::ShownWithOrientation(Decoded(testkit::ReadBytes(source)), orientation);
            for (const int angle : {90, -90, 180, 37})
                for (const bool lossless : {false, true}) {
                    const Case c{orientation, angle, lossless, keep};
                    SCOPED_TRACE(Name(c));
                    TTurnStyle style{.Quality = 95, .KeepMetadata = keep != Keep::Nothing,
                                     .AutoOrient = keep == Keep::Upright, .Lossless = lossless};
                    const TTurnedPhoto turned = TurnPhoto(source, {angle, style}, gate);
                    ASSERT_TRUE(turned.Made);
                    const Bytes out(turned.Encoded.bytes.get(), turned.Encoded.bytes.get() + turned.Encoded.size);
                    const int tag = ExifOrientationOf(out);
                    EXPECT_EQ(tag, keep == Keep::Orientation ? orientation : 1);
                    if (keep != Keep::Nothing) {
                        EXPECT_EQ(XmpOrientationOf(out), tag);
                    }
                    EXPECT_EQ(turned.Orientation, orientation);
                    const TBitmap shown = testkit::ShownWithOrientation(Decoded(out), tag);
                    const TBitmap want = angle % 90 == 0 ? testkit::TurnedQuarters(seen, angle / 90)
                                                         : CreateRotatedBitmap(seen, angle, clWindow);
                    ASSERT_EQ(shown.Width(), want.Width());
                    ASSERT_EQ(shown.Height(), want.Height());
                    if (lossless && angle % 90 == 0) {
                        EXPECT_FALSE(turned.Reencoded);
                        EXPECT_TRUE(shown == want);
                    } else {
                        // Encoded again (the colour halved at the quadrants' edges),
                        // and for a free angle turned on other pixels' grid: a
                        // wrong move is a hundred levels off.
                        EXPECT_LT(testkit::MeanDifference(shown, want), angle % 90 == 0 ? 4.0 : 8.0);
                    }
                }
        }
}

// Each of the eight moves, named as jpegtran names it, with the EXIF
// orientation a viewer shows that same move of the stored pixels by: the
// test kit's own rules make the reference.
struct SeenMove {
    const char* name;
    int shown_as;
};
constexpr SeenMove kSeenMoves[] = {{"none", 1},          {"flip-horizontal", 2}, {"rotate-180", 3},
                                   {"flip-vertical", 4}, {"transpose", 5},       {"rotate-90", 6},
                                   {"transverse", 7},    {"rotate-270", 8}};

enum class Stand { KeepTag, AsCamera, Stripped };

// A move for each photo: the photo as seen moved by any of the eight moves,
// then turned, whatever its own orientation; with the tag kept, stood
// upright for this photo alone, or stripped; lossless where its edges
// allow (all of them here), so that its output then shows exactly the
// source's pixels moved.
TEST(TurnAsSeen, EveryMoveOfThePhotoAsSeenShowsThatMove) {
    testkit::TempDir dir;
    const TBitmap upright = testkit::QuadrantBitmap(kWidth, kHeight);
    OpenGate gate;
    for (const int orientation : {1, 6}) {
        const std::string source = dir / ("tagged" + std::to_string(orientation) + ".jpg");
        testkit::WriteBytes(source, TaggedPhoto(orientation, upright));
        const TBitmap seen = testkit::ShownWithOrientation(Decoded(testkit::ReadBytes(source)), orientation);
        for (const SeenMove& move : kSeenMoves)
            for (const int angle : {0, 90, 37})
                for (const bool lossless : {false, true})
                    for (const Stand stand : {Stand::KeepTag, Stand::AsCamera, Stand::Stripped}) {
                        SCOPED_TRACE("orientation " + std::to_string(orientation) + ", " + move.name + ", angle " +
                                     std::to_string(angle) + (lossless ? ", lossless" : "") + ", stand " +
                                     std::to_string(static_cast<int>(stand)));
                        TTurnRequest request{angle,
                                             {.Quality = 95, .KeepMetadata = stand != Stand::Stripped,
                                              .Lossless = lossless}};
                        request.FirstMove = *MoveNamed(move.name);
                        request.AsCamera = stand == Stand::AsCamera;
                        const TTurnedPhoto turned = TurnPhoto(source, request, gate);
                        ASSERT_TRUE(turned.Made);
                        const Bytes out(turned.Encoded.bytes.get(), turned.Encoded.bytes.get() + turned.Encoded.size);
                        const int tag = ExifOrientationOf(out);
                        EXPECT_EQ(tag, stand == Stand::KeepTag ? orientation : 1);
                        if (stand != Stand::Stripped) {
                            EXPECT_EQ(XmpOrientationOf(out), tag);
                        }
                        const TBitmap moved = testkit::ShownWithOrientation(seen, move.shown_as);
                        const TBitmap want = angle % 90 == 0 ? testkit::TurnedQuarters(moved, angle / 90)
                                                             : CreateRotatedBitmap(moved, angle, clWindow);
                        const TBitmap shown = testkit::ShownWithOrientation(Decoded(out), tag);
                        ASSERT_EQ(shown.Width(), want.Width());
                        ASSERT_EQ(shown.Height(), want.Height());
                        if (lossless && angle % 90 == 0) {
                            EXPECT_FALSE(turned.Reencoded);
                            EXPECT_TRUE(shown == want);
                        } else {
                            EXPECT_EQ(turned.Reencoded.has_value(), lossless);
                            EXPECT_LT(testkit::MeanDifference(shown, want), angle % 90 == 0 ? 4.0 : 8.0);
                        }
                    }
    }
}

// Where the edges a move carries across are not whole coding blocks, a
// lossless move is made the usual way with a note, as a quarter turn is;
// the edges it leaves in place do not stand in its way.
TEST(TurnAsSeen, AMoveAcrossAPartBlockEdgeIsReencodedWithANote) {
    testkit::TempDir dir;
    OpenGate gate;
    const std::string source = dir / "odd.jpg";
    // 20 pixels wide: its right edge is part of a block; 48 high, whole.
    testkit::WriteJpegFile(source, testkit::QuadrantBitmap(20, kHeight), {.quality = 95, .sampling_h = 1, .sampling_v = 1});
    const TBitmap seen = Decoded(testkit::ReadBytes(source));
    for (const SeenMove& move : kSeenMoves) {
        SCOPED_TRACE(move.name);
        TTurnRequest request{0, {.Quality = 95, .Lossless = true}};
        request.FirstMove = *MoveNamed(move.name);
        const TTurnedPhoto turned = TurnPhoto(source, request, gate);
        ASSERT_TRUE(turned.Made);
        const TBitmap want = testkit::ShownWithOrientation(seen, move.shown_as);
        const TBitmap shown = Decoded(Bytes(turned.Encoded.bytes.get(), turned.Encoded.bytes.get() + turned.Encoded.size));
        ASSERT_EQ(shown.Width(), want.Width());
        // The moves that carry the right edge over: a flip left to right, a
        // half turn, and those that lay it along the top or the left side.
        const bool carries_right_edge = request.FirstMove.flip_x;
        EXPECT_EQ(turned.Reencoded.has_value(), carries_right_edge);
        if (carries_right_edge) {
            EXPECT_NE(turned.Reencoded->find("right edge"), std::string::npos) << *turned.Reencoded;
            // Encoded again, its quadrants meeting inside a block: a wrong
            // move is a hundred levels off.
            EXPECT_LT(testkit::MeanDifference(shown, want), 8.0);
        } else {
            EXPECT_TRUE(shown == want);
        }
    }
}

// A phone photo's gain map moves with the stored pixels, and its video's
// display matrix with the move as seen, flips as well as turns.
TEST(TurnAsSeen, APhonePhotosPartsFollowAFlip) {
    testkit::TempDir dir;
    OpenGate gate;
    const std::string source = dir / "phone.jpg";
    for (const int orientation : {1, 6})
        for (const bool lossless : {false, true})
            for (const SeenMove& move : {kSeenMoves[1], kSeenMoves[3]}) {
                SCOPED_TRACE("orientation " + std::to_string(orientation) + ", " + move.name +
                             (lossless ? ", lossless" : ""));
                const testkit::PhonePhoto photo = testkit::MakePhonePhoto({.video = true, .orientation = orientation});
                testkit::WriteBytes(source, photo.bytes);
                TTurnRequest request{0, {.Lossless = lossless}};
                request.FirstMove = *MoveNamed(move.name);
                const TTurnedPhoto turned = TurnPhoto(source, request, gate);
                ASSERT_TRUE(turned.Made);
                EXPECT_TRUE(turned.LeftOutPictures.empty());
                const Bytes out(turned.Encoded.bytes.get(), turned.Encoded.bytes.get() + turned.Encoded.size);
                const TPhotoParts parts = ReadPhotoParts(out.data(), out.size());
                ASSERT_EQ(parts.secondaries.size(), 1u);
                const TByteRange at = parts.secondaries[0].bytes;
                const TBitmap map = Decoded(Bytes(out.begin() + at.offset, out.begin() + at.end()));
                const TBitmap shown = testkit::ShownWithOrientation(map, orientation);
                const TBitmap want = testkit::ShownWithOrientation(
                    testkit::ShownWithOrientation(photo.gain_map_pixels, orientation), move.shown_as);
                ASSERT_EQ(shown.Width(), want.Width());
                EXPECT_LT(testkit::MeanDifference(shown, want), 4.0);
                const auto video = std::find_if(parts.trailing.begin(), parts.trailing.end(),
                                                [](const auto& t) { return t.kind == TTrailingData::TKind::Video; });
                ASSERT_NE(video, parts.trailing.end());
                const auto tracks = ReadVideoTracks(out.data() + video->bytes.offset, video->bytes.length);
                ASSERT_TRUE(tracks && tracks->size() == 1);
                const std::int32_t* m = (*tracks)[0].matrix;
                // The kit's video stands upright: a flip mirrors one axis of it.
                const bool across = move.shown_as == 2;
                EXPECT_EQ((std::vector<std::int32_t>{m[0], m[1], m[3], m[4]}),
                          (std::vector<std::int32_t>{across ? -65536 : 65536, 0, 0, across ? 65536 : -65536}));
            }
}

// The EXIF thumbnail is made from the turned stored pixels: shown through
// the same orientation it looks like the output.
TEST(TurnAsSeen, TheThumbnailShowsAsTheOutputDoes) {
    if (!testkit::HaveCommand("exiftool")) GTEST_SKIP() << "needs exiftool (libimage-exiftool-perl)";
    testkit::TempDir dir;
    const TBitmap upright = testkit::QuadrantBitmap(kWidth, kHeight);
    OpenGate gate;
    for (int orientation = 1; orientation <= 8; ++orientation)
        for (const bool lossless : {false, true}) {
            SCOPED_TRACE("orientation " + std::to_string(orientation) + (lossless ? ", lossless" : ""));
            const std::string source = dir / "tagged.jpg", output = dir / "turned.jpg";
            testkit::WriteBytes(source, TaggedPhoto(orientation, upright, true));
            const TTurnedPhoto turned = TurnPhoto(source, {90, {.Quality = 95, .Lossless = lossless}}, gate);
            ASSERT_TRUE(WriteTurnedPhoto(output, turned));
            const Bytes thumbnail = testkit::ExifToolBinaries(output, {"EXIF:ThumbnailImage"}).at(0);
            ASSERT_FALSE(thumbnail.empty());
            const TBitmap small = testkit::ShownWithOrientation(Decoded(thumbnail), orientation);
            const TBitmap shown = testkit::ShownWithOrientation(Decoded(testkit::ReadBytes(output)), orientation);
            ASSERT_EQ(small.Width() > small.Height(), shown.Width() > shown.Height());
            // The middle of each quadrant, where the thumbnail's blur does not reach.
            for (const double fx : {0.25, 0.75})
                for (const double fy : {0.25, 0.75}) {
                    const TColor a = small.Pixel(static_cast<int>(fx * small.Width()), static_cast<int>(fy * small.Height()));
                    const TColor b = shown.Pixel(static_cast<int>(fx * shown.Width()), static_cast<int>(fy * shown.Height()));
                    EXPECT_LT(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 40) << fx << ", " << fy;
                }
        }
}

}  // namespace
