// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "base/paths.h"
#include "batch/run_fixture.h"
#include "batch/scan.h"
#include "testkit/testkit.h"
#include "testkit/unprivileged.h"

namespace fs = std::filesystem;
using namespace tolvenor;

namespace {

// Builds a tree under `root` from relative paths; a path ending in "/" is a
// folder, any other an (empty) file.
void MakeTree(const fs::path& root, const std::vector<std::string>& paths) {
    for (const auto& p : paths) {
        if (p.back() == '/') {
            fs::create_directories(root / p);
        } else {
            fs::create_directories((root / p).parent_path());
            std::ofstream(root / p).put('x');
        }
    }
}

std::string Root(const testkit::TempDir& tmp) { return tmp.path().string() + "/"; }

TPathList Scan(const std::string& folder, int* pumps = nullptr) {
    TPathList list;
    ScanDir(folder, "*.*", list, [pumps] {
        if (pumps) ++*pumps;
    });
    return list;
}

TPathList Prefixed(const std::string& root, const std::vector<std::string>& relative) {
    TPathList out;
    for (const auto& r : relative) out.push_back(root + r);
    return out;
}

TPathList Sorted(TPathList list) {
    std::sort(list.begin(), list.end());
    return list;
}

// Pre-order: everything below a folder entry follows it directly.
void ExpectPreOrder(const TPathList& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string& folder = list[i];
        if (folder.back() != '/') continue;
        std::size_t j = i + 1;
        while (j < list.size() && list[j].rfind(folder, 0) == 0) ++j;
        for (std::size_t k = j; k < list.size(); ++k)
            EXPECT_NE(list[k].rfind(folder, 0), 0u) << list[k] << " is below " << folder << " but not next to it";
    }
}

// The entries of `list` that are in `wanted`, in list order.
TPathList InListOrder(const TPathList& list, const TPathList& wanted) {
    TPathList out;
    for (const auto& e : list)
        if (std::find(wanted.begin(), wanted.end(), e) != wanted.end()) out.push_back(e);
    return out;
}

TEST(ScanDir, ListsTheWholeTreeInPreOrder) {
    testkit::TempDir tmp;
    const std::string root = Root(tmp);
    MakeTree(tmp.path(), {"a.jpg", "b.txt", "empty/", "sub/c.JPEG", "sub/deeper/d.png", ".hidden/e.jpg", ".f.jpg"});
    int pumps = 0;
    const TPathList entries = Scan(root, &pumps);
    EXPECT_EQ(Sorted(entries), Sorted(Prefixed(root, {"a.jpg", "b.txt", "empty/", "sub/", "sub/c.JPEG", "sub/deeper/",
                                                      "sub/deeper/d.png", ".hidden/", ".hidden/e.jpg", ".f.jpg"})));
    ExpectPreOrder(entries);
    // Each listing yields its entries plus "." and "..": root 6, empty 0,
    // sub 2, deeper 1, .hidden 1.
    EXPECT_EQ(pumps, (6 + 2) + (0 + 2) + (2 + 2) + (1 + 2) + (1 + 2));
    // Without a trailing "/" the same entries come out.
    EXPECT_EQ(Scan(tmp.path().string()), entries);
}

TEST(ScanDir, AppendsToTheListAndHonoursTheMask) {
    testkit::TempDir tmp;
    MakeTree(tmp.path(), {"a.jpg", "b.txt", "noext"});
    TPathList list = {"kept"};
    ScanDir(Root(tmp), "*.txt", list);
    EXPECT_EQ(list, (TPathList{"kept", Root(tmp) + "b.txt"}));
    list.clear();
    ScanDir(Root(tmp), "", list);  // empty means every name, dotless ones too
    EXPECT_EQ(list.size(), 3u);
}

TEST(ScanDir, MissingOrUnlistableRootGivesNothing) {
    testkit::TempDir tmp;
    MakeTree(tmp.path(), {"file.jpg"});
    for (const std::string& folder : {tmp / "missing", tmp / "file.jpg", tmp / "file.jpg/below"}) {
        int pumps = 0;
        EXPECT_TRUE(Scan(folder, &pumps).empty()) << folder;
        EXPECT_EQ(pumps, 0);
        // No folder there, so none that could not be read.
        TPathList list;
        TScanNotes notes;
        ScanDir(folder, "*.*", list, {}, &notes);
        EXPECT_TRUE(notes.Unreadable.empty()) << folder;
    }
}

