// SPDX-License-Identifier: GPL-3.0-or-later
// A plan run as a window starts it (PlanRunOptions and TBatchRun::Start):
// each named photo turned as a whole run of its own move turns it, no other
// photo touched, and the plan and each photo's move kept in the journal for
// a resume and an undo.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch/journal.h"
#include "batch/plan.h"
#include "batch/run_fixture.h"
#include "imaging/pixel_move.h"
#include "testkit/testkit.h"

using namespace tolvenor;
using namespace runtest;
namespace fs = std::filesystem;

namespace {

TPlanEntry Entry(const std::string& path, const std::string& move, std::optional<int> free_angle = {}) {
    TPlanEntry e;
    e.Path = path;
    e.Move = *MoveNamed(move);
    e.FreeAngle = free_angle;
    return e;
}

TPlanEntry AsCamera(const std::string& path) {
    TPlanEntry e;
    e.Path = path;
    e.AsCamera = true;
    return e;
}

// A whole run over `source` into `out`, turning every photo by `angle`
// (counter-clockwise) after `first`.
void WholeRun(const std::string& source, const std::string& out, TPixelMove first, int angle, bool as_camera) {
    TBatchOptions o = Options(source, TFileOption::OtherFolder);
    o.OutputFolder = out;
    o.AngleChoice = TAngleChoice::Custom;
    o.CustomAngle = std::to_string(angle);
    o.FirstMove = first;
    o.Turn.AutoOrient = as_camera;
    o.Turn.Lossless = true;
    fs::create_directories(out);
    Recorder recorder;
    // A free angle is re-encoded with a note, the run completed all the same.
    const TRunOutcome outcome = MakeRun(recorder).Start(o);
    ASSERT_TRUE(outcome == TRunOutcome::Completed || outcome == TRunOutcome::CompletedWithMessages);
}

TEST(BatchRunPlan, EachNamedPhotoTurnsAsAWholeRunOfItsMoveAndNoOtherIsTouched) {
    StateHome state;
    testkit::TempDir tmp;
    const std::string src = tmp / "src";
    fs::create_directories(src + "/sub");
    unsigned seed = 1;
    for (const char* name : {"a.jpg", "b.jpg", "sub/c.jpg", "sub/d.jpg", "sub/e.jpg"}) {
        testkit::JpegOptions options;
        if (std::string(name) == "sub/c.jpg") options.exif = testkit::CameraExif(48, 32, 8);
        testkit::WriteJpegFile(src + "/" + name, testkit::PhotoLikeBitmap(48, 32, seed++), options);
    }
    // Clockwise in the plan, counter-clockwise in the options. sub/e.jpg is
    // not named: it stays as it is.
    struct Planned {
        TPlanEntry entry;
        TPixelMove first;
        int angle;
        bool as_camera;
    };
    const Planned planned[] = {
        {Entry("a.jpg", "rotate-90"), {}, -90, false},
        {Entry("b.jpg", "flip-vertical", 30), *MoveNamed("flip-vertical"), -30, false},
        {Entry("sub/d.jpg", "transverse"), *MoveNamed("transverse"), 0, false},
        {AsCamera("sub/c.jpg"), {}, 0, true},
    };
    std::vector<TPlanEntry> entries;
    for (const Planned& p : planned) entries.push_back(p.entry);

    TBatchOptions base = Options(src, TFileOption::OtherFolder);
    base.Turn.Lossless = true;
    std::vector<std::vector<std::uint8_t>> first_outputs;
    for (const int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        TBatchOptions o = PlanRunOptions(base, entries);
        o.OutputFolder = tmp / ("out" + std::to_string(jobs));
        o.Journal = tmp / ("run" + std::to_string(jobs) + ".jsonl");
        o.Jobs = jobs;
        fs::create_directories(o.OutputFolder);
        Recorder recorder;
        const TRunOutcome outcome = MakeRun(recorder).Start(o);
        ASSERT_TRUE(outcome == TRunOutcome::Completed || outcome == TRunOutcome::CompletedWithMessages);
        EXPECT_EQ(FilesBelow(o.OutputFolder), (std::vector<std::string>{"a.jpg", "b.jpg", "sub/c.jpg", "sub/d.jpg"}));
        for (std::size_t i = 0; i < std::size(planned); ++i) {
            const std::vector<std::uint8_t> bytes = testkit::ReadBytes(o.OutputFolder + "/" + planned[i].entry.Path);
            if (jobs == 1)
                first_outputs.push_back(bytes);
            else
                EXPECT_EQ(bytes, first_outputs[i]) << planned[i].entry.Path;
        }
    }
    for (std::size_t i = 0; i < std::size(planned); ++i) {
        const Planned& p = planned[i];
        SCOPED_TRACE(p.entry.Path);
        const std::string whole = tmp / ("whole" + std::to_string(i));
        WholeRun(src, whole, p.first, p.angle, p.as_camera);
        EXPECT_EQ(first_outputs[i], testkit::ReadBytes(whole + "/" + p.entry.Path));
    }

    // The journal gives the plan back, and each photo's move.
    std::ifstream in(tmp / "run1.jsonl");
    std::string first_line;
    std::getline(in, first_line);
    EXPECT_EQ(ReadRunLine(first_line).Options.Plan, std::optional(entries));
    EXPECT_EQ(ReadJournal(tmp / "run1.jsonl").Outputs.size(), std::size(planned));
    const std::vector<std::uint8_t> bytes = testkit::ReadBytes(tmp / "run1.jsonl");
    const std::string journal(bytes.begin(), bytes.end());
    for (const char* told : {"\"first_move\":\"flip-horizontal\"", "\"first_move\":\"flip-vertical\"", "\"as_camera\":true"})
        EXPECT_NE(journal.find(told), std::string::npos) << told;
}

TEST(BatchRunPlan, APlanNameLeadingOutThroughALinkIsRefusedBeforeAnythingIsWritten) {
    StateHome state;
    testkit::TempDir tmp;
    fs::create_directories(tmp / "src");
    fs::create_directories(tmp / "elsewhere");
    WriteJpeg(tmp / "src/a.jpg");
    WriteJpeg(tmp / "elsewhere/b.jpg", 2);
    const std::vector<std::uint8_t> outside = testkit::ReadBytes(tmp / "elsewhere/b.jpg");
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "src/link");
    TBatchOptions o = PlanRunOptions(Options(tmp / "src"), {Entry("a.jpg", "rotate-90"), Entry("link/b.jpg", "none")});
    Recorder recorder;
    EXPECT_THROW(MakeRun(recorder).Start(o), EFileListError);
    EXPECT_EQ(testkit::ReadBytes(tmp / "elsewhere/b.jpg"), outside);
    EXPECT_TRUE(state.Journals().empty());
}

}  // namespace
