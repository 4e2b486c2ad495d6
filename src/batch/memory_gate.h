// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The memory the photos turned at once may take between them.
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "imaging/rotate.h"

namespace tolvenor {

// Each photo's need, known from its header before anything is decoded, is
// counted against what the system has left less what the other photos in
// work hold (what they have not taken yet is counted too). A photo that
// fits only with no other in work waits until it is alone; one that does
// not fit even then is turned away. Safe to share between threads.
class TMemoryGate : public IMemoryGate {
public:
    bool Enter(std::size_t need) override;
    void Leave(std::size_t need) override;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t held_ = 0;
    int inside_ = 0;
};

namespace detail {
// Replaces the probe of available memory (nullptr restores the system's), so
// that the refusal of oversized pictures can be shown on any machine.
using MemoryProbe = std::size_t (*)();
void SetMemoryProbe(MemoryProbe probe);
}  // namespace detail

}  // namespace tolvenor