// A folder that is there but cannot be listed is noted once, by the name
// it was met under, with the system's reason; the rest is listed as usual.
struct UnreadableCase {
    const char* name;
    std::vector<std::string> tree;
    std::function<void(const fs::path& root)> prepare;  // locks a folder away
    const char* removed_at_first_pump;                  // relative, or null
    std::vector<std::string> noted_as;                  // the names it may be noted under
    int error;
    std::vector<std::string> listed;  // the entries besides the noted folder's names
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class UnreadableFolders : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableFolders, AreNotedOnceAndTheRestIsListed) {
    const UnreadableCase& c = GetParam();
    testkit::TempDir tmp;
    const std::string root = Root(tmp);
    MakeTree(tmp.path(), c.tree);
    testkit::GiveToNobody(tmp.path());
    if (c.prepare) c.prepare(tmp.path());

    // As nobody, who owns the tree: root would list a folder of mode 000.
    testkit::AsNobody([&] {
        TPathList list;
        TScanNotes notes;
        bool removed = false;
        ScanDir(
            root, "*.*", list,
            [&] {
                if (c.removed_at_first_pump && !removed)
                    removed = fs::remove_all(tmp.path() / c.removed_at_first_pump) > 0;
            },
            &notes);

        ASSERT_EQ(notes.Unreadable.size(), 1u);
        const std::string noted = notes.Unreadable[0].Folder;
        EXPECT_TRUE(std::any_of(c.noted_as.begin(), c.noted_as.end(), [&](const std::string& n) {
            return root + n == noted;
        })) << noted;
        EXPECT_EQ(notes.Unreadable[0].Error, c.error);
        TPathList others;
        std::copy_if(list.begin(), list.end(), std::back_inserter(others), [&](const std::string& e) {
            return std::none_of(c.noted_as.begin(), c.noted_as.end(),
                                [&](const std::string& n) { return root + n == e; });
        });
        EXPECT_EQ(Sorted(others), Sorted(Prefixed(root, c.listed)));
    });
    fs::permissions(tmp.path(), fs::perms::owner_all, fs::perm_options::add);
}

