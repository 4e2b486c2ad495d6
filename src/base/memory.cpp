// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/memory.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>

namespace tolvenor {

namespace {

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

// Bytes a group may still take, or kUnlimited when it sets no limit ("max"
// does not read as a number).
std::size_t GroupRoom(const std::string& folder) {
    unsigned long long max = 0, current = 0, inactive_file = 0;
    if (!(std::ifstream(folder + "/memory.max") >> max) || !(std::ifstream(folder + "/memory.current") >> current))
        return kUnlimited;
    // memory.current counts the page cache of every photo read and written;
    // its inactive part is the first the kernel takes back, so it is room
    // too (what container tools call the working set is the rest).
    std::ifstream stat(folder + "/memory.stat");
    std::string key;
    unsigned long long value = 0;
    while (stat >> key >> value)
        if (key == "inactive_file") inactive_file = value;
    const unsigned long long used = current - std::min(current, inactive_file);
    return max > used ? static_cast<std::size_t>(std::min<unsigned long long>(max - used, kUnlimited)) : 0;
}

}  // namespace

std::size_t AvailableMemoryBytes() {
    std::size_t available = kUnlimited;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    unsigned long long kb = 0;
    std::string unit;
    while (meminfo >> key >> kb >> unit) {
        if (key == "MemAvailable:") {
            available = static_cast<std::size_t>(kb) * 1024;
            break;
        }
    }
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        available = std::min<std::size_t>(available, static_cast<std::size_t>(limit.rlim_cur));
    std::ifstream self("/proc/self/cgroup");
    const std::string self_cgroup{std::istreambuf_iterator<char>(self), std::istreambuf_iterator<char>()};
    return std::min(available, detail::CgroupRoomBytes(self_cgroup, "/sys/fs/cgroup"));
}

namespace detail {

std::size_t CgroupRoomBytes(const std::string& self_cgroup, const std::string& root) {
    std::size_t room = kUnlimited;
    std::istringstream lines(self_cgroup);
    std::string line;
    while (std::getline(lines, line)) {
        // The cgroup v2 line; the others belong to v1 controllers.
        if (line.rfind("0::", 0) != 0) continue;
        // The group and every one above it up to the root, as a group's
        // limit binds every group below it.
        std::string group = line.substr(3);
        while (true) {
            room = std::min(room, GroupRoom(root + group));
            const std::size_t slash = group.rfind('/');
            if (slash == std::string::npos || group == "/") break;
            group.erase(slash);
        }
    }
    return room;
}

}  // namespace detail

}  // namespace tolvenor
