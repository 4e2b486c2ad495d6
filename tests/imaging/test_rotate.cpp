// SPDX-License-Identifier: GPL-3.0-or-later
// Turning one file: the bytes written, what is reported, what is refused,
// and what is never touched.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/errors.h"
#include "batch/memory_gate.h"
#include "batch/rotate_file.h"
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_image.h"
#include "imaging/rotate.h"
#include "imaging/rotate_image.h"
#include "imaging/rotation.h"
#include "testkit/testkit.h"

using namespace tolvenor;
using testkit::JpegKind;

namespace {

using testkit::RecordingBox;

// The one-file rotation done the long way: a header check, the picture
// loaded into the turning component at angle 0, the angle set, the square
// cut down to the turned size, a second image object taking the bitmap, the
// quality set when compressing, and the save.
std::vector<std::uint8_t> RotateTheLongWay(const std::string& source, int angle, bool compress, int quality) {
    TJPEGImage header;
    // The header is read only for the sides of the unturned picture, which RotatedSizeFor needs
    // below; the pixels come from the second load into the component.
    header.LoadFromFile(source);
    const int w = header.Width(), h = header.Height();
    TRotateImage component;
    component.Picture().LoadFromFile(source);
    component.SetAngle(angle);
    const RotatedSize size = RotatedSizeFor(w, h, angle);
    // The bitmap has to be cut before Assign hands it to the output, since the output's size is
    // what ends up in the encoded header. A 40 x 30 picture at 45 degrees is cut to 49 x 49, a 33
    // x 21 one at 90 degrees to 21 x 33.
    component.RotatedBitmap().Resize(size.width, size.height);
    TJPEGImage output;
    output.Assign(component.RotatedBitmap());
    output.Bitmap();
    if (compress) {
        // The quality has to be set before Compress, which is the step that encodes with it.
        output.CompressionQuality = static_cast<std::uint8_t>(quality);
        output.Compress();
    }
    // Without compress nothing above has asked for an encoding and no quality was set, so this one
    // runs with the quality the output object holds by itself.
    if (!output.HasData()) output.Compress();
    return output.Data();
}

// One turn to compare both ways. The quality goes to Rotate and to RotateTheLongWay even when
// compress is false, where the long way ignores it; the cases then give 0. With compress true, 0
// is a real quality and is tested as one.
struct SameBytesCase {
    JpegKind kind;
    int width, height;
    int angle;
    bool compress;
    int quality;
};

class RotateBytes : public ::testing::TestWithParam<SameBytesCase> {};

// Rotate must give the same bytes as RotateTheLongWay, not merely the same picture. A change to
// size rounding, background, pixel order or encoder settings on one side alone shows up here.
TEST_P(RotateBytes, EqualTheLongWayByteForByte) {
    const SameBytesCase& c = GetParam();
    testkit::TempDir dir;
    const std::string src = dir / "source.jpg", dst = dir / "turned.jpg";
    testkit::WriteJpegFile(src, testkit::PhotoLikeBitmap(c.width, c.height), {c.kind, 85});
    RecordingBox box;
    // An assertion and not an expectation: after a failed turn there would be no output worth
    // comparing.
    ASSERT_TRUE(Rotate(src, dst, {c.angle, {.Compress = c.compress, .Quality = c.quality}}, box));
    EXPECT_TRUE(box.infos.empty());
    EXPECT_EQ(testkit::ReadBytes(dst), RotateTheLongWay(src, c.angle, c.compress, c.quality));
}

// The angles cover the quarter and half turns, both ways of saying no turn (0 and 360), a negative
// angle, and free angles below and above 90 degrees. The qualities include both ends, 0 and 100,
// and the kinds cover gray, progressive, CMYK and restart-marker sources. Sides such as 33 x 21
// leave partial blocks at the edges.
INSTANTIATE_TEST_SUITE_P(Angles, RotateBytes,
                         ::testing::Values(SameBytesCase{JpegKind::Baseline, 33, 21, 90, false, 0},
                                           SameBytesCase{JpegKind::Baseline, 33, 21, 270, true, 57},
                                           SameBytesCase{JpegKind::Baseline, 33, 21, 180, true, 0},
                                           SameBytesCase{JpegKind::Baseline, 33, 21, 0, false, 0},
                                           SameBytesCase{JpegKind::Baseline, 33, 21, 360, true, 100},
                                           SameBytesCase{JpegKind::Baseline, 40, 30, 45, false, 0},
                                           SameBytesCase{JpegKind::Baseline, 40, 30, 37, true, 75},
                                           SameBytesCase{JpegKind::Baseline, 40, 30, -30, false, 0},
                                           SameBytesCase{JpegKind::Baseline, 40, 30, 120, false, 0},
                                           SameBytesCase{JpegKind::Gray, 20, 13, 90, false, 0},
                                           SameBytesCase{JpegKind::Gray, 20, 13, 200, true, 30},
                                           SameBytesCase{JpegKind::Progressive, 16, 17, 270, false, 0},
                                           SameBytesCase{JpegKind::AdobeCmyk, 18, 11, 180, false, 0},
                                           SameBytesCase{JpegKind::Restarts, 64, 48, 90, true, 90}));

// An independent yardstick: libjpeg-turbo's own djpeg and cjpeg with the
// floating-point DCT, and ImageMagick for the pixel move; odd sides as well
// as even ones.
TEST(RotateBytes, EqualDjpegConvertCjpegAtQuarterAndHalfTurns) {
    testkit::TempDir dir;
    RecordingBox box;
    // The two programs count angles in opposite directions, so each turn is stored once for each:
    // 90 for Rotate is -90 for convert, and 270 is 90. A half turn is the same both ways.
    struct Turn {
        int angle;                   // counter-clockwise
        const char* convert_rotate;  // clockwise
    };
    // 96 x 64 divides evenly into 16-pixel blocks; 33 x 21 divides into neither 16 nor 8, so
    // padding at the edges has to agree as well.
    for (auto [w, h] : {std::pair{96, 64}, {33, 21}}) {
        const std::string src = dir / "photo.jpg";
        testkit::WriteJpegFile(src, testkit::PhotoLikeBitmap(w, h));
        for (const Turn& t : {Turn{90, "-90"}, Turn{270, "90"}, Turn{180, "180"}}) {
            const std::string ours = dir / "ours.jpg", theirs = dir / "theirs.jpg";
            // Only the quality is named, so Compress keeps its default. The result can equal cjpeg
            // at 83 only if that default lets the quality take effect.
            ASSERT_TRUE(Rotate(src, ours, {t.angle, {.Quality = 83}}, box));
            // The steps are joined by && so that the first failing one stops the chain and gives
            // the shell a nonzero status. The paths stand in single quotes because the shell would
            // split them at spaces.
            const std::string cmd = "djpeg -dct float -ppm '" + src + "' > '" + (dir / "a.ppm") + "' && convert '" +
                                    (dir / "a.ppm") + "' -rotate " + t.convert_rotate + " '" + (dir / "b.ppm") +
                                    "' && cjpeg -dct float -baseline -quality 83 '" + (dir / "b.ppm") + "' > '" +
                                    theirs + "'";
            // This also fails when one of the three tools is not installed: the test is not
            // skipped then, and the message shows the command that was run.
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
            EXPECT_EQ(testkit::ReadBytes(ours), testkit::ReadBytes(theirs)) << w << " x " << h << " at " << t.angle;
        }
    }
}

// googletest builds a new fixture object for each test, so each starts with its own directory and
// an empty box. Within one test box_ keeps collecting: a loop that compares messages exactly must
// clear it or use a box of its own.
class RotateFile : public ::testing::Test {
protected:
    // Writes JPEG data whatever the name says, which lets a test store a valid JPEG under another
    // extension, and returns the full path for use with Rotate.
    std::string Photo(const std::string& name, int w, int h, testkit::JpegOptions options = {}) {
        const std::string path = dir_ / name;
        testkit::WriteJpegFile(path, testkit::PhotoLikeBitmap(w, h), options);
        return path;
    }
    testkit::TempDir dir_;
    RecordingBox box_;
};

TEST_F(RotateFile, OddSidesTurnWholeWithoutABackgroundLine) {
    // Dark grays only: no colour to bleed across the white line when the
    // chroma is subsampled.
    TBitmap dark(33, 21);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 33; ++x) {
            // The remainder keeps every gray at 119 or less: the pixel at 32, 20 gives 96 + 40 =
            // 136 and so 16. Anything close to white in the output must therefore come from the
            // background.
            const auto v = static_cast<std::uint8_t>((x * 3 + y * 2) % 120);
            dark.SetPixel(x, y, {v, v, v});
        }
    const std::string src = dir_ / "odd.jpg";
    // Quality 100 here and in the turn keeps coding errors small against the gap between the
    // brightest source gray, 119, and the white threshold of 235.
    testkit::WriteJpegFile(src, dark, {JpegKind::Baseline, 100});
    struct Case {
        int angle, w, h;
    };
    // 33 x 21: a turn that went through whole-pixel centres would paint a
    // white bottom row at 90 degrees, a right column at 270, both at 180.
    for (const Case& c : {Case{90, 21, 33}, Case{270, 21, 33}, Case{180, 33, 21}}) {
        const std::string dst = dir_ / ("out" + std::to_string(c.angle) + ".jpg");
        ASSERT_TRUE(Rotate(src, dst, {c.angle, {.Quality = 100}}, box_));
        const auto bytes = testkit::ReadBytes(dst);
        const TBitmap out = DecodeJpeg(bytes.data(), bytes.size()).picture;
        // The sizes are asserted first because the edge loops below take their bounds from the
        // decoded picture; a wrong size would make them look at the wrong lines.
        ASSERT_EQ(out.Width(), c.w);
        ASSERT_EQ(out.Height(), c.h);
        auto whiteish = [](TColor p) { return p.r > 235 && p.g > 235 && p.b > 235; };
        int white_bottom = 0, white_right = 0;
        // The lambda's bool counts as 0 or 1, so each sum is the number of near-white pixels in
        // the last row or column. One such pixel is enough to fail.
        for (int x = 0; x < out.Width(); ++x) white_bottom += whiteish(out.Pixel(x, out.Height() - 1));
        for (int y = 0; y < out.Height(); ++y) white_right += whiteish(out.Pixel(out.Width() - 1, y));
        EXPECT_EQ(white_bottom, 0) << c.angle;
        EXPECT_EQ(white_right, 0) << c.angle;
    }
}

