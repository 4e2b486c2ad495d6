// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "batch/run_fixture.h"
#include "testkit/cli_runner.h"
#include "testkit/phone_photo.h"
#include "testkit/testkit.h"
#include "testkit/unprivileged.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

using Result = testkit::CliResult;

// getline drops the newline and gives no extra line for a final one, so "a\nb\n" and "a\nb" both
// become {"a", "b"}. Empty text gives an empty vector, so check for that before calling back(). A
// carriage return stays on its line, which matters for output taken from a terminal.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A small tree: two pictures at the top, one in a subfolder, a text file.
class CliTree : public ::testing::Test {
protected:
    // The fixture's own folder. Tests put their output folders here too, beside src, so that one
    // listing of tmp shows whatever a run has made.
    testkit::TempDir tmp;
    std::string src;
    // The three pictures as they were before any run. Under --replace the files themselves change,
    // so expected results are computed from these copies and not from the disk.
    Bytes a, b, c;

    // Builds the whole tree from nothing, as EachOutputOption also calls it by hand after emptying
    // tmp; it must not lean on anything left from an earlier call. The size of b.JPEG matters
    // elsewhere: its height of 20 is not a multiple of 16, which is why the lossless tests expect
    // it to be re-encoded.
    void SetUp() override {
        src = tmp / "src";
        runtest::WriteJpeg(src + "/a.jpg", 1);
        runtest::WriteJpeg(src + "/b.JPEG", 2, 30, 20);
        runtest::WriteJpeg(src + "/sub/c.jpg", 3);
        runtest::WriteText(src + "/notes.txt", "x");
        a = testkit::ReadBytes(src + "/a.jpg");
        b = testkit::ReadBytes(src + "/b.JPEG");
        c = testkit::ReadBytes(src + "/sub/c.jpg");
    }
};

// Runs the same tree through each way of placing results and compares the full list of files, so a
// file too many fails as surely as one missing.
TEST_F(CliTree, EachOutputOption) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> files;  // below tmp afterwards
        // An empty c_out marks a run without -R: then sub/c.jpg must still hold its original
        // bytes.
        std::string a_out, c_out;        // where a.jpg's and c.jpg's results are
        int turned;
    };
    // --rotate 90 is a quarter turn clockwise: the run's angle 270, as the
    // window's item "90" gives.
    const Case cases[] = {
        {{"-r", "90", "--replace"}, {"src/a.jpg", "src/b.JPEG", "src/notes.txt", "src/sub/c.jpg"}, "src/a.jpg", "", 2},
        {{"-r", "90", "--prefix", "rot_", "-R"},
         {"src/a.jpg", "src/b.JPEG", "src/notes.txt", "src/rot_a.jpg", "src/rot_b.JPEG", "src/sub/c.jpg",
          "src/sub/rot_c.jpg"},
         "src/rot_a.jpg",
         "src/sub/rot_c.jpg",
         3},
        {{"-r", "90", "--suffix=_r"},
         {"src/a.jpg", "src/a_r.jpg", "src/b.JPEG", "src/b_r.JPEG", "src/notes.txt", "src/sub/c.jpg"},
         "src/a_r.jpg",
         "",
         2},
        {{"-r", "90", "-R", "-o", "out/new"},
         {"out/new/a.jpg", "out/new/b.JPEG", "out/new/sub/c.jpg", "src/a.jpg", "src/b.JPEG", "src/notes.txt",
          "src/sub/c.jpg"},
         "out/new/a.jpg",
         "out/new/sub/c.jpg",
         3},
    };
    // Each case needs an untouched tree, as the first one replaces the photos in place.
    for (const auto& c_ : cases) {
        // args[2] is what follows "-r 90": --replace, --prefix, --suffix=_r, or the -R of the
        // output folder case.
        SCOPED_TRACE(c_.args[2]);
        // This removes tmp itself with everything the last case wrote. Results left over would
        // show up in the listing of the next case.
        fs::remove_all(tmp.path());
        SetUp();
        std::vector<std::string> args = c_.args;
        // The table holds a plain "out/new" as a mark; here it becomes a path below tmp, so the
        // result does not land in the folder the tests were started from.
        for (auto& arg : args)
            if (arg == "out/new") arg = tmp / "out/new";
        args.push_back(src);
        const Result r = testkit::RunCli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        // No terminal, no progress line: only the count.
        EXPECT_EQ(r.err, std::to_string(c_.turned) + " turned, 0 reported, 0 left.\n");
        // The list covers src and the output folder together, so it also shows that the sources
        // are still there and notes.txt was not taken for a picture.
        EXPECT_EQ(runtest::FilesBelow(tmp.path()), c_.files);
        // The expected bytes come from the copy in memory: with --replace, src/a.jpg is by now the
        // result.
        EXPECT_EQ(testkit::ReadBytes(tmp / c_.a_out), runtest::RotatedBytes(a, 270));
        if (!c_.c_out.empty()) {
            EXPECT_EQ(testkit::ReadBytes(tmp / c_.c_out), runtest::RotatedBytes(c, 270));
        } else {
            EXPECT_EQ(testkit::ReadBytes(src + "/sub/c.jpg"), c);  // not recursive
        }
    }
}

// The numbers of the closing line "N turned, N reported, N left.", as the
// counts of a journal's end line.
nlohmann::json ClosingCounts(const std::string& err) {
    // Works on the last line alone, so messages before it do no harm. A count that is not found
    // stays -1, which a journal's real counts cannot match. It fits the closing line of a usual
    // run only: "1 turned losslessly, ..." would fill turned with 1 and leave the other two at -1.
    const std::vector<std::string> lines = Lines(err);
    int turned = -1, reported = -1, left = -1;
    if (!lines.empty())
        std::sscanf(lines.back().c_str(), "%d turned, %d reported, %d left.", &turned, &reported, &left);
    return {{"turned", turned}, {"reported", reported}, {"left", left}};
}

// A journal's lines, each of which must be one whole JSON object.
std::vector<nlohmann::json> JournalLines(const std::string& text) {
    // The false given to parse turns off exceptions: a broken line becomes a discarded value,
    // which is not an object, so the check fails and prints the line instead of ending the test.
    // The value is still kept, so the entries stay in step with the lines.
    std::vector<nlohmann::json> out;
    for (const std::string& line : Lines(text)) {
        out.push_back(nlohmann::json::parse(line, nullptr, false));
        EXPECT_TRUE(out.back().is_object()) << line;
    }
    return out;
}

TEST_F(CliTree, ARunThatWritesKeepsAJournalCountedAsItsClosingLine) {
    runtest::WriteText(src + "/broken.jpg", "no picture");
    // A state folder of the test's own, so that the journals counted below are those of these runs
    // and none lands among the user's.
    testkit::TempDir state;
    const char* before = std::getenv("XDG_STATE_HOME");
    // Copied into a string before setenv, which may make the pointer from getenv invalid.
    const std::string kept = before ? before : "";
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    const std::string folder = state / "tolvenor/runs";
    // The folder does not exist until a run has kept a journal in the default place, so a missing
    // folder counts as no journals.
    const auto journals = [&folder] {
        return fs::exists(folder) ? runtest::FilesBelow(folder) : std::vector<std::string>{};
    };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int made;  // journals made in the default place
    } cases[] = {
        {"on standard output", {"--journal", "-"}, 0},
        {"in a file of its own", {"--journal", tmp / "run.jsonl"}, 0},
        {"in the default place", {}, 1},
        {"a dry run keeps none", {"-n"}, 0},
    };
    // Numbers the output folders out1, out2 and so on, so no case meets the results of the one
    // before.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one state folder, so what counts is the difference made by this run, not
        // the total.
        const std::size_t had = journals().size();
        std::vector<std::string> args = {"-r", "90", "-R", "-o", tmp / ("out" + std::to_string(++n))};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(src);
        const Result r = testkit::RunCli(args);
        // This has to stop the test when it fails: the default case calls journals().back() next,
        // which needs at least one entry.
        ASSERT_EQ(journals().size(), had + c.made);
        // Picks the journal from where the case sent it: the default folder when no option was
        // given, standard output for "-", else the named file. One case alone writes to the
        // default folder, so back() is that case's journal. A dry run gives an empty text.
        std::string text = c.args.empty() ? testkit::ReadText(folder + "/" + journals().back())
                           : c.args[0] == "--journal" && c.args[1] == "-" ? r.out
                           : c.args[0] == "--journal"                     ? testkit::ReadText(c.args[1])
                                                                          : "";
        // For a dry run, the unchanged number of journals is all there is to check.
        if (c.args == std::vector<std::string>{"-n"}) continue;
        // Three photos were turned, but one file was reported, and that is enough for status 1.
        EXPECT_EQ(r.status, 1);
        const std::vector<nlohmann::json> lines = JournalLines(text);
        // With fewer than two lines, front() and back() would be the same line or none at all, and
        // the checks of "run" and "end" would mean nothing.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front()["type"], "run");
        EXPECT_EQ(lines.front()["options"]["file_option"], "folder");
        // Lines of other types are passed over, as a photo may have more than its "file" line; the
        // next test, for one, relies on "writing" lines.
        std::map<std::string, int> outcomes;
        for (const auto& line : lines)
            if (line["type"] == "file") ++outcomes[line["outcome"].get<std::string>()];
        EXPECT_EQ(outcomes, (std::map<std::string, int>{{"turned", 3}, {"reported", 1}}));
        EXPECT_EQ(lines.back()["type"], "end");
        // The end line's counts are compared as a whole object, so a missing or additional count
        // fails too.
        EXPECT_EQ(lines.back()["counts"], ClosingCounts(r.err));
    }
    setenv("XDG_STATE_HOME", kept.c_str(), 1);
}

