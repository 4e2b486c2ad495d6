// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Run journals written by a test, from the real files and their hashes, as
// a run writes them: for the tests of what reads them, so that a journal
// written by a real run can take a fixture's place.
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace testkit {

// The SHA-256 of a file as sha256sum gives it.
inline std::string Sha256Of(const std::string& path) {
    const std::string out = RunCommand("sha256sum < " + Quoted(path));
    return out.substr(0, 64);
}

// One file of a run; the output's hash is taken when the journal is
// written.
struct JournalFile {
    std::string source = {}, output = {};
    std::string source_sha256 = {};  // of the source before the run
    std::string outcome = "turned";
    int angle = 0;  // counter-clockwise, as the run turns
    int orientation = 1;
    std::string turn = "reencoded";  // or "lossless"
    std::string backup = {};         // the entry under the Trash's files/, or empty
    bool replaced = false;
    bool record = true;  // false: the run was stopped after the rename, before the file's record
    // Reported, yet written (with a warning): its record holds the output's hash.
    bool written_anyway = false;
    // The output's hash as the journal gives it; empty: taken from the file.
    std::string output_sha256 = {};
    // The photo's other names, which an undo links back to what it restores.
    std::vector<std::string> other_names = {};
};

// A path as a journal holds it: a string when its bytes are UTF-8, its
// bytes in hex otherwise.
inline nlohmann::json JournalPath(const std::string& path) {
    try {
        (void)nlohmann::json(path).dump();
        return path;
    } catch (const nlohmann::json::type_error&) {
        std::string hex;
        for (const unsigned char c : path) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
        return nlohmann::json{{"hex", hex}};
    }
}

struct JournalRun {
    std::string source = {}, file_option = "replace";
    int angle = 0;
    bool lossless = false, auto_orient = false, backup = false;
    std::vector<JournalFile> files = {};
    std::string insert_text = {}, output_folder = {};
    bool subfolders = true;
};

inline void WriteJournal(const std::string& path, const JournalRun& run) {
    using nlohmann::json;
    std::ofstream out(path);
    const json options = {{"angle", run.angle},
                          {"angle_choice", 3},
                          {"custom_angle", std::to_string(run.angle)},
                          {"quality", 90},
                          {"compress", true},
                          {"lossless", run.lossless},
                          {"auto_orient", run.auto_orient},
                          {"keep_metadata", true},
                          {"keep_dates", false},
                          {"subfolders", run.subfolders},
                          {"file_option", run.file_option},
                          {"insert_text", run.insert_text},
                          {"output_folder", run.output_folder.empty() ? json(nullptr) : JournalPath(run.output_folder)},
                          {"backup", run.backup},
                          {"files_from", nullptr},
                          {"files_from_nul", false},
                          {"shard", nullptr}};
    out << json{{"type", "run"},
                {"journal", 1},
                {"started", "2026-12-16T18:30:05.123Z"},
                {"version", "test"},
                {"source", JournalPath(run.source)},
                {"options", options},
                {"files", run.files.size()}}
               .dump()
        << "\n";
    int turned = 0;
    for (const JournalFile& f : run.files) {
        const std::string output_sha256 = f.output_sha256.empty() ? Sha256Of(f.output) : f.output_sha256;
        out << json{{"type", "writing"},
                    {"source", JournalPath(f.source)},
                    {"output", JournalPath(f.output)},
                    {"source_sha256", f.source_sha256},
                    {"output_sha256", output_sha256}}
                   .dump()
            << "\n";
        if (!f.record) continue;
        turned += f.outcome == "turned";
        json other_names = json::array();
        for (const std::string& name : f.other_names) other_names.push_back(JournalPath(name));
        out << json{{"type", "file"},
                    {"source", JournalPath(f.source)},
                    {"output", JournalPath(f.output)},
                    {"outcome", f.outcome},
                    {"angle", f.angle},
                    {"orientation", f.orientation},
                    {"move", "none"},
                    {"turn", f.turn},
                    {"why", nullptr},
                    {"source_sha256", f.source_sha256},
                    {"output_sha256", f.outcome == "turned" || f.written_anyway ? json(output_sha256) : json(nullptr)},
                    {"backup", f.backup.empty() ? json(nullptr) : JournalPath(f.backup)},
                    {"replaced", f.replaced},
                    {"other_names", other_names},
                    {"messages", json::array()}}
                   .dump()
            << "\n";
    }
    out << json{{"type", "end"},
                {"ended", "2026-12-16T18:30:06.000Z"},
                {"interrupted", false},
                {"counts", {{"turned", turned}, {"reported", 0}, {"left", 0}}}}
               .dump()
        << "\n";
}

// A journal's lines, each parsed.
inline std::vector<nlohmann::json> JournalLines(const std::string& path) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

}  // namespace testkit