INSTANTIATE_TEST_SUITE_P(ScanDir, UnreadableFolders,
                         ::testing::Values(UnreadableCase{"removed_between_listing_and_reading",
                                                          {"a.jpg", "gone/", "kept/b.jpg"},
                                                          {},
                                                          "gone",
                                                          {"gone/"},
                                                          ENOENT,
                                                          {"a.jpg", "kept/", "kept/b.jpg"}},
                                           UnreadableCase{"no_permission_reached_twice",
                                                          {"a.jpg", "locked/x.jpg"},
                                                          [](const fs::path& root) {
                                                              fs::create_directory_symlink(root / "locked",
                                                                                           root / "again");
                                                              fs::permissions(root / "locked", fs::perms::none);
                                                          },
                                                          nullptr,
                                                          {"locked/", "again/"},
                                                          EACCES,
                                                          {"a.jpg"}},
                                           UnreadableCase{
                                               "no_permission_on_the_root",
                                               {"a.jpg"},
                                               [](const fs::path& root) { fs::permissions(root, fs::perms::none); },
                                               nullptr,
                                               {""},
                                               EACCES,
                                               {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Depth is no limit: a photo whose path is longer than the system allows
// for one path is still listed, and only the folder being read is held
// open however deep the walk goes.
TEST(ScanDir, ListsPhotosBelowThePathLimit) {
    testkit::TempDir tmp;
    const std::string root = Root(tmp);
    MakeTree(tmp.path(), {"top.jpg"});
    runtest::DeepTree deep(tmp.path().string());
    ASSERT_TRUE(deep.made());
    ASSERT_GT(deep.photo.size(), static_cast<std::size_t>(PATH_MAX));
    const int descriptors = testkit::OpenDescriptorCount();
    int most = 0;
    TPathList list;
    TScanNotes notes;
    ScanDir(
        root, "*.*", list, [&] { most = std::max(most, testkit::OpenDescriptorCount()); }, &notes);
    EXPECT_TRUE(notes.Unreadable.empty());
    EXPECT_LE(most, descriptors + 1);
    EXPECT_EQ(testkit::OpenDescriptorCount(), descriptors);
    ExpectPreOrder(list);
    TPathList folders = {root}, files;
    SelectJpegFiles(list, folders, files);
    EXPECT_EQ(Sorted(files), Sorted({root + "top.jpg", deep.photo}));
}

TEST(ScanDir, FollowsFolderLinksButNeverListsAFolderTwice) {
    testkit::TempDir tmp;
    const std::string root = Root(tmp);
    MakeTree(tmp.path(), {"real/a.jpg", "real/inner/b.jpg"});
    fs::create_directory_symlink(tmp.path(), tmp.path() / "real/back");      // a loop to the root
    fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "twin");  // the same folder again
    fs::create_symlink(tmp.path() / "real/a.jpg", tmp.path() / "file-link.jpg");
    fs::create_symlink(tmp.path() / "gone", tmp.path() / "dangling.jpg");
    testkit::TempDir other;
    MakeTree(other.path(), {"x.jpg"});
    fs::create_directory_symlink(other.path(), tmp.path() / "elsewhere");

    const TPathList entries = Scan(root);
    ExpectPreOrder(entries);
    // "real" and "twin" are one folder: whichever comes first is listed, the
    // other appears as an entry without contents.
    const bool real_first = std::find(entries.begin(), entries.end(), root + "real/") <
                            std::find(entries.begin(), entries.end(), root + "twin/");
    const std::string listed = real_first ? "real/" : "twin/";
    const std::string unlisted = real_first ? "twin/" : "real/";
    EXPECT_EQ(Sorted(entries), Sorted(Prefixed(root, {"real/", "twin/", listed + "a.jpg", listed + "inner/",
                                                      listed + "inner/b.jpg", listed + "back/", "file-link.jpg",
                                                      "dangling.jpg", "elsewhere/", "elsewhere/x.jpg"})))
        << "contents of " << unlisted << " must not be listed";
}

struct SelectCase {
    const char* name;
    std::vector<std::string> tree;
    std::vector<std::string> folders;  // expected, relative to the root
    std::vector<std::string> files;
};

TEST(SelectJpegFiles, FoldersThatHoldJpegFilesAtAnyDepth) {
    const SelectCase cases[] = {
        {"mixed", {"a.jpg", "b.txt", "empty/", "sub/c.JPEG", "sub/deeper/d.png"}, {"sub/"}, {"a.jpg", "sub/c.JPEG"}},
        {"deep only", {"x/y/z.jpg"}, {"x/", "x/y/"}, {"x/y/z.jpg"}},
        {"folder named like a picture", {"holder/photo.jpg/", "other/photo.jpg/inside.txt"}, {}, {}},
        {"hidden", {".h/.i.jpg", ".j.jpeg"}, {".h/"}, {".h/.i.jpg", ".j.jpeg"}},
        {"siblings",
         {"a/1.jpg", "a/b/2.txt", "c/d/e/3.jpg", "c/f/"},
         {"a/", "c/", "c/d/", "c/d/e/"},
         {"a/1.jpg", "c/d/e/3.jpg"}},
        {"nothing", {"a.png", "b/c.gif"}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir tmp;
        const std::string root = Root(tmp);
        MakeTree(tmp.path(), c.tree);
        const TPathList entries = Scan(root);
        TPathList folders = {root}, files;
        SelectJpegFiles(entries, folders, files);
        TPathList want_folders = InListOrder(entries, Prefixed(root, c.folders));
        want_folders.insert(want_folders.begin(), root);
        EXPECT_EQ(folders, want_folders);
        EXPECT_EQ(folders.size(), c.folders.size() + 1);
        EXPECT_EQ(files, InListOrder(entries, Prefixed(root, c.files)));
        EXPECT_EQ(files.size(), c.files.size());
    }
}

TEST(SelectJpegFiles, SameFoldersAsListingEachFolderAgain) {
    // The folder test reads the scan's list instead of listing every subtree
    // again; on random trees both ways give the same folders.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        testkit::TempDir tmp;
        const std::string root = Root(tmp);
        std::vector<std::string> tree, folders = {""};
        for (int i = 0; i < 40; ++i) {
            const std::string& parent = folders[rng() % folders.size()];
            const std::string name = "n" + std::to_string(i);
            switch (rng() % 4) {
                case 0:
                    folders.push_back(parent + name + "/");
                    tree.push_back(folders.back());
                    break;
                case 1: tree.push_back(parent + name + ".jpg"); break;
                default: tree.push_back(parent + name + ".txt"); break;
            }
        }
        MakeTree(tmp.path(), tree);
        const TPathList entries = Scan(root);
        TPathList by_list = {root}, files;
        SelectJpegFiles(entries, by_list, files);

        TPathList by_relisting = {root};
        for (const auto& e : entries) {
            if (e.back() != '/') continue;
            const TPathList below = Scan(e);
            if (std::any_of(below.begin(), below.end(), IsJpegPath)) by_relisting.push_back(e);
        }
        EXPECT_EQ(by_list, by_relisting) << "round " << round;
    }
}

TEST(SelectTopLevelJpegFiles, OnlyFilesDirectlyInTheRoot) {
    testkit::TempDir tmp;
    const std::string root = Root(tmp);
    MakeTree(tmp.path(), {"a.jpg", "b.txt", "sub/c.jpg", "sub/d/e.JPEG", "f.JPEG"});
    const TPathList entries = Scan(root);
    TPathList files;
    SelectTopLevelJpegFiles(root, entries, files);
    EXPECT_EQ(files, InListOrder(entries, Prefixed(root, {"a.jpg", "f.JPEG"})));
    EXPECT_EQ(files.size(), 2u);
}

}  // namespace
