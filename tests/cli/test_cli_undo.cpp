// SPDX-License-Identifier: GPL-3.0-or-later
// Runs of the program taken back with --undo: originals from the Trash,
// lossless turns turned back, new outputs removed, changed ones left.
// The journals are written here from the real files (testkit/journal_fixture.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "base/trash.h"
#include "imaging/jpeg_codec.h"
#include "imaging/metadata.h"
#include "imaging/photo_parts.h"
#include "testkit/cli_runner.h"
#include "testkit/journal_fixture.h"
#include "testkit/phone_photo.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The program with `args`, its Trash and its journals in the test's folder.
testkit::CliResult RunCli(const testkit::TempDir& tmp, const std::vector<std::string>& args) {
    return testkit::RunCli(
        args, testkit::CliStart().With("XDG_DATA_HOME", tmp / "data").With("XDG_STATE_HOME", tmp / "state"));
}

// Names a file manager and a shell both find awkward.
const std::vector<std::string> kNames = {"plain.jpg", "sub/with space.jpg", "sub/100%.jpg", "Zo\xc3\xab.jpg"};

// Photos of whole coding blocks, so that quarter turns are lossless.
void WritePhotos(const testkit::TempDir& tmp, const std::vector<std::string>& names, int orientation = 1) {
    unsigned seed = 1;
    for (const std::string& name : names) {
        fs::create_directories(fs::path(tmp / ("src/" + name)).parent_path());
        testkit::JpegOptions options;
        if (orientation != 1) options.exif = testkit::CameraExif(48, 32, orientation);
        testkit::WriteJpegFile(tmp / ("src/" + name), testkit::PhotoLikeBitmap(48, 32, seed++), options);
    }
}

// The Trash's entry that its info file says came from `path`, or empty.
std::string TrashEntryOf(const fs::path& trash, const std::string& path) {
    for (const auto& e : fs::directory_iterator(trash / "info"))
        if (testkit::ReadText(e.path()).find("\nPath=" + tolvenor::PercentEncodedPath(path) + "\n") !=
            std::string::npos)
            return (trash / "files" / e.path().stem()).string();
    return {};
}

std::size_t EntriesIn(const fs::path& folder) {
    return fs::exists(folder) ? static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {})) : 0;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c != '\n') {
            line += c;
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(CliUndo, AReplacingRunWithBackupsIsTakenBackFromTheTrash) {
    testkit::TempDir tmp;
    WritePhotos(tmp, kNames);
    testkit::JournalRun run{.source = tmp / "src", .angle = -90, .backup = true};
    std::vector<Bytes> originals;
    for (const std::string& name : kNames) {
        originals.push_back(testkit::ReadBytes(tmp / ("src/" + name)));
        const std::string path = tmp / ("src/" + name);
        run.files.push_back({.source = path, .output = path, .source_sha256 = testkit::Sha256Of(path)});
    }
    fs::create_directories(tmp / "journals");
    const testkit::CliResult turned =
        RunCli(tmp, {"-r", "90", "-R", "--replace", "--backup", "--journal", tmp / "journals/run.jsonl", tmp / "src"});
    ASSERT_EQ(turned.status, 0) << turned.err;

    // While they are there, each original is in the Trash as it was, with
    // an info file that says where from and when.
    const fs::path trash = tmp.path() / "data/Trash";
    const std::regex info(
        R"(\[Trash Info\]\nPath=(/[A-Za-z0-9/%\-_.!~*'()]+)\nDeletionDate=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\n)");
    for (const auto& e : fs::directory_iterator(trash / "info")) {
        std::smatch m;
        const std::string text = testkit::ReadText(e.path());
        EXPECT_TRUE(std::regex_match(text, m, info)) << text;
    }
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        testkit::JournalFile& f = run.files[i];
        f.backup = TrashEntryOf(trash, f.source);
        ASSERT_NE(f.backup, "") << f.source;
        EXPECT_EQ(testkit::ReadBytes(f.backup), originals[i]);
        EXPECT_NE(testkit::ReadBytes(f.source), originals[i]);
        f.angle = -90;
        f.replaced = true;
    }
    EXPECT_EQ(EntriesIn(trash / "files"), kNames.size());

    const testkit::CliResult undone = RunCli(tmp, {"--undo", tmp / "journals/run.jsonl"});
    EXPECT_EQ(undone.status, 0) << undone.err;
    std::vector<std::string> restored;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        EXPECT_EQ(testkit::ReadBytes(run.files[i].source), originals[i]) << kNames[i];
        restored.push_back("Restored \"" + run.files[i].source + "\" from the Trash.");
    }
    std::sort(restored.begin(), restored.end());
    EXPECT_EQ(Lines(undone.out), restored);
    EXPECT_EQ(undone.err, "Undone: 4 restored, 0 removed, 0 left.\n");
    EXPECT_EQ(EntriesIn(trash / "files"), 0u);
    EXPECT_EQ(EntriesIn(trash / "info"), 0u);

    // The undo's own journal, beside the run's.
    std::vector<std::string> journals;
    for (const auto& e : fs::directory_iterator(tmp / "journals")) journals.push_back(e.path().filename());
    ASSERT_EQ(journals.size(), 2u);
    std::sort(journals.begin(), journals.end());
    EXPECT_TRUE(std::regex_match(journals[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}Z\.jsonl)")))
        << journals[0];
    const auto lines = testkit::JournalLines(tmp / ("journals/" + journals[0]));
    ASSERT_EQ(lines.size(), kNames.size() + 2);
    EXPECT_EQ(lines.front()["type"], "undo");
    EXPECT_EQ(lines.front()["undoes"], tmp / "journals/run.jsonl");
    // Last first: the run's outputs in the order its journal tells them, backwards.
    std::vector<std::string> run_order;
    for (const auto& line : testkit::JournalLines(tmp / "journals/run.jsonl"))
        if (line["type"] == "file") run_order.push_back(line["output"]);
    ASSERT_EQ(run_order.size(), kNames.size());
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        const auto& line = lines[1 + i];
        EXPECT_EQ(line["type"], "undone");
        EXPECT_EQ(line["output"], run_order[kNames.size() - 1 - i]);
        EXPECT_EQ(line["outcome"], "restored");
        EXPECT_EQ(line["how"], "trash");
        EXPECT_TRUE(line["reason"].is_null());
    }
    EXPECT_EQ(lines.back()["type"], "end");
    EXPECT_EQ(lines.back()["counts"], (nlohmann::json{{"restored", 4}, {"removed", 0}, {"left", 0}}));
}

