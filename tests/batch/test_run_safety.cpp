// SPDX-License-Identifier: GPL-3.0-or-later
// What a run over the sources must not do to the files around them: write
// through a link, write over a file that changed, part a file from its other
// names, lose its permissions, group or attributes, or leave temporary files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "batch/run.h"
#include "batch/run_fixture.h"
#include "testkit/testkit.h"
#include "testkit/unprivileged.h"

namespace fs = std::filesystem;
using namespace tolvenor;
using runtest::Options;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The recorder with the notes, which a run tells uncounted.
struct Recorder : runtest::Recorder {
    void ShowNote(const std::string& text) override { events.push_back("note " + text); }
    bool Said(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    std::vector<std::string> Infos() const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.rfind("info ", 0) == 0) out.push_back(e.substr(5));
        return out;
    }
};

// The regular files below `dir`, links not followed, as sorted relative paths.
std::vector<std::string> FilesBelow(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (!e.is_symlink() && e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string LinkLeft(const fs::path& path) {
    return "Left \"" + path.string() + "\": it is a symbolic link; the file it names is not turned.";
}

// A tree with a link to a photo outside it, a link to a photo inside it and
// a link that leads nowhere: the run names each link, turns the photo inside
// once and changes nothing outside.
TEST(RunSafety, LinksInTheTreeAreNamedAndLeft) {
    testkit::TempDir tmp;
    const fs::path src = tmp.path() / "src";
    runtest::WriteJpeg(tmp.path() / "outside/victim.jpg", 1);
    runtest::WriteJpeg(src / "inside.jpg", 2);
    fs::create_symlink(tmp.path() / "outside/victim.jpg", src / "out.jpg");
    fs::create_symlink(src / "inside.jpg", src / "in.jpg");
    fs::create_symlink(src / "gone.jpg", src / "dangling.jpg");
    const Bytes victim = testkit::ReadBytes(tmp / "outside/victim.jpg");
    const Bytes inside = testkit::ReadBytes(src / "inside.jpg");
    Recorder rec;
    EXPECT_EQ(runtest::MakeRun(rec).Start(Options(src)), TRunOutcome::CompletedWithMessages);
    auto infos = rec.Infos();
    std::sort(infos.begin(), infos.end());
    EXPECT_EQ(infos, (std::vector<std::string>{LinkLeft(src / "dangling.jpg"), LinkLeft(src / "in.jpg"),
                                               LinkLeft(src / "out.jpg")}));
    EXPECT_EQ(testkit::ReadBytes(tmp / "outside/victim.jpg"), victim);
    EXPECT_EQ(testkit::ReadBytes(src / "inside.jpg"), runtest::RotatedBytes(inside, 270));
    for (const char* link : {"out.jpg", "in.jpg", "dangling.jpg"}) EXPECT_TRUE(fs::is_symlink(src / link)) << link;
    EXPECT_EQ(FilesBelow(tmp.path()), (std::vector<std::string>{"outside/victim.jpg", "src/inside.jpg"}));
}

// What a test's hook does to the source between its read and the rename.
std::string g_source, g_outside;

void SwapForOutsideLink(const std::string&) {
    fs::remove(g_source);
    fs::create_symlink(g_outside, g_source);
}

void Append(const std::string&) { std::ofstream(g_source, std::ios::app) << "more of the copy"; }

// The source changed just before its name would be given to the turned
// photo: nothing is written, the photo is named, nothing outside changes.
TEST(RunSafety, ASourceChangedBeforeTheRenameIsLeftAndNamed) {
    struct Case {
        const char* what;
        detail::BeforeRename hook;
        std::string said;  // after the quoted path
    };
    const Case cases[] = {
        {"swapped for a link to an outside file", SwapForOutsideLink,
         ": it is a symbolic link; the file it names is not turned."},
        {"still growing", Append, ": it changed while it was being turned."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::TempDir tmp;
        g_source = tmp / "src/small.jpg";
        g_outside = tmp / "elsewhere/victim.jpg";
        runtest::WriteJpeg(g_source, 1);
        runtest::WriteJpeg(g_outside, 2);
        const Bytes victim = testkit::ReadBytes(g_outside);
        detail::SetBeforeRename(c.hook);
        Recorder rec;
        const TRunOutcome outcome = runtest::MakeRun(rec).Start(Options(tmp / "src"));
        detail::SetBeforeRename(nullptr);
        EXPECT_EQ(outcome, TRunOutcome::CompletedWithMessages);
        EXPECT_EQ(rec.Infos(), std::vector<std::string>{"Left \"" + g_source + "\"" + c.said});
        EXPECT_EQ(testkit::ReadBytes(g_outside), victim);
        std::vector<std::string> entries;  // no temporary file among them
        for (const auto& e : fs::directory_iterator(tmp / "src")) entries.push_back(e.path().filename());
        EXPECT_EQ(entries, std::vector<std::string>{"small.jpg"});
    }
}

// Replacing keeps the mode bits, the group, the extended attributes and
// the access list of the file replaced.
TEST(RunSafety, AReplacedPhotoKeepsItsIdentity) {
    testkit::TempDir tmp;
    const std::string photo = tmp / "src/p.jpg";
    runtest::WriteJpeg(photo, 1);
    ASSERT_EQ(chmod(photo.c_str(), 0640), 0);
    // As root any group may be set; otherwise one the user belongs to.
    const gid_t group = geteuid() == 0 ? 4321 : getegid();
    ASSERT_EQ(chown(photo.c_str(), static_cast<uid_t>(-1), group), 0);
    const std::string tags = "vacation,beach";
    ASSERT_EQ(setxattr(photo.c_str(), "user.xdg.tags", tags.data(), tags.size(), 0), 0)
        << "the file system takes no user attributes";
    ASSERT_EQ(std::system(("setfacl -m u:65534:r " + photo).c_str()), 0);
    const auto acl = [&photo] {
        std::vector<char> value(256);
        const ssize_t n = getxattr(photo.c_str(), "system.posix_acl_access", value.data(), value.size());
        value.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return value;
    };
    const std::vector<char> acl_before = acl();
    ASSERT_FALSE(acl_before.empty());
    struct stat before;
    ASSERT_EQ(stat(photo.c_str(), &before), 0);

    Recorder rec;
    EXPECT_EQ(runtest::MakeRun(rec).Start(Options(tmp / "src")), TRunOutcome::Completed);
    struct stat after;
    ASSERT_EQ(stat(photo.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written in place
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(after.st_uid, before.st_uid);
    char value[64];
    const ssize_t n = getxattr(photo.c_str(), "user.xdg.tags", value, sizeof value);
    EXPECT_EQ(std::string(value, n < 0 ? 0 : static_cast<std::size_t>(n)), tags);
    EXPECT_EQ(acl(), acl_before);
}

// A user who is not root keeps a photo's group, where they belong to it:
// the run is made as `nobody` in a child, with the group among its own.
TEST(RunSafety, AUserKeepsThePhotosGroupWhereTheyBelongToIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    testkit::TempDir tmp;
    const std::string photo = tmp / "src/p.jpg";
    runtest::WriteJpeg(photo, 1);
    constexpr gid_t kGroup = 4321;
    testkit::GiveToNobody(tmp.path());
    ASSERT_EQ(chown(photo.c_str(), testkit::kNobody, kGroup), 0);
    ASSERT_EQ(chmod(photo.c_str(), 0640), 0);
    testkit::AsNobody(
        [&] {
            Recorder rec;
            TBatchOptions o = Options(tmp / "src");
            o.Jobs = 1;
            EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::Completed);
        },
        {kGroup});
    struct stat st;
    ASSERT_EQ(stat(photo.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, testkit::kNobody);
    EXPECT_EQ(st.st_gid, kGroup);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A result whose name in the output folder is already a link is not
// written through it: it is named and what it names stays. (Beside the
// sources such a link is a source of the run itself, and the run is refused.)
TEST(RunSafety, AResultNamedByALinkIsLeft) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp / "src/p.jpg", 1);
    runtest::WriteJpeg(tmp / "elsewhere/victim.jpg", 2);
    const Bytes victim = testkit::ReadBytes(tmp / "elsewhere/victim.jpg");
    const std::string result = tmp / "out/p.jpg";
    fs::create_directories(tmp / "out");
    fs::create_symlink(tmp / "elsewhere/victim.jpg", result);
    TBatchOptions o = Options(tmp / "src", TFileOption::OtherFolder);
    o.OutputFolder = tmp / "out";
    Recorder rec;
    EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::CompletedWithMessages);
    EXPECT_EQ(rec.Infos(), std::vector<std::string>{"Left \"" + result +
                                                    "\": it is a symbolic link; the file it names is not "
                                                    "written over."});
    EXPECT_EQ(testkit::ReadBytes(tmp / "elsewhere/victim.jpg"), victim);
    EXPECT_TRUE(fs::is_symlink(result));
}

// A photo only its owner may read gives results only their owner may read.
TEST(RunSafety, NewResultsTakeTheSourcesModeBits) {
    for (const TFileOption option : {TFileOption::RenameBeside, TFileOption::OtherFolder}) {
        SCOPED_TRACE(static_cast<int>(option));
        testkit::TempDir tmp;
        runtest::WriteJpeg(tmp / "src/sub/p.jpg", 1);
        ASSERT_EQ(chmod((tmp / "src/sub/p.jpg").c_str(), 0600), 0);
        TBatchOptions o = Options(tmp / "src", option);
        o.InsertedText = "r_";
        o.OutputFolder = tmp / "out";
        Recorder rec;
        EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::Completed);
        const std::string result = option == TFileOption::OtherFolder ? tmp / "out/sub/p.jpg" : tmp / "src/sub/r_p.jpg";
        struct stat st;
        ASSERT_EQ(stat(result.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

// A photo with a second name outside the run would be parted from it:
// left and named, both names unchanged and still one file.
TEST(RunSafety, APhotoWithANameOutsideTheRunIsLeft) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp / "src/p.jpg", 1);
    fs::create_hard_link(tmp / "src/p.jpg", tmp / "elsewhere.jpg");
    const Bytes p = testkit::ReadBytes(tmp / "src/p.jpg");
    Recorder rec;
    EXPECT_EQ(runtest::MakeRun(rec).Start(Options(tmp / "src")), TRunOutcome::CompletedWithMessages);
    EXPECT_EQ(rec.Infos(), std::vector<std::string>{"Left \"" + (tmp / "src/p.jpg") +
                                                    "\": it has 2 names; turning it would part them."});
    EXPECT_EQ(testkit::ReadBytes(tmp / "src/p.jpg"), p);
    EXPECT_TRUE(fs::equivalent(tmp / "src/p.jpg", tmp / "elsewhere.jpg"));
}

// Both names in the run: turned once, told as a note, still one file.
TEST(RunSafety, APhotoWhoseNamesAreAllInTheRunIsTurnedOnce) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp / "src/p.jpg", 1);
    fs::create_directories(tmp / "src/sub");
    fs::create_hard_link(tmp / "src/p.jpg", tmp / "src/sub/q.jpg");
    const Bytes p = testkit::ReadBytes(tmp / "src/p.jpg");
    Recorder rec;
    EXPECT_EQ(runtest::MakeRun(rec).Start(Options(tmp / "src")), TRunOutcome::Completed);
    const auto sources = rec.Sources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_TRUE(rec.Said("note Turned \"" + sources[0] + "\" once for its 2 names, all in this run."));
    EXPECT_TRUE(fs::equivalent(tmp / "src/p.jpg", tmp / "src/sub/q.jpg"));
    EXPECT_EQ(testkit::ReadBytes(tmp / "src/sub/q.jpg"), runtest::RotatedBytes(p, 270));
    EXPECT_EQ(fs::hard_link_count(tmp / "src/p.jpg"), 2u);
}

// A child process that lives until it is killed, named `name`.
pid_t LiveProcess(const char* name) {
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_NAME, name);
        pause();
        _exit(0);
    }
    return pid;
}

