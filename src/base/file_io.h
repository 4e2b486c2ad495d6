// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file reads and safe replacement of files.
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

// How WritePhotoFile is to treat its destination.
struct TPhotoWrite {
    // The folder the destination must lie in (the scan's, beside the source).
    std::optional<TNodeId> Folder;
    // The source as it was read, when the destination is the source itself:
    // it must still be that file, unchanged, with no name outside the run.
    std::optional<TFileIdentity> Replaced;
    // The source's other names, all in this run: each is made to name the
    // new file as well, so that the photo stays one file.
    std::vector<std::string> OtherNames;
    // The permission bits of a destination that does not exist yet.
    std::optional<mode_t> NewMode;
    // A file replaced is kept in the desktop's Trash (base/trash.h).
    bool Backup = false;
    // The Trash entry a run stopped dead made for this destination, by its
    // record: when it is the destination's own file (another name of it,
    // its info file naming it), it counts among its names and is kept as
    // its backup, no second one being made; when only its info file is
    // left, that is removed.
    std::string OwnTrash;
    // Called once, when the new file is ready and every check is passed,
    // before anything is put in place: with the Trash entry the file
    // replaced is about to get, or empty when none is made.
    std::function<void(const std::string& backup)> Placing;
};
struct TPhotoWritten {
    TPhotoWritten() = default;
    TPhotoWritten(TLeftReason left, nlink_t names) : Left(left), Names(names) {}
    TLeftReason Left = TLeftReason::None;  // None: written
    nlink_t Names = 0;                     // for Parted: the names the file has
    std::string Trashed;                   // the replaced file's entry under the Trash's files/
    int BackupError = 0;                   // for NoBackup: why (an errno value)
};

// Writes a photo through its folder: the temporary file is made in the
// destination's folder, gets the replaced file's permission bits, owner
// (for root) or group (where the user may), and extended attributes (ACLs
// among them), and is renamed over the name in that same folder. A
// destination that is a symbolic link is not written through, and a
// replaced source that changed is not replaced: both are left (the result
// says why) and nothing is written. With Backup, the file replaced is given
// a name in the Trash just before the new one takes its name (so the name
// never names nothing, and nothing is copied); one that cannot be put there
// is left, not replaced. Failures to write throw EFCreateError, as
// ReplaceFile.
TPhotoWritten WritePhotoFile(const std::string& path, const std::uint8_t* data, std::size_t size,
                             const TPhotoWrite& how);

// Removes from `folder` the temporary files that a run of this program left
// when it was stopped dead: those whose writing process is gone (or is now
// some other program). A live run's files stay. Returns the paths removed.
std::vector<std::string> RemoveStaleTemporaryFiles(const std::string& folder);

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
// "trash-link" (the info file made, the link not), "rename" (the file
// replaced kept, the new one not renamed), and what callers add; nullptr
// (the default) for none.
using AtStage = void (*)(const char* stage);
void SetAtStage(AtStage hook);
void Stage(const char* stage);
}  // namespace detail

}  // namespace tolvenor
