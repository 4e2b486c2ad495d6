// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/memory.h"

#include <sys/mman.h>
#include <sys/resource.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdlib>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>

namespace tolvenor {

namespace {

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kHugePage = std::size_t(2) << 20;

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

void AdviseHugePages(void* begin, std::size_t bytes) noexcept {
    const auto from = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (from + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t last = (from + bytes) / kHugePage * kHugePage;
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void KeepFreedMemory(std::size_t keep) {
#if defined(__GLIBC__)
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return;
    const int bytes = static_cast<int>(std::min<std::size_t>(keep, std::numeric_limits<int>::max()));
    if (bytes <= static_cast<int>(2 * kHugePage)) return;
    if (mallopt(M_MMAP_THRESHOLD, bytes) == 0 || mallopt(M_TRIM_THRESHOLD, bytes) == 0) return;
    // Threads that turn photos take theirs from the same heap, not from
    // heaps of their own that would start empty.
    mallopt(M_ARENA_MAX, 1);
    // Grown once and freed at once, the heap keeps the room, untouched, for
    // what comes; a block the size of the threshold would be mapped apart.
    const std::size_t size = static_cast<std::size_t>(bytes) - kHugePage;
    void* room = std::malloc(size);
    if (!room) return;
    AdviseHugePages(room, size);
    std::free(room);
#else
    (void)keep;
#endif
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
