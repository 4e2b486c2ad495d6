// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/tally.h"

#include <map>
#include <set>

namespace tolvenor {

// Counts a run as it goes and puts the result into words. The caller gives the total to Begin,
// then brackets each photo with BeforeFile and AfterFile, with Tell in between for its messages.
// Tell turns a reason into a kind through KindOf and raises flags for the current file; AfterFile
// turns those flags into one count. Summary and GroupedEntries are built from the counts and the
// stored entries, through SummaryLine and GroupHeading.
std::string SummaryLine(int turned, int reported, int left, bool interrupted, std::optional<int> reencoded) {
    // The optional itself picks the wording, not its value: a lossless run with none re-encoded
    // still says "0 re-encoded".
    const std::string made =
        reencoded ? std::to_string(turned) + " turned losslessly, " + std::to_string(*reencoded) + " re-encoded, "
                  : std::to_string(turned) + " turned, ";
    return std::string(interrupted ? "Interrupted: " : "") + made + std::to_string(reported) + " reported, " +
           std::to_string(left) + " left.";
}

TTallyEntry::TKind KindOf(TReason reason) {
    switch (reason) {
        case TReason::EndedEarly:
        case TReason::JournalFailure: return TTallyEntry::TKind::Warning;
        case TReason::Reencoded:
        case TReason::EdgesTrimmed:
        case TReason::Tagged:
        case TReason::MetadataLeftOut:
        case TReason::PartsLeftOut:
        case TReason::NamesTurned:
        case TReason::RegionRemoved:
        case TReason::RegionLeft:
        case TReason::SidecarLeft:
        case TReason::TemporaryRemoved: return TTallyEntry::TKind::Note;
        // A reason without a case of its own lands here, so its file counts as reported.
        default: return TTallyEntry::TKind::Information;
    }
}

void TRunTally::Begin(int total) {
    began_ = true;
    total_ = total;
}

// The flags start afresh here. A file that never reaches AfterFile enters no count and so stays in
// Left().
void TRunTally::BeforeFile(const std::string& source) {
    in_file_ = true;
    file_reported_ = file_noted_ = file_reencoded_ = false;
    file_first_entry_ = entries_.size();
    current_ = source;
}

void TRunTally::AfterFile() {
    // A second call for the same file does nothing, so no file is counted twice.
    if (!in_file_) return;
    in_file_ = false;
    // Reported wins over noted: a file told both Reencoded and EndedEarly adds one to reported_
    // and nothing to reencoded_. So reencoded_ never exceeds with_note_, and the subtraction in
    // Summary cannot go below zero.
    if (file_reported_) {
        ++reported_;
        return;
    }
    if (file_noted_) ++with_note_;
    else ++turned_;
    if (file_reencoded_) ++reencoded_;
}

const TTallyEntry& TRunTally::Tell(TReason reason, const std::string& text) {
    const TTallyEntry::TKind kind = KindOf(reason);
    // Counts messages, not files, and those outside a file too: two warnings on one photo add two
    // here but one to reported_.
    if (kind != TTallyEntry::TKind::Note) ++information_or_warning_;
    if (in_file_) {
        file_reported_ = file_reported_ || kind != TTallyEntry::TKind::Note;
        // Set for every kind of message; AfterFile looks at it only once the file is known not to
        // be reported.
        file_noted_ = true;
        file_reencoded_ = file_reencoded_ || reason == TReason::Reencoded;
    }
    // current_ outlives AfterFile, so in_file_ decides whether the entry names a file. The
    // reference returned points into entries_, and a later Tell may invalidate it when the vector
    // grows.
    return entries_.emplace_back(TTallyEntry{kind, reason, text, in_file_ ? current_ : std::string()});
}

// The values are in the order of the fields of TTallyCounts and must follow any change there.
TTallyCounts TRunTally::Counts() const { return {Turned(), with_note_, reencoded_, reported_, Left()}; }

std::vector<std::string> TRunTally::TextsOfFile() const {
    std::vector<std::string> texts;
    for (std::size_t i = file_first_entry_; i < entries_.size(); ++i) texts.push_back(entries_[i].Text);
    return texts;
}

int TRunTally::AboutTheRun() const {
    int outside = 0;
    for (const TTallyEntry& entry : entries_) outside += entry.File.empty();
    return outside;
}

std::string TRunTally::Summary(bool interrupted) const {
    // A lossless run tells its re-encoded photos apart from its lossless ones.
    if (lossless_) return SummaryLine(Turned() - reencoded_, reported_, Left(), interrupted, reencoded_);
    return SummaryLine(Turned(), reported_, Left(), interrupted);
}

std::string GroupHeading(TReason reason, int count) {
    const bool one = count == 1;
    const std::string files = std::to_string(count) + (one ? " file " : " files ");
    const std::string is = one ? "is " : "are ";
    const std::string has = one ? "has " : "have ";
    switch (reason) {
        case TReason::NotJpeg: return files + is + (one ? "not a JPEG picture" : "not JPEG pictures");
        case TReason::Unreadable: return files + "cannot be read";
        case TReason::TooShort: return files + is + "too short for the picture " + (one ? "its" : "their") + " header claims";
        case TReason::NoMemory: return files + (one ? "does" : "do") + " not fit into memory";
        case TReason::PartsDisagree: return files + has + "parts that do not agree";
        case TReason::Link: return files + is + (one ? "a symbolic link" : "symbolic links");
        case TReason::Changed: return files + "changed while being turned";
        case TReason::FolderChanged: return files + "left: " + (one ? "its" : "their") + " folder changed";
        case TReason::Parted: return files + has + "several names that turning would part";
        case TReason::NoBackup: return files + "cannot be kept in the Trash";
        case TReason::ChangedSinceRun: return files + "changed after the run that is finished";
        case TReason::EndedEarly: return files + (one ? "ends" : "end") + " early";
        case TReason::Reencoded: return files + (one ? "was" : "were") + " re-encoded";
        case TReason::EdgesTrimmed: return files + (one ? "was" : "were") + " trimmed at an edge";
        case TReason::Tagged: return files + (one ? "was" : "were") + " tagged with the turn, " + (one ? "its" : "their") + " picture left";
        case TReason::MetadataLeftOut: return files + "lost metadata that cannot be read";
        case TReason::PartsLeftOut: return files + "lost parts the output does not carry";
        case TReason::NamesTurned: return files + (one ? "was" : "were") + " turned once for all " + (one ? "its" : "their") + " names";
        case TReason::RegionRemoved: return files + "lost face regions that left the picture";
        case TReason::RegionLeft: return files + has + "face regions left where they were";
        case TReason::SidecarLeft: return files + has + "sidecar files left as they were";
        case TReason::FolderUnreadable: return std::to_string(count) + (one ? " folder cannot" : " folders cannot") + " be read";
        case TReason::ListedNoJpeg:
            return std::to_string(count) + (one ? " name" : " names") + " in the list of files " + is + "no JPEG file";
        case TReason::TemporaryRemoved:
            return std::to_string(count) + (one ? " temporary file" : " temporary files") + " of a stopped run removed";
        case TReason::JournalFailure: return "The journal cannot be written";
    }
    // Reached only by a value outside the enumeration; without a default above, a compiler can
    // warn of a reason that has no heading.
    return {};
}

std::vector<TTallyGroup> GroupedEntries(const std::vector<TTallyEntry>& entries) {
    // The map's order is that of the enumerators, which puts the groups in the order of TReason.
    // The pointers lead into `entries`, which stays unchanged throughout.
    std::map<TReason, std::vector<const TTallyEntry*>> by_reason;
    for (const TTallyEntry& entry : entries) by_reason[entry.Reason].push_back(&entry);
    std::vector<TTallyGroup> groups;
    for (const auto& [reason, members] : by_reason) {
        std::set<std::string> files;
        int outside = 0;
        TTallyGroup group;
        for (const TTallyEntry* entry : members) {
            group.Texts.push_back(entry->Text);
            if (entry->File.empty()) ++outside;
            else files.insert(entry->File);
        }
        // A file counts once however many messages it has, an entry without a file counts each
        // time: two messages on a.jpg and one on b.jpg give "2 files" above three texts.
        group.Heading = GroupHeading(reason, outside + static_cast<int>(files.size()));
        groups.push_back(std::move(group));
    }
    return groups;
}

}  // namespace tolvenor
