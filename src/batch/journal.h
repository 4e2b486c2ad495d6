// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The journal of a run: one JSON object a line, written as the run goes, so
// that a run stopped dead leaves a record of what it did, which a later run
// can finish (Resume) or take back. README tells its lines.
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/options.h"

namespace tolvenor {

// A journal that cannot be made, written or read; the text says which and why.
class EJournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The extension of every journal's name.
inline constexpr char kJournalExtension[] = ".jsonl";

// Where journals go unless a run says otherwise: $XDG_STATE_HOME/tolvenor/runs,
// or ~/.local/state/tolvenor/runs without it.
std::string JournalFolder();

// `path` from the root: the working folder before a relative one, "./"
// pieces dropped.
std::string AbsolutePath(const std::string& path);

enum class TFileOutcome { Turned, Reported, Left };

// One file's line: what the run did with it.
struct TJournalFile {
    std::string Source, Output;
    TFileOutcome Outcome = TFileOutcome::Turned;
    int Angle = 0;  // counter-clockwise, as the run turns (TTurnRequest)
    int Orientation = 1;
    std::string Move = "none";
    // The move of the photo as seen made before the turn by Angle (a flip,
    // a transpose...), and whether it was first stood upright as its
    // camera recorded it (TTurnRequest).
    std::string FirstMove = "none";
    bool AsCamera = false;
    std::optional<std::string> Turn, Why, SourceSha256, OutputSha256, Backup;
    // How a lossless run made it (TurnFormName), and for a photo tagged,
    // whether its EXIF block was added by the run (an undo takes it out).
    std::optional<std::string> Form;
    bool TagAddedExif = false;
    bool Replaced = false;
    // The SHA-256 of the file the output replaced, when one was.
    std::optional<std::string> ReplacedSha256;
    // The source's other names, all in the run, made to name the output too.
    std::vector<std::string> OtherNames;
    std::vector<std::string> Messages;
};

// One output as an undo took it back: "restored", "removed" or "left",
// how ("trash", "inverse-turn", "removed"; none when left) and why it was
// left, if it was.
struct TUndoneLine {
    std::string Output, Source;
    const char* Outcome = "left";
    const char* How = nullptr;
    std::string Reason;
};

// A "sidecar" line: what a sidecar file of a photo becomes. The first is
// written before the photo is put in place and holds the text the sidecar
// is to get, so that a run stopped between the photo and its sidecar can
// be finished; the next, once the file the sidecar replaces has its Trash
// entry, just before the sidecar is put in place (journal_sidecar.h).
struct TJournalSidecar {
    std::string Photo;           // the photo's output, whose sidecar this is
    std::string Source, Output;  // the sidecar read, the one written (the same when the photo is replaced)
    bool Replaced = false;       // a file lay at Output before
    std::optional<std::string> ReplacedSha256;
    std::string OutputSha256;
    std::optional<std::string> Backup;  // the replaced file's entry in the Trash
    std::optional<std::string> Text;    // what it is to hold (the first line only)
};

// A photo's sidecar as a journal tells it: its lines merged (the latest
// Trash entry, the text the first gave) and every hash the runs wrote.
struct TJournalledSidecar {
    TJournalSidecar Line;
    std::set<std::string> OutputSha256;
};
// A photo's sidecars by their outputs.
using TJournalledSidecars = std::map<std::string, TJournalledSidecar>;

class TJournal {
public:
    // A new journal where `where` says (TBatchOptions::Journal). The default
    // folder is made (mode 0700) when missing; an existing file is never
    // written over. EJournalError when it cannot be made.
    static std::unique_ptr<TJournal> Create(const std::string& where);
    // A new journal in `folder`, named by the time it is started, as an
    // undo keeps its own beside the run's; nothing, with errno set, when it
    // cannot be made.
    static std::unique_ptr<TJournal> CreateIn(const std::string& folder);
    // The journal at `path`, to add a resumed run's lines to it.
    static std::unique_ptr<TJournal> Append(const std::string& path);
    ~TJournal();
    TJournal(const TJournal&) = delete;
    TJournal& operator=(const TJournal&) = delete;