TEST_F(RotateFile, FreeAngleGivesTheBoundingBoxWithWhiteCorners) {
    const std::string src = Photo("p.jpg", 40, 30);
    const std::string dst = dir_ / "45.jpg";
    ASSERT_TRUE(Rotate(src, dst, {45, {.Compress = false}}, box_));
    const auto bytes = testkit::ReadBytes(dst);
    const TBitmap out = DecodeJpeg(bytes.data(), bytes.size()).picture;
    EXPECT_EQ(out.Width(), 49);  // nearest(0.7071 * 70) = nearest(49.497)
    EXPECT_EQ(out.Height(), 49);
    // The far corners are at 48 because the picture is 49 pixels wide and high.
    for (auto [x, y] : {std::pair{0, 0}, {48, 0}, {0, 48}, {48, 48}}) {
        const TColor c = out.Pixel(x, y);
        // The three channels are summed as int, so they do not wrap at 255. The sum must exceed
        // 720, an average above 240, which leaves room for JPEG coding errors around pure white.
        EXPECT_GT(c.r + c.g + c.b, 3 * 240) << x << "," << y;
    }
}

TEST_F(RotateFile, NonJpegDataIsReportedAndNothingIsWritten) {
    const std::string src = dir_ / "holiday.jpg";
    // The bytes begin with the GIF signature while the name ends in .jpg, so the extension passes
    // and the content is what gets refused. The refusal is a false result and one message in the
    // box, not an exception.
    testkit::WriteBytes(src, {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0});
    const std::string dst = dir_ / "out.jpg";
    EXPECT_FALSE(Rotate(src, dst, {90, {.Compress = false}}, box_));
    EXPECT_EQ(box_.infos, std::vector<std::string>{"Error in reading file \"" + src + "\"."});
    EXPECT_FALSE(std::filesystem::exists(dst));
    // In place, the source stays as it was.
    EXPECT_FALSE(Rotate(src, src, {90, {.Compress = false}}, box_));
    EXPECT_EQ(testkit::ReadBytes(src), (std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}));
}