// Makes the state a killed run leaves behind by cutting the journal of a finished one and putting
// one photo back. The same command must then be refused, and --resume must finish the work without
// turning any photo twice.
TEST_F(CliTree, ARunStoppedDeadPointsToItsResume) {
    testkit::TempDir state;
    const char* before = std::getenv("XDG_STATE_HOME");
    const std::string kept = before ? before : "";
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    // -R takes in sub/c.jpg as well, so three photos are replaced in place and the journal covers
    // them all.
    ASSERT_EQ(testkit::RunCli({"-r", "90", "-R", "--replace", src}).status, 0);
    const std::string folder = state / "tolvenor/runs";
    // The state folder is new and one run has written to it, so the first file is that run's
    // journal; at() throws if there is none.
    const std::string journal = folder + "/" + runtest::FilesBelow(folder).at(0);
    // As a kill leaves it: no end line, and the last photo not written.
    std::vector<std::string> lines = Lines(testkit::ReadText(journal));
    while (lines.back().find(R"("type":"writing")") == std::string::npos) lines.pop_back();
    // After the cut, the last line is the latest "writing" entry, and its source names the photo
    // that is to count as not done.
    const std::string last = nlohmann::json::parse(lines.back())["source"];
    // The journal and the disk have to agree: as the entry for this photo is about to go, the
    // photo must hold its original bytes again. Names ending in neither a.jpg nor b.JPEG can only
    // be sub/c.jpg here.
    testkit::WriteBytes(last, last.ends_with("a.jpg") ? a : last.ends_with("b.JPEG") ? b : c);
    // The "writing" line goes too, so the journal ends before the last photo was begun.
    lines.pop_back();
    std::string text;
    // Each line gets its newline back, so the shortened journal ends on a whole line and not on a
    // torn one.
    for (const std::string& line : lines) text += line + "\n";
    runtest::WriteText(journal, text);

    // The same command over the same folder would turn the finished photos once more. It must stop
    // with status 2 and name both ways on, the resume and the undo.
    const Result again = testkit::RunCli({"-r", "90", "-R", "--replace", src});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(again.err, "The run of \"" + src + "\" did not finish and holds photos of this run; its journal \"" +
                             journal + "\" tells what it did. Finish it with tolvenor-cli --resume \"" + journal +
                             "\" or take it back with tolvenor-cli --undo \"" + journal + "\".\n");
    const Result resumed = testkit::RunCli({"--resume", journal, "--quiet"});
    EXPECT_EQ(resumed.status, 0);
    // The count is that of the whole run: the two photos already done according to the journal and
    // the one turned now.
    EXPECT_EQ(resumed.err, "3 turned, 0 reported, 0 left.\n");
    // Each photo must be turned exactly once. One turned by both the first run and the resume
    // would be at a half turn and differ. The angle -90 is the same turn as the 270 used in other
    // tests.
    EXPECT_EQ(testkit::ReadBytes(src + "/a.jpg"), runtest::RotatedBytes(a, -90));
    EXPECT_EQ(testkit::ReadBytes(src + "/b.JPEG"), runtest::RotatedBytes(b, -90));
    EXPECT_EQ(testkit::ReadBytes(src + "/sub/c.jpg"), runtest::RotatedBytes(c, -90));
    setenv("XDG_STATE_HOME", kept.c_str(), 1);
}

// Names in the list are taken relative to the source folder. The first half reads a list split at
// NUL bytes from standard input, the second a list of lines from a file.
TEST_F(CliTree, AListOfFilesFromStandardInput) {
    const std::string list = tmp / "list";
    // A newline within a name cannot be told from the end of a line, so this photo can only be
    // named in a list split at NUL bytes.
    runtest::WriteJpeg(src + "/line\nbreak.jpg", 4);
    // The bytes spell "sub/c.jpg" and "line\nbreak.jpg", each ended by a 0 byte.
    testkit::WriteBytes(list, {'s', 'u',  'b', '/', 'c', '.', 'j', 'p', 'g', 0,   'l', 'i', 'n',
                               'e', '\n', 'b', 'r', 'e', 'a', 'k', '.', 'j', 'p', 'g', 0});
    // Started through a shell, as the list has to come in by redirecting standard input.
    const std::string cli = testkit::Quoted(TOLVENOR_CLI_PATH);
    int status = -1;
    testkit::RunCommand(cli + " -r 90 -o " + testkit::Quoted(tmp / "out") + " --files-from - -0 --journal - " +
                            testkit::Quoted(src) + " <" + testkit::Quoted(list) + " >/dev/null 2>&1",
                        &status);
    EXPECT_EQ(status, 0);
    // The list alone decides: sub/c.jpg is turned without -R and keeps its subfolder, while a.jpg
    // and b.JPEG, which the list does not name, are left out.
    EXPECT_EQ(runtest::FilesBelow(tmp / "out"), (std::vector<std::string>{"line\nbreak.jpg", "sub/c.jpg"}));
    // A name outside the source folder is a mistake in the command.
    runtest::WriteText(list, "a.jpg\n../src2/x.jpg\n");
    // The first name, a.jpg, is good. The run must still not begin, as one bad name refuses the
    // whole list.
    const Result r = testkit::RunCli({"-r", "90", "-o", tmp / "out2", "--files-from", list, src});
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.err, "tolvenor-cli: \"../src2/x.jpg\" in the list of files lies outside \"" + src + "\".\n");
    // Not even the output folder may be made, which shows that the names are checked before
    // anything is written.
    EXPECT_FALSE(fs::exists(tmp / "out2"));
    // A name of a list of lines may hold a NUL: it is told whole.
    runtest::WriteText(list, std::string("../src2/x\0y.jpg\n", 16));
    // The list was written with its length of 16 bytes given: 9 for "../src2/x", 1 for the NUL, 5
    // for "y.jpg" and 1 for the newline. Without the length the string would end at the NUL.
    const Result nul = testkit::RunCli({"-r", "90", "-o", tmp / "out2", "--files-from", list, src});
    EXPECT_EQ(nul.status, 64);
    // The NUL is shown as \000, so the name can be read in full and the message does not break off
    // in its middle.
    EXPECT_EQ(nul.err, "tolvenor-cli: \"../src2/x\\000y.jpg\" in the list of files lies outside \"" + src + "\".\n");
}

// The option counts clockwise and the expected angle the other way round: --rotate=-45 is checked
// against 45, and 180 against -180. The first run also shows that a negative angle can be given
// after an equals sign.
TEST_F(CliTree, AnglesAndQuality) {
    const Result r = testkit::RunCli({"--rotate=-45", "-q", "55", "-o", tmp / "out", src});
    EXPECT_EQ(r.status, 0) << r.err;
    // The last two arguments go with the -q 55 of the run; without them the expected bytes would
    // be those of the usual quality.
    EXPECT_EQ(testkit::ReadBytes(tmp / "out/a.jpg"), runtest::RotatedBytes(a, 45, true, 55));
    // The first run wrote to tmp/out, so src still holds the original photos for this one.
    EXPECT_EQ(testkit::RunCli({"-r", "180", "--replace", src}).status, 0);
    EXPECT_EQ(testkit::ReadBytes(src + "/b.JPEG"), runtest::RotatedBytes(b, -180));
}

// A dry run prints one "source -> result" line for each photo on standard output and leaves
// standard error empty, without even the closing count.
TEST_F(CliTree, DryRunPrintsAndWritesNothing) {
    const Result r = testkit::RunCli({"-n", "-R", "-r", "90", "-o", tmp / "out", src});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    // The lines come in the order of the folder scan, which is not fixed, so they are sorted
    // before the comparison.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{src + "/a.jpg -> " + (tmp / "out/a.jpg"),
                                               src + "/b.JPEG -> " + (tmp / "out/b.JPEG"),
                                               src + "/sub/c.jpg -> " + (tmp / "out/sub/c.jpg")}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(runtest::FilesBelow(tmp.path()),
              (std::vector<std::string>{"src/a.jpg", "src/b.JPEG", "src/notes.txt", "src/sub/c.jpg"}));
    // Checked on its own, as the listing names files only and would not show an empty folder.
    EXPECT_FALSE(fs::exists(tmp.path() / "out"));
    EXPECT_EQ(testkit::ReadBytes(src + "/a.jpg"), a);
}

