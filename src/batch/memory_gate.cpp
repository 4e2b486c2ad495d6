// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/memory_gate.h"

#include "base/memory.h"

namespace tolvenor {

namespace {

detail::MemoryProbe memory_probe = nullptr;

std::size_t MemoryAvailable() { return memory_probe ? memory_probe() : AvailableMemoryBytes(); }

}  // namespace

bool TMemoryGate::Enter(std::size_t need) {
    std::unique_lock lock(mutex_);
    while (true) {
        const std::size_t available = MemoryAvailable();
        // The others' share is counted whole, although what they have taken
        // already is missing from `available` too: better a photo waits than
        // the system runs out.
        if (held_ <= available && need <= available - held_) break;
        if (inside_ == 0) return false;
        changed_.wait(lock);
    }
    held_ += need;
    ++inside_;
    return true;
}

void TMemoryGate::Leave(std::size_t need) {
    {
        std::lock_guard lock(mutex_);
        held_ -= need;
        --inside_;
    }
    changed_.notify_all();
}

namespace detail {
void SetMemoryProbe(MemoryProbe probe) { memory_probe = probe; }
}  // namespace detail

}  // namespace tolvenor
