// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Clearing the temporary files (base/temporary_file.h) that a run or an
// undo of this program left when it was stopped dead.
#include <string>
#include <vector>

namespace tolvenor {

// Removes from `folder` the temporary files that a run of this program left
// when it was stopped dead: those whose writing process is gone (or is now
// some other program). A live run's files stay. Returns the paths removed.
std::vector<std::string> RemoveStaleTemporaryFiles(const std::string& folder);

}  // namespace tolvenor
