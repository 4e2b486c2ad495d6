// SPDX-License-Identifier: GPL-3.0-or-later
// The review window's plan run through the main window's progress window:
// it writes the planned photos and nothing else, its Undo gives every byte
// back, and it writes what the terminal tool writes for the same plan.
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QtTest>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "batch/run.h"
#include "batch/run_fixture.h"
#include "run_scene.h"
#include "testkit/cli_runner.h"
#include "testkit/testkit.h"
#include "ui/review_window.h"
#include "windows_fixture.h"

using tolvenor::TReviewAction;
using tolvenor::TReviewWindow;
using uitest::Control;
using uitest::JpegSize;
using uitest::RunScene;

namespace {

using Bytes = std::map<std::string, std::vector<std::uint8_t>>;

// Every file below `folder` and its bytes, by relative path.
Bytes BytesBelow(const std::string& folder) {
    Bytes bytes;
    for (const std::string& file : runtest::FilesBelow(folder)) bytes[file] = testkit::ReadBytes(folder + "/" + file);
    return bytes;
}

// Opens the review window from the main window and plans `moves` (by path
// relative to the photos' folder); every named photo must be listed.
TReviewWindow& Plan(RunScene& scene, const std::map<std::string, std::vector<TReviewAction>>& moves, int photos) {
    Control<QPushButton>(&scene.main, "reviewButton")->click();
    TReviewWindow& review = scene.main.ReviewWindow();
    [&] { QTRY_COMPARE(review.Model().rowCount(), photos); }();
    int found = 0;
    for (int row = 0; row < review.Model().rowCount(); ++row) {
        const std::string path = review.Model().FilePath(row).toStdString().substr(scene.photos.size() + 1);
        const auto it = moves.find(path);
        if (it == moves.end()) continue;
        ++found;
        for (const TReviewAction action : it->second) review.Model().Apply({row}, action);
    }
    [&] { QCOMPARE(found, static_cast<int>(moves.size())); }();
    return review;
}

}  // namespace

class ReviewRunTest : public QObject {
    Q_OBJECT

private slots:
    // Over the originals, kept in the Trash: the three planned photos are
    // written, each its own way, the others keep every byte, and the
    // progress window's Undo brings back the folder as it was.
    void turnWritesOnlyThePlannedPhotosAndUndoGivesEveryByteBack() {
        RunScene scene;
        const testkit::ScopedEnv state("XDG_STATE_HOME", scene.platform.dir / "state");
        const testkit::ScopedEnv data("XDG_DATA_HOME", scene.platform.dir / "data");
        for (unsigned i = 0; i < 6; ++i) runtest::WriteJpeg(scene.photos + "/p" + std::to_string(i) + ".jpg", 10 + i);
        Control<QRadioButton>(&scene.main, "replaceRadio")->setChecked(true);
        Control<QCheckBox>(&scene.main, "keepOriginalsCheck")->setChecked(true);
        const Bytes before = BytesBelow(scene.photos);
        QCOMPARE(before.size(), std::size_t(8));

        const std::map<std::string, QSize> planned{{"p1.jpg", {24, 40}}, {"p4.jpg", {24, 40}}, {"sub/b.jpg", {40, 24}}};
        TReviewWindow& review = Plan(scene,
                                     {{"p1.jpg", {TReviewAction::TurnRight}},
                                      {"p4.jpg", {TReviewAction::TurnLeft}},
                                      {"sub/b.jpg", {TReviewAction::FlipLeftRight}}},
                                     8);
        auto* turn = Control<QPushButton>(&review, "turnButton");
        QCOMPARE(turn->text(), QString("Turn 3 photos"));
        turn->click();
        QTRY_VERIFY(!tolvenor::TBatchRun::Running());
        QVERIFY(scene.platform.boxes.errors.isEmpty());
        QCOMPARE(scene.progress.finished, 1);

        const Bytes after = BytesBelow(scene.photos);
        QCOMPARE(after.size(), before.size());
        for (const auto& [file, bytes] : before) {
            QVERIFY2(after.count(file), file.c_str());
            const auto it = planned.find(file);
            if (it == planned.end()) {
                QVERIFY2(after.at(file) == bytes, file.c_str());
            } else {
                QVERIFY2(after.at(file) != bytes, file.c_str());
                QCOMPARE(JpegSize(scene.photos + "/" + file), it->second);
            }
        }
        auto* undo = Control<QPushButton>(&scene.progress, "undoButton");
        QVERIFY(undo->isEnabled());
        undo->click();
        QTRY_VERIFY(BytesBelow(scene.photos) == before);
        QVERIFY(scene.platform.boxes.errors.isEmpty());
        QVERIFY(!std::filesystem::exists(scene.platform.dir / "data/Trash/files") ||
                runtest::FilesBelow(scene.platform.dir / "data/Trash/files").empty());
    }

