// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/errors.h"
#include "base/paths.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using namespace tolvenor;

namespace {

struct PiecesCase {
    std::string path, folder, name, ext;
};

TEST(PathPieces, FolderNameAndExtension) {
    const PiecesCase cases[] = {
        {"/p/sub/a.jpg", "/p/sub/", "a.jpg", ".jpg"},
        {"/p/sub/a.b.JPEG", "/p/sub/", "a.b.JPEG", ".JPEG"},
        {"/p/sub.d/readme", "/p/sub.d/", "readme", ""},  // a dot in the folder part is no extension
        {"/p/sub/", "/p/sub/", "", ""},
        {"/p/.jpg", "/p/", ".jpg", ".jpg"},
        {"/p/name.", "/p/", "name.", "."},
        {"a.jpg", "", "a.jpg", ".jpg"},
        {"c:x.jpg", "", "c:x.jpg", ".jpg"},  // ":" separates nothing here
        {"/", "/", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractFilePath(c.path), c.folder);
        EXPECT_EQ(ExtractFileName(c.path), c.name);
        EXPECT_EQ(ExtractFileExt(c.path), c.ext);
    }
    EXPECT_EQ(IncludeTrailingPathDelimiter("/p"), "/p/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/p/"), "/p/");
}

TEST(IsJpegPath, ExtensionCases) {
    const std::pair<const char*, bool> cases[] = {
        {"/p/a.jpg", true},      {"/p/a.JPG", true},          {"/p/a.Jpeg", true},  {"/p/a.jPeG", true},
        {"/p/.jpg", true},       {"/p/x.y.jpeg", true},       {"/p/a.jpe", false},  {"/p/a.jfif", false},
        {"/p/a.jpg.bak", false}, {"/p/jpg", false},           {"/p/a.jpg/", false}, {"/p.jpg/a", false},
        {"/p/a.jpg ", false},    {"/p/a.\xc3\xa9jpg", false},
        // A photo's sidecar files are no photos, whatever their names hold.
        {"/p/a.jpg.xmp", false}, {"/p/A.JPG.XMP", false}, {"/p/a.xmp", false},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(IsJpegPath(path), expected) << path;
}

TEST(DirectoryExists, OnlyExistingFolders) {
    testkit::TempDir tmp;
    fs::create_directory(tmp / "dir");
    std::ofstream(tmp / "file").put('x');
    fs::create_directory_symlink(tmp / "dir", tmp / "link");
    EXPECT_TRUE(DirectoryExists(tmp / "dir"));
    EXPECT_TRUE(DirectoryExists(tmp / "dir/"));
    EXPECT_TRUE(DirectoryExists(tmp / "link"));
    EXPECT_FALSE(DirectoryExists(tmp / "file"));
    EXPECT_FALSE(DirectoryExists(tmp / "missing"));
    EXPECT_FALSE(DirectoryExists(""));
    EXPECT_TRUE(DirectoryExists("/"));
}

// Runs the body with the working folder set to `dir`, for relative texts.
class InFolder {
public:
    explicit InFolder(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

TEST(ForceDirectories, CreatesMissingParents) {
    testkit::TempDir tmp;
    struct Case {
        std::string text;  // relative to tmp
        bool result;
        std::string created;  // relative to tmp; empty when nothing is
    };
    std::ofstream(tmp / "plain").put('x');
    const Case cases[] = {
        {"one/two/three", true, "one/two/three"},
        {"slash/ended/", true, "slash/ended"},
        {"one/two", true, "one/two"},       // already there
        {"q", true, "q"},                   // one letter is a name like any other
        {"plain/below", false, ""},         // parent is a file
        {"plain/below/deeper", false, ""},  // fails at the parent, goes no further
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ForceDirectories(tmp / c.text), c.result);
        if (!c.created.empty()) {
            EXPECT_TRUE(fs::is_directory(tmp.path() / c.created));
        }
    }
    EXPECT_FALSE(fs::exists(tmp.path() / "plain/below"));
    EXPECT_TRUE(ForceDirectories("/"));
}

TEST(ForceDirectories, EmptyTextFailsWithMessage) {
    try {
        ForceDirectories("");
        FAIL() << "no exception";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "Unable to create directory");
    }
}

TEST(ForceDirectories, RelativeTextsClimbToTheirFirstFolder) {
    testkit::TempDir tmp;
    InFolder in(tmp.path());
    // A first folder that is missing climbs to the empty text, which fails
    // with the message, however short its name.
    for (const char* text : {"abc/def", "abc", "ab/cde", "q"}) {
        EXPECT_THROW(ForceDirectories(text), EInOutError) << text;
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    // Below an existing first folder, relative texts work.
    fs::create_directory(tmp.path() / "base");
    EXPECT_TRUE(ForceDirectories("base/x/y"));
    EXPECT_TRUE(fs::is_directory(tmp.path() / "base/x/y"));
}

// Paths that lead to one place come out as one text, whether the place
// exists or not.
TEST(ResolvedPath, FollowsLinksAndTakesTheRestAsWritten) {
    testkit::TempDir tmp;
    const std::string t = fs::canonical(tmp.path()).string();
    fs::create_directories(t + "/real");
    std::ofstream(t + "/real/a.jpg") << "x";
    fs::create_directory_symlink("real", t + "/link");
    fs::create_symlink(t + "/real/a.jpg", t + "/file-link.jpg");
    fs::create_symlink("out/a.jpg", t + "/dangling.jpg");
    const std::pair<std::string, std::string> cases[] = {
        {t + "/real/a.jpg", t + "/real/a.jpg"},
        {t + "/link/a.jpg", t + "/real/a.jpg"},
        {t + "//link/../real/./a.jpg", t + "/real/a.jpg"},
        {t + "/file-link.jpg", t + "/real/a.jpg"},
        {t + "/dangling.jpg", t + "/out/a.jpg"},
        {t + "/link/new/deeper/../x", t + "/real/new/x"},
        {t + "/real/", t + "/real"},
        {"/", "/"},
        {"//.", "/"},
        {"/..", "/"},
        {"x/../y", fs::current_path().string() + "/y"},
    };
    for (const auto& [path, place] : cases) EXPECT_EQ(ResolvedPath(path), place) << path;

    // A loop of links ends, as the system gives up on one.
    fs::create_symlink("loop2", t + "/loop1");
    fs::create_symlink("loop1", t + "/loop2");
    EXPECT_EQ(ExtractFilePath(ResolvedPath(t + "/loop1")), t + "/");
}

// The shortest absolute texts: one letter under "/". Only root may make a
// folder there, so elsewhere the case is skipped.
TEST(ForceDirectories, OneLetterFolderUnderTheRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a folder in / needs root";
    std::string dir;
    for (char letter = 'a'; letter <= 'z' && dir.empty(); ++letter) {
        if (!fs::exists(std::string("/") + letter)) dir = std::string("/") + letter;
    }
    if (dir.empty()) GTEST_SKIP() << "every one-letter name in / is taken";
    struct Removed {
        std::string dir;
        ~Removed() { fs::remove_all(dir); }
    } removed{dir};
    EXPECT_TRUE(ForceDirectories(dir));
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(ForceDirectories(dir + "/x/"));
    EXPECT_TRUE(fs::is_directory(dir + "/x"));
}

}  // namespace