// Three different causes, a missing file, a directory and a file too large to load, must end in
// the same message and the same false result, so a caller needs only one way to handle them.
TEST_F(RotateFile, SourcesThatCannotBeReadWholeAreReportedLikeUnreadableOnes) {
    const std::string gone = dir_ / "gone.jpg";
    const std::string folder = dir_ / "folder.jpg";
    std::filesystem::create_directory(folder);
    // A sparse file of a terabyte: more than any machine here can hold.
    const std::string vast = dir_ / "vast.jpg";
    testkit::WriteBytes(vast, {0xFF, 0xD8});
    // Growing the file this way stores no data for the new part on file systems with sparse files.
    // The cast comes before the shift because 1 << 40 does not fit a 32-bit int; the size is
    // 1,099,511,627,776 bytes.
    std::filesystem::resize_file(vast, std::uintmax_t(1) << 40);
    for (const std::string& src : {gone, folder, vast}) {
        // The box is shared by the three rounds and compared as a whole, so messages of the round
        // before must go first.
        box_.infos.clear();
        EXPECT_FALSE(Rotate(src, dir_ / "out.jpg", {90, {.Compress = false}}, box_));
        EXPECT_EQ(box_.infos, std::vector<std::string>{"Error in reading file \"" + src + "\"."});
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.jpg"));
}

// Unlike a bad source, which is reported in the box, a destination that cannot be written throws
// EFCreateError, and its text ends with the system's own reason for the failure.
TEST_F(RotateFile, UnwritableDestinationsFailWithTheSystemsReasonAndStayUntouched) {
    const std::string src = Photo("p.jpg", 16, 16);
    const std::string readonly = dir_ / "readonly.jpg";
    testkit::WriteBytes(readonly, {1, 2, 3});
    // Mode 0444 denies writing to an ordinary user; the superuser is not bound by it.
    ASSERT_EQ(chmod(readonly.c_str(), 0444), 0);
    const std::string in_missing_folder = dir_ / "no/such/folder/out.jpg";
    // This path treats a regular file as a folder, for which the system's reason is a different
    // one from that of a missing folder.
    const std::string below_a_file = readonly + "/out.jpg";
    struct Case {
        std::string path, reason;
    };
    for (const Case& c : {Case{readonly, "Permission denied"}, Case{in_missing_folder, "No such file or directory"},
                          Case{below_a_file, "Not a directory"}, Case{"", "No such file or directory"}}) {
        try {
            Rotate(src, c.path, {90, {.Compress = false}}, box_);
            // ADD_FAILURE records the failure and lets the loop go on to the remaining paths,
            // where FAIL would leave the test. An exception of another type is not caught here and
            // fails the test as well.
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + c.path + "\". " + c.reason);
        }
    }
    EXPECT_EQ(testkit::ReadBytes(readonly), (std::vector<std::uint8_t>{1, 2, 3}));
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir_.path())) ++entries;
    // The two entries are the source p.jpg and readonly.jpg.
    EXPECT_EQ(entries, 2);
}

