// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/words.h"

#include "base/errors.h"
#include "batch/run.h"

namespace tolvenor {

namespace {

// `names` is used only for Parted and `source` only for Link, so callers may pass 0 names where
// Parted cannot occur. None gives an empty text.
std::string LeftMessage(const std::string& path, TLeftReason reason, nlink_t names, bool source) {
    const std::string left = "Left \"" + path + "\": ";
    switch (reason) {
        case TLeftReason::Link:
            return left + "it is a symbolic link; the file it names is not " + (source ? "turned." : "written over.");
        case TLeftReason::Changed: return left + "it changed while it was being turned.";
        case TLeftReason::FolderChanged: return left + "its folder changed while it was being turned.";
        case TLeftReason::Parted:
            return left + "it has " + std::to_string(names) + " names; turning it would part them.";
        case TLeftReason::NoBackup: return left + "it cannot be kept in the Trash, so it is not replaced.";
        case TLeftReason::None: break;
    }
    return {};
}

// None ends up as Link along with Link itself, so callers must test for None first, as TellNotMade
// and TellWrite do.
TReason LeftReason(TLeftReason reason) {
    switch (reason) {
        case TLeftReason::Changed: return TReason::Changed;
        case TLeftReason::FolderChanged: return TReason::FolderChanged;
        case TLeftReason::Parted: return TReason::Parted;
        case TLeftReason::NoBackup: return TReason::NoBackup;
        case TLeftReason::Link:
        case TLeftReason::None: break;
    }
    return TReason::Link;
}

// None falls in with Unreadable here, so this is to be called only for a photo that has a fault.
TReason FaultReason(TTurnFault fault) {
    switch (fault) {
        case TTurnFault::NotJpeg: return TReason::NotJpeg;
        case TTurnFault::TooShort: return TReason::TooShort;
        case TTurnFault::NoMemory: return TReason::NoMemory;
        case TTurnFault::PartsDisagree: return TReason::PartsDisagree;
        case TTurnFault::Unreadable:
        case TTurnFault::None: break;
    }
    return TReason::Unreadable;
}

// NotJpeg and Unreadable share one text although FaultReason keeps them apart: only the reason
// handed on with the message tells them from each other.
std::string FaultMessage(const std::string& source, const TTurnedPhoto& turned) {
    switch (turned.Fault) {
        case TTurnFault::NotJpeg:
        case TTurnFault::Unreadable: return "Error in reading file \"" + source + "\".";
        case TTurnFault::TooShort:
            return "Data of \"" + source + "\" is too short for a " + std::to_string(turned.Width) + " x " +
                   std::to_string(turned.Height) + " picture.";
        // The exception is built only for its text and not thrown, so the wording stays the same
        // as where it is thrown.
        case TTurnFault::NoMemory: return EOutOfMemory(source, turned.Width, turned.Height).what();
        case TTurnFault::PartsDisagree:
            return "Left \"" + source + "\": its parts do not agree (" + turned.Disagreement + ").";
        case TTurnFault::None: break;
    }
    return {};
}

// The parts a photo's output does not carry, in the file's order, or
// nothing when it carried all it held.
std::string LeftOutParts(const TTurnedPhoto& turned) {
    std::string said;
    // Puts ", " before each part but the first. A video of 2048 bytes followed by 12 unknown ones
    // reads "the motion video (2048 bytes), 12 bytes after the end of the picture, of unknown
    // kind".
    const auto add = [&said](const std::string& part) { said += (said.empty() ? "" : ", ") + part; };
    for (const TSecondaryPicture& picture : turned.LeftOutPictures)
        add(std::string("the ") + PictureKindName(picture.kind));
    for (const TTrailingData& data : turned.LeftOutData) {
        const std::string bytes = std::to_string(data.bytes.length) + " bytes";
        add(data.kind == TTrailingData::TKind::Video ? "the motion video (" + bytes + ")"
                                                     : bytes + " after the end of the picture, of unknown kind");
    }
    return said;
}

// "1 file", "3 files".
std::string Counted(int count, const std::string& noun) {
    // Only a count of exactly 1 is singular, so 0 gives "0 files". The noun must be one that takes
    // a plain "s".
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

// The hint needs both a count and a `choice` to name. With 3 and "X" it adds "Its subfolders hold
// 3 JPEG files; X would take them in."; with either lacking, only the first sentence is said.
std::string NoJpegFilesMessage(const std::string& source, int in_subfolders, const std::string& choice) {
    std::string said = "No JPEG files found in \"" + source + "\".";
    if (in_subfolders > 0 && !choice.empty())
        said += " Its subfolders hold " + Counted(in_subfolders, "JPEG file") + "; " + choice + " would take them in.";
    return said;
}

std::string LeftByContentText(int upright, int unsure) {
    return "Left as they are: " + std::to_string(upright) + " upright, " + std::to_string(unsure) +
           " without a sure suggestion.";
}

// Builds the part about what needs a look first, since the stopped and the finished run both
// depend on it. One file and two messages about the run give "1 file and 2 other messages need a
// look: see the list below."
std::string RunEndText(const TRunTally& tally, bool completed) {
    const int files = tally.Reported() + tally.WithNote();
    const int others = tally.AboutTheRun();
    std::string needing;
    // With both kinds present the sum is at least two, so the verb is "need" here, while the
    // branches below choose it by their own count.
    if (files > 0 && others > 0)
        needing = Counted(files, "file") + " and " + Counted(others, "other message") + " need a look";
    else if (files > 0)
        needing = Counted(files, "file") + (files == 1 ? " needs" : " need") + " a look";
    else if (others > 0)
        needing = Counted(others, "message") + (others == 1 ? " needs" : " need") + " a look";
    if (!needing.empty()) needing += ": see the list below.";
    // Comes before the test of `completed`, so a stopped run is never reported as done.
    if (tally.Stopped())
        return "Stopped: " + std::to_string(tally.Turned()) + " turned, " + std::to_string(tally.Left()) +
               " left untouched." + (needing.empty() ? "" : " " + needing);
    if (completed && needing.empty()) return kDoneText;
    // Empty when the run neither stopped nor completed and nothing needs a look, so callers must
    // be ready for an empty text.
    return needing;
}

// The returned function holds `box` by reference, so the box must outlive it. The reason only
// picks the kind of message and is not passed on to the box.
TTell TellingBox(IInformationBox& box) {
    return [&box](TReason reason, const std::string& text) {
        switch (KindOf(reason)) {
            case TTallyEntry::TKind::Information: box.ShowInformation(text); break;
            case TTallyEntry::TKind::Warning: box.ShowWarning(text); break;
            case TTallyEntry::TKind::Note: box.ShowNote(text); break;
        }
    };
}

// Tells one message at most: a photo that was left is not also reported for a fault, and one with
// neither is passed over. The name count is given as 0 because a turned photo does not tell it
// here.
void TellNotMade(const std::string& source, const TTurnedPhoto& turned, const TTell& tell) {
    if (turned.Left != TLeftReason::None)
        tell(LeftReason(turned.Left), LeftMessage(source, turned.Left, 0, true));
    else if (turned.Fault != TTurnFault::None)
        tell(FaultReason(turned.Fault), FaultMessage(source, turned));
}

// `replaces` also stands in for the `source` flag of LeftMessage: when the destination is the
// photo itself, a link is said to be not "turned" rather than not "written over". At most one
// message is told, and a plain successful write tells none.
void TellWrite(const std::string& destination, const TTurnedPhotoWrite& write, bool replaces, const TTell& tell) {
    if (write.Left == TLeftReason::NoBackup)
        tell(TReason::NoBackup,
             LeftMessage(destination, write.Left, 0, replaces) + " " + SystemReason(write.BackupError));
    else if (write.Left != TLeftReason::None)
        tell(LeftReason(write.Left), LeftMessage(destination, write.Left, write.Names, replaces));
    else if (write.Written && write.NamesTurned > 1)
        tell(TReason::NamesTurned, "Turned \"" + destination + "\" once for its " + std::to_string(write.NamesTurned) +
                                       " names, all in this run.");
}

namespace {

// "the MWG region "Ann"", "the 2nd Microsoft region" (counted among all the
// photo's regions, as the packet lists them).
std::string RegionWords(const TRegionNote& note) {
    // Whatever is neither Mwg nor Microsoft is called IPTC, so a new form would go by that name
    // until it gets its own case.
    const char* form = note.form == TRegionForm::Mwg         ? "MWG"
                       : note.form == TRegionForm::Microsoft ? "Microsoft"
                                                             : "IPTC";
    if (!note.name.empty()) return std::string("the ") + form + " region \"" + note.name + "\"";
    const int n = note.ordinal;
    // The last two digits are looked at first because 11 to 13 take "th" whatever their last
    // digit: 12 and 112 give "12th" and "112th", while 22 gives "22nd" and 101 gives "101st".
    const char* suffix = n % 100 >= 11 && n % 100 <= 13 ? "th"
                         : n % 10 == 1                  ? "st"
                         : n % 10 == 2                  ? "nd"
                         : n % 10 == 3                  ? "rd"
                                                        : "th";
    return "the " + std::to_string(n) + suffix + " region (" + form + ")";
}

}  // namespace

namespace {

// "trimmed 8 pixels on the right", "trimmed 8 pixels on the right and 4 at
// the bottom".
std::string TrimWords(int right, int bottom) {
    const auto pixels = [](int n) { return std::to_string(n) + (n == 1 ? " pixel" : " pixels"); };
    // The unit is said once, with the first number, and its plural follows that number: 1 and 4
    // give "trimmed 1 pixel on the right and 4 at the bottom".
    if (right > 0 && bottom > 0) return "trimmed " + pixels(right) + " on the right and " + std::to_string(bottom) + " at the bottom";
    // Expects at least one of the two to be above 0. With both at 0 it would say "trimmed 0 pixels
    // at the bottom".
    return right > 0 ? "trimmed " + pixels(right) + " on the right" : "trimmed " + pixels(bottom) + " at the bottom";
}

}  // namespace

// Only LeftPicture means that the region was removed. Of the others, UnknownKind has its own
// wording, and whatever remains is put down to a number that cannot be read.
void TellRegionNotes(const std::string& file, const std::vector<TRegionNote>& notes, const TTell& tell) {
    for (const TRegionNote& note : notes) {
        if (note.what == TRegionNote::What::LeftPicture)
            tell(TReason::RegionRemoved,
                 "Face region removed from \"" + file + "\": " + RegionWords(note) + " is no longer in the picture.");
        else
            tell(TReason::RegionLeft,
                 "Face region of \"" + file + "\" left where it was: " + RegionWords(note) +
                     (note.what == TRegionNote::What::UnknownKind ? " is of a kind not known here."
                                                                  : " has a number that cannot be read."));
    }
}

// Unlike TellNotMade this can tell several messages for one photo, since most of the tests are
// independent: a trimmed photo that was also re-encoded gets both.
void TellWritten(const std::string& source, const TTurnedPhoto& turned, const TTell& tell) {
    // Holds the closing full stop in either case, so the texts that end with it must not add one.
    // With a reason R it reads ", as R."
    const std::string why = turned.EdgesWhy ? ", as " + *turned.EdgesWhy + "." : std::string(".");
    // These two forms are told in place of the general re-encoding message, so a photo that has
    // such a form and `Reencoded` set is reported once under TReason::Reencoded.
    if (turned.Form == TTurnForm::LumaExact || turned.Form == TTurnForm::OwnTables)
        tell(TReason::Reencoded, "Turned \"" + source + "\": " + TurnFormName(turned.Form) + why);
    else if (turned.Reencoded)
        tell(TReason::Reencoded, "Re-encoded \"" + source + "\": " + *turned.Reencoded + ".");
    if (turned.Form == TTurnForm::Trimmed)
        tell(TReason::EdgesTrimmed,
             "Turned \"" + source + "\": " + TrimWords(turned.TrimmedRight, turned.TrimmedBottom) + why);
    if (turned.Form == TTurnForm::Tagged)
        tell(TReason::Tagged, "Turned \"" + source + "\": tagged, its EXIF orientation set to " +
                                  std::to_string(turned.TaggedOrientation) + " and its picture left as it was" + why);
    for (const std::string& part : turned.LeftOutMetadata)
        tell(TReason::MetadataLeftOut, "Metadata left out of \"" + source + "\": " + part + ".");
    TellRegionNotes(source, turned.RegionNotes, tell);
    if (const std::string parts = LeftOutParts(turned); !parts.empty())
        tell(TReason::PartsLeftOut, "Left out of \"" + source + "\": " + parts + ".");
    if (turned.EndedEarly)
        tell(TReason::EndedEarly, "Data of \"" + source + "\" ends early; the missing part is filled in.");
}

// Must name the same steps as those UndoText words itself and UndoReason gives no reason for.
// TellUndone chooses between a note and information by it.
bool UndoDone(TUndoStep step) {
    return step == TUndoStep::FromTrash || step == TUndoStep::TurnedBack || step == TUndoStep::Removed;
}

// The fixed reasons carry no full stop: TellUndone writes them to the journal as they are, and
// UndoText closes the sentence. Steps that were done give an empty reason.
std::string UndoReason(TUndoStep step, const std::string& reason) {
    switch (step) {
        case TUndoStep::Gone: return "it is no longer there";
        case TUndoStep::Changed: return "it changed after the run";
        case TUndoStep::NotKept: return "the file it replaced is not in the Trash and cannot be turned back";
        case TUndoStep::TrashChanged: return "the file it replaced changed in the Trash";
        case TUndoStep::Failed: return "it cannot be taken back. " + reason;
        case TUndoStep::Refused: return reason;
        case TUndoStep::FromTrash:
        case TUndoStep::TurnedBack:
        case TUndoStep::Removed: break;
    }
    return {};
}

std::string UndoText(TUndoStep step, const std::string& output, const std::string& reason) {
    const std::string quoted = "\"" + output + "\"";
    switch (step) {
        case TUndoStep::FromTrash: return "Restored " + quoted + " from the Trash.";
        case TUndoStep::TurnedBack: return "Restored " + quoted + " by turning it back without loss.";
        case TUndoStep::Removed: return "Removed " + quoted + ", which the run made.";
        default: break;
    }
    std::string why = UndoReason(step, reason);
    // back() needs a text that is not empty: the done steps have returned above, and a Refused
    // step must bring its reason along. The test avoids a doubled stop when a reason already ends
    // in one.
    if (why.back() != '.') why += '.';
    return "Left " + quoted + ": " + why;
}

std::string HalfDoneMessage(const std::string& source, const std::string& journal) {
    return "The run of \"" + source + "\" did not finish and holds photos of this run; its journal \"" + journal +
           "\" tells what it did.";
}

// Each detail is left out when unknown, a `pid` of 0 or below counting as unknown. Process 12 with
// journal "j" gives (process 12, journal "j"); with neither, the brackets go too.
std::string LiveRunMessage(const std::string& photo, long pid, const std::string& journal) {
    std::string run;
    if (pid > 0) run = "process " + std::to_string(pid);
    if (!journal.empty()) run += (run.empty() ? "" : ", ") + std::string("journal \"") + journal + "\"";
    return "\"" + photo + "\" is being turned by another run" + (run.empty() ? "" : " (" + run + ")") +
           "; this run is not started.";
}

std::string StaleTemporaryMessage(const std::string& path) {
    return "Removed \"" + path + "\", left by a run that was stopped.";
}

// `why` has to come without a full stop, since one is added here.
std::string SidecarLeftMessage(const std::string& sidecar, const std::string& why) {
    return "Left the sidecar \"" + sidecar + "\" as it was: " + why + ".";
}

std::string ChangedSinceRunMessage(const std::string& source, const std::string& journal) {
    return "Left \"" + source + "\": it changed after the run that \"" + journal +
           "\" records; it is not turned again.";
}

}  // namespace tolvenor
