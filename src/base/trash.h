// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop's Trash, laid out the way freedesktop.org's shared Trash
// layout has every Linux desktop keep it, so that a file manager lists, restores and empties what this program
// puts there: a file is moved, never copied, into the trash of its own
// filesystem, and an info file beside it tells where it came from and when.
#include <sys/types.h>
#include <time.h>

#include <optional>
#include <string>

namespace tolvenor {

// One trash: the folder holding files/ and info/, and the top folder of the
// volume it belongs to, which the info files' paths are relative to (empty
// for the home trash, whose paths are absolute).
struct TTrashCan {
    std::string Folder;
    std::string Top;
};

// A file in the trash: its entry under files/ and its info file under info/.
struct TTrashEntry {
    std::string File;
    std::string Info;
};

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash; nothing is made.
std::string HomeTrashFolder();

// The trash of the volume whose top folder is `top`, for the user `uid`:
// `.Trash/<uid>` when `.Trash` is a folder with the sticky bit and no link
// and `<uid>` is that user's alone (theirs, no link, no one else may write
// to it), otherwise `.Trash-<uid>`, which must be the user's alone too; made
// (mode 0700) with files/ and info/ when missing. Nothing, with errno set,
// when no trash can be had there.
std::optional<TTrashCan> VolumeTrash(const std::string& top, uid_t uid);
// The same, made only with `make`: without, nothing when it is not there.
std::optional<TTrashCan> VolumeTrashOf(const std::string& top, uid_t uid, bool make);

// The trash for the file at `path`: the home trash (made when missing) when
// the file lies on the home trash's filesystem, otherwise its volume's.
// Nothing, with errno set, when there is none.
std::optional<TTrashCan> TrashFor(const std::string& path);
// The trash TrashFor would give, where it is there already; nothing is made.
std::optional<TTrashCan> ExistingTrashFor(const std::string& path);

// `path` percent-encoded as the path of a URI (RFC 2396): every byte but
// letters, digits, "/" and -_.!~*'() as %XX.
std::string PercentEncodedPath(const std::string& path);

// The content of an info file for a file that lay at `path` (as the info
// file gives it) and was trashed at `deleted`, in local time.
std::string TrashInfoText(const std::string& path, time_t deleted);

// Puts the file `name` of the open folder `dir`, whose absolute path is
// `path`, into `can`: its info file is made first under a name no other
// entry has ("photo.jpg", then "photo.2.jpg", ...), then the file is renamed
// into files/ (or, with `keep_name`, linked there, the name still naming it
// too). Nothing, with errno set and nothing left in the trash, when it
// fails.
std::optional<TTrashEntry> PutInTrash(int dir, const std::string& name, const std::string& path, const TTrashCan& can,
                                      bool keep_name);

// The info file that goes with the entry `file` under a trash's files/.
std::string TrashInfoOf(const std::string& file);

// The path the info file `info` gives, its percent-encoding undone; nothing
// when it is no info file (a link, not a regular file, far too large, or
// without a Path line).
std::optional<std::string> TrashInfoPathOf(const std::string& info);

// The path an info file in `can` gives for the file at `path`: its folder's
// links resolved, from the volume's top folder in a volume's trash.
std::string TrashInfoPathFor(const std::string& path, const TTrashCan& can);

// Renames the trash entry `file` to `to` (over what is there) and removes
// its info file; false, with errno set, when the rename fails.
bool RestoreFromTrash(const std::string& file, const std::string& to);

// Removes the entry and its info file again, as if it had never been put
// there (for a file whose replacement then failed).
void TakeOutOfTrash(const TTrashEntry& entry);

}  // namespace tolvenor
