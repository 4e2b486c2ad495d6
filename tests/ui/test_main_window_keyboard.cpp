// SPDX-License-Identifier: GPL-3.0-or-later
// The main window from the keyboard: the Tab order, Tab into a group of
// choices, Return and Enter on the focused button; and the window's place
// on its screen and how it grows.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>
#include <algorithm>

#include "recorders.h"
#include "ui/main_window.h"
#include "windows_fixture.h"

using tolvenor::TMainWindow;
using uitest::CheckFileOption;
using uitest::Control;

// Drives a real main window with simulated keys and showings and checks what comes of it. Each
// test builds a TestPlatform first and the window after it, so that the settings and screen areas
// a test prepares are there when the window needs them, and the recorders outlive the window.
// Tests with a _data() partner run once for each row it adds. The key tests wait until the window
// is active, because without an active window there is no focus widget to send a key to.
class MainWindowKeyboardTest : public QObject {
    Q_OBJECT

private slots:
    // Of each group of choices only the chosen item takes Tab; the "..."
    // buttons follow their fields.
    void tabOrder() {
        uitest::TestPlatform platform;
        TMainWindow form;
        // TabChain starts at the source field, so the list begins there. By default the replace
        // choice and the quarter turn right are chosen, and they alone stand for their groups.
        QCOMPARE(uitest::TabChain(Control<QLineEdit>(&form, "sourceFolderEdit")),
                 (QStringList{"sourceFolderEdit",   "browseSourceButton", "includeSubfoldersCheck",
                              "losslessCheck",      "losslessEdgesCombo", "compressCheck",      "qualityEdit",
                              "qualitySlider",      "replaceRadio",       "insertedTextEdit",
                              "insertBeforeCheck",  "outputFolderEdit",   "browseOutputButton",
                              "keepDatesCheck",     "autoOrientCheck",    "keepMetadataCheck",
                              "keepOriginalsCheck", "autoCloseCheck",     "saveSettingsCheck",
                              "quarterRightRadio",  "reviewButton",       "startButton",
                              "viewResultButton",   "aboutButton",        "quitButton",
                              "helpButton",         "runsButton",         "customAngleEdit"}));
        // Choosing other items moves the stops: customAngleRadio takes the place of
        // quarterRightRadio, while otherFolderRadio comes after insertBeforeCheck, though
        // replaceRadio stood before insertedTextEdit. customAngleEdit stays last either way.
        Control<QToolButton>(&form, "toolbarCustomAngleButton")->click();
        CheckFileOption(form, 3);
        QCOMPARE(uitest::TabChain(Control<QLineEdit>(&form, "sourceFolderEdit")),
                 (QStringList{"sourceFolderEdit",   "browseSourceButton", "includeSubfoldersCheck",
                              "losslessCheck",      "losslessEdgesCombo", "compressCheck",      "qualityEdit",
                              "qualitySlider",      "insertedTextEdit",   "insertBeforeCheck",
                              "otherFolderRadio",   "outputFolderEdit",   "browseOutputButton",
                              "keepDatesCheck",     "autoOrientCheck",    "keepMetadataCheck",
                              "keepOriginalsCheck", "autoCloseCheck",     "saveSettingsCheck",
                              "customAngleRadio",   "reviewButton",       "startButton",
                              "viewResultButton",   "aboutButton",        "quitButton",
                              "helpButton",         "runsButton",         "customAngleEdit"}));
    }