    // The plan the window saves, run by the terminal tool with the options
    // that say what the main window's choices say, writes the same bytes as
    // the window's own run: the two front ends turn a plan alike.
    void theWindowsRunGivesTheBytesOfItsSavedPlanRunByTheTerminalTool_data() {
        QTest::addColumn<bool>("lossless");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("re-encoded at quality 85") << false << QStringList{"-q", "85"};
        QTest::newRow("lossless, stored upright") << true << QStringList{"--lossless", "--auto-orient"};
    }
    void theWindowsRunGivesTheBytesOfItsSavedPlanRunByTheTerminalTool() {
        QFETCH(bool, lossless);
        QFETCH(QStringList, options);
        RunScene scene;
        const testkit::ScopedEnv state("XDG_STATE_HOME", scene.platform.dir / "state");
        // A photo the camera tagged as turned a quarter right, and one whose
        // edges are no whole number of blocks, which a lossless run re-encodes.
        testkit::JpegOptions tagged;
        tagged.exif = testkit::CameraExif(48, 32, 6);
        testkit::WriteJpegFile(scene.photos + "/tagged.jpg", testkit::PhotoLikeBitmap(48, 32, 5), tagged);
        runtest::WriteJpeg(scene.photos + "/odd.jpg", 6, 36, 20);
        runtest::WriteJpeg(scene.photos + "/untouched.jpg", 7);
        Control<QCheckBox>(&scene.main, "compressCheck")->setChecked(!lossless);
        Control<QSlider>(&scene.main, "qualitySlider")->setValue(85);
        Control<QCheckBox>(&scene.main, "losslessCheck")->setChecked(lossless);
        Control<QCheckBox>(&scene.main, "autoOrientCheck")->setChecked(lossless);

        TReviewWindow& review = Plan(scene,
                                     {{"a.jpg", {TReviewAction::TurnRight}},
                                      {"sub/b.jpg", {TReviewAction::FlipTopBottom, TReviewAction::TurnLeft}},
                                      {"tagged.jpg", {TReviewAction::AsCamera}},
                                      {"odd.jpg", {TReviewAction::HalfTurn}}},
                                     5);
        const std::string plan = scene.platform.dir / "plan.jsonl";
        scene.platform.save_picker.answer = QString::fromStdString(plan);
        Control<QPushButton>(&review, "savePlanButton")->click();
        QVERIFY(std::filesystem::exists(plan));
        Control<QPushButton>(&review, "turnButton")->click();
        QTRY_VERIFY(!tolvenor::TBatchRun::Running());
        QVERIFY(scene.platform.boxes.errors.isEmpty());

        const std::string by_tool = scene.platform.dir / "by-tool";
        std::vector<std::string> args{"--plan", plan};
        for (const QString& option : options) args.push_back(option.toStdString());
        args.insert(args.end(), {"-o", by_tool, scene.photos});
        const testkit::CliResult cli = testkit::RunCli(args);
        QVERIFY2(cli.status == 0, (cli.out + cli.err).c_str());

        const Bytes window = BytesBelow(scene.out), tool = BytesBelow(by_tool);
        QCOMPARE(window.size(), std::size_t(4));
        QVERIFY(!window.count("untouched.jpg"));
        for (const auto& [file, bytes] : window) {
            QVERIFY2(tool.count(file), file.c_str());
            QVERIFY2(tool.at(file) == bytes, file.c_str());
        }
        QCOMPARE(tool.size(), window.size());
    }
};

QTEST_MAIN(ReviewRunTest)
#include "test_review_run.moc"
