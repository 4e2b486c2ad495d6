// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "batch/output.h"
#include "batch/scan.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using namespace tolvenor;

namespace {

TBatchOptions Options(TFileOption file_option, std::string inserted_text = "rotated_", bool insert_before = true,
                      std::string output = "/E/Out") {
    TBatchOptions o;
    o.FileOption = file_option;
    o.InsertedText = std::move(inserted_text);
    o.InsertBefore = insert_before;
    o.OutputFolder = std::move(output);
    return o;
}

TEST(MakeOutputPath, EachFileOption) {
    using enum TFileOption;
    struct Case {
        std::string source, root;
        TBatchOptions options;
        std::string expected;
    };
    const Case cases[] = {
        {"/D/P/sub/a.jpg", "/D/P/", Options(Replace), "/D/P/sub/a.jpg"},
        {"/D/P/sub/a.jpg", "/D/P/", Options(RenameBeside, "rotated_", true), "/D/P/sub/rotated_a.jpg"},
        {"/D/P/sub/a.jpg", "/D/P/", Options(RenameBeside, "rotated_", false), "/D/P/sub/arotated_.jpg"},
        {"/D/P/a.JPG", "/D/P/", Options(RenameBeside, "rotated_", false), "/D/P/arotated_.JPG"},
        {"/D/P/x.y.jpeg", "/D/P/", Options(RenameBeside, "_r", false), "/D/P/x.y_r.jpeg"},
        {"/D/P/.jpg", "/D/P/", Options(RenameBeside, "r", false), "/D/P/r.jpg"},
        {"/D/P/a.jpg", "/D/P/", Options(RenameBeside, "", true), "/D/P/a.jpg"},  // empty prefix: over the source
        {"/D/P/a.jpg", "/D/P/", Options(RenameBeside, "new/", true), "/D/P/new/a.jpg"},  // a prefix can name a folder
        {"/D/P/rotated_a.jpg", "/D/P/", Options(RenameBeside), "/D/P/rotated_rotated_a.jpg"},
        {"/D/P/sub/a.jpg", "/D/P/", Options(OtherFolder, "", true, "/E/Out"), "/E/Out/sub/a.jpg"},
        {"/D/P/sub/a.jpg", "/D/P/", Options(OtherFolder, "", true, "/E/Out/"), "/E/Out/sub/a.jpg"},
        {"/a.jpg", "/", Options(OtherFolder), "/E/Out/a.jpg"},  // the filesystem root as source
        {"/x/b.jpg", "/", Options(OtherFolder), "/E/Out/x/b.jpg"},
        {"/D/P/out/a.jpg", "/D/P/", Options(OtherFolder, "", true, "/D/P/out"), "/D/P/out/out/a.jpg"},
        {"/D/P/a.jpg", "/D/P/", Options(None), ""},  // no option chosen: a path nothing can be written to
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " option " + std::to_string(static_cast<int>(c.options.FileOption)));
        EXPECT_EQ(MakeOutputPath(c.source, c.root, c.options), c.expected);
    }
}

// Relative paths of every folder below `dir`, sorted.
std::vector<std::string> FoldersBelow(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_directory()) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path).put('x');
}

TEST(MirrorFolders, CreatesOnlyFoldersThatReceiveFiles) {
    for (const bool slash : {false, true}) {
        SCOPED_TRACE(slash ? "output with trailing slash" : "output without");
        testkit::TempDir src, out;
        Touch(src.path() / "a/b/1.jpg");
        Touch(src.path() / "a/b/2.JPG");
        Touch(src.path() / "c/notes.txt");
        fs::create_directories(src.path() / "a/empty");
        const std::string root = src.path().string() + "/";
        TPathList entries, folders = {root}, files;
        ScanDir(root, "*.*", entries);
        SelectJpegFiles(entries, folders, files);
        const std::string output = out.path().string() + (slash ? "/" : "");
        MirrorFolders(root, folders, output);
        EXPECT_EQ(FoldersBelow(out.path()), (std::vector<std::string>{"a", "a/b"}));
        TBatchOptions options = Options(TFileOption::OtherFolder, "", true, output);
        for (const auto& f : files)
            EXPECT_EQ(fs::path(MakeOutputPath(f, root, options)).parent_path(), out.path() / "a/b");
    }
}

TEST(MirrorFolders, PassesOverFoldersThatCannotBeMade) {
    testkit::TempDir src, out;
    const std::string root = src.path().string() + "/";
    Touch(out.path() / "x");  // a file where the first folder should go
    MirrorFolders(root, {root, root + "x/", root + "x/y/", root + "z/"}, out.path().string());
    EXPECT_TRUE(fs::is_regular_file(out.path() / "x"));
    EXPECT_TRUE(fs::is_directory(out.path() / "z"));
}

}  // namespace
