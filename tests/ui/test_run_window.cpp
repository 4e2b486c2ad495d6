// SPDX-License-Identifier: GPL-3.0-or-later
// A run started from the main window: the progress window in its place,
// its labels and bar, "Close", the buttons that work during a run, the
// messages, auto-close, and a start request while a run is under way.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest>
#include <fstream>
#include <functional>

#include "batch/run_fixture.h"
#include "imaging/jpeg_codec.h"
#include "recorders.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"
#include "ui/windows.h"
#include "windows_fixture.h"

using tolvenor::TFileProgress;
using tolvenor::TForm1;
using uitest::Control;

namespace {

// The progress window, noting what it shows after each step of the run.
class WatchedProgress : public tolvenor::TForm2 {
public:
    QStringList seen;
    int finished = 0;
    std::function<void(const TFileProgress&)> on_before;

    void BeforeFile(const TFileProgress& progress) override {
        TForm2::BeforeFile(progress);
        seen << Snapshot("before");
        if (on_before) on_before(progress);
    }
    void AfterFile(const TFileProgress& progress) override {
        TForm2::AfterFile(progress);
        seen << Snapshot("after");
    }
    void RunFinished(const tolvenor::TRunEnd& end) override {
        ++finished;
        TForm2::RunFinished(end);
    }

    QString Text(const char* label) const { return Control<QLabel>(this, label)->text(); }
    QString Counts() const {
        const auto* bar = Control<QProgressBar>(this, "ProgressBar1");
        return QString("total %1 done %2 left %3 bar %4/%5")
            .arg(Text("Label8"), Text("Label7"), Text("Label6"))
            .arg(bar->value())
            .arg(bar->maximum());
    }
    QString Snapshot(const char* step) const {
        return QString("%1: %2 close=%3 progress=%4 main=%5")
            .arg(step, Counts())
            .arg(Control<QPushButton>(this, "Button1")->isEnabled())
            .arg(isVisible())
            .arg(tolvenor::Form1->isVisible());
    }
};

QSize JpegSize(const std::string& path) {
    const auto bytes = testkit::ReadBytes(path);
    const auto header = tolvenor::ReadJpegHeader(bytes.data(), bytes.size());
    return {header.width, header.height};
}

void PostClick(QWidget* widget) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(at);
    QCoreApplication::postEvent(
        widget, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        widget, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

// Two photos of 40 x 24 below `photos`, one of them in a subfolder, and the
// main window set to turn them a quarter to the right into `out`.
struct RunScene {
    uitest::TestPlatform platform;
    std::string photos = platform.dir / "photos";
    std::string out = platform.dir / "out";
    TForm1 main;
    WatchedProgress progress;

    RunScene() {
        runtest::WriteJpeg(photos + "/a.jpg", 1);
        runtest::WriteJpeg(photos + "/sub/b.jpg", 2);
        Control<QLineEdit>(&main, "Edit1")->setText(QString::fromStdString(photos));
        Control<QCheckBox>(&main, "CheckBox1")->setChecked(true);
        Control<QRadioButton>(&main, "RadioButton3")->setChecked(true);
        Control<QLineEdit>(&main, "Edit4")->setText(QString::fromStdString(out));
        main.show();
    }
    void Start() { Control<QPushButton>(&main, "StartButton")->click(); }
};

}  // namespace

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
        QCOMPARE(scene.progress.Text("Label2"), QString("Done."));
        QCOMPARE(scene.progress.Snapshot("end"),
                 QString("end: total 2 done 2 left 0 bar 2/2 close=1 progress=1 main=0"));
        QCOMPARE(JpegSize(scene.out + "/a.jpg"), QSize(24, 40));
        QCOMPARE(JpegSize(scene.out + "/sub/b.jpg"), QSize(24, 40));
        QVERIFY(scene.platform.boxes.errors.isEmpty() && scene.platform.boxes.informations.isEmpty());

