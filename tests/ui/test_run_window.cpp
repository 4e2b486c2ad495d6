// SPDX-License-Identifier: GPL-3.0-or-later
// A run started from the main window: the progress window in its place,
// its labels and bar, "Close", the buttons that work during a run, the
// messages, auto-close, and a start request while a run is under way.
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QKeyEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "batch/run_fixture.h"
#include "imaging/jpeg_codec.h"
#include "batch/workers.h"
#include "imaging/rotate.h"
#include "recorders.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"
#include "ui/windows.h"
#include "run_scene.h"
#include "windows_fixture.h"

using tolvenor::TFileProgress;
using tolvenor::TMainWindow;
using uitest::Control;
using uitest::JpegSize;
using uitest::PostClick;
using uitest::RunScene;
using uitest::SaveArtefact;
using uitest::WatchedProgress;

class RunWindowTest : public QObject {
    Q_OBJECT

private slots:
    void runShowsItsProgressInPlaceOfTheMainWindow() {
        RunScene scene;
        scene.Start();
        const QString during = "close=0 progress=1 main=0";
        QCOMPARE(scene.progress.seen, (QStringList{"before: total 2 done 0 left 2 bar 0/2 " + during,
                                                   "after: total 2 done 1 left 1 bar 1/2 " + during,
                                                   "before: total 2 done 1 left 1 bar 1/2 " + during,
                                                   "after: total 2 done 2 left 0 bar 2/2 " + during}));
        QCOMPARE(scene.progress.Text("currentFileLabel"), QString("Done."));
        QCOMPARE(scene.progress.Snapshot("end"),
                 QString("end: total 2 done 2 left 0 bar 2/2 close=1 progress=1 main=0"));
        QCOMPARE(JpegSize(scene.out + "/a.jpg"), QSize(24, 40));
        QCOMPARE(JpegSize(scene.out + "/sub/b.jpg"), QSize(24, 40));
        QVERIFY(scene.platform.boxes.errors.isEmpty() && scene.platform.boxes.informations.isEmpty());

        Control<QPushButton>(&scene.progress, "closeButton")->click();
        QVERIFY(!scene.progress.isVisible());
        QVERIFY(scene.main.isVisible());
    }

