// SPDX-License-Identifier: GPL-3.0-or-later
// Flips, transposes and plans through the program itself: each move of the
// photo as it is seen, held to the test kit's own pixel moves; undo and
// resume of them; a plan that turns its photos and no other, the same
// whatever the number of jobs, and its wrong lines refused before anything
// is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "imaging/jpeg_codec.h"
#include "imaging/metadata.h"
#include "testkit/journal_fixture.h"
#include "testkit/shown.h"
#include "testkit/cli_runner.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using tolvenor::TBitmap;

namespace {

using Cli = testkit::CliResult;

// The program with `args` (standard input from `input` when given), its
// Trash and its journals in the test's folder.
Cli RunCli(const testkit::TempDir& tmp, const std::vector<std::string>& args, const std::string& input = "") {
    // With no input file the program reads /dev/null, so a read of standard input ends at once
    // instead of waiting on the terminal. Both XDG folders lie under `tmp`, and no helper here
    // creates them, which lets a test take their absence as proof that the program wrote neither.
    return testkit::RunCli(args, testkit::CliStart()
                                     .With("XDG_DATA_HOME", tmp / "data")
                                     .With("XDG_STATE_HOME", tmp / "state")
                                     .From(input.empty() ? "/dev/null" : input));
}

// The stream is a temporary, closed and flushed at the end of its statement, so the text is on
// disk before the program is started. An existing file is cut to nothing first; the resume test
// needs that to shorten a journal in place.
void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Whole 8 x 8 blocks, colour not subsampled: every move is lossless and
// every block of the quadrants flat.
constexpr int kWidth = 64, kHeight = 48;

// The quadrants stored so that, shown with `orientation`, they stand upright.
Bytes TaggedQuadrants(int orientation) {
    const TBitmap upright = testkit::QuadrantBitmap(kWidth, kHeight);
    testkit::JpegOptions options;
    options.quality = 95;
    options.sampling_h = options.sampling_v = 1;
    // Orientation 6 swaps the sides, so the stored picture is 48 wide and 64 high. The EXIF block
    // therefore takes its size from `stored`, not from the constants.
    const TBitmap stored = testkit::StoredForOrientation(upright, orientation);
    if (orientation != 1) options.exif = testkit::CameraExif(stored.Width(), stored.Height(), orientation);
    return testkit::WriteJpegBytes(stored, options);
}

TBitmap Decoded(const Bytes& jpeg) { return tolvenor::DecodeJpeg(jpeg.data(), jpeg.size()).picture; }

// Applies the file's own tag to its decoded pixels. Two files that look alike thus compare alike,
// whether a move was made in the pixels or in the tag.
TBitmap Shown(const Bytes& jpeg) {
    const int tag = tolvenor::TPhotoMetadata(tolvenor::ReadJpegMarkers(jpeg.data(), jpeg.size())).Orientation();
    return testkit::ShownWithOrientation(Decoded(jpeg), tag);
}

// A move of the photo as seen: first the mirror an EXIF orientation of 1,
// 2, 4, 5 or 7 shows a picture with, then quarter turns clockwise.
struct Move {
    std::vector<std::string> args;
    // An EXIF orientation value; 1 stands for no mirror.
    int mirror;
    // From 0 to 3, so a turn of -90 is entered as 3.
    int clockwise_quarters;
};

// Where a row has both, the mirror comes before the turn, and the order matters: flipped left to
// right and then turned 90 clockwise, the top left corner ends at the bottom right; turned first
// and then flipped, it would be back at the top left.
const Move kMoves[] = {
    {{"-r", "0"}, 1, 0},
    {{"-r", "90"}, 1, 1},
    {{"-r", "180"}, 1, 2},
    {{"-r", "-90"}, 1, 3},
    {{"--rotate", "0", "--flip", "horizontal"}, 2, 0},
    {{"--flip", "vertical"}, 4, 0},
    {{"--transpose"}, 5, 0},
    {{"--transverse"}, 7, 0},
    {{"--flip", "horizontal", "-r", "90"}, 2, 1},
    {{"--transpose", "-r", "180"}, 5, 2},
};

std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
    return text;
}

