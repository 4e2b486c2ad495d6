// SPDX-License-Identifier: GPL-3.0-or-later
// --suggest through the program itself: a line for each photo, the same
// whatever the jobs, over a tree it may not write to and leaves as it was;
// its decided lines, made a plan, turn those photos and no other; and
// --orient-by-content, which runs them as that plan.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "imaging/jpeg_codec.h"
#include "imaging/orientation.h"
#include "batch/words.h"
#include "testkit/cli_runner.h"
#include "testkit/testkit.h"
#include "testkit/unprivileged.h"

namespace fs = std::filesystem;
using tolvenor::TBitmap;

namespace {

// An upright portrait a Debian package ships (python-matplotlib-data).
const char* const kPortrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

using Cli = testkit::CliResult;

// The program with `args`, its Trash and its journals in the test's folder.
Cli RunCli(const testkit::TempDir& tmp, const std::vector<std::string>& args) {
    return testkit::RunCli(args, testkit::CliStart()
                                     .With("XDG_DATA_HOME", tmp / "data")
                                     .With("XDG_STATE_HOME", tmp / "state")
                                     .From("/dev/null"));
}

std::vector<nlohmann::json> Lines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// The bytes of every file below `root`, by its path below it.
std::map<std::string, std::vector<std::uint8_t>> Bytes(const std::string& root) {
    std::map<std::string, std::vector<std::uint8_t>> bytes;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) bytes[fs::relative(e.path(), root)] = testkit::ReadBytes(e.path());
    return bytes;
}

// Every file below `root` with its bytes and its modification and change
// times.
std::map<std::string, std::string> State(const std::string& root) {
    std::map<std::string, std::string> state;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        const std::vector<std::uint8_t> bytes =
            e.is_regular_file() ? testkit::ReadBytes(e.path()) : std::vector<std::uint8_t>{};
        state[e.path()] = std::to_string(std::hash<std::string>{}(std::string(bytes.begin(), bytes.end()))) + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
                          std::to_string(st.st_mtim.tv_nsec) + "|" + std::to_string(st.st_ctim.tv_sec) + "." +
                          std::to_string(st.st_ctim.tv_nsec);
    }
    return state;
}

class Suggest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kPortrait)) GTEST_SKIP() << kPortrait << " is not installed (scripts/install-deps.sh)";
        const std::vector<std::uint8_t> bytes = testkit::ReadBytes(kPortrait);
        const TBitmap upright = tolvenor::DecodeJpeg(bytes.data(), bytes.size()).picture;
        fs::create_directories(src_ + "/trip");
        testkit::WriteJpegFile(src_ + "/upright.jpg", upright);
        // Stored a quarter turn left: a quarter turn right stands it up.
        testkit::WriteJpegFile(src_ + "/trip/left.jpg", tolvenor::MovePixels(upright, tolvenor::TPixelMove::Turn(90)));
        testkit::WriteJpegFile(src_ + "/trip/plain.jpg", testkit::PhotoLikeBitmap(400, 300));
    }

    testkit::TempDir tmp_;
    const std::string src_ = tmp_ / "src";
};

}  // namespace

TEST_F(Suggest, EveryNumberOfJobsPrintsTheSameLinesAndTouchesNothing) {
    // A read-only tree: root could still write to it, so the files' bytes
    // and times before and after are what tell.
    for (const std::string& p : {src_ + "/trip", src_}) ::chmod(p.c_str(), 0555);
    const auto before = State(src_);
    const Cli one = RunCli(tmp_, {"--suggest", "-R", "--jobs", "1", src_});
    const Cli two = RunCli(tmp_, {"--suggest", "-R", "--jobs=2", src_});
    const auto after = State(src_);
    for (const std::string& p : {src_, src_ + "/trip"}) ::chmod(p.c_str(), 0755);
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.err, "");
    EXPECT_EQ(two.out, one.out);
    EXPECT_TRUE(after == before);

    std::map<std::string, nlohmann::json> by_path;
    for (const nlohmann::json& line : Lines(one.out)) by_path[line["path"]] = line;
    ASSERT_EQ(by_path.size(), 3U) << one.out;
    EXPECT_EQ(by_path["upright.jpg"]["turn"], 0);
    EXPECT_EQ(by_path["upright.jpg"]["cue"], "faces");
    EXPECT_EQ(by_path["trip/left.jpg"]["turn"], 90);
    EXPECT_TRUE(by_path["trip/plain.jpg"]["turn"].is_null());
    EXPECT_TRUE(by_path["trip/plain.jpg"].contains("abstain"));

    // Without -R, the top level only; a shard and a list of files select
    // as a run does.
    EXPECT_EQ(Lines(RunCli(tmp_, {"--suggest", src_}).out).size(), 1U);
    std::ofstream(tmp_ / "list.txt") << "trip/left.jpg\n";
    const auto listed = Lines(RunCli(tmp_, {"--suggest", "--files-from", tmp_ / "list.txt", src_}).out);
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0]["path"], "trip/left.jpg");
    std::size_t shards = 0;
    for (const char* shard : {"1/2", "2/2"}) shards += Lines(RunCli(tmp_, {"--suggest", "-R", "--shard", shard, src_}).out).size();
    EXPECT_EQ(shards, 3U);
}

