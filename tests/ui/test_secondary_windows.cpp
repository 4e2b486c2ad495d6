// SPDX-License-Identifier: GPL-3.0-or-later
// The About window and the progress window: their buttons and links, where
// they appear (and where the review window comes back), the current-image
// line, the keyboard, and how they close.
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include "recorders.h"
#include "testkit/testkit.h"
#include "ui/about_window.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"
#include "ui/review_window.h"
#include "windows_fixture.h"

using tolvenor::TAboutWindow;
using tolvenor::TMainWindow;
using tolvenor::TProgressWindow;
using uitest::Control;

// Drives the About, progress, main and review windows through real clicks, keys, moves and closes,
// then compares what they show, where they stand and what they recorded. Each test builds its own
// TestPlatform before any window, so the windows find its settings file, shell, boxes and screens
// in place and it outlives them. Addresses the windows open land in platform.shell.opened, and
// messages in platform.boxes. Windows in a test are not handed to one another, yet they act
// together, as when closing the progress window brings the main one up.
class SecondaryWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void aboutIsCentredOverTheMainWindowAtItsFirstShowingOnly() {
        uitest::TestPlatform platform;
        TMainWindow main;
        TAboutWindow about;
        main.move(100, 100);
        about.show();
        // Half the difference in size is added to the main window's corner: 100 + 360 / 2 = 280
        // across and 100 + 184 / 2 = 192 down. The main window is only moved here, not shown, so
        // its position must count even while it is hidden.
        QCOMPARE(about.pos(), QPoint(100 + (665 - 305) / 2, 100 + (435 - 251) / 2));
        about.move(10, 20);
        about.resize(400, 300);
        Control<QPushButton>(&about, "closeButton")->click();
        QVERIFY(!about.isVisible());
        // The main window moves so that a second centring would be noticed: at 400 by 300 it would
        // put the About window at (432, 367) instead of (10, 20).
        main.move(300, 300);
        about.show();
        QCOMPARE(about.pos(), QPoint(10, 20));
        QCOMPARE(about.size(), QSize(400, 300));
    }

    void reviewKeepsItsPlaceAndSizeAfterTheEarlierKeys() {
        uitest::TestPlatform platform;
        // A file of an earlier version: the window opens as designed, and
        // its place is written only once it has been open.
        uitest::WriteFile(platform.SettingsFile(), "[Main]\naSaveSettings=1\n");
        const QString folder = QString::fromStdString(platform.dir.path().string());
        {
            TMainWindow main;
            QCOMPARE(main.ReviewWindow().size(), QSize(820, 600));
            main.close();
        }
        // The file is read after the block ends, when the main window has been closed and
        // destroyed, so nothing it writes on either occasion is missed.
        QVERIFY(testkit::ReadText(platform.SettingsFile()).find("aReview") == std::string::npos);
        {
            TMainWindow main;
            Control<QLineEdit>(&main, "sourceFolderEdit")->setText(folder);
            main.show();
            // Opening the review window is what makes its place worth storing; the move and resize
            // then give values that differ from the designed 820 by 600.
            Control<QPushButton>(&main, "reviewButton")->click();
            main.ReviewWindow().move(30, 40);
            main.ReviewWindow().resize(700, 480);
            main.close();
        }
        const std::string stored = testkit::ReadText(platform.SettingsFile());
        // The five keys are sought as one string, which fixes their order and leaves no room for
        // other keys between them. The leading line break makes the first key start a line. Top
        // comes before left, so move(30, 40) is stored as 40 and then 30.
        const auto key = stored.find("\naReviewWindowState=\naReviewTop=40\naReviewLeft=30\naReviewWidth=700\n"
                                     "aReviewHeight=480\n");
        QVERIFY2(key != std::string::npos, stored.c_str());
        // A key that is absent gives npos, the largest value, so this fails for a missing
        // aRecentFolders as well as for one stored too late.
        QVERIFY2(stored.find("aRecentFolders=") < key, "stored after the earlier keys");
        TMainWindow again;
        // Size and place are checked without showing the review window, so they must be restored
        // by the time the main window is built.
        QCOMPARE(again.ReviewWindow().size(), QSize(700, 480));
        QCOMPARE(again.ReviewWindow().pos(), QPoint(30, 40));
    }

    void aboutNeverGoesAboveOrLeftOfTheScreen() {
        uitest::TestPlatform platform;
        TMainWindow main;
        TAboutWindow about;
        main.move(-600, -400);
        about.show();
        // Plain centring would give -600 + 180 = -420 and -400 + 92 = -308; each negative
        // coordinate is raised to 0.
        QCOMPARE(about.pos(), QPoint(0, 0));
    }

    void aboutStaysOnTheScreen() {
        uitest::TestPlatform platform;
        const QRect area(0, 0, 1920, 1080);
        TMainWindow main;
        TAboutWindow about;
        main.move(1500, 900);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QVERIFY(area.contains(about.frameGeometry()));
        // Centring would start the window at (1680, 992) and end it near (1985, 1243), past both
        // edges. It is moved back just far enough for the corners to meet, and the next check
        // shows that it is not shrunk to fit.
        QCOMPARE(about.frameGeometry().bottomRight(), area.bottomRight());
        QCOMPARE(about.size(), QSize(305, 251));
    }

    void aboutShownModallyByTheMainWindow() {
        uitest::TestPlatform platform;
        TMainWindow main;
        TAboutWindow about;
        main.show();
        bool was_modal = false;
        // The timer must be set before the click below, because that click does not return while
        // the modal window is open. The window's own event loop runs this lambda, which notes the
        // state and closes the window; without it the test would hang.
        QTimer::singleShot(0, [&] {
            was_modal = about.isVisible() && QApplication::activeModalWidget() == &about;
            Control<QPushButton>(&about, "closeButton")->click();
        });
        Control<QPushButton>(&main, "aboutButton")->click();  // returns when the window closes
        QVERIFY(was_modal);
        QVERIFY(!about.isVisible());
        QVERIFY(main.isVisible());
    }

    void aboutLinkAndPictureOpenTwoAddresses() {
        uitest::TestPlatform platform;
        TAboutWindow about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // Clicks on the other labels come first, while the list is still empty, so an address
        // opened by one of them cannot be mistaken for one of the two expected.
        for (const char* name : {"programIcon", "productLabel", "versionLabel"})
            QTest::mouseClick(Control<QLabel>(&about, name), Qt::LeftButton);
        QVERIFY(platform.shell.opened.empty());
        QTest::mouseClick(Control<QLabel>(&about, "webSiteLink"), Qt::LeftButton);
        QTest::mouseClick(Control<QLabel>(&about, "donateImage"), Qt::LeftButton);
        // QCOMPARE leaves the test when it fails, so the indexing below is reached only with two
        // entries present.
        QCOMPARE(platform.shell.opened.size(), 2u);
        QCOMPARE(platform.shell.opened[0], QUrl("https://tolvenor.example.org/"));
        QCOMPARE(platform.shell.opened[1], QUrl("https://tolvenor.example.org/donate"));
        QCOMPARE(Control<QLabel>(&about, "webSiteLink")->text(), QString("https://tolvenor.example.org/"));
    }

    void progressButtonsOpenHelpAndWebSite() {
        uitest::TestPlatform platform;
        TProgressWindow progress;
        Control<QPushButton>(&progress, "helpButton")->click();
        Control<QPushButton>(&progress, "webSiteButton")->click();
        QCOMPARE(platform.shell.opened.size(), 2u);
        QCOMPARE(platform.shell.opened[0], QUrl::fromLocalFile(QString::fromStdString(platform.dir / "help.html")));
        QCOMPARE(platform.shell.opened[1], QUrl("https://tolvenor.example.org/?id=tolvenor"));
        QVERIFY(platform.boxes.errors.isEmpty());
    }

    void progressCloseReturnsToTheMainWindow() {
        uitest::TestPlatform platform;
        TMainWindow main;
        TProgressWindow progress;
        progress.show();
        Control<QPushButton>(&progress, "closeButton")->click();
        QVERIFY(!progress.isVisible());
        // The main window was never shown in this test, so it is visible now only because closing
        // the progress window showed it.
        QVERIFY(main.isVisible());
    }

    // While "Close" is greyed a close by the desktop is refused; otherwise
    // it acts as "Close".
    void progressCloseByTheDesktop() {
        uitest::TestPlatform platform;
        TMainWindow main;
        TProgressWindow progress;
        auto* close = Control<QPushButton>(&progress, "closeButton");
        progress.show();
        close->setEnabled(false);
        // QWidget::close() returns false when the close event is ignored, and the window then
        // stays open.
        QVERIFY(!progress.close());
        QVERIFY(progress.isVisible());
        close->setEnabled(true);
        QVERIFY(progress.close());
        QVERIFY(!progress.isVisible());
        QVERIFY(main.isVisible());
    }

    void progressIsCentredOnTheDesktopAtItsFirstShowingOnly() {
        uitest::TestPlatform platform;
        TProgressWindow progress;
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        progress.show();
        // The desktop is the virtual geometry, which spans all screens joined to the primary one.
        // On a single screen of 1920 by 1080 the corner is (635, 349).
        QCOMPARE(progress.pos(), QPoint((desktop.width() - 650) / 2, (desktop.height() - 382) / 2));
        QCOMPARE(progress.size(), QSize(650, 382));
        progress.move(5, 6);
        progress.hide();
        progress.show();
        QCOMPARE(progress.pos(), QPoint(5, 6));
    }

    // Centred on a desktop whose middle lies off the screen, the window
    // moves onto the screen's available area.
    void progressStaysOnTheScreen() {
        uitest::TestPlatform platform;
        const QPoint middle = QGuiApplication::primaryScreen()->virtualGeometry().center();
        // The available area begins at the desktop's middle, while a centred window begins about
        // 325 pixels left of it and 191 above. The area has room for 650 by 382, so the window
        // need only move to the area's corner and keeps its size.
        const QRect area(middle, QSize(1000, 800));
        platform.screens.areas = {area};
        TProgressWindow progress;
        progress.show();
        QVERIFY(QTest::qWaitForWindowExposed(&progress));
        QCOMPARE(progress.frameGeometry().topLeft(), area.topLeft());
        QCOMPARE(progress.size(), QSize(650, 382));
    }

    // A long path is cut in its middle so that the file's name shows; the
    // tooltip holds it whole.
    void currentImageKeepsTheFileNameInSight() {
        uitest::TestPlatform platform;
        TProgressWindow progress;
        auto* line = Control<QLabel>(&progress, "currentFileLabel");
        // BeforeFile is called directly, so the line is tested without a run; only the path
        // differs between calls.
        const auto show = [&](const QString& path) { progress.BeforeFile({tolvenor::PathBytes(path), 1, 0, 1, 0}); };
        // The label's right edge must stay clear of the window's last 16 pixels: below 634 at a
        // width of 650, below 384 at 400.
        const auto within_margin = [&] { return line->geometry().right() < progress.width() - 16; };
        // The path has 9 + 12 * 26 + 12 = 333 characters, far more than the line can hold at
        // either width.
        const QString path = "/home/me/" + QString("Holidays in the mountains/").repeated(12) + "IMG_0001.jpg";
        progress.show();
        show(path);
        QVERIFY(line->text().startsWith("/home/me/"));
        QVERIFY(line->text().endsWith("IMG_0001.jpg"));
        // The cut is marked by the single ellipsis character, not by three dots.
        QVERIFY(line->text().contains(QChar(0x2026)));
        QVERIFY(within_margin());
        QCOMPARE(line->toolTip(), path);
        // A narrower window cuts more.
        const QString wide = line->text();
        // No new BeforeFile follows, so the resize itself must cut the path again.
        progress.setFixedSize(400, 382);
        QVERIFY(line->text().endsWith("IMG_0001.jpg"));
        QVERIFY(line->text().size() < wide.size());
        QVERIFY(within_margin());
        // A short path shows whole.
        show("/p/a.jpg");
        QCOMPARE(line->text(), QString("/p/a.jpg"));
        QCOMPARE(line->toolTip(), QString("/p/a.jpg"));
    }

    // Return and the keypad's Enter press the focused button.
    void enterPressesTheFocusedButton() {
        uitest::TestPlatform platform;
        TProgressWindow progress;
        progress.show();
        // QApplication::focusWidget() is null unless a window of the program is active, so the
        // test waits before sending a key to it.
        QVERIFY(QTest::qWaitForWindowActive(&progress));
        Control<QPushButton>(&progress, "helpButton")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(platform.shell.opened,
                 std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(platform.dir / "help.html"))});
        progress.hide();

        TAboutWindow about;
        about.show();
        QVERIFY(QTest::qWaitForWindowActive(&about));
        Control<QPushButton>(&about, "closeButton")->setFocus();
        // Qt tells the keypad's Enter from Return by a key code of its own, and the modifier marks
        // it as coming from the keypad.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(!about.isVisible());
    }

    void focusOrder() {
        uitest::TestPlatform platform;
        // The chain is listed from the widget given, so the expected names start with
        // "closeButton" and follow the Tab key from there. In the About window that button is the
        // only stop; the link and the picture are not reached by Tab.
        TProgressWindow progress;
        TAboutWindow about;
        QCOMPARE(uitest::TabChain(Control<QPushButton>(&progress, "closeButton")),
                 (QStringList{"closeButton", "webSiteButton", "helpButton", "entryList", "openFolderButton",
                              "undoButton", "stopButton"}));
        QCOMPARE(uitest::TabChain(Control<QPushButton>(&about, "closeButton")), QStringList{"closeButton"});
    }

    void titleBars() {
        uitest::TestPlatform platform;
        TMainWindow main;
        TProgressWindow progress;
        TAboutWindow about;
        // True for a window with a title and no menu, close, minimize or maximize button.
        // CustomizeWindowHint is required because it turns off the hints Qt would otherwise add by
        // default.
        const auto caption_only = [](const QWidget& w) {
            const auto flags = w.windowFlags();
            return (flags & Qt::CustomizeWindowHint) && (flags & Qt::WindowTitleHint) &&
                   !(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowMaximizeButtonHint));
        };
        QVERIFY(caption_only(progress));
        QVERIFY(caption_only(about));
        // Equal smallest and largest sizes mean that the user cannot resize the progress window.
        QCOMPARE(progress.minimumSize(), progress.maximumSize());
        const auto flags = main.windowFlags();
        QVERIFY((flags & Qt::WindowCloseButtonHint) && (flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(main.windowTitle(), QString("Tolvenor"));
        QCOMPARE(progress.windowTitle(), QString("Progress"));
        QCOMPARE(about.windowTitle(), QString("About Tolvenor"));
    }
};

// Supplies main(), which creates the QApplication the widgets need and runs the private slots in
// the order they are declared. The .moc file is included below because a class with Q_OBJECT
// defined in a .cpp file needs its generated code in the same file.
QTEST_MAIN(SecondaryWindowsTest)
#include "test_secondary_windows.moc"
