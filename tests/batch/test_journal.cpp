// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "base/digest.h"
#include "base/paths.h"
#include "batch/journal.h"
#include "batch/run.h"
#include "batch/run_fixture.h"
#include "batch/words.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using namespace tolvenor;
using enum TFileOption;
using nlohmann::json;
using runtest::Options;
using runtest::Recorder;
using runtest::StateHome;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::string Sha(const Bytes& bytes) { return Sha256Hex(bytes.data(), bytes.size()); }

std::vector<std::string> TextLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every line of a journal, each of which must be one whole JSON object.
std::vector<json> JournalLines(const std::string& path) {
    std::vector<json> lines;
    for (const std::string& line : TextLines(path)) {
        json value = json::parse(line, nullptr, false);
        EXPECT_TRUE(!value.is_discarded() && value.is_object() && value.contains("type")) << line;
        lines.push_back(std::move(value));
    }
    return lines;
}

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
}

// A path as a journal writes it: a string, or its bytes in hex.
std::string PathOf(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    const std::string hex = value.at("hex").get<std::string>();
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}


// The files a recorder saw, each with whether information or a warning
// came for it between its BeforeFile and AfterFile.
std::map<std::string, bool> ReportedFiles(const Recorder& rec) {
    std::map<std::string, bool> files;
    std::string current;
    for (const std::string& e : rec.events) {
        if (e.starts_with("before ")) {
            current = e.substr(7, e.find(" |") - 7);
            files[current] = false;
        } else if (e.starts_with("after ")) {
            current.clear();
        } else if (!current.empty() && (e.starts_with("info ") || e.starts_with("warning "))) {
            files[current] = true;
        }
    }
    return files;
}

