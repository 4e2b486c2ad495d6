// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file through the main window: what a close writes, what a
// start shows, the built-in defaults, and the failures.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>
#include <filesystem>
#include <functional>

#include "recorders.h"
#include "ui/main_window.h"
#include "windows_fixture.h"

using tolvenor::TMainWindow;
using uitest::Control;

namespace {

// Everything a start can set, as the window shows it.
QStringList Shown(const TMainWindow& form) {
    auto check = [&](const char* name) {
        return QString(name) + (Control<QCheckBox>(&form, name)->isChecked() ? "=on" : "=off");
    };
    auto text = [&](const char* name) { return QString(name) + "=" + Control<QLineEdit>(&form, name)->text(); };
    const auto options = form.Options();
    return {QString("place=%1,%2 %3x%4").arg(form.x()).arg(form.y()).arg(form.width()).arg(form.height()),
            text("sourceFolderEdit"),
            check("includeSubfoldersCheck"),
            QString("item=%1").arg(static_cast<int>(options.AngleChoice)),
            text("customAngleEdit"),
            check("compressCheck"),
            QString("qualitySlider=%1").arg(Control<QSlider>(&form, "qualitySlider")->value()),
            text("qualityEdit"),
            check("keepDatesCheck"),
            QString("option=%1").arg(static_cast<int>(options.FileOption)),
            text("insertedTextEdit"),
            check("insertBeforeCheck"),
            text("outputFolderEdit"),
            check("autoCloseCheck"),
            check("saveSettingsCheck"),
            check("losslessCheck"),
            check("autoOrientCheck"),
            check("keepMetadataCheck"),
            check("keepOriginalsCheck"),
            QString("Start=%1").arg(Control<QPushButton>(&form, "startButton")->isEnabled())};
}

const QStringList kDefaultsShown = {"place=579,209 665x435",      "sourceFolderEdit=/",
                                    "includeSubfoldersCheck=off", "item=1",
                                    "customAngleEdit=",           "compressCheck=on",
                                    "qualitySlider=80",           "qualityEdit=80",
                                    "keepDatesCheck=on",          "option=1",
                                    "insertedTextEdit=rotated_",  "insertBeforeCheck=off",
                                    "outputFolderEdit=",          "autoCloseCheck=off",
                                    "saveSettingsCheck=off",      "losslessCheck=off",
                                    "autoOrientCheck=off",        "keepMetadataCheck=on",
                                    "keepOriginalsCheck=on",      "Start=1"};

// A file as a close of a window with every option changed writes it.
std::string StoredFile(const std::string& folder) {
    return "[Main]\naMainWindowState=\naMainTop=-300\naMainLeft=-1600\naMainWidth=700\naMainHeight=450\n"
           "aLastFolder=" +
           folder +
           "\naRotateAngle=2\naCompressIma=0\naSetModiDate=0\naAngle=2\n"
           "aAngleCustom= -45\naFileOptio=3\naPrefix=turned \naWhereInsert=0\naSaveSettings=1\n"
           "aCloseProgress=1\naIncludeSubs=1\naXZ=/out\naXX=55\naForceLossless=1\naAutoOrient=1\naKeepMetadata=0\n"
           "aKeepOriginals=0\naLosslessEdges=tag\n";
}

QStringList StoredShown(const std::string& folder) {
    return {"place=-1600,-300 700x450",  "sourceFolderEdit=" + QString::fromStdString(folder),
            "includeSubfoldersCheck=on", "item=2",
            "customAngleEdit= -45",      "compressCheck=off",
            "qualitySlider=55",          "qualityEdit=55",
            "keepDatesCheck=off",        "option=3",
            "insertedTextEdit=turned ",  "insertBeforeCheck=on",
            "outputFolderEdit=/out",     "autoCloseCheck=on",
            "saveSettingsCheck=on",      "losslessCheck=on",
            "autoOrientCheck=on",        "keepMetadataCheck=off",
            "keepOriginalsCheck=off",    "Start=1"};
}

// `shown` with its line of the same name as `line` (the text before the
// '=') replaced by `line`.
QStringList With(QStringList shown, const QString& line) {
    const QString name = line.section('=', 0, 0) + '=';
    for (QString& entry : shown) {
        if (entry.startsWith(name)) entry = line;
    }
    return shown;
}

// The line of `shown` named `name`.
QString Line(const QStringList& shown, const QString& name) {
    for (const QString& entry : shown) {
        if (entry.startsWith(name + '=')) return entry;
    }
    return {};
}

std::string Replaced(std::string text, const std::string& key, const std::string& value) {
    const auto at = text.find("\n" + key + "=") + key.size() + 2;
    return text.replace(at, text.find('\n', at) - at, value);
}

}  // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void closeWritesEveryKeyAndStartShowsThemAgain() {
        uitest::TestPlatform platform;
        const std::string folder = platform.dir.path().string();
        {
            uitest::WriteFile(platform.SettingsFile(), StoredFile(folder));
            TMainWindow form;
            QCOMPARE(Shown(form), StoredShown(folder));
            QVERIFY(platform.boxes.errors.isEmpty());
            // Change it all and close: the next start shows the changes.
            form.move(33, 44);
            form.resize(720, 480);
            Control<QLineEdit>(&form, "sourceFolderEdit")->setText("/no/such");
            Control<QCheckBox>(&form, "includeSubfoldersCheck")->setChecked(false);
            Control<QRadioButton>(&form, "customAngleRadio")->setChecked(true);
            Control<QLineEdit>(&form, "customAngleEdit")->setText("30");
            Control<QCheckBox>(&form, "compressCheck")->setChecked(true);
            Control<QSlider>(&form, "qualitySlider")->setValue(12);
            Control<QCheckBox>(&form, "keepDatesCheck")->setChecked(true);
            Control<QRadioButton>(&form, "renameBesideRadio")->setChecked(true);
            Control<QLineEdit>(&form, "insertedTextEdit")->setText("r_");
            Control<QCheckBox>(&form, "insertBeforeCheck")->setChecked(false);
            Control<QLineEdit>(&form, "outputFolderEdit")->setText("");
            Control<QCheckBox>(&form, "autoCloseCheck")->setChecked(false);
            Control<QCheckBox>(&form, "losslessCheck")->setChecked(false);
            Control<QCheckBox>(&form, "autoOrientCheck")->setChecked(false);
            Control<QCheckBox>(&form, "keepMetadataCheck")->setChecked(true);
            Control<QCheckBox>(&form, "keepOriginalsCheck")->setChecked(true);
            QCOMPARE(Control<QComboBox>(&form, "losslessEdgesCombo")->currentText(), QString("tag"));
            Control<QComboBox>(&form, "losslessEdgesCombo")->setCurrentText("trim");
            QSignalSpy closed(&form, &TMainWindow::Closed);
            QVERIFY(form.close());
            QCOMPARE(closed.count(), 1);
        }
        QCOMPARE(testkit::ReadText(platform.SettingsFile()),
                 std::string("[Main]\naMainWindowState=\naMainTop=44\naMainLeft=33\naMainWidth=720\naMainHeight=480\n"
                             "aLastFolder=/no/such\naRotateAngle=3\naCompressIma=1\naSetModiDate=1\naAngle=3\n"
                             "aAngleCustom=30\naFileOptio=2\naPrefix=r_\naWhereInsert=1\naSaveSettings=1\n"
                             "aCloseProgress=0\naIncludeSubs=0\naXZ=\naXX=12\naForceLossless=0\naAutoOrient=0\n"
                             "aKeepMetadata=1\naKeepOriginals=1\naLosslessEdges=trim\n"));
        TMainWindow again;
        QCOMPARE(Shown(again), (QStringList{"place=33,44 720x480",        "sourceFolderEdit=/no/such",
                                            "includeSubfoldersCheck=off", "item=3",
                                            "customAngleEdit=30",         "compressCheck=on",
                                            "qualitySlider=12",           "qualityEdit=12",
                                            "keepDatesCheck=on",          "option=2",
                                            "insertedTextEdit=r_",        "insertBeforeCheck=off",
                                            "outputFolderEdit=",          "autoCloseCheck=off",
                                            "saveSettingsCheck=on",       "losslessCheck=off",
                                            "autoOrientCheck=off",        "keepMetadataCheck=on",
                                            "keepOriginalsCheck=on",      "Start=0"}));
    }

    // A file an earlier version wrote, without the keys added since, shows
    // its choices and turns as that version did, keeping what a replacing
    // run replaces in the Trash.
    void earlierFileGivesTheTurnItMade() {
        uitest::TestPlatform platform;
        const std::string folder = platform.dir.path().string();
        std::string earlier = StoredFile(folder);
        earlier.erase(earlier.find("aForceLossless="));
        uitest::WriteFile(platform.SettingsFile(), earlier);
        TMainWindow form;
        QStringList expected = StoredShown(folder);
        for (const char* line :
             {"losslessCheck=off", "autoOrientCheck=off", "keepMetadataCheck=on", "keepOriginalsCheck=on"})
            expected = With(expected, line);
        QCOMPARE(Shown(form), expected);
        const tolvenor::TTurnStyle turn = form.Options().Turn;
        QVERIFY(!turn.Lossless && !turn.AutoOrient && turn.KeepMetadata);
        QVERIFY(form.Options().Backup);
        QVERIFY(platform.boxes.errors.isEmpty());
    }

    void startShowsEdgeValues_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");  // the shown line that changes
        QTest::newRow("aAngle decides") << "aAngle"
                                        << "0"
                                        << "item=0";
        QTest::newRow("item 9") << "aAngle"
                                << "9"
                                << "item=3";
        QTest::newRow("item -5") << "aAngle"
                                 << "-5"
                                 << "item=-1";
        QTest::newRow("file option 4") << "aFileOptio"
                                       << "4"
                                       << "option=0";
        QTest::newRow("quality 150") << "aXX"
                                     << "150"
                                     << "qualityEdit=100";
        QTest::newRow("insert before clear") << "aWhereInsert"
                                             << "1"
                                             << "insertBeforeCheck=off";
        QTest::newRow("state in other case") << "aMainWindowState"
                                             << "WSMAXIMIZED"
                                             << "place=-1600,-300 700x450";
    }
    void startShowsEdgeValues() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        uitest::TestPlatform platform;
        const std::string folder = platform.dir.path().string();
        uitest::WriteFile(platform.SettingsFile(),
                          Replaced(StoredFile(folder), key.toStdString(), value.toStdString()));
        TMainWindow form;
        QStringList expected = With(StoredShown(folder), shown);
        if (key == "aXX") expected = With(expected, "qualitySlider=100");
        QCOMPARE(Shown(form), expected);
        QVERIFY(platform.boxes.errors.isEmpty());
    }

    void emptyStoredFolderLeavesStartAsDesigned() {
        uitest::TestPlatform platform;
        uitest::WriteFile(platform.SettingsFile(), Replaced(StoredFile("/"), "aLastFolder", ""));
        TMainWindow form;
        QCOMPARE(Control<QLineEdit>(&form, "sourceFolderEdit")->text(), QString());
        QVERIFY(Control<QPushButton>(&form, "startButton")->isEnabled());
    }

    void maximisedCloseKeepsTheStoredPlace() {
        uitest::TestPlatform platform;
        const std::string stored = StoredFile("/");
        uitest::WriteFile(platform.SettingsFile(), stored);
        {
            TMainWindow form;
            form.showMaximized();
            QVERIFY(form.isMaximized());
            form.close();
        }
        QCOMPARE(testkit::ReadText(platform.SettingsFile()), Replaced(stored, "aMainWindowState", "wsMaximized"));
        // The next start opens where the window was designed, not maximised.
        TMainWindow form;
        QCOMPARE(Line(Shown(form), "place"), QString("place=579,209 665x435"));
        QVERIFY(!form.isMaximized());
    }

    void optionsNotWantedGiveTheDefaultsButThePlace() {
        uitest::TestPlatform platform;
        uitest::WriteFile(platform.SettingsFile(), Replaced(StoredFile("/"), "aSaveSettings", "0"));
        TMainWindow form;
        QCOMPARE(Shown(form), With(kDefaultsShown, "place=-1600,-300 700x450"));
    }

    void noFileGivesTheDefaultsSilently() {
        uitest::TestPlatform platform;
        TMainWindow form;
        QCOMPARE(Shown(form), kDefaultsShown);
        QVERIFY(Control<QCheckBox>(&form, "losslessCheck")->isEnabled() == false);
        QVERIFY(platform.boxes.errors.isEmpty() && platform.boxes.informations.isEmpty());
    }

    // A number that does not convert stops the reading at its key, is
    // reported once, and the window still opens with what it had.
    void badNumberReportedOnceAndTheWindowOpens() {
        uitest::TestPlatform platform;
        uitest::WriteFile(platform.SettingsFile(), Replaced(StoredFile("/"), "aMainLeft", "12a"));
        {
            TMainWindow form;
            QCOMPARE(platform.boxes.errors, QStringList{"'12a' is not a valid integer value."});
            QCOMPARE(Line(Shown(form), "place"), QString("place=579,-300 665x435"));
            QCOMPARE(Control<QLineEdit>(&form, "sourceFolderEdit")->text(), QString());  // no option read
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
        }
        platform.boxes.errors.clear();
        uitest::WriteFile(platform.SettingsFile(),
                          Replaced(Replaced(StoredFile("/"), "aXX", "abc"), "aCompressIma", "1"));
        TMainWindow form;
        QCOMPARE(platform.boxes.errors, QStringList{"'abc' is not a valid integer value."});
        QCOMPARE(Control<QLineEdit>(&form, "outputFolderEdit")->text(), QString("/out"));  // keys before it applied
        QCOMPARE(Control<QLineEdit>(&form, "qualityEdit")->text(), QString("abc"));
    }

    // A folder given on the command line is shown for that start; the file
    // keeps its own unless another one is typed, and the other changes are
    // kept as always.
    void folderGivenAtStartIsShownButNotStored() {
        uitest::TestPlatform platform;
        const std::string kept = platform.dir.path().string();
        const std::string given = platform.dir / "given";
        std::filesystem::create_directories(given);
        const std::string file = StoredFile(kept);
        uitest::WriteFile(platform.SettingsFile(), file);
        const auto close_after = [&](const std::function<void(TMainWindow&)>& change) {
            TMainWindow form;
            form.SetSourceFolderForThisStart(given);
            QCOMPARE(Line(Shown(form), "sourceFolderEdit"), "sourceFolderEdit=" + QString::fromStdString(given));
            QCOMPARE(Line(Shown(form), "Start"), QString("Start=1"));
            change(form);
            QVERIFY(form.close());
        };
        close_after([](TMainWindow&) {});
        QCOMPARE(testkit::ReadText(platform.SettingsFile()), file);
        close_after([](TMainWindow& form) { Control<QCheckBox>(&form, "includeSubfoldersCheck")->setChecked(false); });
        QCOMPARE(testkit::ReadText(platform.SettingsFile()), Replaced(file, "aIncludeSubs", "0"));
        close_after([](TMainWindow& form) { Control<QLineEdit>(&form, "sourceFolderEdit")->setText("/other"); });
        QCOMPARE(testkit::ReadText(platform.SettingsFile()),
                 Replaced(Replaced(file, "aIncludeSubs", "0"), "aLastFolder", "/other"));
    }

    void quitWritesAsTheCloseBoxDoes() {
        uitest::TestPlatform platform;
        std::string by_close;
        {
            TMainWindow form;
            form.close();
            by_close = testkit::ReadText(platform.SettingsFile());
        }
        std::filesystem::remove(platform.SettingsFile());
        TMainWindow form;
        QSignalSpy closed(&form, &TMainWindow::Closed);
        Control<QPushButton>(&form, "quitButton")->click();
        QCOMPARE(closed.count(), 1);
        QCOMPARE(testkit::ReadText(platform.SettingsFile()), by_close);
        QVERIFY(by_close.find("aXX=80\n") != std::string::npos);
    }

    // The designed size is the least that shows every control: a smaller
    // saved size gives way to it, the user cannot go below it, and so a
    // close never stores less.
    void sizeNeverBelowTheDesignedOne() {
        uitest::TestPlatform platform;
        uitest::WriteFile(platform.SettingsFile(),
                          Replaced(Replaced(StoredFile("/"), "aMainWidth", "300"), "aMainHeight", "120"));
        {
            TMainWindow form;
            QCOMPARE(form.size(), QSize(665, 435));
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            form.resize(200, 100);
            QCOMPARE(form.size(), QSize(665, 435));
            for (const char* button : {"startButton", "quitButton"}) {
                QVERIFY(form.rect().contains(Control<QPushButton>(&form, button)->geometry()));
            }
            form.resize(700, 300);
            QCOMPARE(form.size(), QSize(700, 435));
            form.close();
        }
        const std::string stored = testkit::ReadText(platform.SettingsFile());
        QVERIFY(stored.find("\naMainWidth=700\naMainHeight=435\n") != std::string::npos);
    }

    void unwritableFileIsReportedOnceAndTheProgramEnds() {
        uitest::TestPlatform platform;
        uitest::WriteFile(platform.dir / "plain", "x");
        tolvenor::Platform().settings_file = platform.dir / "plain/tolvenor.ini";
        TMainWindow form;
        QSignalSpy closed(&form, &TMainWindow::Closed);
        form.show();
        QVERIFY(form.close());
        QCOMPARE(
            platform.boxes.errors,
            QStringList{QString::fromStdString("Unable to write to " + (platform.dir / "plain/tolvenor.ini") + ".")});
        QCOMPARE(closed.count(), 1);
        QVERIFY(!form.isVisible());
    }
};

QTEST_MAIN(SettingsWindowTest)
#include "test_settings_window.moc"