    void Run(const TBatchOptions& options, std::size_t files);
    void Resumed();
    // Before the output is put in place of what is there: all that its
    // file line will tell but the outcome and the messages, so that a run
    // stopped before that line can be finished and taken back.
    void Writing(const TJournalFile& file);
    void File(const TJournalFile& file);
    // A sidecar of a photo: before the photo is put in place (with the
    // text it is to get), and before the sidecar is.
    void Sidecar(const TJournalSidecar& sidecar);
    void End(bool interrupted, int turned, int reported, int left);

    // An undo's lines: what it takes back (the run's journal), each output
    // it restored, removed or left, and its end.
    void Undo(const std::string& undoes, const std::string& version);
    void Undone(const TUndoneLine& undone);
    void UndoEnd(int restored, int removed, int left);

    // Where it is written ("-" for standard output).
    const std::string& Path() const { return path_; }
    // Why a line could not be written, once one could not; the lines after
    // it are not tried.
    const std::optional<std::string>& Failure() const { return failure_; }

private:
    TJournal(int fd, bool owned, std::string path) : fd_(fd), owned_(owned), path_(std::move(path)) {}
    void Line(const std::string& text);

    int fd_;
    bool owned_;
    std::string path_;
    std::optional<std::string> failure_;
};

// What a run journal tells a run that finishes it.
struct TJournalRecord {
    std::string Path;
    // The options of the run, its source and output folder from the root
    // and its journal this one.
    TBatchOptions Options;
    // Its last run (or resumed run) has an end line: it was not stopped dead.
    bool Finished = false;
    // Each output named in a "writing" or "file" line with its hashes.
    struct TOutput {
        std::set<std::string> OutputSha256;  // any of them shows the output written
        std::optional<std::string> SourceSha256;
        bool FileLine = false;  // a "file" line names it
        // A "writing" line told what lay there before (ReplacedSha256,
        // nothing for no file): the run went as far as putting it in place.
        bool Announced = false;
        std::optional<std::string> ReplacedSha256;
        // The last "writing" line's record, while no "file" line follows
        // it: what the file line of a resume carries over. Held apart, as
        // most outputs of a long journal have none.
        std::shared_ptr<const TJournalFile> Writing;
    };
    std::map<std::string, TOutput> Outputs;
    // The sources named in those lines.
    std::set<std::string> Sources;
    // The sidecars of each photo (by its output) whose "file" line is not
    // written yet, as their "sidecar" lines tell them, by their outputs.
    std::map<std::string, TJournalledSidecars> Sidecars;
};

// Reads the run journal at `path` a line at a time, keeping only what each
// output needs. A line that is not whole JSON (the last line of a run
// stopped dead) is passed over. EJournalError when it cannot be read or
// holds no run (an empty one: its run was stopped before it began).
TJournalRecord ReadJournal(const std::string& path);

// The "type" of the first line of the file at `path` ("run", "undo"), or
// empty when it has none or cannot be read.
std::string JournalType(const std::string& path);

// What a run journal's first line tells: the run's options (its source
// among them), when it started and how many files it set out to turn.
struct TRunLine {
    TBatchOptions Options;
    std::string Started;
    int Files = 0;
};
// EJournalError when `line` is no run line this program reads, or holds a
// value no run writes (an angle choice or a quality out of range, a shard
// that is no K/N).
TRunLine ReadRunLine(const std::string& line);

// EJournalError when the "file" line `line` holds a number no run writes:
// an "angle" outside the turns a run can make, an "orientation" outside
// 1..8. Lines of other kinds, and lines that are no JSON, pass.
void CheckFileLine(const std::string& line);

// A run in JournalFolder that is not finished (TJournalRecord::Finished)
// and that no undo took back: stopped dead, or still going.
struct TUnfinishedRun {
    std::string Journal;
    // Its options as recorded, its source from the root. Options that
    // cannot be read stand as the widest choice: the whole tree below the
    // source.
    TBatchOptions Options;
    // The process that is still writing the journal, or 0 for a run
    // stopped dead (-1: one that cannot be named).
    pid_t Live = 0;
};

// Every unfinished run whose recorded source (from the root) `concerns`
// takes, the newest first. Only the journals taken are read past their
// first line.
std::vector<TUnfinishedRun> UnfinishedRuns(const std::function<bool(const std::string& source)>& concerns);

}  // namespace tolvenor