TEST_F(Suggest, TheDecidedLinesMadeAPlanTurnThosePhotosAndNoOther) {
    const Cli suggested = RunCli(tmp_, {"--suggest", "-R", src_});
    ASSERT_EQ(suggested.status, 0) << suggested.err;
    // What jq -c 'select(.turn != null) | {path, rotate: .turn}' makes.
    std::ofstream plan(tmp_ / "plan.jsonl");
    for (const nlohmann::json& line : Lines(suggested.out))
        if (!line["turn"].is_null()) plan << nlohmann::json{{"path", line["path"]}, {"rotate", line["turn"]}} << "\n";
    plan.close();
    const Cli run = RunCli(tmp_, {"--plan", tmp_ / "plan.jsonl", "-o", tmp_ / "out", "--quiet", src_});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(tmp_ / "out/upright.jpg"));
    EXPECT_FALSE(fs::exists(tmp_ / "out/trip/plain.jpg"));
    // The decided lines as they are make the same plan: what jq -c
    // 'select(.turn != null)' leaves.
    std::ofstream lines(tmp_ / "lines.jsonl");
    for (const nlohmann::json& line : Lines(suggested.out))
        if (!line["turn"].is_null()) lines << line.dump() << "\n";
    lines.close();
    const Cli as_printed = RunCli(tmp_, {"--plan", tmp_ / "lines.jsonl", "-o", tmp_ / "out2", "--quiet", src_});
    ASSERT_EQ(as_printed.status, 0) << as_printed.err;
    EXPECT_TRUE(Bytes(tmp_ / "out2") == Bytes(tmp_ / "out"));
    // The photo stored on its side comes out upright: the faces find it so.
    const Cli again = RunCli(tmp_, {"--suggest", "-R", tmp_ / "out"});
    for (const nlohmann::json& line : Lines(again.out)) EXPECT_EQ(line["turn"], 0) << line.dump();
    EXPECT_EQ(Lines(again.out).size(), 2U);
}

TEST(SuggestUsage, OptionsThatTurnOrWriteCannotGoWithIt) {
    testkit::TempDir tmp;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--suggest", "--rotate", "90", "."}, {"--suggest", "--replace", "."},
          {"--suggest", "-o", "out", "."}, {"--suggest", "--dry-run", "."}, {"--suggest", "--plan", "p", "."},
          {"--suggest"}}) {
        const Cli r = RunCli(tmp, args);
        EXPECT_EQ(r.status, 64) << args[1];
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Suggest, AUserWhoCannotWriteTheTreeGetsTheSameLinesAndChangesNothing) {
    // Root may write whatever the modes say: the program runs as nobody,
    // who may only read the tree and the folders above it.
    for (const auto& e : fs::recursive_directory_iterator(src_))
        ::chmod(e.path().c_str(), e.is_directory() ? 0555 : 0444);
    ::chmod(src_.c_str(), 0555);
    fs::permissions(tmp_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const auto before = State(src_);
    const Cli root = RunCli(tmp_, {"--suggest", "-R", src_});
    Cli as_nobody[2];
    for (int jobs : {1, 2})
        as_nobody[jobs - 1] = testkit::RunCli({"--suggest", "-R", "--jobs", std::to_string(jobs), src_},
                                              testkit::CliStart().AsNobody().From("/dev/null"));
    const auto after = State(src_);
    ::chmod(src_.c_str(), 0755);
    for (const auto& e : fs::recursive_directory_iterator(src_)) ::chmod(e.path().c_str(), 0755);
    for (const Cli& r : as_nobody) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, root.out);
    }
    EXPECT_EQ(Lines(root.out).size(), 3U) << root.out;
    EXPECT_TRUE(after == before);
}

