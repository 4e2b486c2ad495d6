// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/journal_list.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "base/errors.h"
#include "base/paths.h"
#include "batch/angle.h"
#include "batch/journal.h"

namespace tolvenor {

namespace {

using nlohmann::json;


// The file lines and intents are nearly all of a long journal: they are
// told by their first bytes (a run writes "type" first) and by the outcome
// they name, without being parsed. Lines written otherwise are parsed.
bool StartsAs(const std::string& line, const char* type) {
    return line.starts_with(std::string(R"({"type":")") + type + "\"");
}

void CountFileLine(const std::string& line, TRunSummary& run) {
    if (line.find(R"("outcome":"turned")") != std::string::npos)
        ++run.Turned;
    else if (line.find(R"("outcome":"reported")") != std::string::npos)
        ++run.Reported;
    else if (line.find(R"("outcome":"left")") != std::string::npos)
        ++run.Left;
}

int Count(const json& counts, const char* key) {
    const auto it = counts.find(key);
    return it != counts.end() && it->is_number_integer() ? it->get<int>() : 0;
}

// The rest of a run journal after its run line: whether it was written to,
// what its files came to, and how its last start ended.
void ReadRest(std::istream& in, TRunSummary& run) {
    bool ended = false, interrupted = false;
    std::optional<json> end_counts;
    for (std::string line; std::getline(in, line);) {
        if (StartsAs(line, "writing")) {
            run.Wrote = true;
            continue;
        }
        if (StartsAs(line, "file")) {
            CountFileLine(line, run);
            continue;
        }
        const json object = json::parse(line, nullptr, false);
        if (object.is_discarded() || !object.is_object()) continue;  // the half line of a run stopped dead
        const auto type = object.find("type");
        if (type == object.end() || !type->is_string()) continue;
        const std::string name = type->get<std::string>();
        if (name == "writing") {
            run.Wrote = true;
        } else if (name == "file") {
            CountFileLine(object.dump(), run);
        } else if (name == "resumed") {
            ended = false;
        } else if (name == "end") {
            ended = true;
            const auto flag = object.find("interrupted");
            interrupted = flag != object.end() && flag->is_boolean() && flag->get<bool>();
            if (const auto counts = object.find("counts"); counts != object.end() && counts->is_object())
                end_counts = *counts;
        }
    }
    if (ended && end_counts) {
        run.Turned = Count(*end_counts, "turned");
        run.Reported = Count(*end_counts, "reported");
        run.Left = Count(*end_counts, "left");
    }
    run.State = !ended ? TRunState::Unfinished : interrupted ? TRunState::Stopped : TRunState::Finished;
}

// The summary of the journal at `path`; an undo's journal gives the run it
// took back in `undoes` and no summary.
std::optional<TRunSummary> Summary(const std::string& path, std::set<std::string>& undone) {
    TRunSummary run;
    run.Path = path;
    std::ifstream in(path, std::ios::binary);
    std::string first;
    if (!in) {
        run.Problem = "It cannot be read. " + SystemReason(errno);
        return run;
    }
    if (!std::getline(in, first)) {
        run.Problem = "It is empty.";
        return run;
    }
    const json object = json::parse(first, nullptr, false);
    if (object.is_object() && object.value("type", json()).is_string() && object["type"] == "undo") {
        const auto undoes = object.find("undoes");
        if (undoes != object.end() && undoes->is_string()) undone.insert(ResolvedPath(undoes->get<std::string>()));
        return std::nullopt;
    }
    try {
        TRunLine line = ReadRunLine(first);
        run.Options = std::move(line.Options);
        run.Started = std::move(line.Started);
        run.Files = line.Files;
    } catch (const EJournalError& e) {
        run.Problem = std::string("Not a run this program reads (") + e.what() + ").";
        return run;
    }
    ReadRest(in, run);
    if (undone.count(ResolvedPath(path))) run.State = TRunState::Undone;
    return run;
}

std::string Degrees(int degrees) { return std::to_string(degrees); }

std::string TurnInWords(const TBatchOptions& o) {
    if (o.Plan) return "a plan of " + std::to_string(o.Plan->size()) + (o.Plan->size() == 1 ? " photo" : " photos");
    if (!o.FirstMove.IsIdentity()) {
        static constexpr std::pair<const char*, const char*> kFirst[] = {{"flip-horizontal", "mirrored left to right"},
                                                                         {"flip-vertical", "mirrored top to bottom"},
                                                                         {"transpose", "transposed"},
                                                                         {"transverse", "transversed"}};
        std::string first = MoveName(o.FirstMove);
        for (const auto& [name, words] : kFirst)
            if (first == name) first = words;
        TBatchOptions turn_only = o;
        turn_only.FirstMove = {};
        const std::string turned = TurnInWords(turn_only);
        return turned == "not turned" ? first : first + ", then " + turned;
    }
    if (o.AngleChoice == TAngleChoice::Custom) {
        try {
            (void)AngleForChoice(o.AngleChoice, o.CustomAngle);
        } catch (const Exception&) {
            return "turned by \"" + o.CustomAngle + "\", which is no angle";
        }
    }
    // Counter-clockwise, as the run turns; told the shorter way round.
    const int angle = ((AngleForChoice(o.AngleChoice, o.CustomAngle) % 360) + 360) % 360;
    if (angle == 0) return "not turned";
    if (angle == 180) return "turned 180";
    return angle < 180 ? "turned " + Degrees(angle) + " counter-clockwise" : "turned " + Degrees(360 - angle) + " clockwise";
}

std::string WhereInWords(const TBatchOptions& o) {
    switch (o.FileOption) {
        case TFileOption::Replace: return "replaced";
        case TFileOption::RenameBeside:
            return std::string("renamed with \"") + o.InsertedText + "\" " +
                   (o.InsertBefore ? "before the name" : "before the extension");
        case TFileOption::OtherFolder: return "written to \"" + o.OutputFolder + "\"";
        case TFileOption::None: break;
    }
    return "written nowhere";
}

}  // namespace

TRunLister::TRunLister(const std::string& folder) : folder_(IncludeTrailingPathDelimiter(folder)) {
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > sizeof kJournalExtension - 1 && name.ends_with(kJournalExtension)) names_.push_back(name);
        }
        ::closedir(dir);
    }
    // An undo is named by a later time than the run it takes back: going
    // from the newest, every undo of a run is met before the run.
    std::sort(names_.rbegin(), names_.rend());
}

