// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SHA-256 (FIPS 180-4), for telling whether a file is still the one a run
// wrote.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvenor {

// The digest of `size` bytes at `data`, as 64 lowercase hex digits.
std::string Sha256Hex(const std::uint8_t* data, std::size_t size);

}  // namespace tolvenor