// The second run would write each result over the first run's result,
// which it also turns: the plan's refusal (its words are the core's, see
// test_run), the same one line in a dry run as in a run, and nothing changes.
TEST_F(CliTree, SecondPrefixRunOverTheFirstRunsResultsIsRefused) {
    // Leaves rotated_a.jpg and rotated_b.JPEG beside their sources. In a second run a.jpg would be
    // written to rotated_a.jpg, which that run would also read as a photo.
    ASSERT_EQ(testkit::RunCli({"-r", "90", "--prefix", "rotated_", src}).status, 0);
    // Taken after the first run: from here on, neither the dry run nor the run may change the
    // tree.
    const auto files = runtest::FilesBelow(tmp.path());
    std::vector<std::string> told;
    for (const bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "dry run" : "run");
        std::vector<std::string> args = {"-r", "90", "--prefix", "rotated_", src};
        if (dry) args.insert(args.begin(), "-n");
        const Result r = testkit::RunCli(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        // Only the part shared by the possible messages is looked for, as the order of the scan
        // decides whether a.jpg or b.JPEG is named first.
        EXPECT_NE(r.err.find("\" would be written over \"" + src + "/rotated_"), std::string::npos) << r.err;
        told.push_back(r.err);
    }
    EXPECT_EQ(told[0], told[1]);
    EXPECT_EQ(runtest::FilesBelow(tmp.path()), files);
    // The listing compares names alone. The bytes show that the first result was not replaced by
    // another turn.
    EXPECT_EQ(testkit::ReadBytes(src + "/rotated_a.jpg"), runtest::RotatedBytes(a, 270));
}

// Pins the exit statuses with their messages: 0 when nothing had to be reported, 1 when a file
// was, 2 when the run is refused or cannot go on, 64 for wrong usage. The cases share one tree,
// and those aimed at src must leave it as it was.
TEST_F(CliTree, ExitStatusAndMessages) {
    // A file where a folder is wanted: "plain/out" cannot be made below it, which gives the case
    // of an output that cannot be written.
    runtest::WriteText(tmp.path() / "plain", "x");
    runtest::WriteText(tmp.path() / "texts/readme.txt", "x");
    runtest::WriteText(tmp.path() / "broken/a.jpg", "not a picture");
    // A good photo beside the broken one, so the case shows that the run goes on after an
    // unreadable file and counts both.
    runtest::WriteJpeg(tmp.path() / "broken/b.jpg");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;     // exact, or the start of the first line when it ends in "*"
        std::string last{};  // then the last line, if any
    };
    const Case cases[] = {
        {"unreadable file",
         {"-r", "90", "--replace", tmp / "broken"},
         1,
         "Error in reading file \"" + (tmp / "broken/a.jpg") + "\".\n1 turned, 1 reported, 0 left.\n"},
        {"no JPEG file",
         {"-r", "90", "--replace", tmp / "texts"},
         0,
         "No JPEG files found in \"" + (tmp / "texts") + "\".\n"},
        {"root refused", {"-r", "90", "--replace", "/"}, 2, "Please another directory! Not \"/\"!\n"},
        {"root spelt otherwise", {"-r", "90", "--replace", "/tmp/.."}, 2, "Please another directory! Not \"/\"!\n"},
        {"output folder inside the source folder",
         {"-r", "90", "-R", "-o", src + "/sub", src},
         2,
         "The output folder \"" + src + "/sub\" lies inside the source folder \"" + src +
             "\"; choose a folder outside it.\n"},
        {"output folder inside the source folder in a dry run",
         {"-n", "-r", "90", "-R", "-o", src + "/sub", src},
         2,
         "The output folder \"" + src + "/sub\" lies inside the source folder \"" + src +
             "\"; choose a folder outside it.\n"},
        {"root refused in a dry run",
         {"-n", "-r", "90", "--replace", "/"},
         2,
         "Please another directory! Not \"/\"!\n"},
        {"missing source",
         {"-r", "90", "--replace", tmp / "nowhere"},
         2,
         "Folder \"" + (tmp / "nowhere") + "\" does not exist.\n"},
        {"output that cannot be written",
         {"-r", "90", "-o", tmp / "plain/out", src},
         2,
         "Cannot create file \"" + (tmp / "plain/out/") + "*",
         "0 turned, 0 reported, 2 left."},
        {"source that is a file",
         {"-r", "90", "--replace", src + "/a.jpg"},
         2,
         "\"" + src + "/a.jpg\" is a file, not a folder.\n"},
        {"empty output folder",
         {"-r", "90", "-o", "", src},
         64,
         "tolvenor-cli: --output-dir needs a non-empty DIR\nUsage: *"},
        {"angle that is no number",
         {"-r", "x", "--replace", src},
         64,
         "tolvenor-cli: --rotate: 'x' is not a decimal whole number\nUsage: *"},
        {"no output option", {"-r", "90", src}, 64, "tolvenor-cli: say where the results go: *"},
    };
    // Some cases differ from another one only by -n: a refusal must read the same in a dry run as
    // in a run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = testkit::RunCli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        // Every case has a text in err, so back() has a character to look at. Texts with the mark
        // are those whose rest is not spelt out here, such as the usage text.
        if (c.err.back() == '*') {
            // rfind with position 0 can match at the start only, so a result of 0 means that the
            // output begins with the text, here without its "*".
            EXPECT_EQ(r.err.rfind(c.err.substr(0, c.err.size() - 1), 0), 0u) << r.err;
            if (!c.last.empty()) {
                EXPECT_EQ(Lines(r.err).back(), c.last);
            }
        } else {
            EXPECT_EQ(r.err, c.err);
        }
    }
    // Nothing of the source tree was touched by any of these.
    EXPECT_EQ(testkit::ReadBytes(src + "/a.jpg"), a);
    EXPECT_EQ(testkit::ReadBytes(src + "/b.JPEG"), b);
    EXPECT_EQ(testkit::ReadBytes(src + "/sub/c.jpg"), c);
    // This is where "-R -o src/sub" would have put the result for sub/c.jpg, had the folder inside
    // the source not been refused.
    EXPECT_FALSE(fs::exists(src + "/sub/sub"));
}

// Every regular file and folder below `dir`, a folder with no bytes and
// its name ending in "/".
std::map<std::string, Bytes> TreeBelow(const fs::path& dir) {
    // Unlike the listing by FilesBelow, this also shows folders, so an empty folder made by
    // mistake is seen. It holds the bytes as well as the names, so a file written over under the
    // same name is seen too.
    std::map<std::string, Bytes> tree;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        // Names are relative to dir, and a folder's "/" keeps its key apart from that of an empty
        // file, which has no bytes either.
        const std::string name = fs::relative(e.path(), dir).string();
        if (e.is_directory())
            tree[name + "/"] = {};
        else
            tree[name] = testkit::ReadBytes(e.path());
    }
    return tree;
}