TEST(BatchJournal, TellsEveryFileAsTheRunWent) {
    for (const TFileOption option : {Replace, RenameBeside, OtherFolder}) {
        SCOPED_TRACE(static_cast<int>(option));
        testkit::TempDir tmp;
        const std::string src = tmp / "src";
        // A quarter turn of 48 x 32 is made on the blocks; of 40 x 24 it
        // cannot be, and is re-encoded with the reason. A name that is no
        // UTF-8 is kept byte for byte.
        runtest::WriteJpeg(src + "/whole.jpg", 1, 48, 32);
        runtest::WriteJpeg(src + "/sub/odd.jpg", 2, 40, 24);
        runtest::WriteJpeg(src + "/latin\xff.jpg", 3, 48, 32);
        runtest::WriteText(src + "/broken.jpg", "no picture");
        std::map<std::string, Bytes> before;
        for (const std::string& name : runtest::FilesBelow(src))
            before[src + "/" + name] = testkit::ReadBytes(src + "/" + name);

        TBatchOptions o = Options(src, option);
        o.OutputFolder = tmp / "out";
        o.Turn.Lossless = true;
        o.Jobs = 2;
        o.Journal = tmp / "run.jsonl";
        const TPlan plan = Plan(o);
        ASSERT_EQ(plan.Refusal, "");
        ASSERT_EQ(plan.Outputs.size(), plan.Collected.FileList.size());
        std::map<std::string, std::string> output_of;
        for (std::size_t i = 0; i < plan.Collected.FileList.size(); ++i)
            output_of[plan.Collected.FileList[i]] = plan.Outputs[i];
        Recorder rec;
        EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::CompletedWithMessages);
        // The front end is told which journal takes this run back.
        EXPECT_EQ(rec.end.Journal, o.Journal);

        const std::vector<json> lines = JournalLines(o.Journal);
        ASSERT_GE(lines.size(), 2u);
        const json& run = lines.front();
        EXPECT_EQ(run["type"], "run");
        EXPECT_EQ(run["journal"], 1);
        EXPECT_EQ(PathOf(run["source"]), src);
        EXPECT_EQ(run["files"], 4);
        EXPECT_EQ(run["options"]["lossless"], true);
        // Counter-clockwise, as the run turns: a quarter to the right.
        EXPECT_EQ(run["options"]["angle"], 270);
        EXPECT_EQ(run["options"]["file_option"], option == Replace        ? "replace"
                                                 : option == RenameBeside ? "prefix"
                                                                          : "folder");

        const std::map<std::string, bool> reported = ReportedFiles(rec);
        std::map<std::string, json> files, writing;
        for (const json& line : lines)
            if (line["type"] == "file" || line["type"] == "writing")
                (line["type"] == "file" ? files : writing)[PathOf(line["source"])] = line;
        ASSERT_EQ(files.size(), before.size());
        int turned = 0, reports = 0;
        for (const auto& [source, bytes] : before) {
            SCOPED_TRACE(source);
            ASSERT_TRUE(files.count(source));
            const json& f = files[source];
            const std::string output = output_of.at(source);
            EXPECT_EQ(PathOf(f["output"]), output);
            EXPECT_EQ(f["angle"], 270);
            EXPECT_EQ(f["orientation"], 1);
            EXPECT_EQ(f["move"], "none");
            EXPECT_EQ(f["outcome"], reported.at(source) ? "reported" : "turned");
            ++(reported.at(source) ? reports : turned);
            if (source.ends_with("broken.jpg")) {
                EXPECT_EQ(f["outcome"], "reported");
                EXPECT_EQ(f["messages"], json::array({"Error in reading file \"" + source + "\"."}));
                EXPECT_TRUE(f["output_sha256"].is_null());
                EXPECT_TRUE(f["turn"].is_null());
                EXPECT_FALSE(writing.count(source));
                continue;
            }
            EXPECT_EQ(f["source_sha256"], Sha(bytes));
            EXPECT_EQ(f["output_sha256"], Sha(testkit::ReadBytes(output)));
            EXPECT_EQ(f["replaced"], option == Replace);
            EXPECT_TRUE(f["backup"].is_null());
            const bool odd = source.ends_with("odd.jpg");
            EXPECT_EQ(f["turn"], odd ? "reencoded" : "lossless");
            EXPECT_EQ(f["why"].is_string(), odd);
            EXPECT_EQ(f["messages"].size(), odd ? 1u : 0u);
            ASSERT_TRUE(writing.count(source));
            EXPECT_EQ(writing[source]["output_sha256"], f["output_sha256"]);
            EXPECT_EQ(writing[source]["source_sha256"], f["source_sha256"]);
        }
        const json& end = lines.back();
        EXPECT_EQ(end["type"], "end");
        EXPECT_EQ(end["interrupted"], false);
        EXPECT_EQ(end["counts"], (json{{"turned", turned}, {"reported", reports}, {"left", 0}}));
        EXPECT_EQ(turned, 3);
        // Read back, the name that is no UTF-8 is the same bytes.
        EXPECT_TRUE(ReadJournal(o.Journal).Outputs.count(output_of.at(src + "/latin\xff.jpg")));
    }
}

