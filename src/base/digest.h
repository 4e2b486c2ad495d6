// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SHA-256 digests, as the run journal records the bytes a run read and wrote.
#include <cstddef>
#include <optional>
#include <string>

namespace tolvenor {

// The SHA-256 of `size` bytes at `data`, as 64 lowercase hex digits.
std::string Sha256Hex(const void* data, std::size_t size);

// The SHA-256 of the file at `path` as Sha256Hex gives it, or nothing when
// it cannot be opened or read. A symbolic link is not followed: what it
// names is no file of a run.
std::optional<std::string> Sha256OfFile(const std::string& path);

}  // namespace tolvenor