// Numbers in other forms than decimal digits, inserted texts that would
// lead out of the folder, an empty output folder: wrong usage, before
// anything is read or written, a dry run too.
TEST_F(CliTree, ArgumentsThatCouldDoHarmAreWrongUsageAndWriteNothing) {
    // Where "--prefix ../" would put the result of src/a.jpg.
    runtest::WriteJpeg(tmp.path() / "a.jpg", 4);
    // A full picture of tmp, the a.jpg above src included, as "--prefix ../" would write to that
    // very file.
    const auto before = TreeBelow(tmp.path());
    struct Case {
        std::vector<std::string> args;
        std::string option;  // the one the message names
    };
    // The hexadecimal forms would give usable values if they were read as numbers: 0xFFFFFFA6 is
    // -90 as a signed 32-bit number, 0x32 is 50 and 0x2 is 2. They must therefore be refused for
    // their form, not for their range.
    const Case cases[] = {
        {{"-r", "90", "--prefix", "../"}, "--prefix"},
        {{"-n", "-r", "90", "--prefix", "../"}, "--prefix"},
        {{"-R", "-r", "90", "--suffix", "a/b"}, "--suffix"},
        {{"-r", "90", "--prefix=sub/"}, "--prefix"},
        {{"-r", "0xFFFFFFA6", "--replace"}, "--rotate"},
        {{"-r", "x5a", "--replace"}, "--rotate"},
        {{"-r", " 90", "--replace"}, "--rotate"},
        {{"-r", "90x", "--replace"}, "--rotate"},
        {{"-r", "90", "-q", "0x32", "--replace"}, "--quality"},
        {{"-r", "90", "-j", "0x2", "--replace"}, "--jobs"},
        {{"-r", "90", "-o", ""}, "--output-dir"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(src);
        SCOPED_TRACE(testing::PrintToString(args));
        // Run from within tmp, so that anything written by a relative path would land in the tree
        // compared below.
        const Result r = testkit::RunCli(args, testkit::CliStart().In(tmp.path()));
        EXPECT_EQ(r.status, 64);
        EXPECT_EQ(r.out, "");
        // The message must begin with the program and the option at fault, so a refusal for some
        // other reason does not pass.
        EXPECT_EQ(r.err.rfind("tolvenor-cli: " + c.option, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\nUsage: "), std::string::npos) << r.err;
        // Compared within EXPECT_TRUE, so a difference does not print the bytes of every file.
        EXPECT_TRUE(TreeBelow(tmp.path()) == before);
    }
}

// A source the run cannot list has nothing it could write: the output
// folder is not made, and a dry run tells it as the run does. Root lists every folder, so the program runs as
// nobody, who may make the output folder but not read the source.
TEST(Cli, AnUnreadableSourceMakesNoOutputFolder) {
    // Two ways lead to a source that cannot be listed: run by root, the test leaves src to its
    // owner alone and starts the program as another user; run by anyone else, it takes all rights
    // from src.
    testkit::TempDir tmp;
    const std::string src = tmp / "src", place = tmp / "place";
    runtest::WriteJpeg(src + "/a.jpg");
    fs::create_directory(place);
    // Three settings work together here: nobody owns place and may write there, the execute bits
    // on tmp let nobody pass through it, and src is open to root only. Without the execute bits
    // the program could not reach place either, and the test would prove nothing.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(place.c_str(), testkit::kNobody, testkit::kNobody), 0);
        fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(src, fs::perms::owner_all);
    } else {
        // Rights bind an owner who is not root, so taking them all away is enough.
        fs::permissions(src, fs::perms::none);
    }
    for (const bool dry : {false, true}) {
        SCOPED_TRACE(dry ? "dry run" : "run");
        std::vector<std::string> args = {"-r", "90", "-o", place + "/out", src};
        if (dry) args.insert(args.begin(), "-n");
        const Result r = testkit::RunCli(args, testkit::CliStart().AsNobody());
        // Finding no photos alone ends with 0, as the "no JPEG file" case shows; the folder that
        // could not be read makes it 1.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "Cannot read folder \"" + src + "\". Permission denied\nNo JPEG files found in \"" + src + "\".\n");
        // place can be written to, so an output folder made too early would show here. It is
        // checked after the run and after the dry run.
        EXPECT_TRUE(fs::is_empty(place));
    }
    // Needed for the run below, and for src to be emptied when the test's folder is removed.
    fs::permissions(src, fs::perms::owner_all);
    // The same run where it can read the source makes the folder.
    EXPECT_EQ(testkit::RunCli({"-r", "90", "-o", place + "/out", src}).status, 0);
    // The counterpart: with a readable source the same command makes the folder and its result, so
    // the empty place above was due to the source alone.
    EXPECT_EQ(runtest::FilesBelow(place), std::vector<std::string>{"out/a.jpg"});
}

// The program is started within tmp and given relative paths. They are shown as relative ones too,
// the output folder with "./" before it.
TEST_F(CliTree, RelativeFoldersAreBelowTheWorkingFolder) {
    const Result dry = testkit::RunCli({"-n", "-r", "90", "-o", "new/out", "src"}, testkit::CliStart().In(tmp.path()));
    std::vector<std::string> lines = Lines(dry.out);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"src/a.jpg -> ./new/out/a.jpg", "src/b.JPEG -> ./new/out/b.JPEG"}));
    // Neither "new" nor "new/out" exists, so both levels have to be made, and sub below them for
    // the photo found through -R.
    const Result r = testkit::RunCli({"-R", "-r", "90", "-o", "new/out", "src"}, testkit::CliStart().In(tmp.path()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(runtest::FilesBelow(tmp.path() / "new"),
              (std::vector<std::string>{"out/a.jpg", "out/b.JPEG", "out/sub/c.jpg"}));
    EXPECT_EQ(testkit::ReadBytes(tmp / "new/out/sub/c.jpg"), runtest::RotatedBytes(c, 270));
}

// Two runs over one source, with and without -p: the first must carry both dates over, the second
// must leave the result with a date of its own.
TEST_F(CliTree, PreserveDatesKeepsTheSourceDatesToTheNanosecond) {
    // utimensat takes the access time first and the modification time second. They lie 90 seconds
    // apart and have different nanoseconds, so swapped dates, or dates cut to a coarser step,
    // would show.
    const timespec odd_second[2] = {{1273129601, 123456789}, {1273129691, 500000001}};
    ASSERT_EQ(utimensat(AT_FDCWD, (src + "/a.jpg").c_str(), odd_second, 0), 0);
    ASSERT_EQ(testkit::RunCli({"-r", "90", "-p", "-o", tmp / "kept", src}).status, 0);
    ASSERT_EQ(testkit::RunCli({"-r", "90", "-o", tmp / "fresh", src}).status, 0);
    struct stat kept {
    }, fresh{};
    ASSERT_EQ(stat((tmp / "kept/a.jpg").c_str(), &kept), 0);
    ASSERT_EQ(stat((tmp / "fresh/a.jpg").c_str(), &fresh), 0);
    // Reading a photo can move its access time, and with relatime it does so here, as the access
    // time is earlier than the modification time. A result with the second 1273129601 shows that
    // the date was not picked up after such a read.
    EXPECT_EQ(kept.st_atim.tv_sec, 1273129601);
    EXPECT_EQ(kept.st_atim.tv_nsec, 123456789);
    EXPECT_EQ(kept.st_mtim.tv_sec, 1273129691);
    EXPECT_EQ(kept.st_mtim.tv_nsec, 500000001);
    // The source's modification time lies in the past, so a result dated by its own writing must
    // be later.
    EXPECT_GT(fresh.st_mtim.tv_sec, 1273129691);
}

// Looks at which marker segments a result has, then compares a stripped result with one made by
// calling the core directly.
TEST_F(CliTree, MetadataKeptByDefaultAndStrippedOnRequest) {
    testkit::JpegOptions tagged;
    // The photo gets an EXIF block and a colour profile, so there are two kinds of metadata to
    // keep or to strip.
    tagged.exif = testkit::CameraExif(40, 24, 6);
    tagged.icc_profile = testkit::DisplayP3Profile();
    testkit::WriteJpegFile(src + "/a.jpg", testkit::PhotoLikeBitmap(40, 24), tagged);
    const Bytes source = testkit::ReadBytes(src + "/a.jpg");
    // Collects the APP0 to APP15 markers in file order. Tables, frame and scan segments fall
    // outside that range and are left out.
    const auto kinds = [](const Bytes& jpeg) {
        std::vector<int> markers;
        for (const auto& seg : testkit::JpegSegments(jpeg))
            if (seg.marker >= 0xE0 && seg.marker <= 0xEF) markers.push_back(seg.marker);
        return markers;
    };

    ASSERT_EQ(testkit::RunCli({"-r", "90", "-o", tmp / "kept", src}).status, 0);
    // 0xE0 is the JFIF header, 0xE1 holds the EXIF block and 0xE2 the ICC profile. The comparison
    // covers order and number, so a segment written twice fails.
    EXPECT_EQ(kinds(testkit::ReadBytes(tmp / "kept/a.jpg")), (std::vector<int>{0xE0, 0xE1, 0xE2}));

    const Result r = testkit::RunCli({"-r", "90", "--strip-metadata", "-o", tmp / "plain", src});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "2 turned, 0 reported, 0 left.\n");
    const Bytes plain = testkit::ReadBytes(tmp / "plain/a.jpg");
    // The JFIF header stays, as it belongs to the file format and not to what the camera or an
    // editor added.
    EXPECT_EQ(kinds(plain), std::vector<int>{0xE0});
    // The core tells its messages through this interface. The reference call needs a receiver, but
    // its words are not part of this test.
    struct Quiet : tolvenor::IInformationBox {
        void ShowInformation(const std::string&) override {}
    } box;
    // 270 is the core's angle for "-r 90", and KeepMetadata = false stands for --strip-metadata.
    // Equal bytes then show that the program passes both on as given.
    ASSERT_TRUE(
        tolvenor::Rotate(src + "/a.jpg", tmp / "expected.jpg", {270, {.Compress = false, .KeepMetadata = false}}, box));
    EXPECT_EQ(plain, testkit::ReadBytes(tmp / "expected.jpg"));
}

// The same photo goes through a usual and a lossless run. In both, the bad block costs a note and
// neither the photo nor the exit status.
TEST_F(CliTree, UnreadableExifIsLeftOutWithANoteAndThePhotoCountsAsTurned) {
    // An EXIF block cut short within its header, in a photo a lossless turn
    // can take.
    testkit::WriteJpegFile(src + "/a.jpg", testkit::PhotoLikeBitmap(48, 32));
    Bytes broken = testkit::ReadBytes(src + "/a.jpg");
    // The length 0x000F is 15: 2 bytes for itself, 6 for "Exif" with its two zeros, and 7 of TIFF
    // header. A TIFF header has 8 bytes, so the last byte of the first directory's offset is
    // missing. The segment itself is well formed, so the rest of the file can still be read.
    const Bytes segment = {0xFF, 0xE1, 0x00, 0x0F, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 0x2A, 0, 0, 0};
    // Put in right after the two bytes of the start marker, in front of all other segments.
    broken.insert(broken.begin() + 2, segment.begin(), segment.end());
    testkit::WriteBytes(src + "/a.jpg", broken);
    const std::string note = "Metadata left out of \"" + src + "/a.jpg\": the EXIF block, which cannot be read.\n";
    const std::string reencoded = "Turned \"" + src +
                                  "/b.JPEG\": re-encoded with its own tables, as the turn moves its bottom edge, and "
                                  "its height of 20 pixels is not a whole number of 16-pixel blocks.\n";
    // The photo was written: a retry must not find it reported and turn it
    // again, and the run ends as one with nothing to report.
    const Result r = testkit::RunCli({"-r", "90", "-o", tmp / "out", src});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, note + "2 turned, 0 reported, 0 left.\n");
    // The expected bytes are made from the photo with the bad block in it, so both ways have to
    // deal with that block alike.
    EXPECT_EQ(testkit::ReadBytes(tmp / "out/a.jpg"), runtest::RotatedBytes(broken, 270));
    EXPECT_EQ(testkit::ReadBytes(tmp / "out/b.JPEG"), runtest::RotatedBytes(b, 270));

    // a.jpg is 48 x 32, whole 16-pixel blocks, and can be turned losslessly in spite of its EXIF
    // block; b.JPEG with its height of 20 is the one re-encoded.
    const Result lossless = testkit::RunCli({"--lossless", "-r", "90", "-o", tmp / "lossless", src});
    EXPECT_EQ(lossless.status, 0);
    EXPECT_EQ(lossless.err, note + reencoded + "1 turned losslessly, 1 re-encoded, 0 reported, 0 left.\n");
}