TEST(BatchJournal, NoneForARunThatWritesNothing) {
    StateHome state;
    testkit::TempDir tmp;
    runtest::WriteText(tmp / "empty/notes.txt", "x");
    runtest::WriteJpeg(tmp / "full/a.jpg");
    TBatchOptions no_files = Options(tmp / "empty");
    TBatchOptions refused = Options(tmp / "full", OtherFolder);
    refused.OutputFolder = tmp / "full/out";
    for (const TBatchOptions& o : {no_files, refused}) {
        Recorder rec;
        runtest::MakeRun(rec).Start(o);
    }
    EXPECT_EQ(state.Journals(), std::vector<std::string>{});
    // A run that writes keeps one in the default place, made for its user alone.
    Recorder rec;
    runtest::MakeRun(rec).Start(Options(tmp / "full"));
    ASSERT_EQ(state.Journals().size(), 1u);
    EXPECT_EQ(fs::status(JournalFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(JournalLines(state.Journals().front()).back()["type"], "end");
    EXPECT_EQ(fs::path(rec.end.Journal), fs::path(state.Journals().front()));
}

// A run that has a journal but wrote no output offers nothing to take back.
TEST(BatchJournal, NoJournalToUndoWhenNothingWasWritten) {
    testkit::TempDir tmp;
    runtest::WriteText(tmp / "src/broken.jpg", "no picture");
    TBatchOptions o = Options(tmp / "src");
    o.Journal = tmp / "run.jsonl";
    Recorder rec;
    EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::CompletedWithMessages);
    ASSERT_TRUE(fs::exists(o.Journal));
    EXPECT_EQ(rec.end.Journal, "");
}

// Photos whose run with the sources replaced is made, killed or not, and
// what a whole run makes of them.
class ResumeTree : public ::testing::Test {
protected:
    testkit::TempDir tmp;
    std::map<std::string, Bytes> originals, expected;  // by name below the source

    void SetUp() override {
        for (int i = 0; i < 8; ++i)
            runtest::WriteJpeg(
                tmp / ("originals/" + std::string(i < 4 ? "" : "sub/") + "p" + std::to_string(i) + ".jpg"), 10 + i,
                40 + 8 * i, 24);
        for (const std::string& name : runtest::FilesBelow(tmp / "originals"))
            originals[name] = testkit::ReadBytes(tmp / ("originals/" + name));
        Copy("clean");
        Recorder rec;
        TBatchOptions o = TreeOptions("clean");
        ASSERT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::Completed);
        full_pumps = rec.pumps;
        clean_journal = o.Journal;
        for (const auto& [name, bytes] : originals) expected[name] = testkit::ReadBytes(tmp / ("clean/" + name));
    }

    void Copy(const std::string& to) { fs::copy(tmp / "originals", tmp / to, fs::copy_options::recursive); }

    TBatchOptions TreeOptions(const std::string& folder) {
        TBatchOptions o = Options(tmp / folder);
        o.Jobs = 2;
        o.Journal = tmp / (folder + ".jsonl");
        return o;
    }

    // Finishes the run that `journal` records, as --resume does.
    TRunOutcome Resume(const std::string& journal, Recorder& rec) {
        TBatchOptions o = ReadJournal(journal).Options;
        o.Resume = journal;
        o.Jobs = 2;
        return runtest::MakeRun(rec).Start(o);
    }

    void ExpectTurnedOnce(const std::string& folder) {
        for (const auto& [name, bytes] : expected)
            EXPECT_TRUE(testkit::ReadBytes(tmp / (folder + "/" + name)) == bytes)
                << name << " is not turned exactly once";
        EXPECT_EQ(runtest::FilesBelow(tmp / folder).size(), expected.size()) << "a temporary file is left";
    }

    int full_pumps = 0;
    std::string clean_journal;
};

TEST_F(ResumeTree, KilledAtRandomThenResumedTurnsEveryPhotoOnce) {
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        std::mt19937 random(seed);
        const int kill_at = 1 + static_cast<int>(random() % static_cast<unsigned>(full_pumps));
        const std::string folder = "killed" + std::to_string(seed);
        SCOPED_TRACE("killed at pump " + std::to_string(kill_at) + " of " + std::to_string(full_pumps));
        Copy(folder);
        const TBatchOptions o = TreeOptions(folder);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Recorder rec;
            rec.on_pump = [&rec, kill_at] {
                if (rec.pumps == kill_at) std::raise(SIGKILL);
            };
            runtest::MakeRun(rec).Start(o);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        Recorder rec;
        if (fs::exists(o.Journal) && !TextLines(o.Journal).empty()) {
            EXPECT_EQ(Resume(o.Journal, rec), TRunOutcome::Completed);
            const std::vector<json> lines = JournalLines(o.Journal);
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const json& l) { return l["type"] == "resumed"; }),
                      1);
            EXPECT_EQ(lines.back()["counts"], (json{{"turned", 8}, {"reported", 0}, {"left", 0}}));
        } else {
            // Stopped before the journal was begun: nothing was written.
            fs::remove(o.Journal);
            EXPECT_EQ(runtest::MakeRun(rec).Start(o), TRunOutcome::Completed);
        }
        ExpectTurnedOnce(folder);
    }
}

