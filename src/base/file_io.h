// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file reads and safe replacement of files. A photo written through
// its folder, with its race checks, is base/photo_write.h.
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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

// A file or folder as the file system knows it: device and inode.
using TNodeId = std::pair<dev_t, ino_t>;

// What a photo was when it was read: enough to tell, just before its name is
// given to the turned photo, that the name still leads to that file and that
// nobody has written to it since.
struct TFileIdentity {
    TNodeId Node{};
    off_t Size = 0;
    timespec Changed{};  // the inode's change time
    nlink_t Names = 0;
    mode_t Mode = 0;
};

// Why a photo was left alone instead of being read or written.
enum class TLeftReason {
    None,
    Link,           // its name is a symbolic link, which is not followed
    Changed,        // the file was written to or swapped since it was read
    FolderChanged,  // its folder is no longer the folder the scan listed
    Parted,         // it has names outside the run, which replacing it would part from it
    NoBackup,       // it was to be kept in the Trash, and could not be
};

// A photo read through its folder: the folder `path` lies in is opened (and,
// when `folder` is given, must be that folder), the name is opened in it
// without following a link. Left set means nothing was read. What cannot be
// read throws EFOpenError, as ReadWholeFile.
struct TReadPhoto {
    std::vector<std::uint8_t> Bytes;
    TFileIdentity Read;
    TLeftReason Left = TLeftReason::None;
};
TReadPhoto ReadPhotoFile(const std::string& path, const std::optional<TNodeId>& folder);

// The node and the identity of a file fstat or lstat gave as `st`.
inline TNodeId NodeOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }
TFileIdentity IdentityOf(const struct stat& st);

// Makes the name `other` name the file at `path` as well, in place of what
// it named (linked under a temporary name first, so that `other` never
// names nothing); false, with errno set, when that fails.
bool LinkOverName(const std::string& path, const std::string& other);

// Whether ReplaceFile(path, ...) would be let through: an existing file (or
// the file a link names) may be written, and its folder takes the temporary
// file that replaces it. Nothing is changed.
bool CanReplace(const std::string& path);

namespace detail {
// Called with the destination's path after the new content is written and
// before the last look at the destination and the rename, so that a test
// can change the world exactly there; nullptr (the default) for none.
using BeforeRename = void (*)(const std::string& path);
void SetBeforeRename(BeforeRename hook);
// Called at the named moments of a write a test may stop the process at:
// "temporary" (the new content written beside the destination, nothing
// told of it yet), "trash-link" (the info file made, the link not), "rename" (the file
// replaced kept, the new one not renamed), and what callers add; nullptr
// (the default) for none.
using AtStage = void (*)(const char* stage);
void SetAtStage(AtStage hook);
void Stage(const char* stage);
}  // namespace detail

}  // namespace tolvenor
