// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing a turned photo where its source lies: through the folder the scan
// listed, with a last look at the destination just before the rename, so
// that a file changed or swapped meanwhile is left, never overwritten.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io.h"

namespace tolvenor {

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

}  // namespace tolvenor
