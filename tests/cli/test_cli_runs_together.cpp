// SPDX-License-Identifier: GPL-3.0-or-later
// The program run over photos another run holds: an unfinished run's, or a
// live one's, started at the same moment or already at work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "batch/run.h"
#include "batch/run_fixture.h"
#include "batch/words.h"
#include "cli/terminal.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using namespace tolvenor;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The status starts at -1, which no exited program reports, so a Cli that was never filled in
// cannot pass a check for 0 or 2.
struct Cli {
    int status = -1;
    std::string err;
};

// The shell words that start the program with `args`, its journals in
// `state`, its standard error to `err`, its status to `status`.
std::string Command(const std::string& state, const std::vector<std::string>& args, const std::string& err,
                    const std::string& status) {
    // The assignment stands before the program's name and so holds for that one process: commands
    // joined into one script can each have a journal folder of their own.
    std::string command = "XDG_STATE_HOME=" + testkit::Quoted(state) + " " + testkit::Quoted(TOLVENOR_CLI_PATH);
    for (const std::string& a : args) command += " " + testkit::Quoted(a);
    // The parentheses make the run and its echo one job, which a following & puts in the
    // background whole. $? has to be read directly after the program, before another command
    // replaces it.
    return "(" + command + " >/dev/null 2>" + testkit::Quoted(err) + "; echo $? >" + testkit::Quoted(status) + ")";
}

// Several runs of the program started at one moment, each {journal
// folder, arguments}, waited for.
std::vector<Cli> Together(const std::vector<std::pair<std::string, std::vector<std::string>>>& runs) {
    // Holds the error and status files, and has to outlive the reading of them below.
    testkit::TempDir io;
    std::string script;
    for (std::size_t i = 0; i < runs.size(); ++i)
        script += Command(runs[i].first, runs[i].second, io / ("err" + std::to_string(i)),
                          io / ("status" + std::to_string(i))) +
                  " & ";
    // For two runs the script reads "(...) & (...) & wait". Without the wait the shell could end
    // first, and the status files would be read while missing or empty, on which stoi throws.
    testkit::RunCommand(script + "wait");
    std::vector<Cli> results;
    for (std::size_t i = 0; i < runs.size(); ++i)
        results.push_back({std::stoi(testkit::ReadText(io / ("status" + std::to_string(i)))),
                           testkit::ReadText(io / ("err" + std::to_string(i)))});
    // In the order of `runs`, whichever ended first.
    return results;
}

Cli Alone(const std::string& state, const std::vector<std::string>& args) { return Together({{state, args}}).at(0); }

// Every photo below `dir` with its bytes.
std::map<std::string, Bytes> Photos(const std::string& dir) {
    // Names are relative to `dir`, such as "sub/a.jpg", so two snapshots of one folder can be
    // compared name by name.
    std::map<std::string, Bytes> files;
    for (const std::string& name : runtest::FilesBelow(dir)) files[name] = testkit::ReadBytes(dir + "/" + name);
    return files;
}

