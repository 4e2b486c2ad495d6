// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Listing a folder tree into a flat list of paths and picking the JPEG files
// (and the folders that hold them) out of that list.
#include <sys/types.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvenor {

// Full path texts in insertion order; duplicates allowed.
using TPathList = std::vector<std::string>;

// Called once for every directory entry listed, so that a window can keep
// itself painted during a long scan.
using TPumpFunction = std::function<void()>;

// A folder as the file system knows it: device and inode.
using TFolderId = std::pair<dev_t, ino_t>;

// What a scan met besides its entries.
struct TScanNotes {
    // A folder that was there but could not be listed: its path as the list
    // has it (ending in "/") and the system's errno.
    struct TUnreadable {
        std::string Folder;
        int Error = 0;
    };
    std::vector<TUnreadable> Unreadable;  // each folder once, in the order met
    std::set<TFolderId> Listed;           // every folder opened or tried, the root included
    // The folder each listed folder path (ending in "/") was when it was
    // listed, so that what is written there later can be checked to land in it.
    std::map<std::string, TFolderId> Folders;
};

// Appends every entry below `folder` to `list` in pre-order: each folder
// ("<folder>/<name>/") before its contents, which come before the folder's
// later siblings; files as "<folder>/<name>". Within a folder the order is
// the file system's; nothing is sorted. `folder` may end in "/" or not.
// `mask` is a wildcard for the names listed at every level ("*.*" or empty
// matching all). A link to a folder is followed, but a folder already listed
// in this scan (same device and inode) is not listed again: its entry is
// appended, its contents are not, so a link back into the tree cannot loop.
// A folder that cannot be opened adds nothing; when `notes` is given it is
// noted there, except a root that does not exist or is no folder. Depth is
// no limit: folders are opened one below the other, so a path longer than
// the system's limit is still listed (and handed on in full). `pump` runs
// once for every entry that a listing yields, "." and ".." included.
void ScanDir(const std::string& folder, const std::string& mask, TPathList& list, const TPumpFunction& pump = {},
             TScanNotes* notes = nullptr);

// Appends to `files` the entries of `entries` that pass IsJpegPath, and to
// `folders` each folder entry below which such a file lies at any depth,
// both in list order (so a parent comes before its subfolders).
void SelectJpegFiles(const TPathList& entries, TPathList& folders, TPathList& files);

// Appends to `files` only the JPEG files that lie directly in `root` (which
// ends in "/"); no folder below the root receives a file.
void SelectTopLevelJpegFiles(const std::string& root, const TPathList& entries, TPathList& files);

}  // namespace tolvenor
