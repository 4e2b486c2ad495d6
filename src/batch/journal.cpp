// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <tuple>
#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "base/paths.h"
#include "batch/angle.h"
#include "batch/journal_lines.h"
#include "batch/run_locks.h"
#include "build_info.h"


namespace tolvenor {

namespace {

using namespace journal_text;

std::string Now() { return JournalTime(); }

const char* FileOptionName(const TBatchOptions& o) {
    switch (o.FileOption) {
        case TFileOption::Replace: return "replace";
        case TFileOption::RenameBeside: return o.InsertBefore ? "prefix" : "suffix";
        case TFileOption::OtherFolder: return "folder";
        case TFileOption::None: break;
    }
    return "none";
}

// A plan as its run keeps it: each entry's path (any bytes, as Text
// keeps them) and move by name.
json PlanJson(const std::vector<TPlanEntry>& plan) {
    json entries = json::array();
    for (const TPlanEntry& e : plan)
        entries.push_back({{"path", Text(e.Path)},
                           {"as_camera", e.AsCamera},
                           {"move", MoveName(e.Move)},
                           {"free_angle", e.FreeAngle ? json(*e.FreeAngle) : json(nullptr)}});
    return entries;
}

json OptionsJson(const TBatchOptions& o) {
    json angle = nullptr;
    try {
        angle = AngleForChoice(o.AngleChoice, o.CustomAngle);
    } catch (const Exception&) {}
    json options = {
        {"angle", angle},
        {"angle_choice", static_cast<int>(o.AngleChoice)},
        {"custom_angle", Text(o.CustomAngle)},
        {"quality", o.Turn.Quality},
        {"compress", o.Turn.Compress},
        {"lossless", o.Turn.Lossless},
        {"edges", EdgesName(o.Turn.Edges)},
        {"auto_orient", o.Turn.AutoOrient},
        {"keep_metadata", o.Turn.KeepMetadata},
        {"keep_dates", o.KeepDates},
        {"subfolders", o.IncludeSubfolders},
        {"file_option", FileOptionName(o)},
        {"insert_text", Text(o.InsertedText)},
        {"output_folder", o.OutputFolder.empty() ? json(nullptr) : Text(AbsolutePath(o.OutputFolder))},
        {"backup", o.Backup},
        {"files_from", o.FilesFrom.empty()  ? json(nullptr)
                       : o.FilesFrom == "-" ? json("-")
                                            : Text(AbsolutePath(o.FilesFrom))},
        {"files_from_nul", o.FilesFromNul},
        {"shard",
         o.ShardCount > 0 ? json(std::to_string(o.ShardIndex) + "/" + std::to_string(o.ShardCount)) : json(nullptr)},
    };
    // Only where they are not the defaults a journal without them means.
    if (!o.FirstMove.IsIdentity()) options["first_move"] = MoveName(o.FirstMove);
    if (o.Plan) options["plan"] = PlanJson(*o.Plan);
    return options;
}

// What a "writing" or "file" line tells of a file, but for its outcome and
// messages.
json FileJson(const char* type, const TJournalFile& f) {
    json names = json::array();
    for (const std::string& name : f.OtherNames) names.push_back(Text(AbsolutePath(name)));
    json line = {{"type", type}, {"source", Text(AbsolutePath(f.Source))}, {"output", Text(AbsolutePath(f.Output))}};
    if (type == std::string("file")) {
        static constexpr const char* kOutcomes[] = {"turned", "reported", "left"};
        line["outcome"] = kOutcomes[static_cast<int>(f.Outcome)];
    }
    line.update(json{{"angle", f.Angle},
            {"orientation", f.Orientation},
            {"move", f.Move},
            {"turn", TextOrNull(f.Turn)},
            {"why", TextOrNull(f.Why)},
            {"source_sha256", TextOrNull(f.SourceSha256)},
            {"output_sha256", TextOrNull(f.OutputSha256)},
            {"backup", f.Backup ? Text(AbsolutePath(*f.Backup)) : json(nullptr)},
            {"replaced", f.Replaced},
            {"replaced_sha256", TextOrNull(f.ReplacedSha256)},
            {"other_names", names}});
    // Told only where a move came before the turn: a line without them is
    // one of a turn by its angle alone.
    if (f.FirstMove != "none") line["first_move"] = f.FirstMove;
    if (f.AsCamera) line["as_camera"] = true;
    if (f.Form) line["form"] = *f.Form;
    if (f.TagAddedExif) line["tag_added_exif"] = true;
    return line;
}

void MakeFolders(const std::string& folder) {
    std::string made;
    std::size_t at = 0;
    while (at != std::string::npos) {
        at = folder.find(kPathDelimiter, at + 1);
        made = folder.substr(0, at);
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            throw EJournalError("Cannot create the journal folder \"" + made + "\". " + SystemReason(errno));
    }
}

// A new journal file in `folder`, named by the time now, with "-2", "-3"...
// after it while that name is taken; -1 with errno set when none can be
// made, `path` then the last name tried.
int CreateTimedFile(const std::string& folder, std::string& path) {
    const std::string stem = IncludeTrailingPathDelimiter(folder) + JournalTime(true);
    for (int n = 1;; ++n) {
        path = stem + (n > 1 ? "-" + std::to_string(n) : "") + kJournalExtension;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST || n >= 1000) return fd;
    }
}

}  // namespace