// Stopped dead right after a "writing" line, before or after its rename:
// the journal cut there, the tree as the rename left it.
TEST_F(ResumeTree, AWritingLineTellsAnOutputPutInPlace) {
    const std::vector<std::string> clean = TextLines(clean_journal);
    std::vector<std::size_t> writes;
    for (std::size_t i = 0; i < clean.size(); ++i)
        if (json::parse(clean[i])["type"] == "writing") writes.push_back(i);
    ASSERT_EQ(writes.size(), expected.size());
    for (const std::size_t k : {std::size_t(0), writes.size() / 2, writes.size() - 1}) {
        for (const bool renamed : {false, true}) {
            const std::string folder = "cut" + std::to_string(k) + (renamed ? "after" : "before");
            SCOPED_TRACE(folder);
            Copy(folder);
            std::vector<std::string> cut;
            for (std::size_t i = 0; i <= writes[k]; ++i) {
                std::string line = clean[i];
                for (std::size_t at; (at = line.find("/clean")) != std::string::npos;)
                    line.replace(at, 6, "/" + folder);
                cut.push_back(line);
            }
            // The files before it were put in place; it, too, once renamed.
            const std::string root = tmp / folder;
            for (std::size_t w = 0; w < (renamed ? k + 1 : k); ++w) {
                const std::string output = PathOf(json::parse(cut[writes[w]])["output"]);
                testkit::WriteBytes(output, expected.at(output.substr(root.size() + 1)));
            }
            const std::string journal = tmp / (folder + ".jsonl");
            WriteLines(journal, cut);
            // Killed while writing its next line, after the rename.
            if (renamed) std::ofstream(journal, std::ios::app) << "{\"type\":\"fi";
            Recorder rec;
            EXPECT_EQ(Resume(journal, rec), TRunOutcome::Completed);
            ExpectTurnedOnce(folder);
            // The cut line stays, a line of its own that readers pass over.
            const std::vector<std::string> after = TextLines(journal);
            EXPECT_EQ(std::count(after.begin(), after.end(), "{\"type\":\"fi"), renamed ? 1 : 0);
            EXPECT_EQ(json::parse(after.back())["counts"], (json{{"turned", 8}, {"reported", 0}, {"left", 0}}));
        }
    }
}

TEST_F(ResumeTree, ASourceChangedSinceTheRunIsLeftAndNamed) {
    Copy("changed");
    Recorder first;
    TBatchOptions o = TreeOptions("changed");
    ASSERT_EQ(runtest::MakeRun(first).Start(o), TRunOutcome::Completed);
    // Cut after the first file, as a kill would; that photo edited since.
    std::vector<std::string> lines = TextLines(o.Journal);
    std::size_t first_file = 0;
    while (json::parse(lines[first_file])["type"] != "file") ++first_file;
    const std::string edited = PathOf(json::parse(lines[first_file])["source"]);
    lines.resize(first_file + 1);
    WriteLines(o.Journal, lines);
    const Bytes edit = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(16, 16, 99));
    testkit::WriteBytes(edited, edit);

    Recorder rec;
    EXPECT_EQ(Resume(o.Journal, rec), TRunOutcome::CompletedWithMessages);
    EXPECT_EQ(testkit::ReadBytes(edited), edit);
    EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "info " + ChangedSinceRunMessage(edited, o.Journal)), 1);
    const json end = JournalLines(o.Journal).back();
    EXPECT_EQ(end["counts"], (json{{"turned", 7}, {"reported", 1}, {"left", 0}}));
}

