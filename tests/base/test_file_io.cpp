// SPDX-License-Identifier: GPL-3.0-or-later
// Replacing files: names as long as the system allows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using namespace tolvenor;

namespace {

// The folder's entries, by name.
std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

TEST(ReplaceFile, NameOfTheLongestLengthIsReplacedWithoutLeavingATemporaryFile) {
    // 255 bytes is the longest name Linux file systems take.
    const std::string name = std::string(251, 'n') + ".jpg";
    ASSERT_EQ(name.size(), 255u);
    const std::vector<std::uint8_t> content{1, 2, 3, 4};
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "over an existing file" : "a new file");
        testkit::TempDir dir;
        const std::string path = dir / name;
        if (exists) testkit::WriteBytes(path, {9, 9});
        EXPECT_TRUE(CanReplace(path));
        ReplaceFile(path, content.data(), content.size());
        EXPECT_EQ(testkit::ReadBytes(path), content);
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{name});
    }
}

}  // namespace