TEST_F(RotateFile, MetadataOfTheSourceIsNotCarriedOverWhenStripped) {
    const std::string src = Photo("camera.jpg", 24, 16, {JpegKind::Baseline, 90, true});
    std::vector<int> before;
    for (const auto& s : testkit::JpegSegments(testkit::ReadBytes(src))) before.push_back(s.marker);
    // 0xE1 is the APP1 marker that carries Exif, and 0xFE is a comment. Both must be in the source
    // first, or their absence from the output would prove nothing.
    ASSERT_NE(std::find(before.begin(), before.end(), 0xE1), before.end());
    ASSERT_NE(std::find(before.begin(), before.end(), 0xFE), before.end());

    const std::string dst = dir_ / "turned.jpg";
    ASSERT_TRUE(Rotate(src, dst, {270, {.Compress = false, .KeepMetadata = false}}, box_));
    for (const auto& s : testkit::JpegSegments(testkit::ReadBytes(dst))) {
        EXPECT_NE(s.marker, 0xE1);
        EXPECT_NE(s.marker, 0xFE);
    }
}

TEST_F(RotateFile, ReplacingTheSourceInPlaceKeepsItsNameAndPermissions) {
    const std::string src = Photo("same.jpg", 30, 20);
    ASSERT_EQ(chmod(src.c_str(), 0640), 0);
    const std::string copy = dir_ / "copy.jpg";
    testkit::WriteBytes(copy, testkit::ReadBytes(src));
    const std::string expected = dir_ / "expected.jpg";
    // The expected bytes come from a copy turned into a separate file, made before the source is
    // overwritten. The in-place turn must then match an ordinary one byte for byte.
    ASSERT_TRUE(Rotate(copy, expected, {90, {.Quality = 70}}, box_));

    ASSERT_TRUE(Rotate(src, src, {90, {.Quality = 70}}, box_));
    EXPECT_EQ(testkit::ReadBytes(src), testkit::ReadBytes(expected));
    struct stat st;
    ASSERT_EQ(stat(src.c_str(), &st), 0);
    // The mask drops the file type bits that stat returns in the same field and keeps the
    // permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Writing through a symbolic link must change the file it points to and leave the link a link.
// Replacing the link itself by a regular file would fail the first check and leave the target with
// its single byte.
TEST_F(RotateFile, ALinkedDestinationReplacesTheFileItNames) {
    const std::string src = Photo("p.jpg", 16, 8);
    const std::string target = dir_ / "target.jpg", link = dir_ / "link.jpg";
    testkit::WriteBytes(target, {9});
    std::filesystem::create_symlink(target, link);
    ASSERT_TRUE(Rotate(src, link, {90, {.Compress = false}}, box_));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // The source is 16 x 8, so a quarter turn has width 8. Both temporary vectors live until the
    // full expression ends, so the data pointer stays valid during the call.
    EXPECT_EQ(ReadJpegHeader(testkit::ReadBytes(target).data(), testkit::ReadBytes(target).size()).width, 8);
}

// An empty source counts as success, unlike other data that is not JPEG: Rotate returns true, adds
// no message and creates an empty output.
TEST_F(RotateFile, ZeroByteSourceGivesAZeroByteDestinationWithoutAMessage) {
    const std::string src = dir_ / "empty.jpg", dst = dir_ / "out.jpg";
    testkit::WriteBytes(src, {});
    EXPECT_TRUE(Rotate(src, dst, {90, {.Compress = false}}, box_));
    EXPECT_TRUE(box_.infos.empty());
    EXPECT_TRUE(std::filesystem::exists(dst));
    EXPECT_EQ(std::filesystem::file_size(dst), 0u);
}

// The data is a valid JPEG, so only the extension can cause the refusal. It comes as an exception,
// not as a message in the box.
TEST_F(RotateFile, SourceNotNamedAsJpegIsAnInvalidGraphic) {
    const std::string src = Photo("photo.png", 8, 8);
    try {
        Rotate(src, dir_ / "out.jpg", {90, {.Compress = false}}, box_);
        FAIL() << "no error";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(std::string(e.what()), "Unknown picture file extension (.png)");
    }
}

TEST_F(RotateFile, TruncatedDataIsCompletedAndWritten) {
    const std::string whole = Photo("whole.jpg", 64, 48);
    auto bytes = testkit::ReadBytes(whole);
    // The header stays whole in the two thirds that are kept, so the picture keeps its full size:
    // 64 x 48 becomes 48 x 64 though part of the pixel data is gone.
    bytes.resize(bytes.size() * 2 / 3);
    const std::string cut = dir_ / "cut.jpg";
    testkit::WriteBytes(cut, bytes);
    const std::string dst = dir_ / "out.jpg";
    EXPECT_TRUE(Rotate(cut, dst, {90, {.Compress = false}}, box_));
    const auto out = testkit::ReadBytes(dst);
    const JpegHeader header = ReadJpegHeader(out.data(), out.size());
    EXPECT_EQ(header.width, 48);
    EXPECT_EQ(header.height, 64);
}

// A header that claims a picture far larger than its few bytes.
std::vector<std::uint8_t> HugeHeader(int width, int height, JpegKind kind = JpegKind::Baseline) {
    auto bytes = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(8, 8), {kind});
    // These are the start-of-frame markers for baseline, progressive and arithmetic-coded
    // sequential files. A JpegKind written with another frame marker would pass through with its 8
    // x 8 size unchanged.
    auto is_frame = [](std::uint8_t m) { return m == 0xC0 || m == 0xC2 || m == 0xC9; };
    // The bound keeps i + 8, the last byte written below, inside the data.
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && is_frame(bytes[i + 1])) {
            // After the two marker bytes come two of length and one of precision, then height and
            // width, each with its high byte first. 60000 is 0xEA60 and is stored as EA 60. The
            // fields have 16 bits, so sides above 65535 would be cut.
            bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<std::uint8_t>(height);
            bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    return bytes;
}

