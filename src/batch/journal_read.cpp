// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a run's journal, to finish the run or to find one left half done.
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include "base/errors.h"
#include "base/paths.h"
#include "batch/journal.h"
#include "batch/journal_text.h"

namespace tolvenor {

namespace {

using namespace journal_text;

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

}  // namespace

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