    // Tab and Shift+Tab enter the angle group at the chosen item, so Space
    // there changes nothing; with no item chosen the first one takes Tab.
    void tabEntersTheAngleGroupAtTheChosenItem_data() {
        QTest::addColumn<QString>("button");  // the toolbar button that chooses, or none
        // The item is both the expected AngleChoice and the index into the radio button names in
        // the test, so the two orders must agree.
        QTest::addColumn<int>("item");
        QTest::newRow("quarter left") << "toolbarQuarterLeftButton" << 0;
        QTest::newRow("quarter right") << "toolbarQuarterRightButton" << 1;
        QTest::newRow("half") << "toolbarHalfTurnButton" << 2;
        QTest::newRow("typed angle") << "toolbarCustomAngleButton" << 3;
        QTest::newRow("none chosen") << "" << -1;
    }
    void tabEntersTheAngleGroupAtTheChosenItem() {
        QFETCH(QString, button);
        QFETCH(int, item);
        uitest::TestPlatform platform;
        // Written before the window is constructed, because the window must already hold the
        // stored choice when Options() is read below.
        if (button.isEmpty()) uitest::WriteFile(platform.SettingsFile(), "[Main]\naSaveSettings=1\naAngle=-1\n");
        TMainWindow form;
        if (!button.isEmpty()) Control<QToolButton>(&form, button.toLatin1().constData())->click();
        QCOMPARE(static_cast<int>(form.Options().AngleChoice), item);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        const char* const items[] = {"quarterLeftRadio", "quarterRightRadio", "halfTurnRadio", "customAngleRadio"};
        // -1 becomes 0, so with nothing chosen the expected entry is quarterLeftRadio.
        const QString entry = items[std::max(item, 0)];

        // The Tab stop just before the angle group, see tabOrder().
        Control<QCheckBox>(&form, "saveSettingsCheck")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), entry);
        // Left out with no item chosen, since Space would then choose the first one and change the
        // state the steps below rely on.
        if (item >= 0) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QCOMPARE(static_cast<int>(form.Options().AngleChoice), item);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("reviewButton"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget()->objectName(), entry);
    }

    // Return and the keypad's Enter press the focused button as Space does.
    void enterPressesTheFocusedButton_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("done");
        QTest::newRow("... of the source with Return") << "browseSourceButton" << int(Qt::Key_Return) << "picker";
        QTest::newRow("... of the output with Enter") << "browseOutputButton" << int(Qt::Key_Enter) << "picker";
        QTest::newRow("Help with Return") << "helpButton" << int(Qt::Key_Return) << "opened";
        QTest::newRow("View Result with Enter") << "viewResultButton" << int(Qt::Key_Enter) << "opened";
        QTest::newRow("Quit with Return") << "quitButton" << int(Qt::Key_Return) << "closed";
        QTest::newRow("Help with Space") << "helpButton" << int(Qt::Key_Space) << "opened";
    }
    void enterPressesTheFocusedButton() {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(QString, done);
        uitest::TestPlatform platform;
        TMainWindow form;
        Control<QLineEdit>(&form, "sourceFolderEdit")->setText(QString::fromStdString(platform.dir.path().string()));
        QSignalSpy closed(&form, &TMainWindow::Closed);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        Control<QAbstractButton>(&form, button.toLatin1().constData())->setFocus();
        // Qt reports Enter on the keypad with this modifier, so the simulated key carries it too.
        const auto keypad = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), keypad);
        // All recorded effects go into one list, so the comparison also fails when a key acts
        // twice or sets off something else: a Quit that also opened a picker would give picker,
        // closed instead of closed.
        QStringList happened;
        for (std::size_t i = 0; i < platform.picker.requests.size(); ++i) happened << "picker";
        for (std::size_t i = 0; i < platform.shell.opened.size(); ++i) happened << "opened";
        for (int i = 0; i < closed.count(); ++i) happened << "closed";
        QCOMPARE(happened, QStringList{done});
        QVERIFY(platform.boxes.errors.isEmpty());
    }

    // A window that does not fit where it was designed or saved is moved,
    // not shrunk, onto the available area of its screen.
    void firstShowingKeepsTheWindowOnItsScreen_data() {
        QTest::addColumn<QString>("stored");  // the saved place, or none
        QTest::addColumn<QList<QRect>>("areas");
        QTest::addColumn<QPoint>("place");  // the frame's top-left corner; (-1, -1): in the lower right
        const QRect full_hd(0, 0, 1920, 1080);
        QTest::newRow("designed place fits") << "" << QList<QRect>{full_hd} << QPoint(579, 209);
        // The designed place would reach x 1243 and y 643, but the area ends at x 909 and y 511.
        // Without a frame around it the window lands at (245, 77), as 909 - 664 = 245 and 511 -
        // 434 = 77.
        QTest::newRow("designed place at 1.5 scaling") << "" << QList<QRect>{QRect(0, 27, 910, 485)} << QPoint(-1, -1);
        QTest::newRow("saved place fits")
            << "aMainLeft=1200\naMainTop=600" << QList<QRect>{full_hd} << QPoint(1200, 600);
        QTest::newRow("saved on a larger screen")
            << "aMainLeft=1500\naMainTop=700" << QList<QRect>{QRect(0, 0, 1280, 1024)} << QPoint(-1, -1);
        // From x -1600 a window 665 wide ends at x -936, off the screen; the shortest way back is
        // to the upper left corner.
        QTest::newRow("saved above and left")
            << "aMainLeft=-1600\naMainTop=-300" << QList<QRect>{full_hd} << QPoint(0, 0);
        // x 2000 lies beyond the first area but inside the second, which spans 1920 to 3199, so
        // the place is kept.
        QTest::newRow("saved on the second screen")
            << "aMainLeft=2000\naMainTop=100" << QList<QRect>{full_hd, QRect(1920, 0, 1280, 1024)} << QPoint(2000, 100);
    }
    void firstShowingKeepsTheWindowOnItsScreen() {
        QFETCH(QString, stored);
        QFETCH(QList<QRect>, areas);
        QFETCH(QPoint, place);
        uitest::TestPlatform platform;
        platform.screens.areas.assign(areas.begin(), areas.end());
        // No file is written for an empty row, which leaves the window at its designed place.
        if (!stored.isEmpty()) uitest::WriteFile(platform.SettingsFile(), "[Main]\n" + stored.toStdString() + "\n");
        TMainWindow form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.size(), QSize(665, 435));
        const QRect frame = form.frameGeometry();
        // One single area must hold the whole frame; a window straddling two screens fails.
        QVERIFY2(std::any_of(areas.begin(), areas.end(), [&](const QRect& a) { return a.contains(frame); }),
                 qPrintable(QString("frame at %1,%2").arg(frame.x()).arg(frame.y())));
        if (place != QPoint(-1, -1)) {
            QCOMPARE(frame.topLeft(), place);
        } else {
            // Moved the shortest way, into the lower right corner.
            QCOMPARE(frame.bottomRight(), areas.front().bottomRight());
        }
        // Later showings keep where the window is, on the screen or not.
        form.hide();
        // From here the window ends above y 0, outside all the areas; the check that follows shows
        // that only the first showing corrects the place.
        form.move(-500, -500);
        form.show();
        QCOMPARE(form.pos(), QPoint(-500, -500));
    }

    // Controls keep their places; only the toolbar strip and the status
    // bar follow the window's width.
    void resizingMovesOnlyToolbarAndStatusBar() {
        uitest::TestPlatform platform;
        TMainWindow form;
        auto* start = Control<QPushButton>(&form, "startButton");
        const QRect start_place = start->geometry();
        form.resize(800, 500);
        // A hidden window gets its resize event only on being shown, so the geometry is read after
        // this.
        form.show();
        QCOMPARE(Control<QWidget>(&form, "toolbar")->geometry(), QRect(0, 0, 800, 41));
        // The bar keeps its height of 19 and sits at the bottom: 500 - 19 = 481.
        QCOMPARE(Control<QWidget>(&form, "statusBar")->geometry(), QRect(0, 481, 800, 19));
        QCOMPARE(start->geometry(), start_place);
    }

};

// Makes a main() that creates a QApplication and runs each private slot. The .moc include below is
// needed because the Q_OBJECT class is in a .cpp file.
QTEST_MAIN(MainWindowKeyboardTest)
#include "test_main_window_keyboard.moc"
