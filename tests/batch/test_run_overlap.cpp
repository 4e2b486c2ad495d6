// SPDX-License-Identifier: GPL-3.0-or-later
// A run that would turn photos an unfinished run holds is refused, however
// its folder is named; runs whose photos are apart go ahead. Live runs hold
// their photos by lock.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/errors.h"
#include "batch/journal.h"
#include "batch/run.h"
#include "batch/run_fixture.h"
#include "batch/run_locks.h"
#include "batch/words.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using namespace tolvenor;
using runtest::Options;
using runtest::StateHome;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A recorder that tells the refusal for an unfinished run from the others.
class UnfinishedRecorder : public runtest::Recorder {
public:
    std::string journal;
    void ShowUnfinishedRun(const std::string& message, const std::string& unfinished) override {
        journal = unfinished;
        ShowInformation(message);
    }
};

// What a run told, its pumps left out.
std::vector<std::string> Told(const runtest::Recorder& rec) {
    std::vector<std::string> told;
    for (const std::string& e : rec.events)
        if (e != "pump") told.push_back(e);
    return told;
}

// Every file below `dir` with its bytes.
std::map<std::string, Bytes> Snapshot(const fs::path& dir) {
    std::map<std::string, Bytes> files;
    for (const std::string& name : runtest::FilesBelow(dir)) files[name] = testkit::ReadBytes(dir / name);
    return files;
}

// Runs `o` to its end and leaves its journal as a kill would: no end line.
std::string RunStoppedDead(const StateHome& state, const TBatchOptions& o) {
    runtest::Recorder rec;
    EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::Completed);
    const std::string journal = rec.end.Journal;
    std::ifstream in(journal);
    std::string text, line;
    while (std::getline(in, line))
        if (line.find(R"("type":"end")") == std::string::npos) text += line + "\n";
    in.close();
    std::ofstream(journal, std::ios::trunc) << text;
    EXPECT_EQ(state.Journals().size(), 1u);
    return journal;
}

