// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The journal's "sidecar" lines (TJournalSidecar, journal.h) written and
// read.
#include <map>
#include <string>

#include "batch/journal.h"
#include "batch/journal_text.h"

namespace tolvenor {

namespace journal_text {
json SidecarJson(const TJournalSidecar& sidecar);
// EJournalError or a json exception for a line that is not one.
TJournalSidecar ReadSidecarLine(const json& line);
}  // namespace journal_text

// Takes a "sidecar" line into the sidecars of its photo, by the photo's
// output; false for a line that cannot be read. Its text is kept only when
// `keep_text` (a resume needs it, an undo does not).
bool TakeSidecarLine(const journal_text::json& line, std::map<std::string, TJournalledSidecars>& by_photo,
                     bool keep_text);

}  // namespace tolvenor