// Runs every move with and without --lossless on an untagged photo and on one tagged 6. What is
// expected is worked out from the picture as seen, so one table serves both orientations.
TEST(CliMoves, EachMoveGivesThePhotoAsSeenMovedAsTheKitMovesIt) {
    testkit::TempDir tmp;
    for (const int orientation : {1, 6}) {
        const std::string folder = tmp / ("src" + std::to_string(orientation));
        fs::create_directories(folder);
        testkit::WriteBytes(folder + "/photo.jpg", TaggedQuadrants(orientation));
        // Read back from the JPEG rather than taken from the drawn bitmap, so the loss of the
        // first encoding is on both sides of the comparison and the lossless runs can be held to
        // exact equality.
        const TBitmap seen = Shown(testkit::ReadBytes(folder + "/photo.jpg"));
        int run = 0;
        for (const Move& move : kMoves)
            for (const bool lossless : {false, true}) {
                SCOPED_TRACE(Joined(move.args) + ", orientation " + std::to_string(orientation) +
                             (lossless ? ", lossless" : ""));
                // All runs share one temporary folder; the counter gives each its own output
                // folder, so no run meets the photo of an earlier one.
                const std::string out = tmp / ("out" + std::to_string(orientation) + "_" + std::to_string(run++));
                std::vector<std::string> args = move.args;
                args.insert(args.end(), {"-q", "95", "-o", out, folder});
                if (lossless) args.push_back("--lossless");
                const Cli cli = RunCli(tmp, args);
                ASSERT_EQ(cli.status, 0) << cli.err;
                const TBitmap shown = Shown(testkit::ReadBytes(out + "/photo.jpg"));
                // The kit counts quarters counter-clockwise, hence the minus sign. For "-r -90"
                // the table says 3, the kit gets -3, and that is the same as one quarter
                // counter-clockwise. The mirror is applied inside, that is first, as in the table.
                const TBitmap want =
                    testkit::TurnedQuarters(testkit::ShownWithOrientation(seen, move.mirror), -move.clockwise_quarters);
                // A quarter turn of the 64 x 48 picture must give 48 x 64. Sizes are asserted
                // first so that the pixel comparison below only ever sees pictures of equal size.
                ASSERT_EQ(shown.Width(), want.Width());
                ASSERT_EQ(shown.Height(), want.Height());
                // A lossless move must decode to exactly the moved pixels; without it the picture
                // is encoded anew, so only a small mean difference can be asked for.
                if (lossless)
                    EXPECT_TRUE(shown == want);
                else
                    EXPECT_LT(testkit::MeanDifference(shown, want), 4.0);  // a wrong move is a hundred levels off
            }
    }
}

TEST(CliMoves, AnUndoTakesBackEveryMirror) {
    // The last entry amounts to a transpose, which is its own inverse. An undo that only negated
    // the angle and still flipped first would make a transverse of it and fail here.
    const std::vector<std::string> mirrors[] = {
        {"--flip", "horizontal"}, {"--flip", "vertical"}, {"--transpose"}, {"--transverse"}, {"--flip", "vertical", "-r", "90"}};
    for (const auto& mirror : mirrors)
        for (const int orientation : {1, 6})
            for (const bool backup : {true, false}) {
                SCOPED_TRACE(Joined(mirror) + ", orientation " + std::to_string(orientation) +
                             (backup ? ", from the Trash" : ", turned back"));
                // A new folder for each round, so the journal and the Trash hold this round's
                // photo and nothing from the rounds before.
                testkit::TempDir tmp;
                const std::string photo = tmp / "src/photo.jpg";
                fs::create_directories(tmp / "src");
                testkit::WriteBytes(photo, TaggedQuadrants(orientation));
                const Bytes before = testkit::ReadBytes(photo);
                std::vector<std::string> args = mirror;
                args.insert(args.end(), {"--lossless", "--replace", "--journal", tmp / "run.jsonl", tmp / "src"});
                if (backup) args.push_back("--backup");
                const Cli turned = RunCli(tmp, args);
                ASSERT_EQ(turned.status, 0) << turned.err;
                // Without this check a run that changed nothing would pass all the undo checks
                // below.
                ASSERT_NE(testkit::ReadBytes(photo), before);
                const Cli undone = RunCli(tmp, {"--undo", tmp / "run.jsonl"});
                EXPECT_EQ(undone.status, 0) << undone.err;
                EXPECT_EQ(undone.err, "Undone: 1 restored, 0 removed, 0 left.\n");
                const Bytes after = testkit::ReadBytes(photo);
                if (backup) {
                    // Restored from the backup, the file must be the same byte for byte. Turned
                    // back, it is held only to its stored pixels and its tag, compared separately
                    // so that a change in one cannot hide behind the other.
                    EXPECT_EQ(after, before);
                } else {
                    EXPECT_EQ(Decoded(after), Decoded(before));
                    EXPECT_EQ(tolvenor::ReadStoredOrientation(photo), orientation);
                }
            }
}