// The outputs a run put beside their sources are no sources of its resume.
TEST_F(ResumeTree, AResumeBesideTheSourcesTurnsNoOutputAgain) {
    Copy("beside");
    TBatchOptions o = TreeOptions("beside");
    o.FileOption = RenameBeside;
    Recorder first;
    ASSERT_EQ(runtest::MakeRun(first).Start(o), TRunOutcome::Completed);
    std::map<std::string, Bytes> made;
    for (const std::string& name : runtest::FilesBelow(tmp / "beside"))
        made[name] = testkit::ReadBytes(tmp / ("beside/" + name));
    ASSERT_EQ(made.size(), 2 * originals.size());
    // Killed after the first half of the files: the later outputs not made.
    std::vector<std::string> lines = TextLines(o.Journal);
    std::size_t files = 0, cut = 0;
    while (files < originals.size() / 2)
        if (json::parse(lines[cut++])["type"] == "file") ++files;
    for (std::size_t i = cut; i < lines.size(); ++i)
        if (json::parse(lines[i])["type"] == "file") fs::remove(PathOf(json::parse(lines[i])["output"]));
    lines.resize(cut);
    WriteLines(o.Journal, lines);

    Recorder rec;
    EXPECT_EQ(Resume(o.Journal, rec), TRunOutcome::Completed);
    std::map<std::string, Bytes> after;
    for (const std::string& name : runtest::FilesBelow(tmp / "beside"))
        after[name] = testkit::ReadBytes(tmp / ("beside/" + name));
    EXPECT_TRUE(after == made);
    EXPECT_EQ(json::parse(TextLines(o.Journal).back())["counts"],
              (json{{"turned", static_cast<int>(originals.size())}, {"reported", 0}, {"left", 0}}));
}

TEST(BatchPlan, ARunLeftHalfDoneIsRefusedUntilResumedOrUndone) {
    StateHome state;
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp / "src/a.jpg");
    Recorder rec;
    ASSERT_EQ(runtest::MakeRun(rec).Start(Options(tmp / "src")), TRunOutcome::Completed);
    const std::string journal = state.Journals().at(0);
    std::vector<std::string> lines = TextLines(journal);
    const std::string end = lines.back();
    const std::string undo = json{{"type", "undo"}, {"journal", 1}, {"undoes", journal}}.dump();
    struct Case {
        const char* what;
        std::vector<std::string> tail;  // after the run's lines but its end
        bool undone;
        bool refused;
    } cases[] = {
        {"ended", {end}, false, false},
        {"stopped dead", {}, false, true},
        {"resumed and stopped dead again", {end, R"({"type":"resumed","started":"x"})"}, false, true},
        {"resumed to its end", {end, R"({"type":"resumed","started":"x"})", end}, false, false},
        {"stopped dead and undone", {}, true, false},
    };
    lines.pop_back();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> text = lines;
        text.insert(text.end(), c.tail.begin(), c.tail.end());
        WriteLines(journal, text);
        const std::string undo_journal = JournalFolder() + "/zz-undo.jsonl";
        if (c.undone) WriteLines(undo_journal, {undo});
        const std::string spelt = tmp / "src/../src";  // the same folder however spelt
        const TPlan plan = Plan(Options(spelt));
        EXPECT_EQ(plan.Refusal, c.refused ? HalfDoneMessage(tmp / "src", journal) : "");
        EXPECT_EQ(plan.UnfinishedJournal, c.refused ? journal : "");
        TBatchOptions resumed = Options(spelt);
        resumed.Resume = journal;
        EXPECT_EQ(Plan(resumed).Refusal, "");
        fs::remove(undo_journal);
    }
}

// The names below the source of the files a plan chose.
std::set<std::string> Chosen(const TBatchOptions& o) {
    const TPlan plan = Plan(o);
    std::set<std::string> names;
    for (const std::string& file : plan.Collected.FileList) names.insert(file.substr(plan.Collected.Root.size()));
    return names;
}