// A quarter turn carries a phone photo's parts (exiftool reads its MPF
// index and XMP directory as made true for them); a free angle leaves them
// out with a note naming them; a photo whose parts disagree is left as it is
// at any angle. A dry run names what each photo would carry.
TEST_F(CliTree, PhonePhotoPartsAreCarriedOrNamedWhenLeftOutAndDisagreeingOnesAreLeftAsTheyAre) {
    // a.jpg has a gain map and a motion video that agree with its index; the index of b.JPEG
    // points past the end of the file. Both lie in one folder, so each run has to treat them
    // differently.
    const testkit::PhonePhoto motion = testkit::MakePhonePhoto({.video = true});
    const testkit::PhonePhoto broken = testkit::MakePhonePhoto({.fault = testkit::PhonePhotoFault::IndexPastEnd});
    testkit::WriteBytes(src + "/a.jpg", motion.bytes);
    testkit::WriteBytes(src + "/b.JPEG", broken.bytes);
    // The expected note names both parts, with the video's length in bytes, so it is built from
    // the photo just made.
    const std::string left_out = "Left out of \"" + src + "/a.jpg\": the gain map, the motion video (" +
                                 std::to_string(motion.video.length) + " bytes).";
    // Four runs, each with an output folder of its own. Lossless or usual must make no difference
    // to which parts are carried; only the angle does.
    for (const bool lossless : {false, true})
        for (const std::string angle : {"90", "37"}) {
            SCOPED_TRACE(std::string(lossless ? "lossless" : "usual") + " at " + angle);
            const std::string out = tmp / ((lossless ? "lossless" : "usual") + angle);
            std::vector<std::string> args = {"-r", angle, "-o", out, src};
            if (lossless) args.insert(args.begin(), "--lossless");
            const Result r = testkit::RunCli(args);
            // The status comes from b.JPEG, which is left in each of the four runs. Parts left out
            // of a.jpg at 37 degrees go with a photo that was still written.
            EXPECT_EQ(r.status, 1);
            const std::vector<std::string> lines = Lines(r.err);
            // Counts whole lines that are equal, so the checks below also catch a note given
            // twice.
            const auto said = [&lines](const std::string& line) {
                return std::count(lines.begin(), lines.end(), line);
            };
            EXPECT_EQ(said(left_out), angle == "37" ? 1 : 0) << r.err;
            EXPECT_EQ(said("Left \"" + src +
                           "/b.JPEG\": its parts do not agree (the MPF index places picture 2 past the end of the "
                           "file)."),
                      1)
                << r.err;
            EXPECT_TRUE(fs::exists(out + "/a.jpg"));
            EXPECT_FALSE(fs::exists(out + "/b.JPEG"));
            // The photo must not be copied to the output and must not be changed where it is.
            EXPECT_EQ(testkit::ReadBytes(src + "/b.JPEG"), broken.bytes);
            // The checks that follow read the carried parts, and those exist after a quarter turn
            // only.
            if (angle != "90" || !testkit::HaveCommand("exiftool")) continue;
            const Bytes result = testkit::ReadBytes(out + "/a.jpg");
            // The video ends the file, its box tree as it was (its matrix aside).
            ASSERT_GT(result.size(), motion.video.length);
            // The result ends with the video, so its start is found by counting back from the end.
            // The check above keeps this from reaching before the beginning of the file.
            const auto video = result.end() - static_cast<std::ptrdiff_t>(motion.video.length);
            // Only the first 32 bytes are compared, as the video's matrix further on may have been
            // changed.
            EXPECT_TRUE(std::equal(video, video + 32, motion.video_mp4.begin()));
            const std::vector<std::string> told = testkit::ExifToolTags(
                out + "/a.jpg", {"MPF:NumberOfImages", "MPF:MPImageLength", "MPF:MPImageStart", "XMP-hdrgm:Version"});
            // Has to stop the test on failure: the four values are used by index below, and
            // told[1] is turned into a number.
            ASSERT_EQ(told.size(), 4u);
            const std::size_t gain_map_length = std::stoul(told[1]);
            // The parts lie in the order photo, gain map, video. In a file of 1000 bytes with a
            // video of 300 and a gain map of 200, the gain map would start at 500. The length
            // comes from the index, so the start checks that the index agrees with the file's real
            // layout.
            const std::size_t gain_map_at = result.size() - motion.video.length - gain_map_length;
            EXPECT_EQ(told[0], "2");
            // exiftool gives the start in the file, not from the index's TIFF header.
            EXPECT_EQ(told[2], std::to_string(gain_map_at));
            EXPECT_EQ(told[3], "1.0");
            // With -a exiftool gives repeated tags too, and with -s3 their values alone, one on
            // each line. The XMP directory must give the same gain map length as the MPF index,
            // and then the length of the video.
            EXPECT_EQ(testkit::RunCommand("exiftool -a -s3 -XMP-Container:DirectoryItemLength " +
                                          testkit::Quoted(out + "/a.jpg")),
                      told[1] + "\n" + std::to_string(motion.video.length) + "\n");
            // The last proof: following the index, exiftool must take out the very bytes found by
            // counting from the end of the file.
            const std::vector<Bytes> extracted = testkit::ExifToolBinaries(out + "/a.jpg", {"MPImage2"});
            ASSERT_EQ(extracted.size(), 1u);
            EXPECT_EQ(extracted[0], Bytes(result.begin() + static_cast<std::ptrdiff_t>(gain_map_at),
                                          result.begin() + static_cast<std::ptrdiff_t>(gain_map_at + gain_map_length)));
        }
    // The dry run ends with 0, as it only lists: b.JPEG has its line like any other photo, without
    // a word on its parts.
    for (const std::string angle : {"90", "37"}) {
        const Result dry = testkit::RunCli({"-n", "-r", angle, "-o", tmp / "dry", src});
        EXPECT_EQ(dry.status, 0) << dry.err;
        std::vector<std::string> lines = Lines(dry.out);
        std::sort(lines.begin(), lines.end());
        // At 37 degrees nothing would be carried, so the line for a.jpg ends after the path.
        const std::string carried = angle == "90" ? " (gain map, motion video)" : "";
        EXPECT_EQ(lines, (std::vector<std::string>{src + "/a.jpg -> " + (tmp / "dry/a.jpg") + carried,
                                                   src + "/b.JPEG -> " + (tmp / "dry/b.JPEG")}));
    }
}

// Under an address-space limit, photos whose EXIF thumbnail claims 60000 x
// 60000 pixels beside honest ones: the claim once had a thumbnail made as
// large as the photo, outside the memory counted for it, and the first such
// photo ended the run with std::bad_alloc. Now every photo is turned, or
// reported as one that does not fit, and the run goes on to the end.
TEST(Cli, PhotosWithLyingThumbnailsUnderAMemoryLimitLeaveTheRunGoing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
    // Four large photos, two of them with a false thumbnail, are turned one at a time under a
    // tight limit. Which of them fit is left open; the test asks that each one is accounted for
    // and that the run reaches its closing line.
    testkit::TempDir tmp;
    const std::string src = tmp / "src";
    fs::create_directories(src);
    Bytes liar = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(12, 8));
    const std::uint8_t sof[] = {0xFF, 0xC0};
    // Finds the baseline frame header, whose segment holds the picture's size. If it were missing,
    // the at() below would throw instead of writing past the end.
    const std::size_t at = static_cast<std::size_t>(std::search(liar.begin(), liar.end(), sof, sof + 2) - liar.begin());
    // After the marker come 2 bytes of length and 1 of precision, so the height is at + 5 and at +
    // 6 and the width at + 7 and at + 8, high byte first. Odd places get 0xEA, so the marker has
    // to start at an even offset for each pair to read 0xEA60.
    for (std::size_t i = at + 5; i < at + 9; ++i) liar.at(i) = i % 2 ? 0xEA : 0x60;  // 60000 = 0xEA60
    testkit::JpegOptions lying, honest;
    lying.exif = testkit::CameraExif(4000, 4000, 1, liar);
    honest.exif = testkit::CameraExif(4000, 4000, 1, testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(16, 16)));
    // False and honest photos take turns, so an honest one comes after a false one and shows
    // whether the run was still sound.
    for (const char* name : {"1.jpg", "3.jpg"})
        testkit::WriteBytes(src + "/" + name,
                            testkit::WriteFlatJpegBytes(4000, 4000, tolvenor::TColor{64, 96, 128}, lying));
    for (const char* name : {"2.jpg", "4.jpg"})
        testkit::WriteBytes(src + "/" + name,
                            testkit::WriteFlatJpegBytes(4000, 4000, tolvenor::TColor{64, 96, 128}, honest));
    for (const std::string how : {"", "--lossless"}) {
        SCOPED_TRACE(how);
        const std::string out = tmp / ("out" + how);
        int status = -1;
        // The limit is counted in KiB and set in the shell that starts the program, so the tests
        // themselves are not held to it. exec puts the program in the shell's place, and -j 1
        // keeps two photos from sharing the memory.
        const std::string said =
            testkit::RunCommand("ulimit -v 180000; exec " + testkit::Quoted(TOLVENOR_CLI_PATH) + " " + how +
                                    " -j 1 -r 90 -o " + testkit::Quoted(out) + " " + testkit::Quoted(src) + " 2>&1",
                                &status);
        std::vector<std::string> lines = Lines(said);
        ASSERT_FALSE(lines.empty());
        // A run ended by an exception would have no closing line, and one broken off early would
        // leave photos over.
        EXPECT_TRUE(lines.back().ends_with(" 0 left.")) << said;
        lines.pop_back();
        int reported = 0;
        for (const std::string& line : lines) {
            // Apart from the closing line, a line either reports a lack of memory, which is
            // counted, or tells of a re-encoded photo. Any other message fails.
            if (line.starts_with("Not enough memory to rotate \"" + src))
                ++reported;
            else  // with --lossless, encoded again with the photo's own tables
                EXPECT_TRUE(line.starts_with("Re-encoded \"") ||
                            (line.starts_with("Turned \"") && line.find(": re-encoded with its own tables, as ") !=
                                                                  std::string::npos))
                    << line;
        }
        // Ties the status to the messages: 1 if at least one photo did not fit, else 0. A crash
        // would give neither.
        EXPECT_EQ(status, reported > 0 ? 1 : 0) << said;
        // Each photo must have a result or be named in the output; none may drop out without a
        // word.
        for (const char* name : {"1.jpg", "2.jpg", "3.jpg", "4.jpg"})
            EXPECT_TRUE(fs::exists(out + "/" + name) || said.find(name) != std::string::npos) << name;
    }
}

