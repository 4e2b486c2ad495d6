// SPDX-License-Identifier: GPL-3.0-or-later
// The memory the process may take: the limits of its control groups, read
// from a made-up cgroup2 folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/memory.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using namespace tolvenor;

namespace {

// The files of one group below the mount; an empty text leaves that file out.
struct Group {
    std::string path, max, current, stat;
};

struct CgroupCase {
    const char* what;
    std::string self_cgroup;
    std::vector<Group> groups;
    std::size_t room;
};

constexpr std::size_t kNoLimit = SIZE_MAX;

TEST(CgroupRoom, LeastRoomOfTheOwnGroupAndTheGroupsAboveIt) {
    const std::string v1_lines = "4:memory:/tight\n1:cpu:/\n";
    const CgroupCase cases[] = {
        {"own group limited", "0::/a/b\n", {{"/a/b", "1000", "300", ""}}, 700},
        {"inactive page cache is room",
         "0::/a/b\n",
         {{"/a/b", "1000", "900", "anon 100\nactive_file 300\ninactive_file 500\nshmem 0\n"}},
         600},
        {"no limit on the own group, one above it",
         "0::/a/b\n",
         {{"/a/b", "max", "300", ""}, {"/a", "5000", "1000", ""}},
         4000},
        {"the tighter of two", "0::/a/b\n", {{"/a/b", "1000", "200", ""}, {"/a", "5000", "4500", ""}}, 500},
        {"a limit at the mount itself, as a container sees its group", "0::/\n", {{"", "2000", "500", ""}}, 1500},
        {"more in use than the limit", "0::/a\n", {{"/a", "1000", "1200", ""}}, 0},
        {"v2 line among v1 lines", v1_lines + "0::/a\n", {{"/a", "1000", "100", ""}}, 900},
        {"v1 lines only", v1_lines, {{"/tight", "1000", "100", ""}}, kNoLimit},
        {"every group without a limit", "0::/a/b\n", {{"/a/b", "max", "300", ""}, {"/a", "max", "1", ""}}, kNoLimit},
        {"no files", "0::/a/b\n", {}, kNoLimit},
        {"no current usage", "0::/a\n", {{"/a", "1000", "", ""}}, kNoLimit},
    };
    for (const CgroupCase& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::TempDir mount;
        for (const Group& g : c.groups) {
            const fs::path folder = mount.path().string() + g.path;
            fs::create_directories(folder);
            for (const auto& [name, text] :
                 {std::pair{"memory.max", g.max}, {"memory.current", g.current}, {"memory.stat", g.stat}})
                if (!text.empty()) std::ofstream(folder / name) << text << "\n";
        }
        EXPECT_EQ(detail::CgroupRoomBytes(c.self_cgroup, mount.path().string()), c.room);
    }
}

}  // namespace