// Every file below `dir` with its bytes.
std::map<std::string, Bytes> Tree(const fs::path& dir) {
    // Keys are paths relative to `dir`, so trees under different roots can be compared with ==,
    // names and bytes at once. Empty folders leave no trace in the map.
    std::map<std::string, Bytes> files;
    // A missing folder counts as an empty tree; the directory iterator would throw on it.
    if (!fs::exists(dir)) return files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = testkit::ReadBytes(e.path().string());
    return files;
}

// Photos in a tree, some named by the plan below, one with an orientation.
void WritePlanTree(const testkit::TempDir& tmp) {
    // The names cover nested folders and the endings .jpg, .JPG and .jpeg. The plan below leaves
    // out b.jpg and f.jpg, which show whether unplanned photos are left alone.
    const char* names[] = {"a.jpg", "b.jpg", "trip/c.jpg", "trip/d.JPG", "trip/deep/e.jpeg", "f.jpg"};
    // Each photo gets its own seed, so outputs that changed places would differ in their bytes.
    unsigned seed = 1;
    for (const char* name : names) {
        fs::create_directories(fs::path(tmp / ("src/" + std::string(name))).parent_path());
        testkit::JpegOptions options;
        if (std::string(name) == "trip/c.jpg") options.exif = testkit::CameraExif(48, 32, 6);
        testkit::WriteJpegFile(tmp / ("src/" + std::string(name)), testkit::PhotoLikeBitmap(48, 32, seed++), options);
    }
}

// Each planned photo, and the whole-run options that turn it the same way.
const std::vector<std::pair<std::string, std::vector<std::string>>> kPlanned = {
    {R"({"path": "a.jpg", "rotate": 90})", {"-r", "90"}},
    {R"({"path": "trip/c.jpg", "orient": "camera"})", {"-r", "0", "--auto-orient"}},
    {R"({"path": "trip/d.JPG", "rotate": -90, "flip": "vertical"})", {"--flip", "vertical", "-r", "-90"}},
    {R"({"path": "./trip/deep/../deep/e.jpeg", "flip": "horizontal", "rotate": 37})",
     {"--flip", "horizontal", "-r", "37"}},
};

std::string PlanPath(const std::string& line) {
    // The 9 is the length of the searched text itself. In {"path": "a.jpg", ...} it is found at 1,
    // so the path starts at 10 and runs to the quote at 15, five characters.
    const std::size_t at = line.find("\"path\": \"") + 9;
    std::string path = line.substr(at, line.find('"', at) - at);
    // Tree() knows the photo by its plain path, so the roundabout spelling is replaced. The result
    // is fixed: a second planned line starting with "./" would need a real normalisation here.
    if (path.starts_with("./")) path = "trip/deep/e.jpeg";
    return path;
}