TEST_F(Suggest, ByContentOnlyThePhotoOnItsSideTurnsAndUndoGivesItBack) {
    const auto before = Bytes(src_);
    const std::string left = "trip/left.jpg";

    // A dry run names the one photo that would turn, and writes nothing.
    const Cli dry = RunCli(tmp_, {"--orient-by-content", "-n", "-R", "--replace", src_});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out.substr(0, dry.out.find(" -> ")), src_ + "/" + left) << dry.out;
    EXPECT_EQ(std::count(dry.out.begin(), dry.out.end(), '\n'), 1) << dry.out;
    EXPECT_TRUE(Bytes(src_) == before);

    const Cli run = RunCli(tmp_, {"--orient-by-content", "-R", "--replace", "--backup", "--quiet", src_});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(tolvenor::LeftByContentText(1, 1)), std::string::npos) << run.err;
    auto after = Bytes(src_);
    EXPECT_NE(after[left], before.at(left));
    after.erase(left);
    auto others = before;
    others.erase(left);
    EXPECT_TRUE(after == others);
    // The faces now find it upright.
    std::ofstream(tmp_ / "left.txt") << "trip/left.jpg\n";
    const auto again = Lines(RunCli(tmp_, {"--suggest", "--files-from", tmp_ / "left.txt", src_}).out);
    ASSERT_EQ(again.size(), 1U);
    EXPECT_EQ(again[0]["turn"], 0);

    // It was a run like any other: its journal takes it back.
    const Cli undo = RunCli(tmp_, {"--undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_TRUE(Bytes(src_) == before);
}

TEST_F(Suggest, ByContentTurnsNothingLessSureThanAsked) {
    std::ofstream(tmp_ / "left.txt") << "trip/left.jpg\n";
    const auto suggested = Lines(RunCli(tmp_, {"--suggest", "--files-from", tmp_ / "left.txt", src_}).out);
    ASSERT_EQ(suggested.size(), 1U);
    ASSERT_EQ(suggested[0]["turn"], 90);
    // The printed confidence is rounded to two places: a hundredth above
    // it is above the suggestion's own, a hundredth below it below.
    const double confidence = suggested[0]["confidence"].get<double>();
    char above[16], below[16];
    std::snprintf(above, sizeof above, "%.2f", std::min(confidence + 0.01, 1.0));
    std::snprintf(below, sizeof below, "%.2f", std::max(confidence - 0.01, 0.0));
    const auto before = Bytes(src_);
    const Cli unsure = RunCli(tmp_, {"--orient-by-content", "--min-confidence", above, "-R", "-o", tmp_ / "out", src_});
    EXPECT_EQ(unsure.status, 0) << unsure.err;
    EXPECT_FALSE(fs::exists(tmp_ / "out/trip/left.jpg"));
    const Cli sure = RunCli(tmp_, {"--orient-by-content", "--min-confidence", below, "-R", "-o", tmp_ / "out", src_});
    EXPECT_EQ(sure.status, 0) << sure.err;
    EXPECT_TRUE(fs::exists(tmp_ / "out/trip/left.jpg"));
    EXPECT_FALSE(fs::exists(tmp_ / "out/trip/plain.jpg"));
    EXPECT_TRUE(Bytes(src_) == before);
}

TEST(ByContentUsage, WhatTurnsOtherwiseCannotGoWithIt) {
    testkit::TempDir tmp;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--orient-by-content", "--rotate", "90", "--replace", "."},
          {"--orient-by-content", "--flip", "horizontal", "--replace", "."},
          {"--orient-by-content", "--plan", "p", "--replace", "."},
          {"--orient-by-content", "--suggest", "."},
          {"--orient-by-content", "."},
          {"--min-confidence", "0.5", "-r", "90", "--replace", "."},
          {"--orient-by-content", "--min-confidence", "1.5", "--replace", "."},
          {"--orient-by-content", "--min-confidence", "-0.5", "--replace", "."},
          {"--orient-by-content", "--min-confidence", "1e-1", "--replace", "."},
          {"--undo", "--orient-by-content"}}) {
        const Cli r = RunCli(tmp, args);
        EXPECT_EQ(r.status, 64) << args[1];
        EXPECT_EQ(r.out, "");
    }
}