// The free angle of 37 degrees rules out a plain quarter or half turn. Both calls, to a new file
// and onto the source, must give the same message and leave the files alone.
TEST_F(RotateFile, PictureBeyondTheAvailableMemoryIsReportedAndNothingIsWritten) {
    // A whole photo, so that only the memory stands in its way.
    const std::string src = Photo("big.jpg", 64, 48), dst = dir_ / "out.jpg";
    const auto before = testkit::ReadBytes(src);
    // Less than the decoded bitmap alone (64 x 48 x 3 bytes).
    detail::SetMemoryProbe([]() -> std::size_t { return 9000; });
    EXPECT_FALSE(Rotate(src, dst, {37, {.Compress = false}}, box_));
    EXPECT_FALSE(Rotate(src, src, {37, {.Compress = false}}, box_));
    // The probe is not part of the fixture and would stay set for later tests. The checks above
    // are expectations, not assertions, so that a failure still reaches this line.
    detail::SetMemoryProbe(nullptr);
    const std::string text = "Not enough memory to rotate \"" + src + "\" (64 x 48 pixels)";
    EXPECT_EQ(box_.infos, (std::vector<std::string>{text, text}));
    EXPECT_FALSE(std::filesystem::exists(dst));
    EXPECT_EQ(testkit::ReadBytes(src), before);
}

// Each source stops the work at a different point: at the signature, in the pixel data or tables,
// in the header, or at the claimed size. The number of open descriptors must be the same
// afterwards whichever way Rotate is left.
TEST_F(RotateFile, BrokenFilesLeaveNoDescriptorOpen) {
    std::vector<std::string> sources;
    auto good = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(32, 32));
    sources.push_back(dir_ / "notjpeg.jpg");
    testkit::WriteBytes(sources.back(), {'n', 'o', 't'});
    sources.push_back(dir_ / "cut.jpg");
    testkit::WriteBytes(sources.back(), std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 3));
    sources.push_back(dir_ / "header-only.jpg");
    testkit::WriteBytes(sources.back(), std::vector<std::uint8_t>(good.begin(), good.begin() + 200));
    sources.push_back(dir_ / "huge.jpg");
    testkit::WriteBytes(sources.back(), HugeHeader(60000, 60000));

    // One gibibyte is enough for the small pictures but far below the 10.8 billion bytes that
    // 60000 x 60000 pixels of three bytes would take.
    detail::SetMemoryProbe([]() -> std::size_t { return std::size_t(1) << 30; });
    const int before = testkit::OpenDescriptorCount();
    // Repeating the round makes a leak add up with each pass.
    for (int round = 0; round < 3; ++round)
        for (const std::string& s : sources) {
            try {
                Rotate(s, dir_ / "out.jpg", {90, {.Compress = false}}, box_);
                // The missing folder makes the write fail too, so the path that has read a source
                // and then cannot create the output is covered. Results and exceptions are ignored
                // because only the descriptor count matters here.
                Rotate(s, dir_ / "missing/out.jpg", {90, {.Compress = false}}, box_);
            } catch (const Exception&) {}
        }
    detail::SetMemoryProbe(nullptr);
    EXPECT_EQ(testkit::OpenDescriptorCount(), before);
}

TEST_F(RotateFile, PixelsThatCannotBeDecodedAreReportedLikeAnUnreadableFile) {
    using Bytes = std::vector<std::uint8_t>;
    // Puts bytes at the very start of the entropy-coded data, so the decoder meets them after it
    // has accepted the header. The vector is taken by value, which leaves the shared photo
    // unchanged for the next case.
    auto into_scan = [](Bytes jpeg, Bytes put) {
        jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(testkit::ScanDataOffset(jpeg)), put.begin(), put.end());
        return jpeg;
    };
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Bytes photo = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(8, 8));
    Bytes unknown_table = photo;
    // The scan header ends with three (id, tables) pairs and three bytes of
    // spectral selection; the first component is sent to tables in slot 3,
    // which no table segment fills.
    unknown_table[testkit::ScanDataOffset(photo) - 3 - 2 * 3 + 1] = 0x33;
    // A segment's length counts its own two bytes, so the 1 in the second case is smaller than any
    // valid length.
    const Case cases[] = {
        {"a second frame header in the scan data", into_scan(photo, {0xFF, 0xC0})},
        {"a table segment of impossible length in the scan data", into_scan(photo, {0xFF, 0xC4, 0x00, 0x01})},
        {"a scan coded with a table never defined", unknown_table},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string src = dir_ / "broken.jpg", dst = dir_ / "out.jpg";
        testkit::WriteBytes(src, c.bytes);
        ASSERT_EQ(ReadJpegHeader(c.bytes.data(), c.bytes.size()).width, 8);  // the header is sound
        box_.infos.clear();
        EXPECT_FALSE(Rotate(src, dst, {90, {.Compress = false}}, box_));
        EXPECT_FALSE(Rotate(src, src, {90, {.Compress = false}}, box_));
        const std::string text = "Error in reading file \"" + src + "\".";
        EXPECT_EQ(box_.infos, (std::vector<std::string>{text, text}));
        EXPECT_FALSE(std::filesystem::exists(dst));
        // The second call names the source as its destination, so this shows that a failed turn in
        // place leaves the source as it was.
        EXPECT_EQ(testkit::ReadBytes(src), c.bytes);
    }
}

