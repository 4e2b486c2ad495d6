#pragma once
// Listing a folder tree into a flat list of paths and picking the JPEG files
// (and the folders that hold them) out of that list.
#include <functional>
#include <string>
#include <vector>

namespace tolvenor {

// Full path texts in insertion order; duplicates allowed.
using TPathList = std::vector<std::string>;

// Called once for every directory entry listed, so that a window can keep
// itself painted during a long scan.
using TPumpFunction = std::function<void()>;

// Appends every entry below `folder` to `list` in pre-order: each folder
// ("<folder>/<name>/") before its contents, which come before the folder's
// later siblings; files as "<folder>/<name>". Within a folder the order is
// the file system's; nothing is sorted. `folder` may end in "/" or not.
// `mask` is a wildcard for the names listed at every level ("*.*" or empty
// matching all). A link to a folder is followed, but a folder already listed
// in this scan (same device and inode) is not listed again: its entry is
// appended, its contents are not, so a link back into the tree cannot loop.
// A folder that cannot be opened adds nothing. `pump` runs once for every
// entry that a listing yields, "." and ".." included.
void ScanDir(const std::string& folder, const std::string& mask, TPathList& list, const TPumpFunction& pump = {});

// Appends to `files` the entries of `entries` that pass IsJpegPath, and to
// `folders` each folder entry below which such a file lies at any depth,
// both in list order (so a parent comes before its subfolders).
void SelectJpegFiles(const TPathList& entries, TPathList& folders, TPathList& files);

// Appends to `files` only the JPEG files that lie directly in `root` (which
// ends in "/"); no folder below the root receives a file.
void SelectTopLevelJpegFiles(const std::string& root, const TPathList& entries, TPathList& files);

}  // namespace tolvenor
