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

// Asks for huge pages for the whole ones inside memory that another
// allocator gave and nothing has touched yet.
void AdviseHugePages(void* begin, std::size_t bytes) noexcept;

// Large blocks come from the heap and, freed, stay with the process up to
// `keep` bytes, set aside from the start for huge pages where the system
// gives them: the next photo of a run takes the memory the last one left,
// mapped and cleared already. A fresh page costs a fault and a clearing,
// which on a virtual machine is a good part of a lossless turn, and 2 MB
// pages spare the TLB misses of walking a picture across its rows. For a
// process that turns photo after photo, on one thread or several (which
// then share the one heap); does nothing where the C library has no such
// settings or the address space is limited.
void KeepFreedMemory(std::size_t keep);

namespace detail {
// Bytes the process's cgroup v2 groups let it take yet: the least, over its
// own group and every group above it, of memory.max less the memory in use.
// `self_cgroup` is the text of /proc/self/cgroup and `root` the folder the
// cgroup2 hierarchy is mounted on. SIZE_MAX when no group sets a limit.
std::size_t CgroupRoomBytes(const std::string& self_cgroup, const std::string& root);
}  // namespace detail

}  // namespace tolvenor