namespace journal_text {

std::string JournalTime(bool for_file_name) {
    const auto when = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::strftime(text, sizeof text, for_file_name ? "%Y-%m-%dT%H-%M-%S" : "%Y-%m-%dT%H:%M:%S", &utc);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(ms % 1000));
    return std::string(text) + millis;
}

}  // namespace journal_text

std::string JournalFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative value is to be ignored, as the base directory rules say.
    if (state && state[0] == kPathDelimiter) return std::string(state) + "/tolvenor/runs";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.local/state/tolvenor/runs";
}

std::string AbsolutePath(const std::string& path) {
    std::string rest = path;
    std::string base;
    if (rest.empty() || rest.front() != kPathDelimiter) {
        if (char* cwd = ::getcwd(nullptr, 0)) {
            base = cwd;
            std::free(cwd);
        }
    }
    while (rest.starts_with("./")) rest.erase(0, 2);
    if (rest == ".") rest.clear();
    for (std::size_t at; (at = rest.find("/./")) != std::string::npos;) rest.erase(at, 2);
    if (base.empty()) return rest;
    if (rest.empty()) return base;
    return base == "/" ? "/" + rest : base + "/" + rest;
}

std::unique_ptr<TJournal> TJournal::Create(const std::string& where) {
    if (where == "-") return std::unique_ptr<TJournal>(new TJournal(STDOUT_FILENO, false, "-"));
    const auto open = [](const std::string& path) {
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    };
    if (!where.empty()) {
        const int fd = open(where);
        if (fd < 0) throw EJournalError("Cannot create the journal \"" + where + "\". " + SystemReason(errno));
        TakeRunLock(fd, true);
        return std::unique_ptr<TJournal>(new TJournal(fd, true, AbsolutePath(where)));
    }
    const std::string folder = JournalFolder();
    MakeFolders(folder);
    std::string path;
    const int fd = CreateTimedFile(folder, path);
    if (fd < 0) throw EJournalError("Cannot create the journal \"" + path + "\". " + SystemReason(errno));
    TakeRunLock(fd, true);
    return std::unique_ptr<TJournal>(new TJournal(fd, true, path));
}

std::unique_ptr<TJournal> TJournal::CreateIn(const std::string& folder) {
    std::string path;
    const int fd = CreateTimedFile(folder, path);
    if (fd < 0) return nullptr;
    return std::unique_ptr<TJournal>(new TJournal(fd, true, path));
}

std::unique_ptr<TJournal> TJournal::Append(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) throw EJournalError("Cannot write the journal \"" + path + "\". " + SystemReason(errno));
    TakeRunLock(fd, true);
    // A run stopped dead may have left half a line; the next one starts
    // on a line of its own.
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        char last = '\n';
        const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in >= 0) {
            if (::pread(in, &last, 1, st.st_size - 1) != 1) last = '\n';
            ::close(in);
        }
        auto journal = std::unique_ptr<TJournal>(new TJournal(fd, true, path));
        if (last != '\n') journal->Line("");
        return journal;
    }
    return std::unique_ptr<TJournal>(new TJournal(fd, true, path));
}

TJournal::~TJournal() {
    if (owned_) ::close(fd_);
}

void TJournal::Line(const std::string& text) {
    if (failure_) return;
    const std::string line = text + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t wrote = ::write(fd_, line.data() + done, line.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            failure_ = "Cannot write the journal \"" + path_ + "\". " + SystemReason(wrote < 0 ? errno : ENOSPC);
            return;
        }
        done += static_cast<std::size_t>(wrote);
    }
}

void TJournal::Run(const TBatchOptions& options, std::size_t files) {
    Line(json{{"type", "run"},
              {"journal", 1},
              {"started", Now()},
              {"version", TOLVENOR_VERSION},
              {"source", Text(AbsolutePath(options.SourceFolder))},
              {"options", OptionsJson(options)},
              {"files", files}}
             .dump());
}

void TJournal::Resumed() { Line(json{{"type", "resumed"}, {"started", Now()}}.dump()); }

void TJournal::Writing(const TJournalFile& f) { Line(FileJson("writing", f).dump()); }

void TJournal::File(const TJournalFile& f) {
    json messages = json::array();
    for (const std::string& message : f.Messages) messages.push_back(Text(message));
    json line = FileJson("file", f);
    line["messages"] = messages;
    Line(line.dump());
}

void TJournal::End(bool interrupted, int turned, int reported, int left) {
    Line(json{{"type", "end"},
              {"ended", Now()},
              {"interrupted", interrupted},
              {"counts", {{"turned", turned}, {"reported", reported}, {"left", left}}}}
             .dump());
}

// An undo's lines keep their keys in the order of their names, as undo
// journals always have.
void TJournal::Undo(const std::string& undoes, const std::string& version) {
    Line(json{{"journal", 1}, {"started", Now()}, {"type", "undo"}, {"undoes", Text(undoes)}, {"version", version}}
             .dump());
}

void TJournal::Undone(const TUndoneLine& undone) {
    Line(json{{"how", undone.How ? json(undone.How) : json(nullptr)},
              {"outcome", undone.Outcome},
              {"output", Text(undone.Output)},
              {"reason", undone.Reason.empty() ? json(nullptr) : json(undone.Reason)},
              {"source", Text(undone.Source)},
              {"type", "undone"}}
             .dump());
}

void TJournal::UndoEnd(int restored, int removed, int left) {
    Line(json{{"counts", {{"left", left}, {"removed", removed}, {"restored", restored}}},
              {"ended", Now()},
              {"interrupted", false},
              {"type", "end"}}
             .dump());
}

}  // namespace tolvenor