    // Clicks that arrive while files are turned are handled at the run's
    // next pump, and the run goes on.
    void helpAndWebSiteWorkDuringARun() {
        RunScene scene;
        std::size_t opened_during_first_file = 0;
        scene.progress.on_before = [&](const TFileProgress& progress) {
            if (progress.Done == 0) {
                PostClick(Control<QPushButton>(&scene.progress, "helpButton"));
                PostClick(Control<QPushButton>(&scene.progress, "webSiteButton"));
            } else {
                opened_during_first_file = scene.platform.shell.opened.size();
            }
        };
        scene.Start();
        QCOMPARE(opened_during_first_file, 2u);
        QCOMPARE(scene.platform.shell.opened,
                 (std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(scene.platform.dir / "help.html")),
                                    QUrl("https://tolvenor.example.org/?id=tolvenor")}));
        QCOMPARE(scene.progress.Text("currentFileLabel"), QString("Done."));
        QCOMPARE(runtest::FilesBelow(scene.out), (std::vector<std::string>{"a.jpg", "sub/b.jpg"}));
    }

    void startRequestDuringARunIsIgnored() {
        RunScene scene;
        scene.progress.on_before = [&](const TFileProgress&) {
            Control<QToolButton>(&scene.main, "toolbarStartButton")->click();
        };
        scene.Start();
        QCOMPARE(scene.progress.finished, 1);
        QCOMPARE(scene.progress.seen.size(), 4);
        QVERIFY(scene.platform.boxes.errors.isEmpty());
    }

    // A file that fails ends the run there, in the error box, with "Close"
    // enabled and the failing file still shown: here an output that may not
    // be written over.
    void failingFileEndsTheRun() {
        RunScene scene;
        for (const char* name : {"/a.jpg", "/sub/b.jpg"}) {
            runtest::WriteText(scene.out + name, "kept");
            std::filesystem::permissions(scene.out + name, std::filesystem::perms::owner_read);
        }
        scene.Start();
        QCOMPARE(scene.platform.boxes.errors.size(), 1);
        QVERIFY(scene.platform.boxes.errors.front().startsWith("Cannot create file \"" +
                                                               QString::fromStdString(scene.out)));
        QCOMPARE(scene.progress.seen.size(), 1);
        const std::string failing = tolvenor::PathBytes(scene.progress.Text("currentFileLabel"));
        QVERIFY(failing == scene.photos + "/a.jpg" || failing == scene.photos + "/sub/b.jpg");
        QCOMPARE(scene.progress.Snapshot("end"),
                 QString("end: total 2 done 0 left 2 bar 0/2 close=1 progress=1 main=0"));
        QCOMPARE(testkit::ReadText(scene.out + "/a.jpg"), std::string("kept"));
        QCOMPARE(testkit::ReadText(scene.out + "/sub/b.jpg"), std::string("kept"));
    }

    void autoCloseAfterACleanRun() {
        RunScene scene;
        Control<QCheckBox>(&scene.main, "autoCloseCheck")->setChecked(true);
        scene.Start();
        QVERIFY(!scene.progress.isVisible());
        QVERIFY(scene.main.isVisible());
    }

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

    // Each photo that needs a look goes to the list, in the terminal tool's
    // words, with no box to click away; the run goes on, the counts tell
    // what was turned and what was reported, the end says how many need a
    // look instead of "Done.", and the window stays for the user to read.
    void everyFileThatNeedsALookIsListed() {
        RunScene scene;
        Control<QCheckBox>(&scene.main, "autoCloseCheck")->setChecked(true);
        Control<QCheckBox>(&scene.main, "autoOrientCheck")->setChecked(true);  // as the camera recorded
        runtest::WriteText(scene.photos + "/sub/notes.jpg", "not a photo");
        auto truncated = testkit::ReadBytes(scene.photos + "/a.jpg");
        truncated.resize(testkit::ScanDataOffset(truncated) +
                         (truncated.size() - testkit::ScanDataOffset(truncated)) / 2);
        testkit::WriteBytes(scene.photos + "/cut.jpg", truncated);
        testkit::JpegOptions upright;
        upright.exif = testkit::CameraExif(40, 24, 6);  // to be shown a quarter turned to the right
        testkit::WriteJpegFile(scene.photos + "/camera.jpg", testkit::PhotoLikeBitmap(40, 24, 3), upright);
        scene.Start();

        QCOMPARE(scene.platform.boxes.informations, QStringList{});
        QCOMPARE(scene.platform.boxes.errors, QStringList{});
        QCOMPARE(scene.progress.Counts(), QString("total 5 done 3 left 0 bar 5/5"));
        QCOMPARE(scene.progress.Text("reportedCount"), QString("2"));
        QStringList listed = Control<QPlainTextEdit>(&scene.progress, "entryList")->toPlainText().split('\n');
        listed.sort();
        QCOMPARE(listed, (QStringList{
                             "Data of \"" + QString::fromStdString(scene.photos) +
                                 "/cut.jpg\" ends early; the missing part is filled in.",
                             "Error in reading file \"" + QString::fromStdString(scene.photos) + "/sub/notes.jpg\"."}));
        QCOMPARE(scene.progress.Text("currentFileLabel"), QString("2 files need a look: see the list below."));
        QVERIFY(scene.progress.isVisible());
        QVERIFY(!scene.main.isVisible());
        QCOMPARE(scene.progress.focusWidget(), Control<QPushButton>(&scene.progress, "closeButton"));
        QVERIFY(!Control<QPushButton>(&scene.progress, "stopButton")->isEnabled());
        // Turned as the camera recorded, the photo is stored upright: the
        // quarter turn asked for is made on what the camera showed.
        QCOMPARE(JpegSize(scene.out + "/camera.jpg"), QSize(40, 24));
        QCOMPARE(JpegSize(scene.out + "/a.jpg"), QSize(24, 40));
        QVERIFY(!std::filesystem::exists(scene.out + "/sub/notes.jpg"));
        SaveArtefact(scene.progress, "progress-list.png");
        // The list is text to be selected and copied.
        auto* list = Control<QPlainTextEdit>(&scene.progress, "entryList");
        QVERIFY(list->isReadOnly());
        QVERIFY(list->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        list->selectAll();
        list->copy();
        QVERIFY(QApplication::clipboard()->text().contains("cut.jpg"));
    }

    // With compression clear and "Force lossless JPEG operations." checked,
    // a photo that allows it is turned on its coefficients, with no loss;
    // the others are turned the usual way and listed with the reason.
    void losslessTurnsWhereThePhotoAllowsIt() {
        RunScene scene;  // its two photos of 40 x 24 have no whole blocks along their edges
        runtest::WriteJpeg(scene.photos + "/even.jpg", 4, 48, 32);
        const auto even = testkit::ReadBytes(scene.photos + "/even.jpg");
        Control<QCheckBox>(&scene.main, "compressCheck")->setChecked(false);
        Control<QCheckBox>(&scene.main, "losslessCheck")->setChecked(true);
        scene.Start();

        testkit::TempDir tmp;
        testkit::WriteBytes(tmp / "in.jpg", even);
        testkit::RecordingBox quiet;
        tolvenor::Rotate(tmp / "in.jpg", tmp / "out.jpg", {270, {.Compress = false, .Lossless = true}}, quiet);
        QCOMPARE(testkit::ReadBytes(scene.out + "/even.jpg"), testkit::ReadBytes(tmp / "out.jpg"));
        QVERIFY(testkit::ReadBytes(scene.out + "/even.jpg") != runtest::RotatedBytes(even, 270));
        QStringList listed = Control<QPlainTextEdit>(&scene.progress, "entryList")->toPlainText().split('\n');
        listed.sort();
        QCOMPARE(listed.size(), 2);
        QVERIFY(listed[0].startsWith("Re-encoded \"" + QString::fromStdString(scene.photos) + "/a.jpg\": "));
        QVERIFY(listed[1].startsWith("Re-encoded \"" + QString::fromStdString(scene.photos) + "/sub/b.jpg\": "));
        QCOMPARE(scene.progress.Counts(), QString("total 3 done 3 left 0 bar 3/3"));
        QCOMPARE(scene.progress.Text("currentFileLabel"), QString("2 files need a look: see the list below."));
        // With compression chosen the greyed box is not in effect.
        Control<QPushButton>(&scene.progress, "closeButton")->click();
        Control<QCheckBox>(&scene.main, "compressCheck")->setChecked(true);
        QVERIFY(Control<QCheckBox>(&scene.main, "losslessCheck")->isChecked());
        scene.Start();
        QCOMPARE(scene.progress.Text("currentFileLabel"), QString("Done."));
        QCOMPARE(testkit::ReadBytes(scene.out + "/even.jpg"), runtest::RotatedBytes(even, 270, true, 80));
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

    // A first start: the built-in defaults replace the originals and leave
    // the output folder field empty. The field counts only for the other
    // folder; with the other options text left in it makes no folder.
    void outputFolderFieldOnlyForTheOtherFolder_data() {
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("turned");  // below the photos' folder
        QTest::newRow("replace, field empty") << 1 << ""
                                              << "a.jpg";
        QTest::newRow("replace, text left in the field") << 1 << "left/over"
                                                         << "a.jpg";
        QTest::newRow("rename, text left in the field") << 2 << "left/over"
                                                        << "arotated_.jpg";
    }
    void outputFolderFieldOnlyForTheOtherFolder() {
        QFETCH(int, option);
        QFETCH(QString, output);
        QFETCH(QString, turned);
        uitest::TestPlatform platform;
        const std::string photos = platform.dir / "photos";
        runtest::WriteJpeg(photos + "/a.jpg");
        TMainWindow main;
        WatchedProgress progress;
        QCOMPARE(main.Options().FileOption, tolvenor::TFileOption::Replace);
        QCOMPARE(Control<QLineEdit>(&main, "outputFolderEdit")->text(), QString());
        Control<QLineEdit>(&main, "sourceFolderEdit")->setText(QString::fromStdString(photos));
        if (option == 2) Control<QRadioButton>(&main, "renameBesideRadio")->setChecked(true);
        const QString left = QString::fromStdString(platform.dir.path().string()) + "/" + output;
        if (!output.isEmpty()) Control<QLineEdit>(&main, "outputFolderEdit")->setText(left);
        main.show();
        Control<QPushButton>(&main, "startButton")->click();
        QCOMPARE(platform.boxes.errors, QStringList{});
        QCOMPARE(progress.Text("currentFileLabel"), QString("Done."));
        QCOMPARE(JpegSize(photos + "/" + turned.toStdString()), QSize(24, 40));
        QVERIFY(!std::filesystem::exists(platform.dir / "left"));
    }

    // With the photos only in subfolders and "Include subfolders" clear,
    // the message says how many there are and what would take them in.
    void noPhotosAtTheTopNamesThoseBelow() {
        RunScene scene;
        std::filesystem::remove(scene.photos + "/a.jpg");
        runtest::WriteJpeg(scene.photos + "/sub/deeper/c.jpg");
        Control<QCheckBox>(&scene.main, "includeSubfoldersCheck")->setChecked(false);
        scene.Start();
        QCOMPARE(scene.platform.boxes.informations,
                 QStringList{"No JPEG files found in \"" + QString::fromStdString(scene.photos) +
                             "\". Its subfolders hold 2 JPEG files; \"Include subfolders\" would take them in."});
        QVERIFY(!scene.progress.isVisible());
        Control<QCheckBox>(&scene.main, "includeSubfoldersCheck")->setChecked(true);
        scene.Start();
        QCOMPARE(scene.progress.Text("currentFileLabel"), QString("Done."));
        QCOMPARE(scene.platform.boxes.informations.size(), 1);
    }

    // Every field is checked before the progress window opens: the message
    // names the field and the field gets the cursor; nothing is written. So
    // are the refusals that need the tree read, and the tree without photos.
    void runsThatEndBeforeTheProgressWindow_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("fileOption");  // the radio button chosen
        QTest::addColumn<QString>("insertedText");
        QTest::addColumn<QString>("angle");    // typed, the typed angle chosen; none: "90"
        QTest::addColumn<QString>("quality");  // the text beside "Compress images, ratio:"
        QTest::addColumn<QString>("information");
        QTest::addColumn<QString>("focus");  // the control that gets the cursor; none: not a field's
        const auto row = [](const char* name, QString source, QString output, QString option, QString inserted,
                            QString angle, QString quality, QString information, QString focus) {
            QTest::newRow(name) << source << output << option << inserted << angle << quality << information << focus;
        };
        const QString other = "otherFolderRadio", rename = "renameBesideRadio";
        row("whole file system", "/", "out", other, "rotated_", "", "80", "Please another directory! Not \"/\"!",
            "sourceFolderEdit");
        row("source folder empty", "", "out", other, "rotated_", "", "80", "Please choose the folder with images.",
            "sourceFolderEdit");
        row("source folder missing", "gone", "out", other, "rotated_", "", "80",
            "The folder with images \"%1/gone\" does not exist.", "sourceFolderEdit");
        row("no output folder", "photos", "", other, "rotated_", "", "80",
            "Please enter the folder to place the modified images in.", "outputFolderEdit");
        row("rename without a text to insert", "photos", "out", rename, "", "", "80",
            "Please enter the text to insert into the names of the modified images.", "insertedTextEdit");
        row("rename with a text that leads out of the folder", "photos", "out", rename, "../", "", "80",
            "The text to insert into the names may not contain \"/\".", "insertedTextEdit");
        row("typed angle with a fraction", "photos", "out", other, "rotated_", "5.5", "80",
            "The typed angle under \"Rotate Angle\" must be a whole number of degrees, not \"5.5\".",
            "customAngleEdit");
        row("typed angle no number", "photos", "out", other, "rotated_", "abc", "80",
            "The typed angle under \"Rotate Angle\" must be a whole number of degrees, not \"abc\".",
            "customAngleEdit");
        row("quality empty", "photos", "out", other, "rotated_", "", "",
            "The ratio beside \"Compress images, ratio:\" is empty: type a number from 0 to 100.", "qualityEdit");
        row("no photos", "empty", "out", other, "rotated_", "", "80", "No JPEG files found in \"%1/empty\".", "");
        row("output folder inside the source folder", "photos", "photos/sub/new", other, "rotated_", "", "80",
            "The output folder \"%1/photos/sub/new\" lies inside the source folder \"%1/photos\"; choose a folder "
            "outside it.",
            "");
    }
    void runsThatEndBeforeTheProgressWindow() {
        QFETCH(QString, source);
        QFETCH(QString, output);
        QFETCH(QString, fileOption);
        QFETCH(QString, insertedText);
        QFETCH(QString, angle);
        QFETCH(QString, quality);
        QFETCH(QString, information);
        QFETCH(QString, focus);
        RunScene scene;
        const QString dir = QString::fromStdString(scene.platform.dir.path().string());
        std::filesystem::create_directory(scene.platform.dir / "empty");
        const auto photos = runtest::FilesBelow(scene.photos);
        const auto in_dir = [&dir](const QString& path) {
            return path.isEmpty() || path.startsWith('/') ? path : dir + "/" + path;
        };
        Control<QLineEdit>(&scene.main, "sourceFolderEdit")->setText(in_dir(source));
        Control<QLineEdit>(&scene.main, "outputFolderEdit")->setText(in_dir(output));
        Control<QRadioButton>(&scene.main, fileOption.toLatin1().constData())->setChecked(true);
        Control<QLineEdit>(&scene.main, "insertedTextEdit")->setText(insertedText);
        Control<QCheckBox>(&scene.main, "compressCheck")->setChecked(true);
        Control<QLineEdit>(&scene.main, "qualityEdit")->setText(quality);
        if (!angle.isEmpty()) {
            auto* typed = Control<QLineEdit>(&scene.main, "customAngleEdit");
            typed->clear();
            QTest::keyClicks(typed, angle);
        }
        Control<QPushButton>(&scene.main, "viewResultButton")->setFocus();
        Control<QToolButton>(&scene.main, "toolbarStartButton")->click();
        QCOMPARE(scene.platform.boxes.informations, QStringList{QString(information).replace("%1", dir)});
        QCOMPARE(scene.platform.boxes.errors, QStringList{});
        QCOMPARE(scene.main.focusWidget()->objectName(), focus.isEmpty() ? QString("viewResultButton") : focus);
        QVERIFY(scene.main.isVisible());
        QVERIFY(!scene.progress.isVisible());
        QCOMPARE(scene.progress.finished, 0);
        QCOMPARE(runtest::FilesBelow(scene.photos), photos);
        QVERIFY(!std::filesystem::exists(scene.photos + "/sub/new"));
        QVERIFY(!std::filesystem::exists(scene.platform.dir / "out"));
    }
};

QTEST_MAIN(RunWindowTest)
#include "test_run_window.moc"