// Where the data of the last scan begins. Entropy-coded data holds no FF DA
// pair, so the last one in the file is that scan's header.
std::size_t LastScanData(const std::vector<std::uint8_t>& b) {
    // The search runs backwards from the last pair of bytes and has no lower bound, so the data
    // must contain a scan header.
    std::size_t i = b.size() - 2;
    while (!(b[i] == 0xFF && b[i + 1] == 0xDA)) --i;
    // The length field follows the marker and counts itself. For a scan of three components it is
    // 12, so the data begins 14 bytes after the FF.
    return i + 2 + ((std::size_t{b[i + 2]} << 8) | b[i + 3]);
}

TEST_F(RotateFile, DataThatEndsEarlyIsTurnedAndWarnedOfByName) {
    struct Case {
        const char* what;
        JpegKind kind;
        // A share of the scan data only, so headers and tables stay complete: of 900 bytes, 0.1
        // keeps 90. The end-of-image marker is among the bytes cut off.
        double kept;  // of the bytes after the last scan header
        bool warned;
    };
    // Cut inside pixel data: a cut inside a table segment leaves a table
    // libjpeg rightly refuses, which makes the file unreadable.
    for (const Case& c :
         {Case{"whole", JpegKind::Baseline, 1.0, false}, Case{"cut to two thirds", JpegKind::Baseline, 2.0 / 3, true},
          Case{"cut to a tenth", JpegKind::Baseline, 0.1, true},
          Case{"progressive, cut in its last scan", JpegKind::Progressive, 0.5, true}}) {
        SCOPED_TRACE(c.what);
        auto bytes = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(64, 48), {c.kind});
        const std::size_t scan = LastScanData(bytes);
        bytes.resize(scan + static_cast<std::size_t>(static_cast<double>(bytes.size() - scan) * c.kept));
        const std::string src = dir_ / "photo.jpg", dst = dir_ / "out.jpg";
        testkit::WriteBytes(src, bytes);
        // Turned on its coefficients too, which are cut off alike.
        for (const bool lossless : {false, true}) {
            SCOPED_TRACE(lossless ? "lossless" : "decoded");
            // Otherwise the output of the pass before could stand in for one that was not written.
            std::filesystem::remove(dst);
            RecordingBox box;
            EXPECT_TRUE(Rotate(src, dst, {90, {.Compress = false, .Lossless = lossless}}, box));
            EXPECT_TRUE(box.infos.empty());
            EXPECT_TRUE(box.notes.empty());
            // Early end of data is a warning and not an error: Rotate returns true, and infos and
            // notes stay empty. The whole file must give no warning, which guards against one on
            // sound data.
            EXPECT_EQ(box.warnings, c.warned ? std::vector<std::string>{"Data of \"" + src +
                                                                        "\" ends early; the missing part is filled in."}
                                             : std::vector<std::string>{});
            const auto out = testkit::ReadBytes(dst);
            const JpegHeader header = ReadJpegHeader(out.data(), out.size());
            EXPECT_EQ(header.width, 48);
            EXPECT_EQ(header.height, 64);
        }
    }
}

TEST_F(RotateFile, DataTooShortForTheClaimedPictureIsRefusedByNameBeforeDecoding) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int width, height;
    };
    // Cuts exactly where the pixel data would begin, leaving complete headers and no data.
    auto header_only = [](std::vector<std::uint8_t> jpeg) {
        jpeg.resize(testkit::ScanDataOffset(jpeg));
        return jpeg;
    };
    // HugeHeader changes only the claimed size, so the data is still that of an 8 x 8 picture. The
    // last case makes an honest claim of modest size, which shows that the refusal depends on the
    // data being too short and not on the picture being large.
    const Case cases[] = {
        {"a few hundred bytes claiming 60000 x 60000", HugeHeader(60000, 60000), 60000, 60000},
        {"the same, gray", HugeHeader(60000, 60000, JpegKind::Gray), 60000, 60000},
        {"the same, progressive", HugeHeader(60000, 60000, JpegKind::Progressive), 60000, 60000},
        {"a header claiming 20000 x 15000", HugeHeader(20000, 15000), 20000, 15000},
        {"arithmetic coded, with no data at all", header_only(HugeHeader(65500, 65500, JpegKind::Arithmetic)), 65500,
         65500},
        {"a photo cut right after its header", header_only(testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(256, 256))),
         256, 256},
    };
    // No memory at all: a claim let through would meet the memory check and
    // its other message, and nothing is ever allocated for it.
    detail::SetMemoryProbe([]() -> std::size_t { return 0; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string src = dir_ / "claim.jpg", dst = dir_ / "out.jpg";
        testkit::WriteBytes(src, c.bytes);
        box_.infos.clear();
        EXPECT_FALSE(Rotate(src, dst, {90, {.Compress = false}}, box_));
        // The message gives the size as the source header claims it, not the turned size.
        EXPECT_EQ(box_.infos,
                  std::vector<std::string>{"Data of \"" + src + "\" is too short for a " + std::to_string(c.width) +
                                           " x " + std::to_string(c.height) + " picture."});
        EXPECT_FALSE(std::filesystem::exists(dst));
    }
    detail::SetMemoryProbe(nullptr);
}