TEST(CliPlan, APlanTurnsItsPhotosAsTheirLinesSayAndNoOthers) {
    testkit::TempDir tmp;
    WritePlanTree(tmp);
    std::string plan;
    // The blank line after each entry checks that empty lines in a plan are passed over.
    for (const auto& [line, args] : kPlanned) plan += line + "\n\n";
    WriteText(tmp / "plan.jsonl", plan);
    const std::map<std::string, Bytes> sources = Tree(tmp / "src");

    // The same bytes whatever the number of jobs, from a file or standard input.
    const Cli one = RunCli(tmp, {"--plan", tmp / "plan.jsonl", "--lossless", "-j", "1", "-o", tmp / "one", tmp / "src"});
    ASSERT_EQ(one.status, 0) << one.err;
    // "-" makes the program take the plan from standard input, which RunCli connects to the same
    // plan file.
    const Cli two = RunCli(tmp, {"--plan", "-", "--lossless", "--jobs=2", "-o", tmp / "two", tmp / "src"},
                           tmp / "plan.jsonl");
    ASSERT_EQ(two.status, 0) << two.err;
    const std::map<std::string, Bytes> outputs = Tree(tmp / "one");
    EXPECT_EQ(Tree(tmp / "two"), outputs);
    // Four planned photos, four outputs: b.jpg and f.jpg must not appear.
    ASSERT_EQ(outputs.size(), kPlanned.size());
    // Each photo as a whole run of its own move turns it.
    for (const auto& [line, args] : kPlanned) {
        SCOPED_TRACE(line);
        const std::string path = PlanPath(line);
        const std::string alone = tmp / ("alone/" + path);
        fs::create_directories(fs::path(alone).parent_path());
        // The photo is copied to a folder of its own because whole-run options turn everything
        // they find there.
        fs::copy_file(tmp / ("src/" + path), alone, fs::copy_options::overwrite_existing);
        std::vector<std::string> whole = args;
        whole.insert(whole.end(), {"--lossless", "--suffix", "_t", fs::path(alone).parent_path().string()});
        const Cli cli = RunCli(tmp, whole);
        ASSERT_EQ(cli.status, 0) << cli.err;
        const fs::path p(alone);
        // The suffix goes between stem and ending, and the ending keeps its case: d.JPG becomes
        // d_t.JPG.
        EXPECT_EQ(testkit::ReadBytes((p.parent_path() / (p.stem().string() + "_t" + p.extension().string())).string()),
                  outputs.at(path));
        // trip/c.jpg and trip/d.JPG share a folder, so a leftover of the first would be turned
        // again in the run of the second.
        fs::remove_all(tmp / "alone");
    }

    // Over the sources: the planned ones turned, the others byte for byte.
    const Cli replaced = RunCli(tmp, {"--plan", tmp / "plan.jsonl", "--lossless", "--replace", tmp / "src"});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    for (const auto& [name, bytes] : Tree(tmp / "src"))
        if (outputs.count(name))
            EXPECT_EQ(bytes, outputs.at(name)) << name;
        else
            EXPECT_EQ(bytes, sources.at(name)) << name;
}

TEST(CliPlan, AMissingOrNoJpegPhotoIsReportedAndTheOthersTurned) {
    testkit::TempDir tmp;
    WritePlanTree(tmp);
    WriteText(tmp / "src/notes.txt", "not a photo");
    WriteText(tmp / "plan.jsonl",
              "{\"path\": \"gone.jpg\", \"rotate\": 90}\n{\"path\": \"notes.txt\"}\n{\"path\": \"b.jpg\", \"rotate\": 180}\n");
    const Cli cli = RunCli(tmp, {"--plan", tmp / "plan.jsonl", "-o", tmp / "out", tmp / "src"});
    // Status 1, not the 64 of a wrong plan line: the plan is well formed, so the run goes on past
    // the bad photos and still turns b.jpg.
    EXPECT_EQ(cli.status, 1) << cli.err;
    EXPECT_NE(cli.err.find("gone.jpg"), std::string::npos) << cli.err;
    EXPECT_NE(cli.err.find("\"notes.txt\" in the plan is no JPEG file"), std::string::npos) << cli.err;
    EXPECT_NE(cli.err.find("1 turned, 1 reported, 0 left."), std::string::npos) << cli.err;
    const std::map<std::string, Bytes> out = Tree(tmp / "out");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out.count("b.jpg"));
}

TEST(CliPlan, ADryRunTellsEachPhotosOwnMoveAndWritesNothing) {
    testkit::TempDir tmp;
    WritePlanTree(tmp);
    WriteText(tmp / "plan.jsonl", "{\"path\": \"a.jpg\", \"rotate\": 90, \"flip\": \"horizontal\"}\n"
                                  "{\"path\": \"b.jpg\", \"rotate\": -90}\n");
    const Cli cli = RunCli(tmp, {"--plan", tmp / "plan.jsonl", "-n", "-o", tmp / "out", tmp / "src"});
    EXPECT_EQ(cli.status, 0) << cli.err;
    // The whole output is compared, in plan order. The flip is told before the turn although the
    // plan line names it after, and -90 is told as 270 clockwise.
    EXPECT_EQ(cli.out, tmp / "src/a.jpg -> " + tmp / "out/a.jpg" +
                           " (pixels mirrored left to right, then turned 90 clockwise, orientation kept)\n" +
                           tmp / "src/b.jpg -> " + tmp / "out/b.jpg" +
                           " (pixels turned 270 clockwise, orientation kept)\n");
    EXPECT_FALSE(fs::exists(tmp / "out"));
}