// Orientation 6 needs a quarter turn clockwise to stand upright, and the quarter turn asked for
// comes on top: 90 + 90 = 180. b.JPEG has no such tag, so its line has no remark.
TEST_F(CliTree, DryRunWithAutoOrientTellsOrientationAndMove) {
    testkit::JpegOptions turned;
    turned.exif = testkit::CameraExif(40, 24, 6);
    testkit::WriteJpegFile(src + "/a.jpg", testkit::PhotoLikeBitmap(40, 24), turned);
    std::vector<std::string> lines =
        Lines(testkit::RunCli({"-n", "--auto-orient", "-r", "90", "-o", tmp / "out", src}).out);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         src + "/a.jpg -> " + (tmp / "out/a.jpg") + " (orientation 6: pixels turned 180 clockwise)",
                         src + "/b.JPEG -> " + (tmp / "out/b.JPEG")}));
    EXPECT_FALSE(fs::exists(tmp.path() / "out"));
}

// The result of a lossless turn holds the coefficients jpegtran's turn
// makes of the same file.
bool SameAsJpegtran(const std::string& source, const std::string& result, const char* turn) {
    // jpegtran writes its turn into a folder of its own, and the two files are compared by their
    // coefficients. The file bytes may differ, in their metadata for one, as -copy none leaves
    // that out.
    testkit::TempDir io;
    int status = -1;
    // With -perfect jpegtran fails on a photo with partial blocks that the turn cannot carry,
    // instead of leaving an odd edge. The status is then not 0 and the answer is false, so use
    // this for photos of whole blocks only.
    testkit::RunCommand("jpegtran -copy none -perfect " + std::string(turn) + " -outfile " +
                            testkit::Quoted(io / "j.jpg") + " " + testkit::Quoted(source),
                        &status);
    return status == 0 && testkit::ReadCoefficients(testkit::ReadBytes(io / "j.jpg")).components ==
                              testkit::ReadCoefficients(testkit::ReadBytes(result)).components;
}

// a.jpg is made whole blocks; b.JPEG, 30 x 20, cuts a block at its bottom
// edge, which a quarter turn right moves to the left side.
TEST_F(CliTree, LosslessRunNamesTheReencodedPhotosAndCountsBothKinds) {
    // 48 x 32 pixels are 3 x 2 blocks of 16, so a.jpg can be turned without loss. It is
    // progressive, which shows that this kind is taken too.
    testkit::WriteJpegFile(src + "/a.jpg", testkit::PhotoLikeBitmap(48, 32), {testkit::JpegKind::Progressive});
    const std::string why =
        "the turn moves its bottom edge, and its height of 20 pixels is not a whole number of 16-pixel blocks.\n";
    // Holds the lossless result of the first pass, so the pass with a quality can be compared with
    // it.
    Bytes lossless_a;
    // The pass without a quality comes first: it sets the result that the second one must match.
    for (const std::string quality : {"", "55"}) {
        SCOPED_TRACE("quality " + quality);
        // Without a quality, coded again as it was coded; with one, at it.
        const std::string reencoded = quality.empty()
                                          ? "Turned \"" + src + "/b.JPEG\": re-encoded with its own tables, as " + why
                                          : "Re-encoded \"" + src + "/b.JPEG\": " + why;
        const std::string out = tmp / ("out" + quality);
        std::vector<std::string> args = {"--lossless", "-r", "90", "-o", out, src};
        if (!quality.empty()) args.insert(args.begin(), {"-q", quality});
        const Result r = testkit::RunCli(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, reencoded + "1 turned losslessly, 1 re-encoded, 0 reported, 0 left.\n");
        if (testkit::HaveCommand("jpegtran")) {
            EXPECT_TRUE(SameAsJpegtran(src + "/a.jpg", out + "/a.jpg", "-rotate 90"));
        }
        // The quality is the re-encoded photos' alone.
        if (lossless_a.empty()) lossless_a = testkit::ReadBytes(out + "/a.jpg");
        EXPECT_EQ(testkit::ReadBytes(out + "/a.jpg"), lossless_a);
        // Without a quality, the re-encoded photo must have the quantisation table of its source,
        // here checked on the first component. With one, it must be the same bytes as a usual turn
        // at that quality.
        if (quality.empty())
            EXPECT_EQ(testkit::ReadCoefficients(testkit::ReadBytes(out + "/b.JPEG")).components[0].quant,
                      testkit::ReadCoefficients(b).components[0].quant);
        else
            EXPECT_EQ(testkit::ReadBytes(out + "/b.JPEG"), runtest::RotatedBytes(b, 270, true, 55));
    }
    // A free angle: every photo re-encoded, still no message.
    const Result free = testkit::RunCli({"--lossless", "-r", "37", "-o", tmp / "free", src});
    EXPECT_EQ(free.status, 0);
    EXPECT_TRUE(free.err.ends_with("\n0 turned losslessly, 2 re-encoded, 0 reported, 0 left.\n")) << free.err;
    // Three lines for two photos: one for each, and the closing count.
    EXPECT_EQ(Lines(free.err).size(), 3u);
}

