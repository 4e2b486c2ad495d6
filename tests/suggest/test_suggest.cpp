// SPDX-License-Identifier: GPL-3.0-or-later
// The suggested turns, on pictures whose right answer is known: a page of
// text and a portrait, each stored at the four turns; pictures without any
// cue; photos whose orientation records disagree; and files that must stay
// as they were.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/jpeg_codec.h"
#include "imaging/orientation.h"
#include "suggest/suggest.h"
#include "testkit/testkit.h"

using namespace tolvenor;
using testkit::JpegOptions;

namespace {

// An upright portrait a Debian package ships (python-matplotlib-data).
const char* const kPortrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";
const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TBitmap Decoded(const std::string& path) {
    const std::vector<std::uint8_t> bytes = testkit::ReadBytes(path);
    return DecodeJpeg(bytes.data(), bytes.size()).picture;
}

// A page of printed text, upright, rendered by ImageMagick.
TBitmap TextPage(const testkit::TempDir& dir, const std::string& size = "1000x1400", int points = 30, int repeats = 6) {
    const std::string page = dir / "page.jpg";
    // ImageMagick reads "\n" in the text as a line break.
    std::string lines;
    for (int k = 0; k < repeats; ++k)
        lines += "The committee met on Tuesday to review the\\nharbour accounts, and agreed that the old\\n"
                 "warehouse should be repaired before winter.\\n";
    int status = 0;
    testkit::RunCommand("convert -size " + size + " xc:white -fill black -font " + testkit::Quoted(kFont) +
                            " -pointsize " + std::to_string(points) + " -annotate +50+80 " + testkit::Quoted(lines) +
                            " -quality 92 " + testkit::Quoted(page),
                        &status);
    if (status != 0) return {};
    return Decoded(page);
}

// `upright` stored turned `clockwise` degrees, so that the suggestion for
// it is the rest of the way round.
std::string StoredTurned(const testkit::TempDir& dir, const TBitmap& upright, int clockwise,
                         const JpegOptions& options = {}) {
    const std::string path = dir / ("turned" + std::to_string(clockwise) + ".jpg");
    testkit::WriteJpegFile(path, MovePixels(upright, TPixelMove::Turn((360 - clockwise) % 360)), options);
    return path;
}

void ExpectFourTurns(const testkit::TempDir& dir, const TBitmap& upright, const std::string& cue) {
    for (int stored : {0, 90, 180, 270}) {
        SCOPED_TRACE("stored turned " + std::to_string(stored) + " clockwise");
        const TSuggestion s = SuggestTurn(StoredTurned(dir, upright, stored));
        ASSERT_TRUE(s.Turn) << s.Abstain;
        EXPECT_EQ(*s.Turn, (360 - stored) % 360);
        EXPECT_NE(s.Cue.find(cue), std::string::npos) << s.Cue;
        EXPECT_GT(s.Confidence, 0.5);
        EXPECT_LE(s.Confidence, 1.0);
        EXPECT_EQ(s.Tags, "");
    }
}

}  // namespace

TEST(Suggest, APageOfTextAtEachTurnIsStoodUpright) {
    testkit::TempDir dir;
    const TBitmap page = TextPage(dir);
    ASSERT_FALSE(page.Empty()) << "ImageMagick could not render the page";
    ExpectFourTurns(dir, page, "text");
}

TEST(Suggest, SmallPrintOnAPageIsReadFromALargerDecode) {
    testkit::TempDir dir;
    // A page scanned whole in small print. At half its size (what the
    // reduced decode gives) Tesseract reads it upside down, and surely:
    // its letters are too small there to be read at all.
    const TBitmap page = TextPage(dir, "1240x1754", 24, 12);
    ASSERT_FALSE(page.Empty()) << "ImageMagick could not render the page";
    const std::vector<std::uint8_t> bytes = testkit::WriteJpegBytes(page);
    EXPECT_FALSE(SuggestTurn(DecodeJpegPreview(bytes.data(), bytes.size(), 2).picture).Turn);
    ExpectFourTurns(dir, page, "text");
}

TEST(Suggest, APortraitAtEachTurnIsStoodUpright) {
    if (!std::filesystem::exists(kPortrait)) GTEST_SKIP() << kPortrait << " is not installed (scripts/install-deps.sh)";
    testkit::TempDir dir;
    ExpectFourTurns(dir, Decoded(kPortrait), "faces");
}