TEST(CliPlan, AWrongLineIsWrongUsageWithItsNumberAndNothingIsWritten) {
    // Each plan with the line its error must name. In the second, the blank line is counted, and
    // trip/../a.jpg is a.jpg a second time. Where good lines come first, turning photos while
    // still reading the plan would be caught by the unchanged sources.
    const std::pair<std::string, std::string> cases[] = {
        {"{\"path\": \"a.jpg\"}\n{\"path\": \"../outside.jpg\"}\n", "line 2"},
        {"{\"path\": \"a.jpg\"}\n\n{\"path\": \"trip/../a.jpg\", \"rotate\": 90}\n", "line 3"},
        {"{\"path\": \"a.jpg\", \"angle\": 90}\n", "line 1"},
        {"{\"path\": \"a.jpg\"}\n{\"path\": \"b.jpg\", \"rotate\": \"ninety\"}\n", "line 2"},
        {"{\"path\": \"a.jpg\", \"flip\": \"diagonal\"}\n", "line 1"},
        {"{\"path\": \"a.jpg\", \"rotate\": 90.5}\n", "line 1"},
        {"{\"path\": \"b.jpg\"}\n{\"path\": \"a.jpg\", \"orient\": \"camera\", \"rotate\": 90}\n", "line 2"},
        {"{\"path\": \"a.jpg\"}\n{\"path\": \"b.jpg\"}\n{\"path\": \"/etc/c.jpg\"}\n", "line 3"},
        {"{\"path\": \"a.jpg\"\n", "line 1"},
    };
    for (const auto& [plan, line] : cases) {
        SCOPED_TRACE(plan);
        for (const bool from_input : {false, true}) {
            testkit::TempDir tmp;
            WritePlanTree(tmp);
            WriteText(tmp / "plan.jsonl", plan);
            const std::map<std::string, Bytes> sources = Tree(tmp / "src");
            // With --replace and --backup a run that got as far as its first photo would alter the
            // sources or leave something in the data or state folder, all checked below.
            const Cli cli = RunCli(
                tmp, {"--plan", from_input ? "-" : tmp / "plan.jsonl", "--replace", "--backup", tmp / "src"},
                from_input ? tmp / "plan.jsonl" : "");
            EXPECT_EQ(cli.status, 64);
            const std::string named = from_input ? "--plan (standard input), " : "--plan \"" + tmp / "plan.jsonl" + "\", ";
            EXPECT_TRUE(cli.err.starts_with("tolvenor-cli: " + named + line + ": ")) << cli.err;
            EXPECT_EQ(Tree(tmp / "src"), sources);
            EXPECT_FALSE(fs::exists(tmp / "state"));
            EXPECT_FALSE(fs::exists(tmp / "data"));
        }
    }
}

TEST(CliPlan, AResumedPlanRunTurnsTheRestAsThePlanSaid) {
    testkit::TempDir tmp;
    WritePlanTree(tmp);
    std::string plan;
    for (const auto& [line, args] : kPlanned) plan += line + "\n";
    WriteText(tmp / "plan.jsonl", plan);
    // The uninterrupted run is the reference for the resumed one.
    const Cli whole = RunCli(tmp, {"--plan", tmp / "plan.jsonl", "-o", tmp / "whole", tmp / "src"});
    ASSERT_EQ(whole.status, 0) << whole.err;

    // A run stopped after its first two photos, as its journal tells it.
    const Cli run = RunCli(tmp, {"--plan", tmp / "plan.jsonl", "-o", tmp / "out", "--journal", tmp / "run.jsonl",
                                 tmp / "src"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = testkit::JournalLines(tmp / "run.jsonl");
    std::string kept;
    int files = 0;
    // Makes the journal of a finished run look like that of a stopped one. Two "file" entries
    // stay; from the third on, the entry is dropped and its output deleted, and the "end" entry
    // goes too. With four planned photos, two are left to do. `files` rises only on "file"
    // entries, since && skips the increment for others.
    for (const auto& line : lines) {
        if (line["type"] == "file" && ++files > 2) fs::remove(line["output"].get<std::string>());
        if (line["type"] == "end" || files > 2) continue;
        kept += line.dump() + "\n";
    }
    WriteText(tmp / "run.jsonl", kept);
    // Only the journal is named, without plan, output or source folder. Equal trees then show that
    // the two remaining photos got their own moves and the finished two were kept.
    const Cli resumed = RunCli(tmp, {"--resume", tmp / "run.jsonl"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(Tree(tmp / "out"), Tree(tmp / "whole"));
}

}  // namespace