        Control<QPushButton>(&scene.progress, "Button1")->click();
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
                PostClick(Control<QPushButton>(&scene.progress, "Button3"));
                PostClick(Control<QPushButton>(&scene.progress, "Button2"));
            } else {
                opened_during_first_file = scene.platform.shell.opened.size();
            }
        };
        scene.Start();
        QCOMPARE(opened_during_first_file, 2u);
        QCOMPARE(scene.platform.shell.opened,
                 (std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(scene.platform.dir / "help.html")),
                                    QUrl("https://tolvenor.example.org/?id=tolvenor")}));
        QCOMPARE(scene.progress.Text("Label2"), QString("Done."));
        QCOMPARE(runtest::FilesBelow(scene.out), (std::vector<std::string>{"a.jpg", "sub/b.jpg"}));
    }

    void startRequestDuringARunIsIgnored() {
        RunScene scene;
        scene.progress.on_before = [&](const TFileProgress&) {
            Control<QToolButton>(&scene.main, "SpeedButton8")->click();
        };
        scene.Start();
        QCOMPARE(scene.progress.finished, 1);
        QCOMPARE(scene.progress.seen.size(), 4);
        QVERIFY(scene.platform.boxes.errors.isEmpty());
    }

    // A file that fails ends the run there, in the error box, with "Close"
    // enabled and the failing file still shown.
    void failingFileEndsTheRun() {
        RunScene scene;
        Control<QToolButton>(&scene.main, "SpeedButton6")->click();
        Control<QLineEdit>(&scene.main, "Edit5")->setText("abc");
        scene.Start();
        QCOMPARE(scene.platform.boxes.errors, QStringList{"'abc' is not a valid integer value."});
        QCOMPARE(scene.progress.seen.size(), 1);
        const std::string failing = tolvenor::PathBytes(scene.progress.Text("Label2"));
        QVERIFY(failing == scene.photos + "/a.jpg" || failing == scene.photos + "/sub/b.jpg");
        QCOMPARE(scene.progress.Snapshot("end"),
                 QString("end: total 2 done 0 left 2 bar 0/2 close=1 progress=1 main=0"));
        QCOMPARE(runtest::FilesBelow(scene.out), std::vector<std::string>{});
    }

    void autoCloseAfterACleanRun() {
        RunScene scene;
        Control<QCheckBox>(&scene.main, "CheckBox5")->setChecked(true);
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

    // An unreadable photo is reported in the information box; the run goes
    // on, and the progress window stays for the user to read.
    void unreadableFileReportedAndNoAutoClose() {
        RunScene scene;
        Control<QCheckBox>(&scene.main, "CheckBox5")->setChecked(true);
        runtest::WriteText(scene.photos + "/sub/broken.jpg", "not a photo");
        scene.Start();
        QCOMPARE(scene.platform.boxes.informations,
                 QStringList{QString::fromStdString("Error in reading file \"" + scene.photos + "/sub/broken.jpg\".")});
        QCOMPARE(scene.progress.Text("Label2"), QString("Done."));
        QCOMPARE(scene.progress.Text("Label7"), QString("3"));
        QVERIFY(scene.progress.isVisible());
        QVERIFY(!scene.main.isVisible());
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
        TForm1 main;
        WatchedProgress progress;
        QCOMPARE(main.Options().FileOption, tolvenor::TFileOption::Replace);
        QCOMPARE(Control<QLineEdit>(&main, "Edit4")->text(), QString());
        Control<QLineEdit>(&main, "Edit1")->setText(QString::fromStdString(photos));
        if (option == 2) Control<QRadioButton>(&main, "RadioButton2")->setChecked(true);
        const QString left = QString::fromStdString(platform.dir.path().string()) + "/" + output;
        if (!output.isEmpty()) Control<QLineEdit>(&main, "Edit4")->setText(left);
        main.show();
        Control<QPushButton>(&main, "StartButton")->click();
        QCOMPARE(platform.boxes.errors, QStringList{});
        QCOMPARE(progress.Text("Label2"), QString("Done."));
        QCOMPARE(JpegSize(photos + "/" + turned.toStdString()), QSize(24, 40));
        QVERIFY(!std::filesystem::exists(platform.dir / "left"));
    }

    void runsThatEndBeforeTheProgressWindow_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("fileOption");  // the radio button chosen
        QTest::addColumn<QString>("insertedText");
        QTest::addColumn<QString>("information");
        QTest::addColumn<QString>("error");
        QTest::newRow("whole file system") << "/"
                                           << ""
                                           << "RadioButton3"
                                           << "rotated_"
                                           << "Please another directory! Not \"/\"!"
                                           << "";
        QTest::newRow("no photos") << "empty"
                                   << "out"
                                   << "RadioButton3"
                                   << "rotated_"
                                   << "No JPEG files found in \"%1/empty\"."
                                   << "";
        QTest::newRow("no output folder") << "photos"
                                          << ""
                                          << "RadioButton3"
                                          << "rotated_"
                                          << ""
                                          << "Unable to create directory.";
        QTest::newRow("output folder inside the source folder")
            << "photos"
            << "photos/sub/new"
            << "RadioButton3"
            << "rotated_"
            << "The output folder \"%1/photos/sub/new\" lies inside the source folder \"%1/photos\"; choose a folder "
               "outside it."
            << "";
        QTest::newRow("rename without a text to insert")
            << "photos"
            << "out"
            << "RadioButton2"
            << ""
            << "Please enter the text to insert into the names of the modified images."
            << "";
        QTest::newRow("rename with a text that leads out of the folder")
            << "photos"
            << "out"
            << "RadioButton2"
            << "../"
            << "The text to insert into the names may not contain \"/\"."
            << "";
    }
    void runsThatEndBeforeTheProgressWindow() {
        QFETCH(QString, source);
        QFETCH(QString, output);
        QFETCH(QString, fileOption);
        QFETCH(QString, insertedText);
        QFETCH(QString, information);
        QFETCH(QString, error);
        RunScene scene;
        const QString dir = QString::fromStdString(scene.platform.dir.path().string());
        std::filesystem::create_directory(scene.platform.dir / "empty");
        const auto photos = runtest::FilesBelow(scene.photos);
        Control<QLineEdit>(&scene.main, "Edit1")->setText(source.startsWith('/') ? source : dir + "/" + source);
        Control<QLineEdit>(&scene.main, "Edit4")->setText(output.isEmpty() ? output : dir + "/" + output);
        Control<QRadioButton>(&scene.main, fileOption.toLatin1().constData())->setChecked(true);
        Control<QLineEdit>(&scene.main, "Edit3")->setText(insertedText);
        Control<QToolButton>(&scene.main, "SpeedButton8")->click();
        QCOMPARE(scene.platform.boxes.informations,
                 information.isEmpty() ? QStringList{} : QStringList{QString(information).replace("%1", dir)});
        QCOMPARE(scene.platform.boxes.errors, error.isEmpty() ? QStringList{} : QStringList{error});
        QVERIFY(scene.main.isVisible());
        QVERIFY(!scene.progress.isVisible());
        QCOMPARE(scene.progress.finished, 0);
        QCOMPARE(runtest::FilesBelow(scene.photos), photos);
        QVERIFY(!std::filesystem::exists(scene.photos + "/sub/new"));
    }
};

QTEST_MAIN(RunWindowTest)
#include "test_run_window.moc"