TEST(CliOverlap, ARunOverAnUnfinishedRunsPhotosIsRefusedNamingBothCommands) {
    testkit::TempDir tmp;
    const std::string state = tmp / "state", top = tmp / "top";
    runtest::WriteJpeg(top + "/x.jpg", 1);
    runtest::WriteJpeg(top + "/sub/a.jpg", 2);
    runtest::WriteJpeg(top + "/sub/deeper/b.jpg", 3);
    fs::create_directory_symlink(top + "/sub", tmp / "link");
    // This run goes through to its end; cutting its journal afterwards gives the unfinished state
    // without having to time a kill.
    ASSERT_EQ(Alone(state, {"-r", "90", "-R", "--replace", top + "/sub"}).status, 0);
    // As a kill leaves it: no end line.
    const std::string folder = state + "/tolvenor/runs";
    // The state folder is new and one run has used it, so the first file found is that run's
    // journal; at() throws if there is none.
    const std::string journal = folder + "/" + runtest::FilesBelow(folder).at(0);
    std::string kept;
    // After the last newline one more getline fails and sets eof. Testing its result keeps that
    // empty read from adding a blank line to the journal.
    for (std::istringstream in(testkit::ReadText(journal)); !in.eof();) {
        std::string line;
        if (std::getline(in, line) && line.find(R"("type":"end")") == std::string::npos) kept += line + "\n";
    }
    runtest::WriteText(journal, kept);
    // Names the folder as the first run was given it, not as a later run spells it, so one text
    // serves for every refused case.
    const std::string refusal =
        cli::UnfinishedRunText(HalfDoneMessage(top + "/sub", journal), journal) + "\n";
    // The expected text comes from the program's own functions, so the wording of both commands is
    // pinned here separately.
    EXPECT_NE(refusal.find(" Finish it with tolvenor-cli --resume \"" + journal +
                           "\" or take it back with tolvenor-cli --undo \"" + journal + "\"."),
              std::string::npos);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool refused;
    } cases[] = {
        {"the parent with its subfolders", {"-R", top}, true},
        {"a folder below", {"-R", top + "/sub/deeper"}, true},
        {"a trailing slash", {"-R", top + "/sub/"}, true},
        {"a link", {"-R", tmp / "link"}, true},
        {"a .. spelling", {"-R", top + "/sub/deeper/.."}, true},
        {"a dry run", {"--dry-run", "-R", top}, true},
        {"the parent without its subfolders", {top}, false},
    };
    // All cases share one tree and one cut journal. The one case that is let through stands last,
    // as it may change x.jpg.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::map<std::string, Bytes> before = Photos(top);
        std::vector<std::string> args = {"-r", "90", "--replace"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Cli r = Alone(state, args);
        EXPECT_EQ(r.status, c.refused ? 2 : 0);
        if (c.refused) {
            EXPECT_EQ(r.err, refusal);
        }
        const std::map<std::string, Bytes> after = Photos(top);
        // A refused run must leave every photo alone. The one let through may turn x.jpg at the
        // top, but nothing under "sub/", which still belongs to the unfinished run.
        for (const auto& [name, bytes] : before)
            if (c.refused || name.starts_with("sub/")) {
                EXPECT_EQ(after.at(name), bytes) << name;
            }
    }
}

// A tree of photos big enough that two runs started together are at work
// at the same time: half at its top, half in "a".
struct Tree {
    // Declared before `top`, which is built from it: members are initialised in the order of
    // declaration.
    testkit::TempDir tmp;
    std::string top = tmp / "top";
    std::map<std::string, Bytes> original, turned;

    Tree() {
        // Odd numbers go below "a": 0.jpg lies at the top, 1.jpg is a/1.jpg, twenty photos in each
        // half.
        for (int i = 0; i < 40; ++i) {
            const std::string name = (i % 2 ? "a/" : "") + std::to_string(i) + ".jpg";
            runtest::WriteJpeg(top + "/" + name, i, 1024, 768);
            original[name] = testkit::ReadBytes(top + "/" + name);
            // The sign is opposite to the command line's: what "-r 90" writes is compared with
            // RotatedBytes at -90.
            turned[name] = runtest::RotatedBytes(original[name], -90);
        }
    }
};