// Without backups, a lossless quarter or half turn is turned back on the
// coefficients: the same pixels as before, and the orientation the camera
// wrote.
TEST(CliUndo, ALosslessRunWithoutBackupsIsTurnedBackToTheOriginalPixels) {
    struct Case {
        int degrees;  // clockwise, as given to the program
        int orientation;
        bool auto_orient;
    };
    // The orientation kept, the mirrored ones among them, or stood upright.
    const Case cases[] = {{90, 1, false}, {-90, 1, false}, {180, 1, false}, {90, 6, false}, {-90, 8, false},
                          {90, 5, false}, {-90, 7, false}, {180, 2, false}, {90, 4, false}, {90, 6, true},
                          {180, 5, true}, {-90, 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.degrees) + " degrees, orientation " + std::to_string(c.orientation) +
                     (c.auto_orient ? ", auto-oriented" : ""));
        testkit::TempDir tmp;
        WritePhotos(tmp, {"a.jpg", "b.jpg"}, c.orientation);
        testkit::JournalRun run{
            .source = tmp / "src", .angle = -c.degrees, .lossless = true, .auto_orient = c.auto_orient};
        std::vector<tolvenor::TBitmap> pixels;
        for (const char* name : {"a.jpg", "b.jpg"}) {
            const std::string path = tmp / ("src/" + std::string(name));
            const Bytes bytes = testkit::ReadBytes(path);
            pixels.push_back(tolvenor::DecodeJpeg(bytes.data(), bytes.size()).picture);
            run.files.push_back({.source = path,
                                 .output = path,
                                 .source_sha256 = testkit::Sha256Of(path),
                                 .angle = -c.degrees,
                                 .orientation = c.orientation,
                                 .turn = "lossless",
                                 .replaced = true});
        }
        std::vector<std::string> args = {"-r",        std::to_string(c.degrees), "--lossless", "--replace",
                                         "--journal", tmp / "run.jsonl",         tmp / "src"};
        if (c.auto_orient) args.insert(args.begin(), "--auto-orient");
        const testkit::CliResult turned = RunCli(tmp, args);
        ASSERT_EQ(turned.status, 0) << turned.err;

        const testkit::CliResult undone = RunCli(tmp, {"--undo", tmp / "run.jsonl"});
        EXPECT_EQ(undone.status, 0) << undone.err;
        EXPECT_EQ(undone.err, "Undone: 2 restored, 0 removed, 0 left.\n");
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string& path = run.files[i].source;
            EXPECT_NE(undone.out.find("Restored \"" + path + "\" by turning it back without loss.\n"),
                      std::string::npos)
                << undone.out;
            const Bytes bytes = testkit::ReadBytes(path);
            EXPECT_EQ(tolvenor::DecodeJpeg(bytes.data(), bytes.size()).picture, pixels[i]);
            EXPECT_EQ(tolvenor::ReadStoredOrientation(path), c.orientation);
        }
    }
}

