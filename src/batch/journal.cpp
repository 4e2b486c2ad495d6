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
#include "batch/run_locks.h"
#include "batch/journal_values.h"
#include "build_info.h"

namespace tolvenor {

// In the order written, "type" first, for the people who read journals too.
using json = nlohmann::ordered_json;

namespace {

bool IsUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (more < 0 || text.size() - i <= static_cast<std::size_t>(more)) return false;
        std::uint32_t code = more == 0 ? c : c & (0x3F >> more);
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
        static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (code < kLeast[more] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

// A path or a text that may hold one: a string when it is UTF-8, its bytes
// in hex otherwise, so that no name is lost or changed.
json Text(const std::string& text) {
    if (IsUtf8(text)) return text;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const char c : text) {
        hex += kHex[static_cast<unsigned char>(c) >> 4];
        hex += kHex[static_cast<unsigned char>(c) & 15];
    }
    return {{"hex", hex}};
}

json TextOrNull(const std::optional<std::string>& text) { return text ? Text(*text) : json(nullptr); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string ReadText(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    const std::string hex = value.at("hex").get<std::string>();
    if (hex.size() % 2 != 0) throw EJournalError("odd number of hex digits");
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) throw EJournalError("not a hex digit");
        bytes += static_cast<char>(high << 4 | low);
    }
    return bytes;
}

std::optional<std::string> ReadTextOrNull(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return ReadText(*it);
}

std::string TimeText(std::chrono::system_clock::time_point when, bool for_file_name) {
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

std::string Now() { return TimeText(std::chrono::system_clock::now(), false); }

const char* FileOptionName(const TBatchOptions& o) {
    switch (o.FileOption) {
        case TFileOption::Replace: return "replace";
        case TFileOption::RenameBeside: return o.InsertBefore ? "prefix" : "suffix";
        case TFileOption::OtherFolder: return "folder";
        case TFileOption::None: break;
    }
    return "none";
}

json OptionsJson(const TBatchOptions& o) {
    json angle = nullptr;
    try {
        angle = AngleForChoice(o.AngleChoice, o.CustomAngle);
    } catch (const Exception&) {}
    return {
        {"angle", angle},
        {"angle_choice", static_cast<int>(o.AngleChoice)},
        {"custom_angle", Text(o.CustomAngle)},
        {"quality", o.Turn.Quality},
        {"compress", o.Turn.Compress},
        {"lossless", o.Turn.Lossless},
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
}

TBatchOptions ReadOptions(const json& run) {
    TBatchOptions o;
    o.SourceFolder = ReadText(run.at("source"));
    const json& j = run.at("options");
    o.AngleChoice = static_cast<TAngleChoice>(JournalInteger(j, "angle_choice", static_cast<int>(TAngleChoice::None),
                                                        static_cast<int>(TAngleChoice::Custom)));
    o.CustomAngle = ReadText(j.at("custom_angle"));
    // Not read back (the angle comes from the choice), but an undo reads it.
    if (j.contains("angle") && !j.at("angle").is_null()) JournalInteger(j, "angle", -INT_MAX, INT_MAX);
    o.Turn.Quality = JournalInteger(j, "quality", 0, 100);
    o.Turn.Compress = j.at("compress").get<bool>();
    o.Turn.Lossless = j.at("lossless").get<bool>();
    o.Turn.AutoOrient = j.at("auto_orient").get<bool>();
    o.Turn.KeepMetadata = j.at("keep_metadata").get<bool>();
    o.KeepDates = j.at("keep_dates").get<bool>();
    o.IncludeSubfolders = j.at("subfolders").get<bool>();
    const std::string option = j.at("file_option").get<std::string>();
    if (option == "replace")
        o.FileOption = TFileOption::Replace;
    else if (option == "prefix" || option == "suffix")
        o.FileOption = TFileOption::RenameBeside;
    else if (option == "folder")
        o.FileOption = TFileOption::OtherFolder;
    else
        throw EJournalError("unknown file_option \"" + option + "\"");
    o.InsertBefore = option == "prefix";
    o.InsertedText = ReadText(j.at("insert_text"));
    o.OutputFolder = ReadTextOrNull(j, "output_folder").value_or("");
    o.FilesFrom = ReadTextOrNull(j, "files_from").value_or("");
    o.FilesFromNul = j.value("files_from_nul", false);
    o.Backup = j.value("backup", false);
    if (const auto shard = ReadTextOrNull(j, "shard")) std::tie(o.ShardIndex, o.ShardCount) = JournalShard(*shard);
    return o;
}

// Every line of the file that is a whole JSON object, in order, and where
// each is in the file (from 1), for messages.
std::vector<json> ReadLines(const std::string& path, std::vector<std::size_t>* numbers = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EJournalError("Cannot read the journal \"" + path + "\". " + SystemReason(errno));
    std::vector<json> lines;
    std::string line;
    for (std::size_t at = 1; std::getline(in, line); ++at) {
        json value = json::parse(line, nullptr, false);
        if (!value.is_discarded() && value.is_object() && value.contains("type") && value["type"].is_string()) {
            lines.push_back(std::move(value));
            if (numbers) numbers->push_back(at);
        }
    }
    return lines;
}

// Whether the last of the run's starts and ends is an end. A run stopped
// on request or by an error ended: it said so, and what it did is told.
bool IsFinished(const std::vector<json>& lines) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const std::string type = (*it)["type"].get<std::string>();
        if (type == "end") return true;
        if (type == "run" || type == "resumed") return false;
    }
    return false;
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

}  // namespace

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
    const std::string stem = folder + "/" + TimeText(std::chrono::system_clock::now(), true);
    for (int n = 1;; ++n) {
        const std::string path = stem + (n > 1 ? "-" + std::to_string(n) : "") + ".jsonl";
        const int fd = open(path);
        if (fd >= 0) {
            TakeRunLock(fd, true);
            return std::unique_ptr<TJournal>(new TJournal(fd, true, path));
        }
        if (errno != EEXIST || n >= 1000)
            throw EJournalError("Cannot create the journal \"" + path + "\". " + SystemReason(errno));
    }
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

void TJournal::Writing(const std::string& source, const std::string& output, const std::string& source_sha256,
                       const std::string& output_sha256) {
    Line(json{{"type", "writing"},
              {"source", Text(AbsolutePath(source))},
              {"output", Text(AbsolutePath(output))},
              {"source_sha256", source_sha256.empty() ? json(nullptr) : json(source_sha256)},
              {"output_sha256", output_sha256}}
             .dump());
}

void TJournal::File(const TJournalFile& f) {
    static constexpr const char* kOutcomes[] = {"turned", "reported", "left"};
    json messages = json::array();
    for (const std::string& message : f.Messages) messages.push_back(Text(message));
    Line(json{{"type", "file"},
              {"source", Text(AbsolutePath(f.Source))},
              {"output", Text(AbsolutePath(f.Output))},
              {"outcome", kOutcomes[static_cast<int>(f.Outcome)]},
              {"angle", f.Angle},
              {"orientation", f.Orientation},
              {"move", f.Move},
              {"turn", TextOrNull(f.Turn)},
              {"why", TextOrNull(f.Why)},
              {"source_sha256", TextOrNull(f.SourceSha256)},
              {"output_sha256", TextOrNull(f.OutputSha256)},
              {"backup", f.Backup ? Text(AbsolutePath(*f.Backup)) : json(nullptr)},
              {"replaced", f.Replaced},
              {"messages", messages}}
             .dump());
}

void TJournal::End(bool interrupted, int turned, int reported, int left) {
    Line(json{{"type", "end"},
              {"ended", Now()},
              {"interrupted", interrupted},
              {"counts", {{"turned", turned}, {"reported", reported}, {"left", left}}}}
             .dump());
}

TJournalRecord ReadJournal(const std::string& path) {
    std::vector<std::size_t> numbers;
    const std::vector<json> lines = ReadLines(path, &numbers);
    TJournalRecord record;
    record.Path = path;
    std::size_t at = 0;  // the line read
    const auto fail = [&](const std::string& why) {
        const std::string line = at < numbers.size() ? "line " + std::to_string(numbers[at]) + ": " : "";
        return EJournalError("Cannot read the journal \"" + path + "\": " + line + why);
    };
    try {
        if (lines.empty() || lines.front()["type"] != "run" || lines.front().value("journal", 0) != 1) {
            at = lines.size();
            throw EJournalError("it records no run");
        }
        record.Options = ReadOptions(lines.front());
        for (; at < lines.size(); ++at) {
            const json& line = lines[at];
            const std::string type = line["type"].get<std::string>();
            if (type != "writing" && type != "file") continue;
            record.Sources.insert(ReadText(line.at("source")));
            TJournalRecord::TOutput& output = record.Outputs[ReadText(line.at("output"))];
            if (const auto sha = ReadTextOrNull(line, "output_sha256")) output.OutputSha256.insert(*sha);
            if (const auto sha = ReadTextOrNull(line, "source_sha256")) output.SourceSha256 = *sha;
            if (type == "file") output.FileLine = true;
        }
    } catch (const json::exception& e) {
        throw fail(e.what());
    } catch (const EJournalError& e) {
        throw fail(e.what());
    }
    record.Finished = IsFinished(lines);
    return record;
}

TRunLine ReadRunLine(const std::string& line) {
    const json run = json::parse(line, nullptr, false);
    try {
        if (run.is_discarded() || !run.is_object() || run.value("type", "") != "run" || run.value("journal", 0) != 1)
            throw EJournalError("it records no run");
        TRunLine read;
        read.Options = ReadOptions(run);
        read.Started = run.value("started", "");
        read.Files = run.value("files", 0);
        if (read.Files < 0) throw EJournalError("a negative number of files");
        return read;
    } catch (const json::exception& e) {
        throw EJournalError(e.what());
    }
}

std::vector<TUnfinishedRun> UnfinishedRuns(const std::function<bool(const std::string& source)>& concerns) {
    const std::string folder = JournalFolder();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return {};
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.ends_with(".jsonl")) names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    std::set<std::string> undone;
    std::vector<TUnfinishedRun> runs;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        try {
            std::ifstream in(path, std::ios::binary);
            std::string line;
            if (!std::getline(in, line)) continue;
            const json first = json::parse(line, nullptr, false);
            if (first.is_discarded() || !first.is_object()) continue;
            if (first.value("type", "") == "undo") {
                if (const auto undoes = ReadTextOrNull(first, "undoes")) undone.insert(ResolvedPath(*undoes));
                continue;
            }
            if (first.value("type", "") != "run" || !concerns(ReadText(first.at("source"))) ||
                IsFinished(ReadLines(path)))
                continue;
            TUnfinishedRun run{path, {}, 0};
            try {
                run.Options = ReadOptions(first);
            } catch (const std::exception&) {
                run.Options.SourceFolder = ReadText(first.at("source"));
                run.Options.IncludeSubfolders = true;
            }
            if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
                run.Live = RunLockHolder(fd);
                ::close(fd);
            }
            runs.push_back(std::move(run));
        } catch (const std::exception&) {
            // Not a journal this program reads: no run of it to finish.
        }
    }
    std::erase_if(runs, [&undone](const TUnfinishedRun& run) { return undone.count(ResolvedPath(run.Journal)) > 0; });
    std::reverse(runs.begin(), runs.end());
    return runs;
}

}  // namespace tolvenor