// Temporary files a run left when it was killed: the next run removes
// those whose writer is gone or is another program now, and says so; a
// live run's file stays.
TEST(RunSafety, TemporaryFilesOfStoppedRunsAreRemoved) {
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    waitpid(dead, nullptr, 0);
    const pid_t other = LiveProcess("some-viewer");
    const pid_t writer = LiveProcess("tolvenor-cli");
    ASSERT_GT(other, 0);
    ASSERT_GT(writer, 0);
    usleep(100000);  // the names are set
    for (const TFileOption option : {TFileOption::Replace, TFileOption::OtherFolder}) {
        SCOPED_TRACE(static_cast<int>(option));
        testkit::TempDir tmp;
        runtest::WriteJpeg(tmp / "src/sub/p.jpg", 1);
        const std::string where = option == TFileOption::Replace ? tmp / "src/sub/" : tmp / "out/sub/";
        const auto temp = [&where](pid_t pid) { return where + ".tolvenor-" + std::to_string(pid) + "-Ab3xYz"; };
        for (pid_t pid : {dead, other, writer}) runtest::WriteText(temp(pid), "half a photo");
        TBatchOptions o = Options(tmp / "src", option);
        o.OutputFolder = tmp / "out";
        Recorder rec;
        EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::Completed);
        for (pid_t pid : {dead, other}) {
            EXPECT_FALSE(fs::exists(temp(pid))) << pid;
            EXPECT_TRUE(rec.Said("note Removed \"" + temp(pid) + "\", left by a run that was stopped.")) << pid;
        }
        EXPECT_TRUE(fs::exists(temp(writer)));
    }
    for (pid_t pid : {other, writer}) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace
