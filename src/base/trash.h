// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop's Trash, laid out the way freedesktop.org's shared Trash
// layout has every Linux desktop keep it, so that a file manager lists, restores and empties what this program
// puts there: a file is moved, never copied, into the trash of its own
// filesystem, and an info file beside it tells where it came from and when.
#include <sys/types.h>
#include <time.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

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
// fails. `claimed`, when given, is called with the entry once its info
// file holds the name and before the file is placed, so that a record of it
// can be kept first.
std::optional<TTrashEntry> PutInTrash(int dir, const std::string& name, const std::string& path, const TTrashCan& can,
                                      bool keep_name, const std::function<void(const TTrashEntry&)>& claimed = {});

// `text` with every %XX replaced by its byte: a Path= of an info file.
std::string PercentDecodedPath(const std::string& text);

// The path the info file of the entry `file` gives (percent-decoding
// undone, as written: absolute in the home trash, relative to the volume's
// top otherwise), or nothing when it cannot be read.
std::optional<std::string> TrashEntryPathOf(const std::string& file);

// The entry whose info file names `path` (as IsTrashEntryFor), the newest
// by its deletion date among those `wanted` takes, or empty.
std::string NewestTrashEntryFrom(const std::string& path, const std::function<bool(const std::string& file)>& wanted);

// Whether the trash entry `file` is one PutInTrash made for the file at
// `path` (absolute, its folder without links): it lies under the files/ of
// the trash for `path` and its info file names `path`. Whether the entry
// itself is still there is not asked.
bool IsTrashEntryFor(const std::string& file, const std::string& path);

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

// Takes out an entry PutInTrash made for the file at `path` (as
// IsTrashEntryFor) whose replacement never came, its run being stopped: an
// info file left alone, or the entry while it is still another name of
// that file. False, touching nothing, for any other.
bool DropUnplacedEntry(const std::string& file, const std::string& path);

// Removes the entry and its info file again, as if it had never been put
// there (for a file whose replacement then failed).
void TakeOutOfTrash(const TTrashEntry& entry);

// An info file of a trash whose entry under files/ is gone: its name
// there (`Entry`, the info file's without ".trashinfo") and the path it
// gives (as TrashInfoPathOf).
struct TLoneTrashInfo {
    std::string Info;
    std::string Entry;
    std::string Path;
};
// Every such info file of the trash `folder`, as a restore stopped between
// the rename and the removal of the info file leaves one.
std::vector<TLoneTrashInfo> LoneTrashInfos(const std::string& folder);

}  // namespace tolvenor