// The counterpart to the refusal of short data: 8000 x 8000 is a million 8 x 8 blocks, so less
// than a byte for each brightness block is still a valid picture. A stricter limit on data per
// block would refuse it. No memory probe is set, and the decoded bitmap alone takes 192,000,000
// bytes.
TEST_F(RotateFile, FlatPictureOfFewBytesABlockIsTurned) {
    // 8000 x 8000 of one colour: under a megabyte with Huffman codes, a few
    // hundred bytes in all with arithmetic coding.
    for (const JpegKind kind : {JpegKind::Baseline, JpegKind::Arithmetic}) {
        SCOPED_TRACE(kind == JpegKind::Baseline ? "Huffman" : "arithmetic");
        const std::string src = dir_ / "flat.jpg", dst = dir_ / "out.jpg";
        testkit::WriteBytes(src, testkit::WriteFlatJpegBytes(8000, 8000, {200, 120, 90}, {kind}));
        RecordingBox box;
        ASSERT_TRUE(Rotate(src, dst, {90, {.Compress = false}}, box));
        EXPECT_TRUE(box.infos.empty());
        EXPECT_TRUE(box.warnings.empty());
        const auto out = testkit::ReadBytes(dst);
        const JpegHeader header = ReadJpegHeader(out.data(), out.size());
        EXPECT_EQ(header.width, 8000);
        EXPECT_EQ(header.height, 8000);
    }
}

// Asked for a lossless turn: the photos that allow one keep what the usual
// turn keeps of their metadata, made as true; the others are turned the
// usual way, with a note why.
class LosslessRotate : public RotateFile {
protected:
    // Segment markers before the first table, with their payloads where
    // the usual and the lossless turn are to write the same.
    static std::vector<int> Markers(const std::vector<std::uint8_t>& jpeg) {
        std::vector<int> markers;
        for (const auto& s : testkit::JpegSegments(jpeg)) {
            // 0xDB opens a quantization table. What follows is coding data, where the two kinds of
            // turn may differ, so the comparison stops there.
            if (s.marker == 0xDB) break;
            markers.push_back(s.marker);
        }
        return markers;
    }
};

TEST_F(LosslessRotate, MetadataIsKeptAndMadeTrueAsByTheUsualTurn) {
    const TBitmap small = testkit::PhotoLikeBitmap(24, 16);
    // Half the main picture's 48 x 32 on each side, so the embedded thumbnail has the same
    // proportions.
    testkit::JpegOptions tagged;
    tagged.exif = testkit::CameraExif(48, 32, 6, testkit::WriteJpegBytes(small));
    // A segment holds at most 65533 bytes after its length field, so a profile of this size has to
    // be split. That is why 0xE2 appears twice in the expected markers.
    tagged.icc_profile = testkit::DisplayP3Profile(70000);
    const std::string src = Photo("camera.jpg", 48, 32, tagged);
    const std::string lossless = dir_ / "lossless.jpg", usual = dir_ / "usual.jpg";
    for (const bool strip : {false, true}) {
        SCOPED_TRACE(strip ? "stripped" : "kept");
        const TTurnStyle style{.Compress = false, .KeepMetadata = !strip, .AutoOrient = true};
        ASSERT_TRUE(Rotate(src, usual, {180, style}, box_));
        // The two styles differ in Lossless alone, so any difference in the metadata comes from
        // the way of turning.
        TTurnStyle made_lossless = style;
        made_lossless.Lossless = true;
        ASSERT_TRUE(Rotate(src, lossless, {180, made_lossless}, box_));
        EXPECT_TRUE(box_.infos.empty());
        EXPECT_TRUE(box_.warnings.empty());
        EXPECT_TRUE(box_.notes.empty());
        const auto got = testkit::ReadBytes(lossless), want = testkit::ReadBytes(usual);
        EXPECT_EQ(Markers(got), Markers(want));
        EXPECT_EQ(Markers(got),
                  (strip ? std::vector<int>{0xD8, 0xE0} : std::vector<int>{0xD8, 0xE0, 0xE1, 0xE2, 0xE2}));
        // The marker checks above run on every machine; those on tag values and thumbnails need
        // exiftool and are left out without it.
        if (!testkit::HaveCommand("exiftool")) continue;
        const std::vector<std::string> tags = {
            "EXIF:Orientation",      "EXIF:ExifImageWidth", "EXIF:ExifImageHeight", "EXIF:Make",
            "EXIF:DateTimeOriginal", "File:ImageWidth",     "File:ImageHeight",     "ICC_Profile:ProfileDescription"};
        EXPECT_EQ(testkit::ExifToolTags(lossless, tags), testkit::ExifToolTags(usual, tags));
        // The thumbnail shows the turned picture at the same size.
        const auto thumbnails = testkit::ExifToolBinaries(lossless, {"EXIF:ThumbnailImage"});
        const auto usual_thumbnails = testkit::ExifToolBinaries(usual, {"EXIF:ThumbnailImage"});
        // A thumbnail must be present exactly when the metadata is kept. After stripping there is
        // nothing to decode, so the pass ends here.
        ASSERT_EQ(thumbnails[0].empty(), strip);
        if (strip) continue;
        const TBitmap thumbnail = DecodeJpeg(thumbnails[0].data(), thumbnails[0].size()).picture;
        const TBitmap usual_thumbnail = DecodeJpeg(usual_thumbnails[0].data(), usual_thumbnails[0].size()).picture;
        ASSERT_EQ(thumbnail.Width(), usual_thumbnail.Width());
        ASSERT_EQ(thumbnail.Height(), usual_thumbnail.Height());
        // The thumbnails are compared by their pixels within a small mean difference, not byte for
        // byte.
        EXPECT_LT(testkit::MeanDifference(thumbnail, usual_thumbnail), 3.0);
    }
}

