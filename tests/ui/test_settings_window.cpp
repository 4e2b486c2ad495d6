// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file through the main window: what a close writes, what a
// start shows, the built-in defaults, and the failures.
#include <QCheckBox>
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

using tolvenor::TForm1;
using uitest::Control;

namespace {

// Everything a start can set, as the window shows it.
QStringList Shown(const TForm1& form) {
    auto check = [&](const char* name) {
        return QString(name) + (Control<QCheckBox>(&form, name)->isChecked() ? "=on" : "=off");
    };
    auto text = [&](const char* name) { return QString(name) + "=" + Control<QLineEdit>(&form, name)->text(); };
    const auto options = form.Options();
    return {QString("place=%1,%2 %3x%4").arg(form.x()).arg(form.y()).arg(form.width()).arg(form.height()),
            text("Edit1"),
            check("CheckBox1"),
            QString("item=%1").arg(static_cast<int>(options.AngleChoice)),
            text("Edit5"),
            check("CheckBox2"),
            QString("Ratio=%1").arg(Control<QSlider>(&form, "Ratio")->value()),
            text("Edit2"),
            check("CheckBox4"),
            QString("option=%1").arg(static_cast<int>(options.FileOption)),
            text("Edit3"),
            check("CheckBox3"),
            text("Edit4"),
            check("CheckBox5"),
            check("CheckBox6"),
            check("CheckBox7"),
            check("CheckBox8"),
            check("CheckBox9"),
            check("CheckBox10"),
            QString("Start=%1").arg(Control<QPushButton>(&form, "StartButton")->isEnabled())};
}

const QStringList kDefaultsShown = {
    "place=579,209 665x435", "Edit1=/",       "CheckBox1=off", "item=1",        "Edit5=",
    "CheckBox2=on",          "Ratio=80",      "Edit2=80",      "CheckBox4=on",  "option=1",
    "Edit3=rotated_",        "CheckBox3=off", "Edit4=",        "CheckBox5=off", "CheckBox6=off",
    "CheckBox7=off",         "CheckBox8=off", "CheckBox9=on",  "CheckBox10=on", "Start=1"};

// A file as a close of a window with every option changed writes it.
std::string StoredFile(const std::string& folder) {
    return "[Main]\naMainWindowState=\naMainTop=-300\naMainLeft=-1600\naMainWidth=700\naMainHeight=450\n"
           "aLastFolder=" +
           folder +
           "\naRotateAngle=2\naCompressIma=0\naSetModiDate=0\naAngle=2\n"
           "aAngleCustom= -45\naFileOptio=3\naPrefix=turned \naWhereInsert=0\naSaveSettings=1\n"
           "aCloseProgress=1\naIncludeSubs=1\naXZ=/out\naXX=55\naForceLossless=1\naAutoOrient=1\naKeepMetadata=0\n"
           "aKeepOriginals=0\n";
}

QStringList StoredShown(const std::string& folder) {
    return {"place=-1600,-300 700x450",
            "Edit1=" + QString::fromStdString(folder),
            "CheckBox1=on",
            "item=2",
            "Edit5= -45",
            "CheckBox2=off",
            "Ratio=55",
            "Edit2=55",
            "CheckBox4=off",
            "option=3",
            "Edit3=turned ",
            "CheckBox3=on",
            "Edit4=/out",
            "CheckBox5=on",
            "CheckBox6=on",
            "CheckBox7=on",
            "CheckBox8=on",
            "CheckBox9=off",
            "CheckBox10=off",
            "Start=1"};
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
            TForm1 form;
            QCOMPARE(Shown(form), StoredShown(folder));
            QVERIFY(platform.boxes.errors.isEmpty());
            // Change it all and close: the next start shows the changes.
            form.move(33, 44);
            form.resize(720, 480);
            Control<QLineEdit>(&form, "Edit1")->setText("/no/such");
            Control<QCheckBox>(&form, "CheckBox1")->setChecked(false);
            Control<QRadioButton>(&form, "RadioGroup1Item3")->setChecked(true);
            Control<QLineEdit>(&form, "Edit5")->setText("30");
            Control<QCheckBox>(&form, "CheckBox2")->setChecked(true);
            Control<QSlider>(&form, "Ratio")->setValue(12);
            Control<QCheckBox>(&form, "CheckBox4")->setChecked(true);
            Control<QRadioButton>(&form, "RadioButton2")->setChecked(true);
            Control<QLineEdit>(&form, "Edit3")->setText("r_");
            Control<QCheckBox>(&form, "CheckBox3")->setChecked(false);
            Control<QLineEdit>(&form, "Edit4")->setText("");
            Control<QCheckBox>(&form, "CheckBox5")->setChecked(false);
            Control<QCheckBox>(&form, "CheckBox7")->setChecked(false);
            Control<QCheckBox>(&form, "CheckBox8")->setChecked(false);
            Control<QCheckBox>(&form, "CheckBox9")->setChecked(true);
            Control<QCheckBox>(&form, "CheckBox10")->setChecked(true);
            QSignalSpy closed(&form, &TForm1::Closed);
            QVERIFY(form.close());
            QCOMPARE(closed.count(), 1);
        }
        QCOMPARE(testkit::ReadText(platform.SettingsFile()),
                 std::string("[Main]\naMainWindowState=\naMainTop=44\naMainLeft=33\naMainWidth=720\naMainHeight=480\n"
                             "aLastFolder=/no/such\naRotateAngle=3\naCompressIma=1\naSetModiDate=1\naAngle=3\n"
                             "aAngleCustom=30\naFileOptio=2\naPrefix=r_\naWhereInsert=1\naSaveSettings=1\n"
                             "aCloseProgress=0\naIncludeSubs=0\naXZ=\naXX=12\naForceLossless=0\naAutoOrient=0\n"
                             "aKeepMetadata=1\naKeepOriginals=1\n"));
        TForm1 again;
        QCOMPARE(Shown(again), (QStringList{"place=33,44 720x480",
                                            "Edit1=/no/such",
                                            "CheckBox1=off",
                                            "item=3",
                                            "Edit5=30",
                                            "CheckBox2=on",
                                            "Ratio=12",
                                            "Edit2=12",
                                            "CheckBox4=on",
                                            "option=2",
                                            "Edit3=r_",
                                            "CheckBox3=off",
                                            "Edit4=",
                                            "CheckBox5=off",
                                            "CheckBox6=on",
                                            "CheckBox7=off",
                                            "CheckBox8=off",
                                            "CheckBox9=on",
                                            "CheckBox10=on",
                                            "Start=0"}));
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
        TForm1 form;
        QStringList expected = StoredShown(folder);
        for (const char* line : {"CheckBox7=off", "CheckBox8=off", "CheckBox9=on", "CheckBox10=on"})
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
                                     << "Edit2=100";
        QTest::newRow("insert before clear") << "aWhereInsert"
                                             << "1"
                                             << "CheckBox3=off";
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
        TForm1 form;
        QStringList expected = With(StoredShown(folder), shown);
        if (key == "aXX") expected = With(expected, "Ratio=100");
        QCOMPARE(Shown(form), expected);
        QVERIFY(platform.boxes.errors.isEmpty());
    }

    void emptyStoredFolderLeavesStartAsDesigned() {
        uitest::TestPlatform platform;
        uitest::WriteFile(platform.SettingsFile(), Replaced(StoredFile("/"), "aLastFolder", ""));
        TForm1 form;
        QCOMPARE(Control<QLineEdit>(&form, "Edit1")->text(), QString());
        QVERIFY(Control<QPushButton>(&form, "StartButton")->isEnabled());
    }

    void maximisedCloseKeepsTheStoredPlace() {
        uitest::TestPlatform platform;
        const std::string stored = StoredFile("/");
        uitest::WriteFile(platform.SettingsFile(), stored);
        {
            TForm1 form;
            form.showMaximized();
            QVERIFY(form.isMaximized());
            form.close();
        }
        QCOMPARE(testkit::ReadText(platform.SettingsFile()), Replaced(stored, "aMainWindowState", "wsMaximized"));
        // The next start opens where the window was designed, not maximised.
        TForm1 form;
        QCOMPARE(Line(Shown(form), "place"), QString("place=579,209 665x435"));
        QVERIFY(!form.isMaximized());
    }

    void optionsNotWantedGiveTheDefaultsButThePlace() {
        uitest::TestPlatform platform;
        uitest::WriteFile(platform.SettingsFile(), Replaced(StoredFile("/"), "aSaveSettings", "0"));
        TForm1 form;
        QCOMPARE(Shown(form), With(kDefaultsShown, "place=-1600,-300 700x450"));
    }

    void noFileGivesTheDefaultsSilently() {
        uitest::TestPlatform platform;
        TForm1 form;
        QCOMPARE(Shown(form), kDefaultsShown);
        QVERIFY(Control<QCheckBox>(&form, "CheckBox7")->isEnabled() == false);
        QVERIFY(platform.boxes.errors.isEmpty() && platform.boxes.informations.isEmpty());
    }

    // A number that does not convert stops the reading at its key, is
    // reported once, and the window still opens with what it had.
    void badNumberReportedOnceAndTheWindowOpens() {
        uitest::TestPlatform platform;
        uitest::WriteFile(platform.SettingsFile(), Replaced(StoredFile("/"), "aMainLeft", "12a"));
        {
            TForm1 form;
            QCOMPARE(platform.boxes.errors, QStringList{"'12a' is not a valid integer value."});
            QCOMPARE(Line(Shown(form), "place"), QString("place=579,-300 665x435"));
            QCOMPARE(Control<QLineEdit>(&form, "Edit1")->text(), QString());  // no option read
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
        }
        platform.boxes.errors.clear();
        uitest::WriteFile(platform.SettingsFile(),
                          Replaced(Replaced(StoredFile("/"), "aXX", "abc"), "aCompressIma", "1"));
        TForm1 form;
        QCOMPARE(platform.boxes.errors, QStringList{"'abc' is not a valid integer value."});
        QCOMPARE(Control<QLineEdit>(&form, "Edit4")->text(), QString("/out"));  // keys before it applied
        QCOMPARE(Control<QLineEdit>(&form, "Edit2")->text(), QString("abc"));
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
        const auto close_after = [&](const std::function<void(TForm1&)>& change) {
            TForm1 form;
            form.SetSourceFolderForThisStart(given);
            QCOMPARE(Line(Shown(form), "Edit1"), "Edit1=" + QString::fromStdString(given));
            QCOMPARE(Line(Shown(form), "Start"), QString("Start=1"));
            change(form);
            QVERIFY(form.close());
        };
        close_after([](TForm1&) {});
        QCOMPARE(testkit::ReadText(platform.SettingsFile()), file);
        close_after([](TForm1& form) { Control<QCheckBox>(&form, "CheckBox1")->setChecked(false); });
        QCOMPARE(testkit::ReadText(platform.SettingsFile()), Replaced(file, "aIncludeSubs", "0"));
        close_after([](TForm1& form) { Control<QLineEdit>(&form, "Edit1")->setText("/other"); });
        QCOMPARE(testkit::ReadText(platform.SettingsFile()),
                 Replaced(Replaced(file, "aIncludeSubs", "0"), "aLastFolder", "/other"));
    }

    void quitWritesAsTheCloseBoxDoes() {
        uitest::TestPlatform platform;
        std::string by_close;
        {
            TForm1 form;
            form.close();
            by_close = testkit::ReadText(platform.SettingsFile());
        }
        std::filesystem::remove(platform.SettingsFile());
        TForm1 form;
        QSignalSpy closed(&form, &TForm1::Closed);
        Control<QPushButton>(&form, "Button6")->click();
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
            TForm1 form;
            QCOMPARE(form.size(), QSize(665, 435));
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            form.resize(200, 100);
            QCOMPARE(form.size(), QSize(665, 435));
            for (const char* button : {"StartButton", "Button6"}) {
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
        TForm1 form;
        QSignalSpy closed(&form, &TForm1::Closed);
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
