// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checks made as a user without privileges. Root reads and writes whatever a
// file's mode says, and CI runs as root: a test of what happens where a
// user may not read or write makes its checks in a child process that has
// become the user nobody.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testkit {

// The user and group of no one.
inline constexpr uid_t kNobody = 65534;

// Makes this process nobody, with `groups` as its only other groups, when it
// is root; leaves it as it is otherwise. False when it could not.
inline bool DropToNobody(const std::vector<gid_t>& groups = {}) {
    if (::geteuid() != 0) return true;
    return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

// Hands `folder` and everything below it to nobody when this process is
// root, so that the child works there as a user in their own folder (and a
// mode of 000 keeps it out as it keeps out the owner). Its parent must let
// nobody through, as the system's temporary folder does.
inline void GiveToNobody(const std::filesystem::path& folder) {
    if (::geteuid() != 0) return;
    ASSERT_EQ(::lchown(folder.c_str(), kNobody, kNobody), 0) << folder;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
}

// Runs `checks` in a child process made nobody (see DropToNobody). The
// child prints its failures as any test does; here they fail the test. A
// child neither returns nor unwinds: the parent's folders and files stay
// its own to remove. The child's runs keep their journals in a folder of
// its own, nobody's, removed after it.
inline void AsNobody(const std::function<void()>& checks, const std::vector<gid_t>& groups = {}) {
    std::string state = (std::filesystem::temp_directory_path() / "tolvenor-nobody-state-XXXXXX").string();
    ASSERT_NE(::mkdtemp(state.data()), nullptr);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(state.c_str(), kNobody, kNobody), 0);
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        int status = 0;
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        if (!DropToNobody(groups)) {
            status = 125;
        } else {
            // Only the child's own failures count: a loop's earlier rows may
            // have failed in the parent already.
            const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
            const int before = result.total_part_count();
            try {
                checks();
                for (int i = before; i < result.total_part_count(); ++i)
                    if (result.GetTestPartResult(i).failed()) status = 1;
            } catch (const std::exception& e) {
                std::printf("thrown as nobody: %s\n", e.what());
                status = 124;
            }
        }
        std::fflush(nullptr);
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::filesystem::remove_all(state);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 125)
        ADD_FAILURE() << "could not become nobody";
    else
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the checks made as nobody failed (above)";
}

}  // namespace testkit