// The parts of a JPEG file: the primary picture, the other pictures and
// the video, each as its bytes.
struct Parts {
    Bytes primary;
    std::vector<Bytes> pictures;
    Bytes video;
};

Parts PartsOf(const Bytes& file) {
    const tolvenor::TPhotoParts found = tolvenor::ReadPhotoParts(file.data(), file.size());
    EXPECT_TRUE(found.disagree.empty()) << found.disagree;
    const auto range = [&file](tolvenor::TByteRange r) {
        return Bytes(file.begin() + static_cast<long>(r.offset), file.begin() + static_cast<long>(r.end()));
    };
    Parts parts{range(found.primary), {}, {}};
    for (const tolvenor::TSecondaryPicture& p : found.secondaries) parts.pictures.push_back(range(p.bytes));
    for (const tolvenor::TTrailingData& t : found.trailing)
        if (t.kind == tolvenor::TTrailingData::TKind::Video) parts.video = range(t.bytes);
    return parts;
}

tolvenor::TBitmap Pixels(const Bytes& jpeg) { return tolvenor::DecodeJpeg(jpeg.data(), jpeg.size()).picture; }

// A phone photo turned without loss and without a backup is turned back
// with its parts, as the run carried them: the primary's and each other
// picture's coefficients come back, and with them their coded bytes (where
// the source was coded with libjpeg's standard tables), and the video byte
// for byte, its display matrix turned back. The segments the run writes
// anew (the JFIF segment, the EXIF thumbnail, the XMP, the places in the
// MPF index) are written anew: the kit's photos carry them as the program
// writes them, so here the whole file comes back byte for byte.
TEST(CliUndo, APhonePhotoIsTurnedBackWithItsParts) {
    struct Case {
        const char* name;
        testkit::PhonePhotoOptions photo;
        int degrees;  // clockwise, as given to the program
        bool auto_orient;
    };
    const Case cases[] = {
        {"a gain map", {}, 90, false},
        {"a gain map and a video", {.video = true}, -90, false},
        {"a colour gain map", {.colour_gain_map = true}, 180, false},
        {"a video announced by its offset", {.gain_map = false, .video = true, .video_by_offset = true}, 90, false},
        {"orientation 6, kept", {.video = true, .orientation = 6}, 90, false},
        {"orientation 6, stood upright", {.video = true, .orientation = 6}, -90, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.degrees) + " degrees");
        testkit::TempDir tmp;
        fs::create_directories(tmp / "src");
        const std::string path = tmp / "src/phone.jpg";
        const Bytes source = testkit::MakePhonePhoto(c.photo).bytes;
        testkit::WriteBytes(path, source);
        std::vector<std::string> args = {"-r",        std::to_string(c.degrees), "--lossless", "--replace",
                                         "--journal", tmp / "run.jsonl",         tmp / "src"};
        if (c.auto_orient) args.insert(args.begin(), "--auto-orient");
        const testkit::CliResult turned = RunCli(tmp, args);
        ASSERT_EQ(turned.status, 0) << turned.err;
        const Parts before = PartsOf(source), forward = PartsOf(testkit::ReadBytes(path));
        ASSERT_EQ(forward.pictures.size(), before.pictures.size());
        ASSERT_EQ(forward.video.empty(), before.video.empty());
        if (!before.video.empty()) {
            EXPECT_NE(forward.video, before.video);
        }

        const testkit::CliResult undone = RunCli(tmp, {"--undo", tmp / "run.jsonl"});
        EXPECT_EQ(undone.status, 0) << undone.err;
        EXPECT_EQ(undone.err, "Undone: 1 restored, 0 removed, 0 left.\n");
        EXPECT_NE(undone.out.find("Restored \"" + path + "\" by turning it back without loss.\n"), std::string::npos)
            << undone.out;
        const Bytes back = testkit::ReadBytes(path);
        const Parts after = PartsOf(back);
        EXPECT_EQ(Pixels(after.primary), Pixels(before.primary));
        EXPECT_EQ(testkit::CodedData(after.primary), testkit::CodedData(before.primary));
        ASSERT_EQ(after.pictures.size(), before.pictures.size());
        for (std::size_t k = 0; k < before.pictures.size(); ++k) {
            EXPECT_EQ(Pixels(after.pictures[k]), Pixels(before.pictures[k]));
            EXPECT_EQ(testkit::CodedData(after.pictures[k]), testkit::CodedData(before.pictures[k]));
        }
        EXPECT_EQ(after.video, before.video);
        EXPECT_EQ(tolvenor::ReadStoredOrientation(path), std::max(c.photo.orientation, 1));
        EXPECT_EQ(back, source);
    }
}

