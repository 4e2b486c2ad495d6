// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's Trash: where a file goes, what its info file says, and
// that it comes back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "base/trash.h"
#include "testkit/testkit.h"
#include "testkit/unprivileged.h"

namespace fs = std::filesystem;
using namespace tolvenor;

namespace {

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

// Trashes `path` from its folder, by rename or by a further name.
std::optional<TTrashEntry> Trash(const std::string& path, const TTrashCan& can, bool keep_name = false) {
    const int dir = ::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(dir, 0);
    auto entry = PutInTrash(dir, fs::path(path).filename().string(), path, can, keep_name);
    ::close(dir);
    return entry;
}

TEST(TrashInfo, PathIsPercentEncodedAndDateIsLocalTime) {
    struct Case {
        const char* path;
        const char* encoded;
    };
    const Case cases[] = {
        {"/home/ann/photo.jpg", "/home/ann/photo.jpg"},
        {"/home/ann/Summer 2026/beach day.jpg", "/home/ann/Summer%202026/beach%20day.jpg"},
        {"/x/100%.jpg", "/x/100%25.jpg"},
        {"/x/Zo\xc3\xab #1?&=.jpg", "/x/Zo%C3%AB%20%231%3F%26%3D.jpg"},
        {"/x/new\nline\x01.jpg", "/x/new%0Aline%01.jpg"},
        {"relative/a-b_c.d!~*'().jpg", "relative/a-b_c.d!~*'().jpg"},
    };
    const testkit::ScopedEnv tz("TZ", "CET-1");  // one hour east of UTC, no summer time
    const time_t when = 1797445805;              // 2026-12-16 18:30:05 UTC
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(TrashInfoText(c.path, when),
                  std::string("[Trash Info]\nPath=") + c.encoded + "\nDeletionDate=2026-12-16T19:30:05\n");
    }
}

