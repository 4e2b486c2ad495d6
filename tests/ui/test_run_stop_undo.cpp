// SPDX-License-Identifier: GPL-3.0-or-later
// A run started from the main window, taken back or cut short: the journal
// it keeps, "Undo" at its end, and the ways to stop it.
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <map>

#include "batch/run_fixture.h"
#include "batch/workers.h"
#include "recorders.h"
#include "run_scene.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"
#include "windows_fixture.h"

using tolvenor::TFileProgress;
using tolvenor::TMainWindow;
using uitest::Control;
using uitest::PostClick;
using uitest::RunScene;

class RunStopUndoTest : public QObject {
    Q_OBJECT

private slots:
    // The windows' run keeps the journal the terminal's keeps, in the
    // default place, counting as the run did.
    void runKeepsAJournal() {
        RunScene scene;
        const QByteArray before = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(scene.platform.dir / "state"));
        runtest::WriteText(scene.photos + "/sub/broken.jpg", "not a photo");
        scene.Start();
        qputenv("XDG_STATE_HOME", before);
        const std::string runs = scene.platform.dir / "state/tolvenor/runs";
        const std::vector<std::string> names = runtest::FilesBelow(runs);
        QCOMPARE(names.size(), std::size_t(1));
        std::ifstream in(runs + "/" + names.front());
        QStringList lines;
        for (std::string line; std::getline(in, line);) lines << QString::fromStdString(line);
        QVERIFY(lines.front().startsWith(R"({"type":"run")"));
        QCOMPARE(lines.filter(R"({"type":"file")").size(), 3);
        QVERIFY(lines.back().startsWith(R"({"type":"end")"));
        QVERIFY(lines.back().contains(R"("counts":{"turned":2,"reported":1,"left":0})"));
    }

    // "Undo" at the end takes the run back by the journal it wrote: the
    // window's counts become the undo's, and its list, in place of the run's,
    // holds each file, last first, under a heading with the counts. Originals kept in the Trash come
    // back as they were; an output changed since the run is left; an
    // original that was not kept cannot come back. The Trash box counts only
    // while the sources are replaced: a file an other-folder output lands on
    // is not kept.
    void undoTakesTheRunBack_data() {
        QTest::addColumn<int>("option");  // 1 replace, 3 other folder
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("changeA");       // a's output written over after the run
        QTest::addColumn<int>("trashed");        // files in the Trash after the run
        QTest::addColumn<QStringList>("lines");  // {a}, {b}: the outputs
        const QString not_kept = "the file it replaced is not in the Trash and cannot be turned back.";
        QTest::newRow("kept in the Trash")
            << 1 << true << false << 2
            << QStringList{R"(Restored "{b}" from the Trash.)", R"(Restored "{a}" from the Trash.)",
                           "Undone: 2 restored, 0 removed, 0 left."};
        QTest::newRow("one changed after the run")
            << 1 << true << true << 2
            << QStringList{R"(Restored "{b}" from the Trash.)", R"(Left "{a}": it changed after the run.)",
                           "Undone: 1 restored, 0 removed, 1 left."};
        QTest::newRow("not kept") << 1 << false << false << 0
                                  << QStringList{R"(Left "{b}": )" + not_kept, R"(Left "{a}": )" + not_kept,
                                                 "Undone: 0 restored, 0 removed, 2 left."};
        QTest::newRow("other folder, box greyed")
            << 3 << true << false << 0
            << QStringList{R"(Removed "{b}", which the run made.)", R"(Left "{a}": )" + not_kept,
                           "Undone: 0 restored, 1 removed, 1 left."};
    }
    void undoTakesTheRunBack() {
        QFETCH(int, option);
        QFETCH(bool, keep);
        QFETCH(bool, changeA);
        QFETCH(int, trashed);
        QFETCH(QStringList, lines);
        RunScene scene;
        const testkit::ScopedEnv state("XDG_STATE_HOME", scene.platform.dir / "state");
        const testkit::ScopedEnv data("XDG_DATA_HOME", scene.platform.dir / "data");
        const std::string trash = scene.platform.dir / "data/Trash/files";
        const auto in_trash = [&trash] {
            return std::filesystem::exists(trash) ? static_cast<int>(runtest::FilesBelow(trash).size()) : 0;
        };
        const bool replace = option == 1;
        const std::string folder = replace ? scene.photos : scene.out;
        const std::string a = folder + "/a.jpg", b = folder + "/sub/b.jpg";
        if (!replace) runtest::WriteText(a, "an older file");
        // Of each output: its bytes before the run (none: it was not there)
        // and as the undo finds it.
        std::map<std::string, std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> bytes;
        for (const std::string& path : {a, b})
            if (std::filesystem::exists(path)) bytes[path].first = testkit::ReadBytes(path);
        Control<QRadioButton>(&scene.main, replace ? "replaceRadio" : "otherFolderRadio")->setChecked(true);
        Control<QCheckBox>(&scene.main, "keepOriginalsCheck")->setChecked(keep);
        scene.Start();
        QCOMPARE(in_trash(), trashed);
        if (changeA) runtest::WriteJpeg(a, 7);
        for (const std::string& path : {a, b}) bytes[path].second = testkit::ReadBytes(path);
        auto* undo = Control<QPushButton>(&scene.progress, "undoButton");
        QCOMPARE(undo->text(), QString("Undo"));
        QVERIFY(undo->isEnabled());
        auto* list = Control<QPlainTextEdit>(&scene.progress, "entryList");
        undo->click();
        QVERIFY(!undo->isEnabled());
        QVERIFY(scene.platform.boxes.errors.isEmpty());
        QStringList expected;
        for (QString line : lines)
            expected << line.replace("{a}", QString::fromStdString(a)).replace("{b}", QString::fromStdString(b));
        const QString counts = expected.takeLast();
        QStringList shown{counts};
        for (const QString& line : expected) shown << "    " + line;
        QCOMPARE(list->toPlainText().split('\n', Qt::SkipEmptyParts), shown);
        QCOMPARE(scene.progress.Text("currentFileLabel"), counts);
        const QRegularExpressionMatch numbers =
            QRegularExpression("Undone: (\\d+) restored, (\\d+) removed, (\\d+) left.").match(counts);
        QCOMPARE(scene.progress.Text("turnedCaption") + scene.progress.Text("turnedCount"),
                 "Restored:" + numbers.captured(1));
        QCOMPARE(scene.progress.Text("reportedCaption") + scene.progress.Text("reportedCount"),
                 "Removed:" + numbers.captured(2));
        QCOMPARE(scene.progress.Text("leftCaption") + scene.progress.Text("leftCount"), "Left:" + numbers.captured(3));
        QVERIFY(Control<QLabel>(&scene.progress, "withNoteCaption")->isHidden());
        // What the list says came back is back byte for byte, what it
        // removed is gone, what it left is as it was found (its original
        // still in the Trash).
        for (const auto& [path, seen] : bytes) {
            const QString said = expected.filter(QString::fromStdString(path)).last();
            if (said.startsWith("Removed")) {
                QVERIFY(!std::filesystem::exists(path));
            } else {
                QVERIFY2(testkit::ReadBytes(path) == (said.startsWith("Restored") ? seen.first : seen.second),
                         path.c_str());
            }
        }
        QCOMPARE(in_trash(), trashed == 0 ? 0 : int(changeA));
        // The next run counts as a run again.
        Control<QPushButton>(&scene.progress, "closeButton")->click();
        scene.Start();
        QCOMPARE(scene.progress.Text("turnedCaption"), QString("Turned:"));
        QVERIFY(!Control<QLabel>(&scene.progress, "withNoteCaption")->isHidden());
    }

    // A run that wrote nothing has nothing to take back.
    void undoOnlyAfterARunThatWrote() {
        RunScene scene;
        runtest::WriteText(scene.photos + "/a.jpg", "not a photo");
        runtest::WriteText(scene.photos + "/sub/b.jpg", "not a photo");
        scene.Start();
        QVERIFY(Control<QPushButton>(&scene.progress, "closeButton")->isEnabled());
        QVERIFY(!Control<QPushButton>(&scene.progress, "undoButton")->isEnabled());
    }

    // A stop, by any of the ways to ask, takes no further file: every photo
    // is left as it was or turned whole, the counts say which, and the
    // end tells how many were turned and how many were left.
    void stopLeavesEveryPhotoWholeAndCountsIt_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Stop") << "Stop";
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("close box") << "close box";
        QTest::newRow("main window closed") << "main window closed";
    }
    void stopLeavesEveryPhotoWholeAndCountsIt() {
        QFETCH(QString, how);
        // The run turns one photo for each processor ahead of the one it
        // writes: enough photos that some are always left.
        const int kAskedAfter = 3, kAhead = tolvenor::ProcessorCount(), kPhotos = kAskedAfter + kAhead + 3;
        RunScene scene;
        std::map<std::string, std::vector<std::uint8_t>> before;
        for (int i = 0; i < kPhotos; ++i) {
            const std::string path = scene.photos + "/p" + std::to_string(i) + ".jpg";
            runtest::WriteJpeg(path, static_cast<unsigned>(i + 3));
            before[path] = testkit::ReadBytes(path);
        }
        std::filesystem::remove_all(scene.photos + "/sub");
        std::filesystem::remove(scene.photos + "/a.jpg");
        Control<QRadioButton>(&scene.main, "replaceRadio")->setChecked(true);  // in place
        QSignalSpy closed(&scene.main, &TMainWindow::Closed);
        int after = 0;
        scene.progress.on_after = [&](const TFileProgress&) {
            if (++after != kAskedAfter) return;
            auto& progress = scene.progress;
            if (how == "Stop") PostClick(Control<QPushButton>(&progress, "stopButton"));
            if (how == "Esc")
                QCoreApplication::postEvent(&progress, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            if (how == "close box") QMetaObject::invokeMethod(&progress, "close", Qt::QueuedConnection);
            if (how == "main window closed") QMetaObject::invokeMethod(&scene.main, "close", Qt::QueuedConnection);
        };
        scene.Start();

        int turned = 0;
        for (const auto& [path, bytes] : before) {
            const auto now = testkit::ReadBytes(path);
            if (now != bytes) {
                QCOMPARE(now, runtest::RotatedBytes(bytes, 270, true, 80));
                ++turned;
            }
        }
        QVERIFY(turned >= kAskedAfter && turned <= kAskedAfter + kAhead);
        QCOMPARE(scene.progress.Text("turnedCount"), QString::number(turned));
        QCOMPARE(scene.progress.Text("leftCount"), QString::number(kPhotos - turned));
        QCOMPARE(scene.progress.Text("currentFileLabel"),
                 QString("Stopped: %1 turned, %2 left untouched.").arg(turned).arg(kPhotos - turned));
        QCOMPARE(scene.progress.finished, 1);
        QVERIFY(Control<QPushButton>(&scene.progress, "closeButton")->isEnabled());
        QVERIFY(!Control<QPushButton>(&scene.progress, "stopButton")->isEnabled());
        QCOMPARE(scene.platform.boxes.informations, QStringList{});
        QCOMPARE(closed.count(), how == "main window closed" ? 1 : 0);
        if (how != "main window closed") {
            // The next run is not stopped by the last one's request.
            Control<QPushButton>(&scene.progress, "closeButton")->click();
            scene.progress.on_after = {};
            scene.Start();
            QCOMPARE(scene.progress.Text("currentFileLabel"), QString("Done."));
        }
    }
};

QTEST_MAIN(RunStopUndoTest)
#include "test_run_stop_undo.moc"
