// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sidecar files a run made true, taken back with their photos: one as
// the run wrote it gets back the file it replaced from the Trash, or is
// removed when it replaced nothing; one the run stopped before putting in
// place is left as it is, a Trash entry begun for it taken out again.
#include "base/information_box.h"
#include "batch/journal.h"
#include "batch/undo.h"
#include "batch/undo_guard.h"
#include "batch/words.h"

namespace tolvenor {

// What the undo of `output` (made of `source`) came to, told on `box`
// (a note for what was restored or removed, information for what was
// left: UndoText), recorded in `journal` and counted in `counts`.
void TellUndone(TUndoStep step, const std::string& reason, const std::string& output, const std::string& source,
                IInformationBox& box, TJournal& journal, TUndoCounts& counts);

// Takes back the sidecars of `output` once the undo has dealt with the
// output itself: `photo_undone` tells whether it was put back or removed;
// when it was left, a sidecar as the run wrote it is left with it, so
// that the two stay true to each other. Each is told on `box`, recorded in
// `journal` and counted in `counts` as an output is.
void UndoSidecars(const TJournalledOutput& output, bool photo_undone, const TUndoGuard& guard, IInformationBox& box,
                  TJournal& journal, TUndoCounts& counts);

}  // namespace tolvenor
