// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file reads and safe replacement of files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvenor {

// The whole content of a regular file; EFOpenError with the system's reason
// when it cannot be read.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);

// Writes the bytes to a temporary file beside `path` and renames it over
// `path`, so the destination is either its old content or the new one, never
// a mixture; when an old file is replaced, the new bytes are flushed to disk
// before the rename. An existing destination keeps its permission
// bits (and, for root, its owner); a symbolic link keeps pointing at the file
// it names, which is the one replaced. A destination that exists but may not
// be written (read-only even for root), or a folder that refuses the new
// file, fails with EFCreateError and leaves everything as it was.
void ReplaceFile(const std::string& path, const std::uint8_t* data, std::size_t size);

// Whether ReplaceFile(path, ...) would be let through: an existing file (or
// the file a link names) may be written, and its folder takes the temporary
// file that replaces it. Nothing is changed.
bool CanReplace(const std::string& path);

}  // namespace tolvenor