std::optional<TRunSummary> TRunLister::Next() {
    while (at_ < names_.size())
        if (auto run = Summary(folder_ + names_[at_++], undone_)) return run;
    return std::nullopt;
}

std::vector<TRunSummary> ListRuns(const std::string& folder, std::size_t most) {
    TRunLister lister(folder);
    std::vector<TRunSummary> runs;
    while (runs.size() < most) {
        auto run = lister.Next();
        if (!run) break;
        runs.push_back(std::move(*run));
    }
    return runs;
}

std::string RunStateText(TRunState state) {
    switch (state) {
        case TRunState::Finished: return "finished";
        case TRunState::Stopped: return "stopped";
        case TRunState::Unfinished: return "unfinished";
        case TRunState::Undone: return "undone";
        case TRunState::Unreadable: break;
    }
    return "cannot be read";
}

std::string OptionsInWords(const TBatchOptions& o) {
    std::vector<std::string> words{TurnInWords(o), WhereInWords(o)};
    if (o.IncludeSubfolders) words.push_back("subfolders included");
    if (o.KeepDates) words.push_back("dates kept");
    if (o.Turn.Lossless) words.push_back("lossless");
    if (o.Turn.Lossless && o.Turn.Edges == TEdges::Trim) words.push_back("edges trimmed");
    if (o.Turn.Lossless && o.Turn.Edges == TEdges::Tag) words.push_back("edges tagged");
    if (o.Turn.Compress) words.push_back("quality " + std::to_string(o.Turn.Quality));
    if (o.Turn.AutoOrient) words.push_back("as the camera recorded");
    if (!o.Turn.KeepMetadata) words.push_back("camera data left out");
    if (o.Backup) words.push_back("originals in the Trash");
    if (!o.FilesFrom.empty()) words.push_back("files from a list");
    if (o.ShardCount > 0)
        words.push_back("shard " + std::to_string(o.ShardIndex) + " of " + std::to_string(o.ShardCount));
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
    return text;
}

std::string CountsInWords(const TRunSummary& run) {
    if (run.State == TRunState::Unreadable) return {};
    const int done = run.Turned + run.Reported + run.Left;
    const bool part = done < run.Files && (run.State == TRunState::Unfinished || run.State == TRunState::Stopped);
    return (part ? std::to_string(done) + " of " : "") + std::to_string(run.Files) +
           (run.Files == 1 && !part ? " file: " : " files: ") + std::to_string(run.Turned) + " turned, " +
           std::to_string(run.Reported) + " reported, " + std::to_string(run.Left) + " left";
}

bool CanUndo(const TRunSummary& run) {
    return run.Wrote && run.State != TRunState::Undone && run.State != TRunState::Unreadable;
}

bool CanResume(const TRunSummary& run) {
    return run.State == TRunState::Unfinished || run.State == TRunState::Stopped;
}

}  // namespace tolvenor
