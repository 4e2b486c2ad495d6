// SPDX-License-Identifier: GPL-3.0-or-later
// A run started from the main window: the progress window in its place,
// its labels and bar, "Close", the buttons that work during a run, the
// list, lossless turns, the messages, auto-close, and a start request
// while a run is under way. Its journal, Undo and Stop:
// test_run_stop_undo.cpp.
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest>
#include <filesystem>
#include <functional>

#include "batch/run_fixture.h"
#include "imaging/jpeg_codec.h"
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
        // Their brightness is whole blocks: it moves exactly, and only the
        // halved colour is coded again, with the photo's own tables.
        for (const QString name : {"/a.jpg", "/sub/b.jpg"}) {
            const QString line = listed[name == "/a.jpg" ? 0 : 1];
            QVERIFY2(line.startsWith("Turned \"" + QString::fromStdString(scene.photos) + name +
                                     "\": brightness exact, colour re-encoded, as "),
                     qPrintable(line));
        }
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
