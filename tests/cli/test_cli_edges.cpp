// SPDX-License-Identifier: GPL-3.0-or-later
// --lossless --edges from the terminal: each form named in the list and
// recorded in the journal, the trimmed size carried into the EXIF block,
// and every form taken back to the original bytes by --undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/cli_runner.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

testkit::CliResult RunCli(const testkit::TempDir& tmp, const std::vector<std::string>& args) {
    return testkit::RunCli(
        args, testkit::CliStart().With("XDG_DATA_HOME", tmp / "data").With("XDG_STATE_HOME", tmp / "state"));
}

// a.jpg: colour halved both ways, whole brightness blocks but a half colour
// block at the bottom (as 4000 x 3000); b.jpg: full colour with partial
// blocks at both edges (as 1001 x 755). A quarter turn right carries the
// bottom edge across.
struct Tree {
    testkit::TempDir tmp;
    std::string src = tmp / "src";
    Tree() {
        fs::create_directories(src);
        testkit::JpegOptions a{testkit::JpegKind::Baseline, 85};
        a.exif = testkit::CameraExif(72, 56, 1);
        testkit::WriteJpegFile(src + "/a.jpg", testkit::PhotoLikeBitmap(72, 56, 3), a);
        testkit::JpegOptions b{testkit::JpegKind::Baseline, 85};
        b.sampling_h = b.sampling_v = 1;
        testkit::WriteJpegFile(src + "/b.jpg", testkit::PhotoLikeBitmap(41, 35, 4), b);
    }
    std::string Line(const std::string& name, const std::string& form, const std::string& why) const {
        return "Turned \"" + src + "/" + name + "\": " + form + ", as the turn moves its bottom edge, and its height of " +
               why + ".\n";
    }
};

// The lines of a text, sorted: the photos are told in the order of the scan.
std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    std::sort(lines.begin(), lines.end());
    return lines;
}

const std::string kWhyA = "56 pixels is not a whole number of 16-pixel blocks";
const std::string kWhyB = "35 pixels is not a whole number of 8-pixel blocks";

TEST(CliEdges, EachFormIsNamedJournalledAndTakenBackToTheOriginalBytes) {
    struct Case {
        const char* form;
        bool backup;
        std::string a, b;  // what the list says of each, after the file's name
        const char* journalled_a;
        const char* summary;
    };
    const Case cases[] = {
        {"closest", true, "brightness exact, colour re-encoded", "re-encoded with its own tables",
         "brightness exact, colour re-encoded", "0 turned losslessly, 2 re-encoded, 0 reported, 0 left.\n"},
        {"trim", true, "trimmed 8 pixels at the bottom", "trimmed 3 pixels at the bottom", "trimmed",
         "2 turned losslessly, 0 re-encoded, 0 reported, 0 left.\n"},
        // A tag is set back in place: no backup needed for its bytes.
        {"tag", false, "tagged, its EXIF orientation set to 6 and its picture left as it was",
         "tagged, its EXIF orientation set to 6 and its picture left as it was", "tagged",
         "2 turned losslessly, 0 re-encoded, 0 reported, 0 left.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        Tree tree;
        const Bytes a = testkit::ReadBytes(tree.src + "/a.jpg"), b = testkit::ReadBytes(tree.src + "/b.jpg");
        const std::string journal = tree.tmp / "run.jsonl";
        std::vector<std::string> args = {"-r", "90", "--lossless", "--edges", c.form, "--replace",
                                         "--journal", journal, tree.src};
        if (c.backup) args.insert(args.begin(), "--backup");
        const testkit::CliResult run = RunCli(tree.tmp, args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(SortedLines(run.err),
                  SortedLines(tree.Line("b.jpg", c.b, kWhyB) + tree.Line("a.jpg", c.a, kWhyA) + c.summary));
        const std::string lines = testkit::ReadText(journal);
        EXPECT_NE(lines.find(std::string("\"form\":\"") + c.journalled_a + "\""), std::string::npos) << lines;
        EXPECT_NE(lines.find(std::string("\"edges\":\"") + c.form + "\""), std::string::npos) << lines;

        const testkit::CliResult undone = RunCli(tree.tmp, {"--undo", journal});
        EXPECT_EQ(undone.status, 0) << undone.err;
        EXPECT_EQ(undone.err, "Undone: 2 restored, 0 removed, 0 left.\n");
        EXPECT_EQ(testkit::ReadBytes(tree.src + "/a.jpg"), a);
        EXPECT_EQ(testkit::ReadBytes(tree.src + "/b.jpg"), b);
    }
}

TEST(CliEdges, ATagWithoutAnExifBlockIsTakenOutAgainByTheUndo) {
    Tree tree;
    const Bytes b = testkit::ReadBytes(tree.src + "/b.jpg");
    const std::string journal = tree.tmp / "run.jsonl";
    const testkit::CliResult run = RunCli(
        tree.tmp, {"-r", "-90", "--lossless", "--edges", "tag", "--replace", "--journal", journal, tree.src});
    ASSERT_EQ(run.status, 0) << run.err;
    if (testkit::HaveCommand("exiftool"))
        EXPECT_EQ(testkit::ExifToolTags(tree.src + "/b.jpg", {"EXIF:Orientation"}), std::vector<std::string>{"8"});
    EXPECT_EQ(testkit::CodedData(testkit::ReadBytes(tree.src + "/b.jpg")), testkit::CodedData(b));
    const testkit::CliResult undone = RunCli(tree.tmp, {"--undo", journal});
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(testkit::ReadBytes(tree.src + "/b.jpg"), b);
}

TEST(CliEdges, ATrimmedPhotoTellsItsNewSize) {
    if (!testkit::HaveCommand("exiftool")) GTEST_SKIP() << "exiftool is the yardstick";
    Tree tree;
    const testkit::CliResult run =
        RunCli(tree.tmp, {"-r", "90", "--lossless", "--edges", "trim", "-o", tree.tmp / "out", tree.src});
    ASSERT_EQ(run.status, 0) << run.err;
    // 72 x 56 less 8 rows, on its side.
    EXPECT_EQ(testkit::ExifToolTags(tree.tmp / "out/a.jpg",
                                    {"File:ImageWidth", "File:ImageHeight", "EXIF:ExifImageWidth",
                                     "EXIF:ExifImageHeight"}),
              (std::vector<std::string>{"48", "72", "48", "72"}));
}

TEST(CliEdges, AQualityGivenIsUsedInsteadOfThePhotosOwnTables) {
    Tree tree;
    const testkit::CliResult run =
        RunCli(tree.tmp, {"-r", "90", "--lossless", "-q", "60", "-o", tree.tmp / "out", tree.src});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Re-encoded \"" + tree.src + "/b.jpg\": the turn moves its bottom edge"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(tree.Line("a.jpg", "brightness exact, colour re-encoded", kWhyA)), std::string::npos)
        << run.err;
}

}  // namespace