TEST(Suggest, PicturesWithoutACueAbstain) {
    testkit::TempDir dir;
    TBitmap noise(900, 600);
    std::mt19937 random(7);
    for (int y = 0; y < noise.Height(); ++y)
        for (std::size_t x = 0; x < noise.RowBytes(); ++x) noise.ScanLine(y)[x] = static_cast<std::uint8_t>(random());
    TBitmap flat(900, 600);
    flat.Fill(TColor{90, 140, 200});
    for (const auto& [name, picture] : {std::pair{"noise", &noise}, std::pair{"flat", &flat},
                                        std::pair{"photo-like", static_cast<TBitmap*>(nullptr)}}) {
        SCOPED_TRACE(name);
        const std::string path = dir / (std::string(name) + ".jpg");
        testkit::WriteJpegFile(path, picture ? *picture : testkit::PhotoLikeBitmap(1200, 800));
        const TSuggestion s = SuggestTurn(path);
        EXPECT_FALSE(s.Turn) << *s.Turn << " from " << s.Cue;
        EXPECT_TRUE(s.Abstain == "no cue" || s.Abstain == "low confidence") << s.Abstain;
    }
}

TEST(Suggest, TheTurnIsOfThePhotoAsItsOrientationShowsIt) {
    if (!std::filesystem::exists(kPortrait)) GTEST_SKIP() << kPortrait << " is not installed (scripts/install-deps.sh)";
    testkit::TempDir dir;
    const TBitmap portrait = Decoded(kPortrait);
    // Stored on its side, tagged to be shown turned 90 clockwise: upright
    // as seen. Stored upright but tagged so: seen on its side.
    JpegOptions six;
    six.exif = testkit::CameraExif(portrait.Height(), portrait.Width(), 6);
    EXPECT_EQ(SuggestTurn(StoredTurned(dir, portrait, 270, six)).Turn, 0);
    six.exif = testkit::CameraExif(portrait.Width(), portrait.Height(), 6);
    EXPECT_EQ(SuggestTurn(StoredTurned(dir, portrait, 0, six)).Turn, 270);
}

TEST(Suggest, OrientationRecordsThatDisagreeAreNamed) {
    if (!std::filesystem::exists(kPortrait)) GTEST_SKIP() << kPortrait << " is not installed (scripts/install-deps.sh)";
    testkit::TempDir dir;
    const TBitmap portrait = Decoded(kPortrait);
    const auto xmp = [](int orientation) {
        return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
               "<rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Orientation='" +
               std::to_string(orientation) + "'/></rdf:RDF></x:xmpmeta>";
    };
    struct Case {
        int exif, xmp;
        const char* tags;
    };
    for (const Case& c : {Case{6, 1, "EXIF orientation 6, XMP orientation 1"}, Case{1, 8, "EXIF orientation 1, XMP orientation 8"},
                          Case{6, 6, ""}}) {
        SCOPED_TRACE(c.tags);
        JpegOptions options;
        options.exif = testkit::CameraExif(portrait.Width(), portrait.Height(), c.exif);
        options.xmp = xmp(c.xmp);
        const TSuggestion s = SuggestTurn(StoredTurned(dir, portrait, 0, options));
        EXPECT_EQ(s.Tags, c.tags);
        // The picture decides, as the EXIF orientation shows it.
        EXPECT_EQ(s.Turn, c.exif == 6 ? 270 : 0);
        // The portrait is stored upright: the record that says so is right.
        EXPECT_EQ(s.TagsAgree, c.exif == c.xmp ? "" : c.exif == 1 ? "EXIF orientation 1" : "XMP orientation 1");
    }
}