TEST_F(LosslessRotate, WhatCannotBeTurnedLosslesslyIsTurnedTheUsualWayWithANote) {
    struct Case {
        int width, height, angle;
        bool compress;
        int quality;
        const char* why;
    };
    // JPEG allows partial blocks only at the right and bottom edges. At 90 degrees
    // counter-clockwise the right edge moves to the top, so the width of 44, or 2 x 16 + 12, is
    // the obstacle, while the partial bottom edge lands on the right and is not named. At -90 the
    // bottom edge moves to the left, so the height of 30 is the obstacle.
    const Case cases[] = {
        // The brightness's own blocks partial too, and a quality asked for:
        // nothing of the lossless turn is left to keep.
        {44, 30, 90, true, 0,
         "the turn moves its right edge, and its width of 44 pixels is not a whole number of 16-pixel blocks"},
        {48, 30, -90, true, 57,
         "the turn moves its bottom edge, and its height of 30 pixels is not a whole number of 16-pixel blocks"},
        {48, 32, 37, true, 75, "a turn by 37 degrees is no quarter or half turn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string src = Photo("photo.jpg", c.width, c.height);
        const std::string lossless = dir_ / "lossless.jpg", usual = dir_ / "usual.jpg";
        RecordingBox box;
        ASSERT_TRUE(
            Rotate(src, lossless, {c.angle, {.Compress = c.compress, .Quality = c.quality, .Lossless = true}}, box));
        // The usual turn reports to box_, so the local box holds only what the lossless request
        // produced and the single note can be compared exactly.
        ASSERT_TRUE(Rotate(src, usual, {c.angle, {.Compress = c.compress, .Quality = c.quality}}, box_));
        EXPECT_EQ(testkit::ReadBytes(lossless), testkit::ReadBytes(usual));
        EXPECT_EQ(box.notes, std::vector<std::string>{"Re-encoded \"" + src + "\": " + c.why + "."});
        EXPECT_TRUE(box.infos.empty());
        EXPECT_TRUE(box.warnings.empty());
    }
    // A file that cannot be read at all is told as such, with no note.
    const std::string broken = dir_ / "broken.jpg";
    // The data stops right after the length field of the frame header, so no picture size can be
    // read.
    testkit::WriteBytes(broken, {0xFF, 0xD8, 0xFF, 0xC0, 0, 3});
    RecordingBox box;
    EXPECT_FALSE(Rotate(broken, dir_ / "out.jpg", {90, {.Compress = false, .Lossless = true}}, box));
    EXPECT_EQ(box.infos, std::vector<std::string>{"Error in reading file \"" + broken + "\"."});
    EXPECT_TRUE(box.notes.empty());
}

TEST_F(LosslessRotate, QualityTouchesNothingOfALosslessTurn) {
    const std::string src = Photo("photo.jpg", 64, 48, {JpegKind::Progressive, 93});
    const std::string a = dir_ / "a.jpg", b = dir_ / "b.jpg";
    // One call asks for quality 20 and the other for no compression. Equal bytes show that neither
    // setting reaches a turn made on the coefficients.
    ASSERT_TRUE(Rotate(src, a, {180, {.Quality = 20, .Lossless = true}}, box_));
    ASSERT_TRUE(Rotate(src, b, {180, {.Compress = false, .Lossless = true}}, box_));
    EXPECT_EQ(testkit::ReadBytes(a), testkit::ReadBytes(b));
    const auto coefficients = testkit::ReadCoefficients(testkit::ReadBytes(a));
    // Coded sequentially, as every lossless output is.
    EXPECT_FALSE(coefficients.progressive);
    // The source's own table must survive, so the requested quality has not requantized anything.
    // A half turn changes only signs and block order; a quarter turn swaps rows and columns inside
    // each block and would need the table transposed, so this comparison holds for the half turn.
    EXPECT_EQ(coefficients.components[0].quant, testkit::ReadCoefficients(testkit::ReadBytes(src)).components[0].quant);
    EXPECT_TRUE(box_.notes.empty());
}

}  // namespace