TEST(BatchPlan, ShardsAreDisjointAndTogetherHoldEveryFile) {
    testkit::TempDir tmp;
    for (int i = 0; i < 24; ++i)
        runtest::WriteText(tmp / ("src/" + std::string(i % 3 ? "a/" : "") + std::to_string(i) + ".jpg"), "");
    const std::set<std::string> all = Chosen(Options(tmp / "src"));
    ASSERT_EQ(all.size(), 24u);
    for (const int count : {1, 3, 5}) {
        std::set<std::string> seen;
        for (int k = 1; k <= count; ++k) {
            TBatchOptions o = Options(tmp / "src");
            o.ShardIndex = k;
            o.ShardCount = count;
            for (const std::string& name : Chosen(o)) {
                EXPECT_TRUE(seen.insert(name).second) << name << " is in two shards of " << count;
                EXPECT_EQ(ShardOf(name, count), k);
            }
        }
        EXPECT_EQ(seen, all) << count << " shards";
    }
    // The shard is the one any other SHA-256 program gives.
    if (testkit::HaveCommand("sha256sum"))
        for (const std::string& name : all) {
            const std::string hex = testkit::RunCommand("printf '%s' '" + name + "' | sha256sum").substr(0, 16);
            EXPECT_EQ(ShardOf(name, 7), static_cast<int>(std::stoull(hex, nullptr, 16) % 7) + 1) << name;
        }
}

TEST(BatchPlan, AListOfFilesChoosesThemInsteadOfTheScan) {
    testkit::TempDir tmp;
    const std::string src = tmp / "src";
    for (const char* name : {"a.jpg", "b.jpg", "sub/c.jpeg", "sub/deep/d.JPG", "line\nbreak.jpg", "skipped.jpg"})
        runtest::WriteText(src + "/" + name, "");
    runtest::WriteText(src + "/notes.txt", "");
    runtest::WriteText(tmp / "elsewhere/e.jpg", "");
    fs::create_directory_symlink(tmp / "elsewhere", src + "/out-link");
    fs::create_directory_symlink(src + "/sub", src + "/in-link");
    struct Case {
        const char* what;
        std::string list;
        bool nul;
        std::set<std::string> files;
        std::size_t notes;
    } cases[] = {
        {"relative, absolute, through .. and a link inside, twice",
         "a.jpg\n" + src + "/b.jpg\nsub/deep/../c.jpeg\nin-link/deep/d.JPG\na.jpg\n\n",
         false,
         {"a.jpg", "b.jpg", "sub/c.jpeg", "sub/deep/d.JPG"},
         0},
        {"a name that is no JPEG, one that is missing", "notes.txt\nmissing.jpg\nsub\n", false, {"missing.jpg"}, 2},
        {"NUL-separated, a name holding a new line",
         std::string("line\nbreak.jpg\0a.jpg\0", 20),
         true,
         {"line\nbreak.jpg", "a.jpg"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runtest::WriteText(tmp / "list", c.list);
        TBatchOptions o = Options(src);
        o.FilesFrom = tmp / "list";
        o.FilesFromNul = c.nul;
        const TPlan plan = Plan(o);
        EXPECT_EQ(Chosen(o), c.files);
        EXPECT_EQ(plan.Unreadable.size(), c.notes);
        // Every folder of a chosen file is listed, as the scan would list it.
        for (const std::string& file : plan.Collected.FileList)
            EXPECT_TRUE(plan.Collected.Notes.Folders.count(ExtractFilePath(file))) << file;
    }
    for (const std::string& outside : {std::string("../elsewhere/e.jpg"), tmp / "elsewhere/e.jpg",
                                       std::string("out-link/e.jpg"), std::string("sub/../../src2/x.jpg")}) {
        SCOPED_TRACE(outside);
        runtest::WriteText(tmp / "list", outside + "\n");
        TBatchOptions o = Options(src);
        o.FilesFrom = tmp / "list";
        try {
            Plan(o);
            ADD_FAILURE() << "not refused";
        } catch (const EFileListError& e) {
            EXPECT_EQ(std::string(e.what()), "\"" + outside + "\" in the list of files lies outside \"" + src + "\".");
        }
    }
}

}  // namespace