TEST(BatchOverlap, AnUnfinishedRunRefusesEveryRunOverItsPhotosHoweverItsFolderIsNamed) {
    StateHome state;
    testkit::TempDir tmp;
    const std::string top = tmp / "top";
    runtest::WriteJpeg(top + "/x.jpg", 1);
    runtest::WriteJpeg(top + "/sub/a.jpg", 2);
    runtest::WriteJpeg(top + "/sub/c.jpg", 3);
    runtest::WriteJpeg(top + "/sub/deeper/b.jpg", 4);
    runtest::WriteJpeg(tmp / "beside/y.jpg", 5);
    fs::create_directory_symlink(top + "/sub", tmp / "link");
    const std::string journal = RunStoppedDead(state, Options(top + "/sub"));
    const std::string refusal = HalfDoneMessage(top + "/sub", journal);
    struct Case {
        const char* what;
        std::string source;
        bool subfolders;
        bool refused;
    } cases[] = {
        {"the folder again", top + "/sub", true, true},
        {"the parent with its subfolders", top, true, true},
        {"a folder below", top + "/sub/deeper", true, true},
        {"a trailing slash", top + "/sub/", true, true},
        {"a link", tmp / "link", true, true},
        {"a .. spelling", top + "/sub/deeper/..", true, true},
        {"the folder without its subfolders", top + "/sub", false, true},
        {"a folder below by a link", tmp / "link/deeper", false, true},
        {"the parent without its subfolders", top, false, false},
        {"a tree beside it", tmp / "beside", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBatchOptions o = Options(c.source);
        o.IncludeSubfolders = c.subfolders;
        const std::map<std::string, Bytes> before = Snapshot(tmp / "top"), beside = Snapshot(tmp / "beside");
        const TPlan plan = Plan(o);
        EXPECT_EQ(plan.UnfinishedJournal, c.refused ? journal : "");
        UnfinishedRecorder rec;
        const TRunOutcome outcome = runtest::MakeRun(rec).Start(o);
        if (c.refused) {
            EXPECT_EQ(outcome, TRunOutcome::Refused);
            EXPECT_EQ(rec.journal, journal);
            EXPECT_EQ(Told(rec), std::vector<std::string>{"info " + refusal});
            EXPECT_EQ(state.Journals().size(), 1u) << "a refused run keeps no journal";
        } else {
            EXPECT_EQ(outcome, TRunOutcome::Completed);
            EXPECT_EQ(rec.journal, "");
        }
        // The unfinished run's photos stay as it left them.
        const std::map<std::string, Bytes> after = Snapshot(tmp / "top");
        for (const auto& [name, bytes] : before)
            if (c.refused || name.starts_with("sub/")) {
                EXPECT_EQ(after.at(name), bytes) << name;
            }
        if (c.refused) {
            EXPECT_EQ(Snapshot(tmp / "beside"), beside);
        }
    }
}

TEST(BatchOverlap, ShardsAndListsOverlapOnlyWhereTheirPhotosDo) {
    // Each case: the unfinished run's choice and the next run's.
    using Choose = std::function<void(TBatchOptions&, const std::string& tmp)>;
    const auto shard = [](int k) {
        return Choose([k](TBatchOptions& o, const std::string&) { o.ShardIndex = k, o.ShardCount = 2; });
    };
    const auto list = [](const char* name) {
        return Choose([name](TBatchOptions& o, const std::string& tmp) { o.FilesFrom = tmp + "/" + name; });
    };
    const Choose whole = [](TBatchOptions&, const std::string&) {};
    struct Case {
        const char* what;
        Choose unfinished, next;
        bool list_removed;
        bool refused;
    } cases[] = {
        {"another shard", shard(1), shard(2), false, false},
        {"the same shard", shard(1), shard(1), false, true},
        {"the whole tree over a shard", shard(1), whole, false, true},
        {"a list apart", list("first"), list("apart"), false, false},
        {"a list naming one of its photos otherwise", list("first"), list("again"), false, true},
        {"the whole tree over a list", list("first"), whole, false, true},
        {"a list apart, the first list gone", list("first"), list("apart"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateHome state;
        testkit::TempDir tmp;
        const std::string top = tmp / "top";
        for (int i = 0; i < 12; ++i) runtest::WriteJpeg(top + (i % 2 ? "/a/" : "/") + std::to_string(i) + ".jpg", i);
        runtest::WriteText(tmp / "first", "a/1.jpg\n2.jpg\n");
        runtest::WriteText(tmp / "apart", "a/3.jpg\n4.jpg\n");
        runtest::WriteText(tmp / "again", "a/../2.jpg\n");
        TBatchOptions first = Options(top), next = Options(top);
        c.unfinished(first, tmp.path());
        c.next(next, tmp.path());
        const std::string journal = RunStoppedDead(state, first);
        if (c.list_removed) fs::remove(tmp / "first");
        std::map<std::string, Bytes> held = Snapshot(top);
        std::erase_if(held, [&](const auto& file) { return !ReadJournal(journal).Sources.count(top + "/" + file.first); });
        ASSERT_FALSE(held.empty());
        UnfinishedRecorder rec;
        const TRunOutcome outcome = runtest::MakeRun(rec).Start(next);
        EXPECT_EQ(outcome, c.refused ? TRunOutcome::Refused : TRunOutcome::Completed);
        EXPECT_EQ(rec.journal, c.refused ? journal : "");
        for (const auto& [name, bytes] : held) EXPECT_EQ(testkit::ReadBytes(top + "/" + name), bytes) << name;
    }
}

TEST(BatchOverlap, ARunsLocksKeepOtherRunsOffItsPhotosAlone) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp / "a.jpg", 1);
    runtest::WriteJpeg(tmp / "b.jpg", 2);
    const std::string a = tmp / "a.jpg", b = tmp / "b.jpg";
    struct Case {
        const char* what;
        std::vector<std::string> first, second;
        bool first_exclusive, second_exclusive;
        bool held;
    } cases[] = {
        {"two runs replacing one photo", {a, b}, {b}, true, true, true},
        {"a run replacing a photo another reads", {a}, {a}, false, true, true},
        {"a run reading a photo another replaces", {a}, {a}, true, false, true},
        {"two runs reading one photo", {a, b}, {a, b}, false, false, false},
        {"two runs replacing photos apart", {a}, {b}, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPhotoLocks first, second;
        ASSERT_FALSE(first.Take(c.first, c.first_exclusive));
        const std::optional<TPhotoHeld> held = second.Take(c.second, c.second_exclusive);
        ASSERT_EQ(held.has_value(), c.held);
        if (held) {
            EXPECT_EQ(held->Photo, c.second.back());
            EXPECT_EQ(held->Pid, ::getpid());
        }
    }
    // A photo replaced under a run's lock stays locked, and a run's locks
    // end with it.
    {
        TPhotoLocks first, second;
        ASSERT_FALSE(first.Take({a}, true));
        testkit::WriteBytes(a + ".new", testkit::ReadBytes(b));
        fs::rename(a + ".new", a);
        first.Replaced(a);
        EXPECT_TRUE(second.Take({a}, true));
    }
    TPhotoLocks after;
    EXPECT_FALSE(after.Take({a, b}, true));
}

TEST(BatchOverlap, ARunHoldsThousandsOfPhotosUpToTheHardLimitOfOpenFiles) {
    testkit::TempDir tmp;
    std::vector<std::string> photos;
    for (int i = 0; i < 2000; ++i) {
        photos.push_back(tmp / (std::to_string(i) + ".jpg"));
        runtest::WriteText(photos.back(), "");
    }
    // In a child: a hard limit lowered cannot be raised again.
    const pid_t child = ::fork();
    if (child == 0) {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 512;
        // Where the hard limit itself is too low, only the refusal is seen.
        bool raised = limit.rlim_max < 2300;
        if (!raised && ::setrlimit(RLIMIT_NOFILE, &limit) == 0) {
            TPhotoLocks locks;
            raised = !locks.Take(photos, true) && ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= 2256;
        }
        limit.rlim_cur = limit.rlim_max = 1024;
        bool refused = false;
        if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) {
            try {
                TPhotoLocks locks;
                locks.Take(photos, true);
            } catch (const EInOutError& e) {
                refused = std::string(e.what()).find("2000 photos") != std::string::npos;
            }
        }
        ::_exit((raised ? 0 : 1) | (refused ? 0 : 2));
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "the soft limit was not raised for 2000 photos";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "2000 photos over a hard limit of 1024 were not refused";
}

TEST(BatchOverlap, ARunOverPhotosALiveRunHoldsIsRefusedNamingIt) {
    StateHome state;
    testkit::TempDir tmp;
    const std::string tree = tmp / "tree";
    runtest::WriteJpeg(tree + "/a/p.jpg", 1);
    const Bytes before = testkit::ReadBytes(tree + "/a/p.jpg");
    {
        // Another run, with its journal elsewhere, holding the photo.
        TPhotoLocks other;
        ASSERT_FALSE(other.Take({tree + "/a/p.jpg"}, true));
        runtest::Recorder rec;
        EXPECT_EQ(runtest::MakeRun(rec).Start(Options(tree)), TRunOutcome::Refused);
        EXPECT_EQ(Told(rec), std::vector<std::string>{"info " + LiveRunMessage(tree + "/a/p.jpg", ::getpid(), "")});
        EXPECT_EQ(testkit::ReadBytes(tree + "/a/p.jpg"), before);
        EXPECT_TRUE(state.Journals().empty());
    }
    // A run of this process at its photo: its journal in the default folder
    // names it, and its lock names the process and the journal.
    runtest::Recorder live;
    std::vector<std::string> told;
    live.on_before = [&](const TFileProgress&) {
        const TPlan plan = Plan(Options(tree + "/a"));
        told.push_back(plan.Refusal);
        EXPECT_EQ(plan.UnfinishedJournal, "");
        TPhotoLocks second;
        const std::optional<TPhotoHeld> held = second.Take({tree + "/a/p.jpg"}, true);
        told.push_back(held ? LiveRunMessage(held->Photo, held->Pid, held->Journal) : "");
    };
    TBatchOptions o = Options(tree);
    EXPECT_EQ(runtest::MakeRun(live).Start(o), TRunOutcome::Completed);
    const std::string message = LiveRunMessage(tree + "/a/p.jpg", ::getpid(), live.end.Journal);
    EXPECT_EQ(told, (std::vector<std::string>{message, message}));
}

}  // namespace
