// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How much memory the process may still take.
#include <cstddef>
#include <string>

namespace tolvenor {

// Bytes of memory the system can still hand out without swapping, taking
// the process's own address-space limit and the memory limits of its
// control groups into account.
std::size_t AvailableMemoryBytes();

namespace detail {
// Bytes the process's cgroup v2 groups let it take yet: the least, over its
// own group and every group above it, of memory.max less the memory in use.
// `self_cgroup` is the text of /proc/self/cgroup and `root` the folder the
// cgroup2 hierarchy is mounted on. SIZE_MAX when no group sets a limit.
std::size_t CgroupRoomBytes(const std::string& self_cgroup, const std::string& root);
}  // namespace detail

}  // namespace tolvenor