// For each photo the dry run tells whether it would be turned losslessly, would be re-encoded and
// why, or cannot be read. An unreadable file does not change the status of 0.
TEST_F(CliTree, LosslessDryRunTellsWhichWayEachPhotoWouldGo) {
    testkit::JpegOptions turned;
    turned.exif = testkit::CameraExif(48, 32, 6);
    testkit::WriteJpegFile(src + "/a.jpg", testkit::PhotoLikeBitmap(48, 32), turned);
    runtest::WriteText(src + "/broken.jpg", "not a picture");
    const std::string out = tmp / "out";
    // Neither case changes the edge that is moved, so b.JPEG has the same line in both: 20 pixels
    // are one block of 16 and 4 more.
    const std::string b_line = src + "/b.JPEG -> " + out +
                               "/b.JPEG (re-encoded: the turn moves its bottom edge, and its height of 20 pixels is "
                               "not a whole number of 16-pixel blocks)";
    const std::string broken_line = src + "/broken.jpg -> " + out + "/broken.jpg (cannot be read)";
    struct Case {
        std::vector<std::string> args;
        std::string a_line;
    };
    const Case cases[] = {
        // The orientation kept: the stored pixels turn as the photo is seen.
        {{"-n", "--lossless", "-r", "90", "-o", out, src},
         src + "/a.jpg -> " + out + "/a.jpg (orientation 6: pixels turned 90 clockwise, orientation kept; lossless)"},
        // Upright, then a quarter turn right: a half turn of what is stored.
        {{"-n", "--lossless", "--auto-orient", "-r", "90", "-o", out, src},
         src + "/a.jpg -> " + out + "/a.jpg (orientation 6: pixels turned 180 clockwise; lossless)"},
    };
    for (const Case& c : cases) {
        const Result r = testkit::RunCli(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        std::vector<std::string> lines = Lines(r.out);
        std::sort(lines.begin(), lines.end());
        // In sorted order b.JPEG comes before broken.jpg, as "." sorts before "r".
        EXPECT_EQ(lines, (std::vector<std::string>{c.a_line, b_line, broken_line}));
    }
    EXPECT_FALSE(fs::exists(out));
}

// The stored photo needs a quarter turn clockwise to be upright, and a half turn is asked for: 90
// + 180 = 270. The width and height change places, and the size in the EXIF block has to follow.
TEST_F(CliTree, LosslessTurnOfAnOrientedPhotoIsStoredUprightWithItsTrueSize) {
    testkit::JpegOptions turned;
    turned.exif = testkit::CameraExif(48, 32, 6);
    turned.icc_profile = testkit::DisplayP3Profile();
    testkit::WriteJpegFile(src + "/a.jpg", testkit::PhotoLikeBitmap(48, 32), turned);
    // A half turn moves both the right and the bottom edge to the other side, so both sizes of
    // b.JPEG count: 30 is 16 + 14 and 20 is 16 + 4. A quarter turn right names the height alone.
    const std::string both_edges = "Turned \"" + src +
                                   "/b.JPEG\": re-encoded with its own tables, as the turn moves its right and bottom "
                                   "edges, and its size of 30 x 20 pixels is not a whole number of 16 x 16-pixel "
                                   "blocks.\n";
    const auto app_markers = [](const Bytes& jpeg) {
        std::vector<int> markers;
        for (const auto& seg : testkit::JpegSegments(jpeg))
            if (seg.marker >= 0xE0 && seg.marker <= 0xEF) markers.push_back(seg.marker);
        return markers;
    };
    for (const bool strip : {false, true}) {
        SCOPED_TRACE(strip ? "stripped" : "kept");
        const std::string out = tmp / (strip ? "plain" : "kept");
        std::vector<std::string> args = {"--lossless", "--auto-orient", "-r", "180", "-o", out, src};
        if (strip) args.insert(args.begin(), "--strip-metadata");
        const Result r = testkit::RunCli(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, both_edges + "1 turned losslessly, 1 re-encoded, 0 reported, 0 left.\n");
        const Bytes result = testkit::ReadBytes(out + "/a.jpg");
        // The order is that of the usual run: JFIF header, EXIF block, ICC profile; stripping
        // leaves the header alone.
        EXPECT_EQ(app_markers(result), (strip ? std::vector<int>{0xE0} : std::vector<int>{0xE0, 0xE1, 0xE2}));
        if (testkit::HaveCommand("jpegtran")) {
            // Stored turned a quarter right, turned a half: a quarter left.
            EXPECT_TRUE(SameAsJpegtran(src + "/a.jpg", out + "/a.jpg", "-rotate 270"));
        }
        if (!testkit::HaveCommand("exiftool")) continue;
        // 48 x 32 on its side is 32 x 48. The orientation must read 1, or a viewer would turn the
        // upright photo again. A "-" stands for a tag that is not there, so the stripped photo has
        // no EXIF values while its real size is still told.
        EXPECT_EQ(testkit::ExifToolTags(out + "/a.jpg", {"File:ImageWidth", "File:ImageHeight", "EXIF:Orientation",
                                                         "EXIF:ExifImageWidth", "EXIF:ExifImageHeight"}),
                  strip ? (std::vector<std::string>{"32", "48", "-", "-", "-"})
                        : (std::vector<std::string>{"32", "48", "1", "32", "48"}));
    }
}

// Help and version are answers, not errors: they go to standard output and end with 0. Of the long
// help text only its start and a few phrases are pinned, so the rest can be reworded freely.
TEST(Cli, HelpAndVersion) {
    const Result help = testkit::RunCli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tolvenor-cli [OPTIONS] SOURCE_FOLDER\n", 0), 0u);
    EXPECT_NE(help.out.find("--strip-metadata"), std::string::npos);
    EXPECT_NE(help.out.find("kept by default: EXIF, XMP, ICC profile, IPTC, comments"), std::string::npos);
    EXPECT_NE(help.out.find("(with --lossless, the photos that are re-encoded only)"), std::string::npos);
    EXPECT_EQ(help.err, "");
    const Result version = testkit::RunCli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tolvenor-cli 1.0.0.0\n");
}

// The other tests see no progress line, as their output does not go to a terminal. Here it does,
// and --quiet must take the line away without changing the files or the closing count.
TEST_F(CliTree, ProgressLineOnlyOnATerminal) {
    const Result shown = testkit::RunCliOnTerminal({"-r", "90", "-R", "-o", tmp / "out", src});
    EXPECT_EQ(shown.status, 0);
    // Both ends of the bar are looked for: empty at 0/3, and full with "Done." before the count.
    // What lies between depends on timing and is not checked. The terminal adds a carriage return
    // to each newline.
    EXPECT_NE(shown.err.find("[--------------------] 0/3 0%"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("[####################] 3/3 100%  Done.\r\n3 turned, 0 reported, 0 left.\r\n"),
              std::string::npos)
        << shown.err;
    const Result quiet = testkit::RunCliOnTerminal({"-r", "90", "-R", "--quiet", "-o", tmp / "out2", src});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "3 turned, 0 reported, 0 left.\r\n");
    // Being quiet must change nothing but the words, so both runs have to make the same files.
    EXPECT_EQ(runtest::FilesBelow(tmp.path() / "out2"), runtest::FilesBelow(tmp.path() / "out"));
}

// One good and one broken file, with and without a terminal, with and without --quiet. In each of
// these the broken file must be named, as --quiet hides the progress and not the errors.
TEST_F(CliTree, EveryWayOfRunningNamesTheFileAndEndsOnTheCount) {
    runtest::WriteText(tmp.path() / "broken/a.jpg", "not a picture");
    runtest::WriteJpeg(tmp.path() / "broken/b.jpg");
    const std::string message = "Error in reading file \"" + (tmp / "broken/a.jpg") + "\".\n";
    struct Case {
        const char* name;
        bool terminal;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"into a file", false, {}},
        {"into a file, quiet", false, {"--quiet"}},
        {"on a terminal", true, {}},
        {"on a terminal, quiet", true, {"--quiet"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        for (const char* arg : {"-r", "90", "-o"}) args.push_back(arg);
        // The case's place in the array names its output folder. This needs c to be a reference
        // into cases; a copy would not lie within the array.
        args.push_back(tmp / ("out/" + std::to_string(&c - cases)));
        args.push_back(tmp / "broken");
        Result r = c.terminal ? testkit::RunCliOnTerminal(args) : testkit::RunCli(args);
        std::erase(r.err, '\r');  // the terminal's line ends
        EXPECT_EQ(r.status, 1);
        // Looked for anywhere in the text, as a terminal also shows the progress line around the
        // message.
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_TRUE(r.err.ends_with("\n1 turned, 1 reported, 0 left.\n")) << r.err;
    }
}

// A name may hold a newline or a terminal's escape sequence. Shown raw, it could split a line or
// change the terminal's colour; the dry run, the progress line and the error messages must all
// show it escaped.
TEST(Cli, NamesWithControlCharactersAreEscapedOnOneLine) {
    testkit::TempDir tmp;
    const std::string dir = tmp / "odd";
    const std::string colour = "x\n\033[31mred", tab = "tab\there";
    // The escaped forms: a newline as \n, the escape character as octal \033 and a tab as \t. The
    // rest of the name stays as it is.
    const std::string colour_shown = "x\\n\\033[31mred", tab_shown = "tab\\there";
    runtest::WriteJpeg(dir + "/" + colour + ".jpg");
    runtest::WriteText(dir + "/" + tab + ".jpg", "not a picture");
    // Read before any run, as the last one replaces the photo in place.
    const Bytes photo = testkit::ReadBytes(dir + "/" + colour + ".jpg");

    const Result dry = testkit::RunCli({"-n", "-r", "90", "--suffix", "_r", dir});
    EXPECT_EQ(dry.status, 0);
    std::vector<std::string> lines = Lines(dry.out);
    std::sort(lines.begin(), lines.end());
    // Two entries for two photos: an unescaped newline would have made a third line.
    EXPECT_EQ(lines,
              (std::vector<std::string>{dir + "/" + tab_shown + ".jpg -> " + dir + "/" + tab_shown + "_r.jpg",
                                        dir + "/" + colour_shown + ".jpg -> " + dir + "/" + colour_shown + "_r.jpg"}));

    const Result shown = testkit::RunCliOnTerminal({"-r", "90", "-o", tmp / "out", dir});
    EXPECT_EQ(shown.status, 1);
    // The raw sequence must not appear anywhere in what the terminal was sent, neither in the
    // progress line nor in a message.
    EXPECT_EQ(shown.err.find("\033[31m"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("  " + dir + "/" + colour_shown + ".jpg"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("Error in reading file \"" + dir + "/" + tab_shown + ".jpg\".\r\n"), std::string::npos)
        << shown.err;

    const Result r = testkit::RunCli({"-r", "90", "--replace", dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error in reading file \"" + dir + "/" + tab_shown + ".jpg\".\n1 turned, 1 reported, 0 left.\n");
    // Escaping is for display only: the photo is still found and replaced under its real name.
    EXPECT_EQ(testkit::ReadBytes(dir + "/" + colour + ".jpg"), runtest::RotatedBytes(photo, 270));
}

// Waits up to a minute for an event on the inotify descriptor `fd`.
bool AwaitEvent(int fd) {
    // poll returns 1 when the descriptor can be read, 0 when the minute is over and -1 on an
    // error, so a false covers both of the last two.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 60000) == 1;
}

// Holds the run with SIGSTOP at its first write, checks that photos are still left, sends the
// signal under test and lets it go on. Afterwards each photo must be whole, either the original or
// the result, and the closing line must agree with what is on the disk.
TEST(Cli, ASignalEndsTheRunBetweenFilesAndLeavesNoTemporaryFile) {
    constexpr int kPhotos = 40;
    struct Case {
        int sig;
        bool ignored;  // from the start, as under nohup: the run goes on
        int jobs;      // photos turned at once: those in work when the signal comes are finished or dropped
    };
    for (const auto [sig, ignored, jobs] : {Case{SIGINT, false, 1}, Case{SIGINT, false, 3}, Case{SIGTERM, false, 2},
                                            Case{SIGHUP, false, 4}, Case{SIGHUP, true, 2}}) {
        SCOPED_TRACE(std::string(sigabbrev_np(sig)) + (ignored ? " ignored" : "") + ", " + std::to_string(jobs) +
                     " jobs");
        // Set only when the signal was sent with photos still to do. It ends the attempts, and a
        // case that never got there fails at the end.
        bool stopped_mid_run = false;
        // The run is held still the moment it writes its first photo, so
        // the signal comes during the run whatever the machine's load; on
        // the rare miss (it ended first) the next try takes larger photos.
        for (int attempt = 0; attempt < 4 && !stopped_mid_run; ++attempt) {
            testkit::TempDir tmp;
            const std::string dir = tmp / "photos";
            std::vector<Bytes> originals, turned;
            for (int i = 0; i < kPhotos; ++i) {
                const std::string path = dir + "/p" + std::to_string(i) + ".jpg";
                // The sizes double with each attempt, 160 x 120 at first and 1280 x 960 at the
                // fourth, which gives the run more work and the test more time to hold it.
                runtest::WriteJpeg(path, i + 1, 160 << attempt, 120 << attempt);
                originals.push_back(testkit::ReadBytes(path));
                turned.push_back(runtest::RotatedBytes(originals.back(), 270));
            }
            const int watch = inotify_init1(IN_CLOEXEC);
            // The watch must be set before the program starts, or its first file could be missed.
            // The photos were written earlier and cause no event.
            ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
            // Output goes to files, not pipes, so a held program cannot be waiting for someone to
            // read it. A signal number of 0 stands for none ignored.
            const pid_t pid = testkit::SpawnCli({"-r", "90", "-j", std::to_string(jobs), "--replace", dir}, tmp / "out",
                                                tmp / "err", testkit::CliStart().Ignoring(ignored ? sig : 0));
            const bool writing = AwaitEvent(watch);  // its first temporary file
            close(watch);
            // If no file was begun in a minute the program is killed instead of held, so the wait
            // below ends and no process is left behind when the assertion fails.
            kill(pid, writing ? SIGSTOP : SIGKILL);
            int status = 0;
            // WUNTRACED makes the wait return for a stopped process too. Only then is it certain
            // that the run stands still and the photos can be counted.
            waitpid(pid, &status, WUNTRACED);
            ASSERT_TRUE(writing) << "no file written in a minute";
            // The run ended before the stop reached it. The wait has already collected it, so the
            // next attempt can start.
            if (!WIFSTOPPED(status)) continue;
            // Counts the photos whose bytes are the complete result. While the process is held the
            // count cannot change.
            const auto count_turned = [&] {
                int n = 0;
                for (int i = 0; i < kPhotos; ++i)
                    n += testkit::ReadBytes(dir + "/p" + std::to_string(i) + ".jpg") == turned[i];
                return n;
            };
            // All photos are done though the program has not ended, so a signal would come too
            // late to stop anything. It is let go and waited for, and a new attempt is made.
            if (count_turned() == kPhotos) {
                kill(pid, SIGCONT);
                waitpid(pid, &status, 0);
                continue;
            }
            // Sent while the process is stopped, the signal stays pending and arrives as it
            // continues. The other way round, the run could get further, or even end, before the
            // signal came.
            kill(pid, sig);
            kill(pid, SIGCONT);
            waitpid(pid, &status, 0);
            // Set before the checks, so a failed one is not tried again with larger photos; it
            // also makes the continue of the ignored case leave the loop.
            stopped_mid_run = true;

            // The program must catch the signal and exit by itself. Ended by the signal, it could
            // neither clean up nor write its closing line.
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            const std::vector<std::string> lines = Lines(testkit::ReadText(tmp / "err"));
            ASSERT_FALSE(lines.empty());
            // An ignored signal must change nothing: status 0, the usual closing line and every
            // photo turned.
            if (ignored) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
                EXPECT_EQ(lines.back(), std::to_string(kPhotos) + " turned, 0 reported, 0 left.");
                for (int i = 0; i < kPhotos; ++i)
                    EXPECT_EQ(testkit::ReadBytes(dir + "/p" + std::to_string(i) + ".jpg"), turned[i]) << i;
                continue;
            }
            // The shell's usual number for a signal: 130 for SIGINT (2), 143 for SIGTERM (15) and
            // 129 for SIGHUP (1).
            EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
            int done = 0;
            for (int i = 0; i < kPhotos; ++i) {
                const Bytes now = testkit::ReadBytes(dir + "/p" + std::to_string(i) + ".jpg");
                // A photo is either the full result or the untouched original; a half-written file
                // would be neither.
                if (now == turned[i]) {
                    ++done;
                } else {
                    EXPECT_EQ(now, originals[i]) << "p" << i << ".jpg is neither the photo nor the turned photo";
                }
            }
            // The file being written when the signal came was finished.
            EXPECT_GE(done, 1);
            // Photos were left when the signal was sent, so a full count would mean that the run
            // did not stop for it.
            EXPECT_LT(done, kPhotos);
            for (const auto& e : fs::directory_iterator(dir))
                EXPECT_EQ(e.path().filename().string().find(".tolvenor-"), std::string::npos) << e.path();
            // The numbers come from the files themselves. With 3 photos found turned, the line
            // must say 3 turned and 37 left.
            EXPECT_EQ(lines.back(), "Interrupted: " + std::to_string(done) + " turned, 0 reported, " +
                                        std::to_string(kPhotos - done) + " left.");
        }
        EXPECT_TRUE(stopped_mid_run) << "every run ended before it could be held";
    }
}

}  // namespace

namespace {

// What a terminal and the tree show of a run with any number of jobs is
// what they show of a run of one file at a time.
TEST(Cli, EveryNumberOfJobsPrintsAndWritesTheSame) {
    // All that is compared between two runs: status, both outputs, and the bytes of every file by
    // its relative name.
    struct Seen {
        Result result;
        std::map<std::string, Bytes> files;
    };
    // Builds the same tree in a new folder for each call, runs the program on it and returns what
    // could be seen. Nothing is shared between calls, so only the number of jobs differs.
    const auto run = [](const std::vector<std::string>& options, int jobs) {
        testkit::TempDir tmp;
        const std::string src = tmp / "src";
        for (unsigned i = 1; i <= 8; ++i)
            runtest::WriteJpeg(src + (i % 2 ? "/sub/p" : "/p") + std::to_string(i) + ".jpg", i, 30 + 50 * (i % 3),
                               20 + 30 * (i % 4));
        runtest::WriteText(src + "/sub/broken.jpg", "not a picture");
        // The header is whole, but only 40 bytes of the picture data are left, so this file looks
        // like a photo until it is decoded.
        Bytes cut = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(64, 48, 20));
        cut.resize(testkit::ScanDataOffset(cut) + 40);
        testkit::WriteBytes(src + "/cut.jpg", cut);
        // Two special entries: a second name for the same photo, and a link that leads nowhere.
        // Neither may be treated differently when several jobs are at work.
        fs::create_hard_link(src + "/p2.jpg", src + "/sub/also_p2.jpg");
        fs::create_symlink(src + "/gone.jpg", src + "/nowhere.jpg");
        // In the way of one result named with the prefix "x_": that run ends there.
        fs::create_directories(src + "/sub/x_p3.jpg");
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-R", "-r", "90", "-j", std::to_string(jobs), src});
        // Each run has another folder name, so the folder's path is replaced in both texts before
        // they are compared. The loop ends, as the replacement does not contain the path.
        Seen seen{testkit::RunCli(args, testkit::CliStart().In(tmp.path())), {}};
        // The same texts whatever the folder the run was in.
        for (std::string* text : {&seen.result.out, &seen.result.err})
            for (std::size_t at; (at = text->find(tmp.path().string())) != std::string::npos;)
                text->replace(at, tmp.path().string().size(), "<tmp>");
        // The link that leads nowhere is not a regular file and is passed over, as are folders.
        for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
            if (e.is_regular_file()) seen.files[fs::relative(e.path(), tmp.path())] = testkit::ReadBytes(e.path());
        return seen;
    };
    // Every file option, and a run ended at a file, are the core's table
    // (test_run); here only that the number of jobs reaches the run and the
    // terminal's words and counts do not depend on it, with a run that stops
    // at a file so that the jobs ahead of it must write nothing.
    const std::vector<std::string> output = {"--prefix", "x_"};
    // The run with one job is the measure. It is checked first to have really ended at the blocked
    // file; otherwise the comparison would not cover a run that stops.
    const Seen one = run(output, 1);
    EXPECT_EQ(one.result.status, 2) << one.result.err;
    EXPECT_NE(one.result.err.find("Cannot create file \"<tmp>/src/sub/x_p3.jpg\""), std::string::npos)
        << one.result.err;
    // With four jobs, photos after the blocked one may already be in work when the run ends.
    const Seen many = run(output, 4);
    EXPECT_EQ(many.result.status, one.result.status);
    EXPECT_EQ(many.result.out, one.result.out);
    EXPECT_EQ(many.result.err, one.result.err);
    // The same names and bytes as with one job: results of photos beyond the blocked one must not
    // have reached the disk.
    EXPECT_TRUE(many.files == one.files);
}

}  // namespace