// A little-endian EXIF block (the APP1 payload after "Exif\0\0") of
// chained directories, IFD0 first, each holding an orientation entry for
// each of its values, in their order.
std::vector<std::uint8_t> OrientationBlock(const std::vector<std::vector<int>>& directories) {
    std::vector<std::uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto u16 = [&](unsigned v) { tiff.insert(tiff.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    const auto u32 = [&](std::size_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    for (std::size_t d = 0; d < directories.size(); ++d) {
        u16(directories[d].size());
        for (const int orientation : directories[d]) {
            u16(0x0112), u16(3), u32(1), u16(orientation), u16(0);
        }
        u32(d + 1 < directories.size() ? tiff.size() + 4 : 0);
    }
    return tiff;
}

// The JPEG file `bytes` with a second EXIF block after its first.
std::vector<std::uint8_t> WithSecondExif(std::vector<std::uint8_t> bytes, const std::vector<std::uint8_t>& block) {
    const std::string header("Exif\0\0", 6);
    const auto first = std::search(bytes.begin(), bytes.end(), header.begin(), header.end());
    const std::size_t after = (first - bytes.begin()) - 2 + (std::size_t(first[-2]) << 8 | first[-1]);
    std::vector<std::uint8_t> segment = {0xFF, 0xE1, std::uint8_t((block.size() + 8) >> 8),
                                         std::uint8_t(block.size() + 8)};
    segment.insert(segment.end(), header.begin(), header.end());
    segment.insert(segment.end(), block.begin(), block.end());
    bytes.insert(bytes.begin() + after, segment.begin(), segment.end());
    return bytes;
}

TEST(Suggest, ASecondOrientationEntryThatDisagreesIsNamedAndThePictureDecides) {
    if (!std::filesystem::exists(kPortrait)) GTEST_SKIP() << kPortrait << " is not installed (scripts/install-deps.sh)";
    testkit::TempDir dir;
    const TBitmap portrait = Decoded(kPortrait);
    struct Case {
        const char* what;
        std::vector<std::vector<int>> first;
        std::vector<std::vector<int>> second;  // a second EXIF block; none when empty
        const char* tags;
        const char* agree;
    };
    const std::vector<Case> cases = {
        // A thumbnail's own orientation says nothing of the photo.
        {"thumbnail's", {{6}, {1}}, {}, "", ""},
        {"twice in one directory", {{6, 1}}, {}, "EXIF orientation 6, another EXIF orientation 1",
         "another EXIF orientation 1"},
        {"a second block", {{6}}, {{1}}, "EXIF orientation 6, another EXIF orientation 1", "another EXIF orientation 1"},
        {"a second block that agrees", {{6}}, {{6}}, "", ""},
        {"a half turn", {{1}}, {{3}}, "EXIF orientation 1, another EXIF orientation 3", "EXIF orientation 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JpegOptions options;
        options.exif = OrientationBlock(c.first);
        std::vector<std::uint8_t> bytes = testkit::WriteJpegBytes(portrait, options);
        if (!c.second.empty()) bytes = WithSecondExif(bytes, OrientationBlock(c.second));
        const std::string path = dir / "photo.jpg";
        testkit::WriteBytes(path, bytes);
        const TSuggestion s = SuggestTurn(path);
        EXPECT_EQ(s.Tags, c.tags);
        EXPECT_EQ(s.TagsAgree, c.agree);
        // The portrait is stored upright; the turn is of it as its first
        // EXIF orientation shows it.
        EXPECT_EQ(s.Turn, c.first[0][0] == 6 ? 270 : 0);
    }
}

TEST(Suggest, ASuggestionLeavesTheFileAsItWas) {
    testkit::TempDir dir;
    const std::string path = dir / "photo.jpg";
    testkit::WriteJpegFile(path, testkit::PhotoLikeBitmap(640, 480));
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    const std::vector<std::uint8_t> before = testkit::ReadBytes(path);
    struct stat was {};
    ASSERT_EQ(::stat(path.c_str(), &was), 0);
    SuggestTurn(path);
    struct stat is {};
    ASSERT_EQ(::stat(path.c_str(), &is), 0);
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(testkit::ReadBytes(path), before);
    EXPECT_EQ(is.st_mtim.tv_sec, was.st_mtim.tv_sec);
    EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    EXPECT_EQ(is.st_ctim.tv_sec, was.st_ctim.tv_sec);
    EXPECT_EQ(is.st_ctim.tv_nsec, was.st_ctim.tv_nsec);
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path().filename(), "photo.jpg");
}

TEST(Suggest, ThreadsGiveTheSameSuggestionsAsOne) {
    testkit::TempDir dir;
    const TBitmap page = TextPage(dir);
    ASSERT_FALSE(page.Empty());
    std::vector<std::string> paths{StoredTurned(dir, page, 90), dir / "photo-like.jpg"};
    testkit::WriteJpegFile(paths.back(), testkit::PhotoLikeBitmap(1200, 800));
    if (std::filesystem::exists(kPortrait)) paths.push_back(kPortrait);
    std::vector<TSuggestion> alone;
    for (const std::string& p : paths) alone.push_back(SuggestTurn(p));
    std::vector<std::future<TSuggestion>> together;
    for (const std::string& p : paths) together.push_back(std::async(std::launch::async, [p] { return SuggestTurn(p); }));
    for (std::size_t k = 0; k < paths.size(); ++k) EXPECT_EQ(together[k].get(), alone[k]) << paths[k];
}
