// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a run's journal, to finish the run or to find one left half done.
#include <dirent.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <tuple>

#include "base/errors.h"
#include "base/paths.h"
#include "batch/journal.h"
#include "batch/journal_lines.h"
#include "batch/journal_sidecar.h"
#include "batch/journal_values.h"
#include "batch/run_locks.h"

namespace tolvenor {

namespace {

using namespace journal_text;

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
    // Journals of runs before the choice was made had the closest form.
    if (const auto it = j.find("edges"); it != j.end()) {
        const std::optional<TEdges> edges = it->is_string() ? EdgesNamed(it->get<std::string>()) : std::nullopt;
        if (!edges) throw EJournalError("\"edges\" is none of closest, trim and tag");
        o.Turn.Edges = *edges;
    }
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
    // Written only by runs that had them.
    if (j.contains("first_move")) o.FirstMove = JournalMove(j.at("first_move"));
    if (const auto plan = j.find("plan"); plan != j.end()) {
        o.Plan.emplace();
        for (const json& e : plan->get_ref<const json::array_t&>()) {
            TPlanEntry entry;
            entry.Path = ReadText(e.at("path"));
            entry.AsCamera = e.at("as_camera").get<bool>();
            entry.Move = JournalMove(e.at("move"));
            if (!e.at("free_angle").is_null()) entry.FreeAngle = JournalInteger(e, "free_angle", -INT_MAX, INT_MAX);
            o.Plan->push_back(std::move(entry));
        }
    }
    return o;
}

// ForEachLine over the file at `path`.
template <typename Each>
bool ForEachLineOf(const std::string& path, Each&& each, std::size_t* at = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EJournalError("Cannot read the journal \"" + path + "\". " + SystemReason(errno));
    return ForEachLine(in, each, at);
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
    ForEachLineOf(path, [&finish](const json& line) { finish.Take(line); });
    return finish.Finished;
}

std::string LineNumber(std::size_t at) { return at ? "line " + std::to_string(at) + ": " : ""; }

}  // namespace

namespace journal_text {

bool ForEachLine(std::istream& in, const std::function<void(const json&)>& each, std::size_t* at) {
    bool any = false;
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (at) *at = number;
        if (line.find_first_not_of(" \t\r") != std::string::npos) any = true;
        json value = json::parse(line, nullptr, false);
        if (!value.is_discarded() && value.is_object() && value.contains("type") && value["type"].is_string())
            each(value);
    }
    return any;
}

TJournalFile ReadFileLine(const json& line) {
    TJournalFile f;
    f.Source = ReadText(line.at("source"));
    f.Output = ReadText(line.at("output"));
    // The run's angle negated must be a whole number too.
    f.Angle = line.contains("angle") ? JournalInteger(line, "angle", -INT_MAX, INT_MAX) : 0;
    f.Orientation = line.contains("orientation") ? JournalInteger(line, "orientation", 1, 8) : 1;
    if (const auto it = line.find("move"); it != line.end() && it->is_string()) f.Move = it->get<std::string>();
    if (line.contains("first_move")) f.FirstMove = MoveName(JournalMove(line.at("first_move")));
    f.AsCamera = line.value("as_camera", false);
    f.Turn = ReadTextOrNull(line, "turn");
    f.Why = ReadTextOrNull(line, "why");
    if (line.contains("form")) f.Form = ReadTextOrNull(line, "form");
    f.TagAddedExif = line.value("tag_added_exif", false);
    f.SourceSha256 = ReadTextOrNull(line, "source_sha256");
    f.OutputSha256 = ReadTextOrNull(line, "output_sha256");
    f.Backup = ReadTextOrNull(line, "backup");
    f.Replaced = line.value("replaced", false);
    f.ReplacedSha256 = ReadTextOrNull(line, "replaced_sha256");
    if (const auto it = line.find("other_names"); it != line.end() && it->is_array())
        for (const json& name : *it) f.OtherNames.push_back(ReadText(name));
    return f;
}

}  // namespace journal_text

TJournalRecord ReadJournal(const std::string& path) {
    TJournalRecord record;
    record.Path = path;
    TFinish finish;
    bool first = true;
    bool any = false;
    std::size_t at = 0;  // the line read, 0 once the file is read through
    try {
        any = ForEachLineOf(path, [&](const json& line) {
            if (first) {
                first = false;
                if (line["type"] != "run" || line.value("journal", 0) != 1) throw EJournalError("it records no run");
                record.Options = ReadOptions(line);
            }
            finish.Take(line);
            const std::string& type = line["type"].get_ref<const std::string&>();
            if (type == "sidecar") {
                TakeSidecarLine(line, record.Sidecars, true);
                return;
            }
            if (type != "writing" && type != "file") return;
            TJournalFile f = ReadFileLine(line);
            record.Sources.insert(f.Source);
            TJournalRecord::TOutput& output = record.Outputs[f.Output];
            if (f.OutputSha256) output.OutputSha256.insert(*f.OutputSha256);
            if (f.SourceSha256) output.SourceSha256 = f.SourceSha256;
            if (type == "file") {
                output.FileLine = true;
                output.Writing.reset();
                // Its sidecars were put in place before it was told.
                record.Sidecars.erase(f.Output);
                return;
            }
            if (line.contains("replaced_sha256")) {
                output.Announced = true;
                output.ReplacedSha256 = f.ReplacedSha256;
            }
            output.Writing = std::make_shared<const TJournalFile>(std::move(f));
        }, &at);
        at = 0;
        if (first)
            throw EJournalError(any ? "it records no run"
                                    : "it is empty: its run was stopped before it began, and nothing was written");
    } catch (const json::exception& e) {
        throw EJournalError("Cannot read the journal \"" + path + "\": " + LineNumber(at) + e.what());
    } catch (const EJournalError& e) {
        const std::string what = e.what();
        if (what.starts_with("Cannot read the journal")) throw;
        throw EJournalError("Cannot read the journal \"" + path + "\": " + LineNumber(at) + what);
    }
    record.Finished = finish.Finished;
    return record;
}

std::string JournalType(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    const json first = json::parse(line, nullptr, false);
    if (first.is_discarded() || !first.is_object()) return {};
    const auto type = first.find("type");
    return type != first.end() && type->is_string() ? type->get<std::string>() : std::string();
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
        if (name.ends_with(kJournalExtension)) names.push_back(name);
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
                IsFinished(path))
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