TEST(PutInTrash, TakesAFreeNameRenamesOrLinksAndRestores) {
    testkit::TempDir dir;
    const testkit::ScopedEnv data("XDG_DATA_HOME", dir / "data");
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::create_directories(dir / "c");
    for (const char* folder : {"a", "b", "c"}) testkit::WriteBytes(dir / folder + "/photo.jpg", {1, 2, 3});
    const auto can = TrashFor(dir / "a/photo.jpg");
    ASSERT_TRUE(can);
    EXPECT_EQ(can->Folder, dir / "data/Trash");
    EXPECT_EQ(can->Top, "");

    const auto first = Trash(dir / "a/photo.jpg", *can);
    const auto second = Trash(dir / "b/photo.jpg", *can);
    const ino_t kept = InodeOf(dir / "c/photo.jpg");
    const auto third = Trash(dir / "c/photo.jpg", *can, true);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(Names(dir / "data/Trash/files"), (std::vector<std::string>{"photo.2.jpg", "photo.3.jpg", "photo.jpg"}));
    EXPECT_EQ(Names(dir / "data/Trash/info"),
              (std::vector<std::string>{"photo.2.jpg.trashinfo", "photo.3.jpg.trashinfo", "photo.jpg.trashinfo"}));
    EXPECT_EQ(first->File, dir / "data/Trash/files/photo.jpg");
    EXPECT_EQ(TrashInfoOf(second->File), second->Info);
    EXPECT_NE(testkit::ReadText(second->Info).find("\nPath=" + PercentEncodedPath(dir / "b/photo.jpg") + "\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "a/photo.jpg"));
    // Linked: the name stays, and the trash holds the same file.
    EXPECT_EQ(InodeOf(dir / "c/photo.jpg"), kept);
    EXPECT_EQ(InodeOf(third->File), kept);

    ASSERT_TRUE(RestoreFromTrash(first->File, dir / "a/photo.jpg"));
    EXPECT_EQ(testkit::ReadBytes(dir / "a/photo.jpg"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(fs::exists(first->Info));
    TakeOutOfTrash(*third);
    EXPECT_EQ(Names(dir / "data/Trash/files"), std::vector<std::string>{"photo.2.jpg"});
    EXPECT_EQ(Names(dir / "data/Trash/info"), std::vector<std::string>{"photo.2.jpg.trashinfo"});
}

TEST(PutInTrash, AFileThatCannotBeMovedLeavesNoInfoFileAndALongNameFits) {
    testkit::TempDir dir;
    const testkit::ScopedEnv data("XDG_DATA_HOME", dir / "data");
    const std::string longest = std::string(251, 'n') + ".jpg";
    testkit::WriteBytes(dir / longest, {1});
    testkit::WriteBytes(dir / "taken.jpg", {2});
    const auto can = TrashFor(dir / longest);
    ASSERT_TRUE(can);
    // Twice: the second entry's name, number and all, still fits.
    const auto entry = Trash(dir / longest, *can, true);
    const auto again = Trash(dir / longest, *can, true);
    ASSERT_TRUE(entry && again);
    EXPECT_LE(fs::path(again->Info).filename().string().size(), 255u);
    EXPECT_NE(entry->File, again->File);
    EXPECT_EQ(fs::path(again->File).extension(), ".jpg");

    // A stray entry without its info file holds its name.
    testkit::WriteBytes(dir / "data/Trash/files/taken.jpg", {9});
    const auto taken = Trash(dir / "taken.jpg", *can);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->File, dir / "data/Trash/files/taken.2.jpg");
    EXPECT_FALSE(fs::exists(dir / "data/Trash/info/taken.jpg.trashinfo"));

    EXPECT_FALSE(Trash(dir / "missing.jpg", *can));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(fs::exists(dir / "data/Trash/info/missing.jpg.trashinfo"));
}

TEST(VolumeTrash, UsesASafeSharedTrashOrTheUsersOwn) {
    const std::string uid = std::to_string(::geteuid());
    struct Case {
        const char* name;
        mode_t shared_mode;  // 0: no .Trash folder
        bool shared_is_link;
        const char* expected;  // below the top folder
    };
    const Case cases[] = {
        {"no .Trash", 0, false, ".Trash-"},
        {"a sticky .Trash", 01777, false, ".Trash/"},
        {".Trash without the sticky bit", 0777, false, ".Trash-"},
        {".Trash a link to a sticky folder", 01777, true, ".Trash-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir top;
        if (c.shared_mode) {
            const std::string real = c.shared_is_link ? top / "elsewhere" : top / ".Trash";
            fs::create_directory(real);
            ASSERT_EQ(::chmod(real.c_str(), c.shared_mode), 0);
            if (c.shared_is_link) fs::create_directory_symlink(real, top / ".Trash");
        }
        const auto can = VolumeTrash(top.path().string(), ::geteuid());
        ASSERT_TRUE(can);
        EXPECT_EQ(can->Folder, top / (c.expected + uid));
        EXPECT_EQ(can->Top, top.path().string());
        struct stat st {};
        ASSERT_EQ(::lstat(can->Folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_TRUE(fs::is_directory(can->Folder + "/files") && fs::is_directory(can->Folder + "/info"));
        if (std::string(c.expected) == ".Trash-") {
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
        if (c.shared_is_link) {
            EXPECT_TRUE(fs::is_empty(top / "elsewhere"));
        }

        // Paths in a volume's trash are given from its top folder.
        testkit::WriteBytes(top / "photo 1.jpg", {1});
        const auto entry = Trash(top / "photo 1.jpg", *can);
        ASSERT_TRUE(entry);
        EXPECT_NE(testkit::ReadText(entry->Info).find("\nPath=photo%201.jpg\n"), std::string::npos);
    }
}

// Another user who made or may write to the folder in .Trash could take
// out or swap what is kept there: the user's own .Trash-<uid> is used.
TEST(VolumeTrash, AFolderInTheSharedTrashThatIsNotTheUsersAloneIsNotUsed) {
    // Another user's folder is made as root (as CI runs), handed to nobody.
    const bool root = ::geteuid() == 0;
    const uid_t uid = ::geteuid();
    struct Case {
        const char* name;
        bool others;  // made by another user
        mode_t mode;
        bool link;  // a link to a folder of the user's
    };
    const Case cases[] = {
        {"another user's", true, 0700, false},
        {"writable by the group", false, 0770, false},
        {"writable by everyone", false, 0777, false},
        {"a link", false, 0700, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.others && !root) continue;
        testkit::TempDir top;
        fs::create_directory(top / ".Trash");
        ASSERT_EQ(::chmod((top / ".Trash").c_str(), 01777), 0);
        const std::string shared = top / (".Trash/" + std::to_string(uid));
        const std::string real = c.link ? top / "mine" : shared;
        fs::create_directory(real);
        ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
        if (root && c.others) {
            ASSERT_EQ(::chown(real.c_str(), testkit::kNobody, testkit::kNobody), 0);
        }
        if (c.link) fs::create_directory_symlink(real, shared);

        const auto can = VolumeTrash(top.path().string(), uid);
        ASSERT_TRUE(can);
        EXPECT_EQ(can->Folder, top / (".Trash-" + std::to_string(uid)));
        EXPECT_TRUE(fs::is_empty(real));
        testkit::WriteBytes(top / "photo.jpg", {1});
        const auto entry = Trash(top / "photo.jpg", *can);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->File, can->Folder + "/files/photo.jpg");
    }
}

TEST(VolumeTrash, AnOwnTrashThatIsALinkOrSomeoneElsesIsNotUsed) {
    testkit::TempDir top, elsewhere;
    const uid_t uid = 1234;  // nobody's folder is made as root; as a user, any other id is someone else
    const std::string own = top / (".Trash-" + std::to_string(uid));
    fs::create_directory_symlink(elsewhere.path(), own);
    EXPECT_FALSE(VolumeTrash(top.path().string(), uid));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    fs::remove(own);
    fs::create_directory(own);  // this process's own, not uid's
    EXPECT_FALSE(VolumeTrash(top.path().string(), uid));
    EXPECT_TRUE(fs::is_empty(own));
}

TEST(TrashFor, AFileOnAnotherFilesystemGoesToItsVolumesTrash) {
    // A memory filesystem other than the temporary folder's, where there is
    // one: the trash is made at its top folder.
    struct stat shm {
    }, tmp{};
    testkit::TempDir home;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(home.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/shm on a filesystem of its own";
    const testkit::ScopedEnv data("XDG_DATA_HOME", home / "data");
    const std::string own = "/dev/shm/.Trash-" + std::to_string(::geteuid());
    const bool made = !fs::exists(own);
    testkit::TempDir photos("/dev/shm");
    testkit::WriteBytes(photos / "photo.jpg", {1});
    const auto can = TrashFor(photos / "photo.jpg");
    ASSERT_TRUE(can);
    EXPECT_EQ(can->Folder, own);
    EXPECT_EQ(can->Top, "/dev/shm");
    EXPECT_FALSE(fs::exists(home / "data/Trash"));
    const auto entry = Trash(photos / "photo.jpg", *can);
    ASSERT_TRUE(entry);
    EXPECT_NE(testkit::ReadText(entry->Info).find("\nPath=" + photos.path().filename().string() + "/photo.jpg\n"),
              std::string::npos);
    TakeOutOfTrash(*entry);
    if (made) fs::remove_all(own);
}

}  // namespace
