// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a run came to, counted by the run itself from what each photo's turn
// and write came to: the files turned (with a note or without), reported and
// left, and every message in its order with what it is about. The front
// ends only show it: the terminal its last line, the progress window its
// counts, its list and its end, so both tell a run in the same words.
#include <optional>
#include <string>
#include <vector>

namespace tolvenor {

// "12 turned, 1 reported, 0 left." or, for a run that was stopped,
// "Interrupted: 5 turned, 0 reported, 35 left." With a count of files
// `reencoded`, for a lossless run: "9 turned losslessly, 3 re-encoded,
// 1 reported, 0 left."
std::string SummaryLine(int turned, int reported, int left, bool interrupted,
                        std::optional<int> reencoded = std::nullopt);

// What a message of a run is about. Whether it is information, a warning
// or a note follows from it, and so does what its file counts as: a file
// with information or a warning is reported, one with notes only is turned
// with a note. A list groups its files by it.
enum class TReason {
    // The file is not written (information).
    NotJpeg,          // its data is no JPEG picture libjpeg can read the header of
    Unreadable,       // it cannot be read, or its pixels cannot be decoded
    TooShort,         // its data could not hold the picture its header claims
    NoMemory,         // the picture does not fit into memory
    PartsDisagree,    // a phone photo whose parts tell different stories
    Link,             // a symbolic link, at the source or the output
    Changed,          // it changed while it was being turned
    FolderChanged,    // its folder changed while it was being turned
    Parted,           // it has several names, and the run would part them
    NoBackup,         // it cannot be kept in the Trash
    ChangedSinceRun,  // a resumed run finds it changed since the run it finishes
    // Written, with a warning.
    EndedEarly,
    // Written as asked, with a note.
    Reencoded,        // turned the usual way where a lossless turn was asked for
    EdgesTrimmed,     // turned without loss once its partial edge was dropped
    Tagged,           // the turn recorded in its orientation, its picture left
    MetadataLeftOut,  // metadata that cannot be read is left out
    PartsLeftOut,     // secondary pictures or data after the end left out
    NamesTurned,      // turned once for all its names
    RegionRemoved,    // a face region that left the picture is removed
    RegionLeft,       // a face region of a kind not known, or not readable, is left as it was
    SidecarLeft,      // a sidecar file beside the photo is left as it was (edits on the old pixels, ...)
    // About the run, not one of its files.
    FolderUnreadable,  // a folder of the tree that cannot be read (information)
    ListedNoJpeg,      // a name in a list of files that is no JPEG file (information)
    TemporaryRemoved,  // a stopped run's temporary file removed (a note)
    JournalFailure,    // the journal cannot be written (a warning)
};

// One message a run told, with the file the run was at (empty outside a
// file: a folder that could not be read, a stale temporary file removed).
struct TTallyEntry {
    enum class TKind { Information, Warning, Note };
    TKind Kind;
    TReason Reason;
    std::string Text;
    std::string File;
};

TTallyEntry::TKind KindOf(TReason reason);

// The counts a front end shows while the run goes on.
struct TTallyCounts {
    int Turned = 0;     // written as asked, with a note or without
    int WithNote = 0;   // of them, those with a note
    int Reencoded = 0;  // of them, those turned the usual way where a lossless turn was asked for
    int Reported = 0;   // not written, or written with a warning
    int Left = 0;       // not reached, or the one an error ended the run at
};

class TRunTally {
public:
    // `lossless`: the run makes lossless turns, and the photos re-encoded
    // instead are counted apart in the last line.
    TRunTally() = default;
    explicit TRunTally(bool lossless) : lossless_(lossless) {}

    void Begin(int total);
    void BeforeFile(const std::string& source);
    // Counts the file by what was told of it since BeforeFile.
    void AfterFile();
    // A message about the file the run is at, or about the run outside one.
    const TTallyEntry& Tell(TReason reason, const std::string& text);
    void Stop() { stopped_ = true; }

    bool Began() const { return began_; }
    bool Stopped() const { return stopped_; }
    int Total() const { return total_; }
    TTallyCounts Counts() const;
    int Turned() const { return turned_ + with_note_; }
    int WithNote() const { return with_note_; }
    int Reencoded() const { return reencoded_; }
    int Reported() const { return reported_; }
    int Left() const { return total_ - Turned() - reported_; }
    // Whether information or a warning was told, of a file or of the run:
    // the run then ends with messages.
    bool AnyReported() const { return information_or_warning_ > 0; }
    // Whether the file the run is at was reported so far.
    bool FileReported() const { return file_reported_; }
    // The texts told since the last BeforeFile (since the start before one).
    std::vector<std::string> TextsOfFile() const;
    // The file the run is at or was at last.
    const std::string& Current() const { return current_; }
    const std::vector<TTallyEntry>& Entries() const { return entries_; }
    // The messages told outside any file.
    int AboutTheRun() const;

    // The run's last line (SummaryLine), as the terminal prints it.
    std::string Summary(bool interrupted) const;

private:
    bool lossless_ = false;
    bool began_ = false;
    bool stopped_ = false;
    bool in_file_ = false;
    bool file_reported_ = false;
    bool file_noted_ = false;
    bool file_reencoded_ = false;
    std::size_t file_first_entry_ = 0;
    std::string current_;
    std::vector<TTallyEntry> entries_;
    int total_ = 0, turned_ = 0, with_note_ = 0, reencoded_ = 0, reported_ = 0, information_or_warning_ = 0;
};

// The heading of a group of `count` files (or, for the messages about the
// run, entries) of one reason in a long list: "412 files are not JPEG
// pictures", "1 folder cannot be read".
std::string GroupHeading(TReason reason, int count);

// The messages of one reason, under their heading.
struct TTallyGroup {
    std::string Heading;
    std::vector<std::string> Texts;
};

// Every entry, grouped by reason in the order of TReason, each group under
// its heading (GroupHeading, counting its files).
std::vector<TTallyGroup> GroupedEntries(const std::vector<TTallyEntry>& entries);

}  // namespace tolvenor
