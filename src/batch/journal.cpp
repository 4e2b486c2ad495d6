// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "base/paths.h"
#include "batch/angle.h"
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
    const int choice = j.at("angle_choice").get<int>();
    if (choice < static_cast<int>(TAngleChoice::None) || choice > static_cast<int>(TAngleChoice::Custom))
        throw EJournalError("angle_choice out of range");
    o.AngleChoice = static_cast<TAngleChoice>(choice);
    o.CustomAngle = ReadText(j.at("custom_angle"));
    o.Turn.Quality = j.at("quality").get<int>();
    if (o.Turn.Quality < 0 || o.Turn.Quality > 255) throw EJournalError("quality out of range");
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
    if (const auto shard = ReadTextOrNull(j, "shard")) {
        int k = 0, n = 0;
        char end = 0;
        if (std::sscanf(shard->c_str(), "%d/%d%c", &k, &n, &end) != 2 || k < 1 || k > n)
            throw EJournalError("shard \"" + *shard + "\" is no K/N");
        o.ShardIndex = k;
        o.ShardCount = n;
    }
    return o;
}

// Calls `each` with every line of the file that is a whole JSON object
// with a type, in order, one at a time; returns whether the file held
// anything but blanks.
template <typename Each>
bool ForEachLine(const std::string& path, Each&& each) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EJournalError("Cannot read the journal \"" + path + "\". " + SystemReason(errno));
    bool any = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r") != std::string::npos) any = true;
        json value = json::parse(line, nullptr, false);
        if (!value.is_discarded() && value.is_object() && value.contains("type") && value["type"].is_string())
            each(value);
    }
    return any;
}

// Follows the run's starts and ends: whether the last of them is an end.
// A run stopped on request or by an error ended: it said so, and what it
// did is told.
struct TFinish {
    bool Finished = false;
    void Take(const json& line) {
        const std::string& type = line["type"].get_ref<const std::string&>();
        if (type == "end") Finished = true;
        if (type == "run" || type == "resumed") Finished = false;
    }
};

bool IsFinished(const std::string& path) {
    TFinish finish;
    ForEachLine(path, [&finish](const json& line) { finish.Take(line); });
    return finish.Finished;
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
    return line;
}

TJournalFile ReadFileJson(const json& line) {
    TJournalFile f;
    f.Source = ReadText(line.at("source"));
    f.Output = ReadText(line.at("output"));
    f.Angle = line.value("angle", 0);
    f.Orientation = line.value("orientation", 1);
    if (const auto it = line.find("move"); it != line.end() && it->is_string()) f.Move = it->get<std::string>();
    f.Turn = ReadTextOrNull(line, "turn");
    f.Why = ReadTextOrNull(line, "why");
    f.SourceSha256 = ReadTextOrNull(line, "source_sha256");
    f.OutputSha256 = ReadTextOrNull(line, "output_sha256");
    f.Backup = ReadTextOrNull(line, "backup");
    f.Replaced = line.value("replaced", false);
    f.ReplacedSha256 = ReadTextOrNull(line, "replaced_sha256");
    if (const auto it = line.find("other_names"); it != line.end() && it->is_array())
        for (const json& name : *it) f.OtherNames.push_back(ReadText(name));
    return f;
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
        return std::unique_ptr<TJournal>(new TJournal(fd, true, AbsolutePath(where)));
    }
    const std::string folder = JournalFolder();
    MakeFolders(folder);
    const std::string stem = folder + "/" + TimeText(std::chrono::system_clock::now(), true);
    for (int n = 1;; ++n) {
        const std::string path = stem + (n > 1 ? "-" + std::to_string(n) : "") + ".jsonl";
        const int fd = open(path);
        if (fd >= 0) return std::unique_ptr<TJournal>(new TJournal(fd, true, path));
        if (errno != EEXIST || n >= 1000)
            throw EJournalError("Cannot create the journal \"" + path + "\". " + SystemReason(errno));
    }
}

std::unique_ptr<TJournal> TJournal::Append(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) throw EJournalError("Cannot write the journal \"" + path + "\". " + SystemReason(errno));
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

TJournalRecord ReadJournal(const std::string& path) {
    TJournalRecord record;
    record.Path = path;
    TFinish finish;
    bool first = true;
    bool any = false;
    try {
        any = ForEachLine(path, [&](const json& line) {
            if (first) {
                first = false;
                if (line["type"] != "run" || line.value("journal", 0) != 1) throw EJournalError("it records no run");
                record.Options = ReadOptions(line);
            }
            finish.Take(line);
            const std::string& type = line["type"].get_ref<const std::string&>();
            if (type != "writing" && type != "file") return;
            TJournalFile f = ReadFileJson(line);
            record.Sources.insert(f.Source);
            TJournalRecord::TOutput& output = record.Outputs[f.Output];
            if (f.OutputSha256) output.OutputSha256.insert(*f.OutputSha256);
            if (f.SourceSha256) output.SourceSha256 = f.SourceSha256;
            if (type == "file") {
                output.FileLine = true;
                output.Writing.reset();
                return;
            }
            if (line.contains("replaced_sha256")) {
                output.Announced = true;
                output.ReplacedSha256 = f.ReplacedSha256;
            }
            output.Writing = std::make_shared<const TJournalFile>(std::move(f));
        });
        if (first)
            throw EJournalError(any ? "it records no run"
                                    : "it is empty: its run was stopped before it began, and nothing was written");
    } catch (const json::exception& e) {
        throw EJournalError("Cannot read the journal \"" + path + "\": " + e.what());
    } catch (const EJournalError& e) {
        const std::string what = e.what();
        if (what.starts_with("Cannot read the journal")) throw;
        throw EJournalError("Cannot read the journal \"" + path + "\": " + what);
    }
    record.Finished = finish.Finished;
    return record;
}

std::string HalfDoneJournal(const std::string& source) {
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
    const std::string place = ResolvedPath(source);
    std::set<std::string> undone;
    std::vector<std::string> half_done;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        try {
            // Only the journals of this source are read past their first line.
            std::ifstream in(path, std::ios::binary);
            std::string line;
            if (!std::getline(in, line)) continue;
            const json first = json::parse(line, nullptr, false);
            if (first.is_discarded() || !first.is_object()) continue;
            if (first.value("type", "") == "undo") {
                if (const auto undoes = ReadTextOrNull(first, "undoes")) undone.insert(ResolvedPath(*undoes));
            } else if (first.value("type", "") == "run" && ResolvedPath(ReadText(first.at("source"))) == place &&
                       !IsFinished(path)) {
                half_done.push_back(path);
            }
        } catch (const std::exception&) {
            // Not a journal this program reads: no run of it to finish.
        }
    }
    for (auto it = half_done.rbegin(); it != half_done.rend(); ++it)
        if (!undone.count(ResolvedPath(*it))) return *it;
    return {};
}

}  // namespace tolvenor
