// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where each rotated picture goes, and the copy of the folder tree that
// results placed in another folder need.
#include <string>

#include "batch/scan.h"
#include "batch/options.h"

namespace tolvenor {

// Creates under `outputFolder` the copy of every folder of `folders` but the
// root (`root`, ending in "/"), parents first as the list orders them.
// Folders that cannot be created are passed over: the files meant for them
// then fail when they are written.
void MirrorFolders(const std::string& root, const TPathList& folders, const std::string& outputFolder);

// The output path of `source` (a path that begins with `root`) under the
// file option of `options`:
//   Replace       the source itself;
//   RenameBeside  beside the source, the inserted text before the name
//                 (insert-before set) or between the stem and the
//                 extension (clear);
//   OtherFolder   the output folder + the source's path relative to the
//                 root, whether or not that folder exists (writing there
//                 then fails loudly);
//   None          empty, a path no file can be written to.
std::string MakeOutputPath(const std::string& source, const std::string& root, const TBatchOptions& options);

}  // namespace tolvenor
