// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's words for what turning and writing a photo came to: the same
// texts in the windows, the terminal and the one-file turn.
#include <functional>
#include <string>

#include "base/information_box.h"
#include "batch/tally.h"
#include "imaging/rotate.h"

namespace tolvenor {

// What the current-image label reads once every file has been handled.
inline constexpr char kDoneText[] = "Done.";

// Where the words for a photo go, each with what it is about: a run's
// tally, or an information box (TellingBox).
using TTell = std::function<void(TReason reason, const std::string& text)>;

// Tells `box` each text as its reason's kind (KindOf): information, a
// warning or a note.
TTell TellingBox(IInformationBox& box);

// "No JPEG files found in "<source>"." With JPEG files in the subfolders
// and the front end's `choice` that takes them in:
//   ... Its subfolders hold N JPEG files; <choice> would take them in.
std::string NoJpegFilesMessage(const std::string& source, int in_subfolders = 0, const std::string& choice = {});

// What a run by the photos' content left, after its own summary: the
// photos found upright, and those with no turn as sure as asked.
//   Left as they are: N upright, M without a sure suggestion.
std::string LeftByContentText(int upright, int unsure);

// The progress window's line at the end of a run, from its tally. The
// files that need a look are those its counts show as reported and as
// turned with a note; the messages about the run (a folder that cannot be
// read) are counted apart:
//   Done.                                                (nothing to tell)
//   N files need a look: see the list below.
//   N files and M other messages need a look: see the list below.
//   M messages need a look: see the list below.           (none about a file)
//   Stopped: N turned, N left untouched.                 (stopped; a look as above follows)
std::string RunEndText(const TRunTally& tally, bool completed);

// Why `source` was not made, as information, or nothing for a made photo:
//   Error in reading file "<source>".
//   Data of "<source>" is too short for a W x H picture.
//   Not enough memory to rotate "<source>" (W x H pixels)
//   Left "<source>": it is a symbolic link; the file it names is not turned.
//   Left "<source>": its folder changed while it was being turned.
//   Left "<source>": its parts do not agree (<why>).
void TellNotMade(const std::string& source, const TTurnedPhoto& turned, const TTell& tell);

// What a run's write of `destination` did: why it was left, as
// information, or a note for a file written under all its names:
//   Left "<destination>": it is a symbolic link; the file it names is not turned.
//       (... is not written over, when `replaces` is false)
//   Left "<destination>": it changed while it was being turned.
//   Left "<destination>": its folder changed while it was being turned.
//   Left "<destination>": it has N names; turning it would part them.
//   Left "<destination>": it cannot be kept in the Trash, so it is not replaced. <reason>
//   Turned "<destination>" once for its N names, all in this run.
void TellWrite(const std::string& destination, const TTurnedPhotoWrite& write, bool replaces, const TTell& tell);

// What `source`'s turn was told, once its photo is written: notes, then
// warnings.
//   Re-encoded "<source>": <why>.                                   (a note)
//   Metadata left out of "<source>": <what>, which cannot be read.  (a note)
//   Face region removed from "<source>": the MWG region "Ann" is no longer in the picture.  (a note)
//   Face region of "<source>" left where it was: the 2nd region (IPTC) is of a kind not known here.  (a note)
//   Left out of "<source>": the gain map, the motion video (N bytes).  (a note;
//       unknown data: "N bytes after the end of the picture, of unknown kind")
//   Data of "<source>" ends early; the missing part is filled in.   (a warning)
void TellWritten(const std::string& source, const TTurnedPhoto& turned, const TTell& tell);

// The face regions of `file` (a photo or its sidecar) that were not simply
// moved, each told as TellWritten tells them.
void TellRegionNotes(const std::string& file, const std::vector<TRegionNote>& notes, const TTell& tell);

// Why a sidecar beside a turned photo was not made true, as a note:
//   Left the sidecar "<sidecar>" as it was: it records crop settings made on the picture before the turn.
std::string SidecarLeftMessage(const std::string& sidecar, const std::string& why);

// What taking back one output of a run came to.
enum class TUndoStep {
    FromTrash,     // Restored "<output>" from the Trash.
    TurnedBack,    // Restored "<output>" by turning it back without loss.
    Removed,       // Removed "<output>", which the run made.
    Gone,          // Left "<output>": it is no longer there.
    Changed,       // Left "<output>": it changed after the run.
    NotKept,       // Left "<output>": the file it replaced is not in the Trash and cannot be turned back.
    TrashChanged,  // Left "<output>": the file it replaced changed in the Trash.
    Failed,        // Left "<output>": it cannot be taken back. <reason>
    Refused,       // Left "<output>": <reason> (what the journal says is no run's: undo_guard.h)
};
// Whether the output was put back or removed, rather than left.
bool UndoDone(TUndoStep step);
// Why an output was left, as the undo's journal records it ("it changed
// after the run"), or empty for one that was not.
std::string UndoReason(TUndoStep step, const std::string& reason = {});
// The text an undo tells for the output (above).
std::string UndoText(TUndoStep step, const std::string& output, const std::string& reason = {});

// Why a run is not started: some of its photos belong to the run of
// `source` that `journal` records, which did not finish. It says neither how
// to finish that run nor how to take it back: each front end offers its own
// way.
//   The run of "<source>" did not finish and holds photos of this run; its
//   journal "<journal>" tells what it did.
std::string HalfDoneMessage(const std::string& source, const std::string& journal);

// Why a run is not started: another run, in process `pid` (-1: unknown)
// and writing `journal` (empty: unknown), is turning a photo it would turn.
//   "<photo>" is being turned by another run (process <pid>, journal
//   "<journal>"); this run is not started.
std::string LiveRunMessage(const std::string& photo, long pid, const std::string& journal);

// Why a resumed run leaves a source it would write over, as information:
//   Left "<source>": it changed after the run that "<journal>" records; it is not turned again.
// Removed "<path>", left by a run that was stopped.
std::string StaleTemporaryMessage(const std::string& path);

std::string ChangedSinceRunMessage(const std::string& source, const std::string& journal);

}  // namespace tolvenor