// What cannot be taken back is named and left as it is; the rest is taken
// back all the same, and the status says something was left.
TEST(CliUndo, WhatCannotBeTakenBackIsNamedAndLeft) {
    const std::vector<std::string> names = {"kept.jpg", "changed.jpg", "gone.jpg", "lost.jpg", "swapped.jpg"};
    testkit::TempDir tmp;
    WritePhotos(tmp, names);
    testkit::JournalRun run{.source = tmp / "src", .angle = -90, .backup = true};
    std::map<std::string, Bytes> before;
    for (const std::string& name : names) {
        const std::string path = tmp / ("src/" + name);
        run.files.push_back(
            {.source = path, .output = path, .source_sha256 = testkit::Sha256Of(path), .angle = -90, .replaced = true});
    }
    ASSERT_EQ(RunCli(tmp, {"-r", "90", "--replace", "--backup", "--journal", tmp / "run.jsonl", tmp / "src"}).status,
              0);
    for (testkit::JournalFile& f : run.files) f.backup = TrashEntryOf(tmp.path() / "data/Trash", f.source);
    // After the run: one output written again, one removed, one original
    // taken out of the Trash for good and one written over there.
    testkit::WriteBytes(tmp / "src/changed.jpg", {0xFF, 0xD8, 0xFF, 0xD9});
    fs::remove(tmp / "src/gone.jpg");
    fs::remove(run.files[3].backup);
    testkit::WriteBytes(run.files[4].backup, {1, 2, 3});
    const Bytes kept = testkit::ReadBytes(run.files[0].backup);
    for (const std::string& name : names)
        if (name != "gone.jpg") before[name] = testkit::ReadBytes(tmp / ("src/" + name));
    const Bytes changed_original = testkit::ReadBytes(run.files[1].backup);

    const testkit::CliResult undone = RunCli(tmp, {"--undo", tmp / "run.jsonl"});
    EXPECT_EQ(undone.status, 1);
    EXPECT_EQ(undone.out, "Restored \"" + (tmp / "src/kept.jpg") + "\" from the Trash.\n");
    const auto left = [&tmp](const std::string& name, const std::string& why) {
        return "Left \"" + (tmp / ("src/" + name)) + "\": " + why + "\n";
    };
    // In the order the run went, backwards; the closing line last.
    const std::string closing = "Undone: 1 restored, 0 removed, 4 left.\n";
    ASSERT_TRUE(undone.err.ends_with(closing)) << undone.err;
    EXPECT_EQ(Lines(undone.err.substr(0, undone.err.size() - closing.size())),
              Lines(left("swapped.jpg", "the file it replaced changed in the Trash.") +
                    left("lost.jpg", "the file it replaced is not in the Trash and cannot be turned back.") +
                    left("gone.jpg", "it is no longer there.") + left("changed.jpg", "it changed after the run.")));
    EXPECT_EQ(testkit::ReadBytes(tmp / "src/kept.jpg"), kept);
    for (const std::string name : {"changed.jpg", "lost.jpg", "swapped.jpg"})
        EXPECT_EQ(testkit::ReadBytes(tmp / ("src/" + name)), before[name]) << name;
    EXPECT_FALSE(fs::exists(tmp / "src/gone.jpg"));
    // What is still in the Trash stays there, for the user to take.
    EXPECT_EQ(testkit::ReadBytes(run.files[1].backup), changed_original);
    EXPECT_EQ(testkit::ReadBytes(run.files[4].backup), (Bytes{1, 2, 3}));
}

