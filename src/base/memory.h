#pragma once
// How much memory the process may still take.
#include <cstddef>

namespace tolvenor {

// Bytes of memory the system can still hand out without swapping, taking
// the process's own address-space limit into account.
std::size_t AvailableMemoryBytes();

}  // namespace tolvenor