TEST(CliOverlap, TwoRunsOverOnePhotoStartedTogetherTurnItOnce) {
    // Either run may win, so the photo, process and journal are left open. The match covers the
    // whole error output, so any further line fails it.
    const std::regex live(R"re("[^"]*\.jpg" is being turned by another run \(process \d+, journal "[^"]*\.jsonl"\); this run is not started\.\n)re");
    struct Case {
        const char* what;
        std::string second;  // below the tree
        bool own_journals;
    } cases[] = {
        {"one tree", "", false},
        {"one tree, journals apart", "", true},
        {"a tree and its subfolder", "/a", false},
        {"a tree and its subfolder, journals apart", "/a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        const std::string state = tree.tmp / "state";
        const std::string trees[] = {tree.top, tree.top + c.second};
        const std::vector<Cli> r = Together({
            {state, {"-r", "90", "-R", "--replace", "-j", "1", trees[0]}},
            {c.own_journals ? tree.tmp / "state2" : state, {"-r", "90", "-R", "--replace", "-j", "1", trees[1]}},
        });
        ASSERT_EQ(r.size(), 2u);
        // Which run is refused is a matter of timing; sorted, {2, 0} and {0, 2} both pass, while
        // two successes or two refusals do not.
        std::vector<int> statuses = {r[0].status, r[1].status};
        std::sort(statuses.begin(), statuses.end());
        ASSERT_EQ(statuses, (std::vector<int>{0, 2})) << r[0].err << r[1].err;
        const std::size_t refused = r[0].status == 2 ? 0 : 1;
        EXPECT_TRUE(std::regex_match(r[refused].err, live)) << r[refused].err;
        // What the winning run's folder adds to the top: "" for the whole tree, "/a" for the
        // subfolder.
        const std::string below = trees[1 - refused].substr(tree.top.size());
        for (const auto& [name, bytes] : Photos(tree.top)) {
            // The empty case has to be tested first, as substr(1) of an empty string throws. With
            // "/a" the prefix is "a/", so a/1.jpg must be turned once and 0.jpg still be the
            // original.
            const bool run = below.empty() || name.starts_with(below.substr(1) + "/");
            EXPECT_EQ(bytes, run ? tree.turned.at(name) : tree.original.at(name)) << name;
        }
    }
}

TEST(CliOverlap, ShardsOfOneTreeStartedTogetherBothRunToTheEnd) {
    Tree tree;
    const std::string state = tree.tmp / "state";
    const std::vector<Cli> r = Together({
        {state, {"-r", "90", "-R", "--replace", "-j", "1", "--shard", "1/2", tree.top}},
        {state, {"-r", "90", "-R", "--replace", "-j", "1", "--shard", "2/2", tree.top}},
    });
    EXPECT_EQ(r.at(0).status, 0) << r[0].err;
    EXPECT_EQ(r.at(1).status, 0) << r[1].err;
    // Comparing whole maps shows that the two shards together cover the tree and that no photo was
    // turned by both.
    EXPECT_EQ(Photos(tree.top), tree.turned);
}

TEST(CliOverlap, ARunAtWorkNamesItsProcessAndJournalToTheRunItRefuses) {
    for (const bool own_journals : {false, true}) {
        SCOPED_TRACE(own_journals ? "journals apart" : "one journal folder");
        runtest::StateHome state;
        testkit::TempDir tmp;
        const std::string tree = tmp / "tree";
        runtest::WriteJpeg(tree + "/a/p.jpg", 1);
        runtest::Recorder live;
        Cli refused;
        // The live run works inside the test process and calls this before a photo is turned.
        // Alone returns only when the second program has ended, so the overlap is certain and does
        // not hang on timing.
        live.on_before = [&](const TFileProgress&) {
            refused = Alone(own_journals ? tmp / "state" : getenv("XDG_STATE_HOME"),
                            {"-r", "90", "-R", "--replace", tree});
        };
        EXPECT_EQ(runtest::MakeRun(live).Start(runtest::Options(tree + "/a")), TRunOutcome::Completed);
        EXPECT_EQ(refused.status, 2);
        // The live run's process is the test's own, hence getpid(). The journal's name is read
        // from the recorder once Start has returned.
        EXPECT_EQ(refused.err, LiveRunMessage(tree + "/a/p.jpg", getpid(), live.end.Journal) + "\n");
        // The source has been replaced by now, so the expected bytes are made anew from the same
        // picture and turned once.
        EXPECT_EQ(testkit::ReadBytes(tree + "/a/p.jpg"),
                  runtest::RotatedBytes(testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(40, 24, 1)), -90));
    }
}

}  // namespace