// A run that wrote beside its sources is undone by removing what it wrote;
// without a journal named, the last run's is taken.
TEST(CliUndo, ASuffixRunIsUndoneByRemovingItsOutputs) {
    testkit::TempDir tmp;
    WritePhotos(tmp, {"a.jpg", "sub/b.jpg"});
    testkit::JournalRun run{.source = tmp / "src", .file_option = "suffix", .angle = -180};
    std::vector<Bytes> sources;
    for (const char* name : {"a", "sub/b"}) {
        const std::string source = tmp / ("src/" + std::string(name) + ".jpg");
        sources.push_back(testkit::ReadBytes(source));
        run.files.push_back({.source = source,
                             .output = tmp / ("src/" + std::string(name) + "_r.jpg"),
                             .source_sha256 = testkit::Sha256Of(source),
                             .angle = -180});
    }
    ASSERT_EQ(RunCli(tmp, {"-r", "180", "-R", "--suffix", "_r", tmp / "src"}).status, 0);
    // The run's own journal, in the default place, is the one undone.
    const fs::path runs = tmp.path() / "state/tolvenor/runs";
    ASSERT_EQ(EntriesIn(runs), 1u);
    // An older run's journal and a newer undo's are not the last run's.
    testkit::WriteJournal(runs / "2026-12-15T10-00-00.000Z.jsonl",
                          {.source = tmp / "src", .file_option = "suffix", .angle = -180});
    testkit::WriteBytes(runs / "2026-12-17T10-00-00.000Z.jsonl", [] {
        const std::string undo = R"({"type":"undo","journal":1,"undoes":"/x"})"
                                 "\n";
        return Bytes(undo.begin(), undo.end());
    }());

    const testkit::CliResult undone = RunCli(tmp, {"--undo"});
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(Lines(undone.out),
              (std::vector<std::string>{"Removed \"" + run.files[0].output + "\", which the run made.",
                                        "Removed \"" + run.files[1].output + "\", which the run made."}));
    EXPECT_FALSE(fs::exists(run.files[0].output));
    EXPECT_FALSE(fs::exists(run.files[1].output));
    EXPECT_EQ(testkit::ReadBytes(run.files[0].source), sources[0]);
    EXPECT_EQ(testkit::ReadBytes(run.files[1].source), sources[1]);
    EXPECT_EQ(EntriesIn(runs), 4u);  // the undo's journal is added
}

// A journal naming a file the run did not make, by a name with a NUL that
// would be cut to another file's: left, and named whole.
TEST(CliUndo, AForgedNameIsLeftAndToldWhole) {
    testkit::TempDir tmp;
    WritePhotos(tmp, {"keep.jpg"});
    const std::string keep = tmp / "src/keep.jpg";
    const Bytes before = testkit::ReadBytes(keep);
    const std::string forged = keep + std::string(1, '\0') + "x.jpg";
    testkit::JournalRun run{.source = tmp / "src"};
    run.files.push_back({.source = forged, .output = forged, .output_sha256 = testkit::Sha256Of(keep)});
    testkit::WriteJournal(tmp / "run.jsonl", run);

    const testkit::CliResult undone = RunCli(tmp, {"--undo", tmp / "run.jsonl"});
    EXPECT_EQ(undone.status, 1);
    EXPECT_EQ(undone.out, "");
    EXPECT_EQ(undone.err, "Left \"" + keep +
                              "\\000x.jpg\": the journal gives a path with a NUL byte, which no file's name holds.\n"
                              "Undone: 0 restored, 0 removed, 1 left.\n");
    EXPECT_EQ(testkit::ReadBytes(keep), before);
}

TEST(CliUndo, AJournalThatCannotBeHadEndsTheUndo) {
    testkit::TempDir tmp;
    const testkit::CliResult none = RunCli(tmp, {"--undo"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "No run journal found in \"" + (tmp / "state/tolvenor/runs") + "\".\n");
    testkit::WriteBytes(tmp / "notes.jsonl", {'{', '}', '\n'});
    const testkit::CliResult other = RunCli(tmp, {"--undo", tmp / "notes.jsonl"});
    EXPECT_EQ(other.status, 2);
    EXPECT_EQ(other.err, "\"" + (tmp / "notes.jsonl") + "\" is no run journal.\n");
    const testkit::CliResult missing = RunCli(tmp, {"--undo", tmp / "missing.jsonl"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "Cannot read journal \"" + (tmp / "missing.jsonl") + "\". No such file or directory\n");
}

}  // namespace
