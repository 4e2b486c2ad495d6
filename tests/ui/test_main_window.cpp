// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's controls and buttons: "Start!" following the source
// folder, the quality pair, the compress rule, the angle buttons, the
// folder pickers, "View Result", "Help", the keyboard, the window's place
// and size.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <filesystem>

#include "recorders.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"
#include "windows_fixture.h"

using tolvenor::TMainWindow;
using uitest::Control;

namespace {

// Checks the radio button numbered 1 to 3 and unchecks the others; 0 leaves none checked. An
// auto-exclusive group refuses to uncheck its checked button, so exclusiveness is lifted for each
// button while it is set. The loop goes in order, so changing from 1 to 3 passes through a moment
// with nothing checked, and the window sees that state too.
void CheckFileOption(TMainWindow& form, int option) {
    const char* names[] = {"replaceRadio", "renameBesideRadio", "otherFolderRadio"};
    for (int i = 0; i < 3; ++i) {
        auto* button = Control<QRadioButton>(&form, names[i]);
        button->setAutoExclusive(false);
        button->setChecked(i + 1 == option);
        button->setAutoExclusive(true);
    }
}

}  // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds. Tests
// share no window: each builds its TestPlatform first and its form second, so the form is
// destroyed while the platform still exists. What a test does to message boxes, pickers or opened
// pages is read back from the platform's recorders.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void startFollowsTheFolderTypedCharacterByCharacter() {
        uitest::TestPlatform platform;
        std::filesystem::create_directory(platform.dir / "ab");
        TMainWindow form;
        auto* edit = Control<QLineEdit>(&form, "sourceFolderEdit");
        auto* start = Control<QPushButton>(&form, "startButton");
        auto* toolbar_start = Control<QToolButton>(&form, "toolbarStartButton");
        edit->clear();
        QVERIFY(!start->isEnabled());

        // Neither a folder nor a file named c exists, so the full path ends in a missing name.
        const QString path = QString::fromStdString(platform.dir / "ab/c");
        for (qsizetype i = 0; i < path.size(); ++i) {
            QTest::keyClick(edit, path[i].toLatin1());
            const QString typed = path.left(i + 1);
            QCOMPARE(edit->text(), typed);
            // The expectation is taken from the file system after each key, because the prefixes
            // of the temporary path differ between machines. A prefix such as "/" is a folder,
            // while one that stops within a name usually is not.
            QCOMPARE(start->isEnabled(), std::filesystem::is_directory(typed.toStdString()));
            // The toolbar's button does not follow the folder. It stays enabled for a missing one,
            // which is why other tests use it to provoke a refused start.
            QVERIFY(toolbar_start->isEnabled());
        }
        // The last characters by hand: the folder, its slash, a missing
        // name, the subfolder, its slash, a missing child.
        const struct {
            int cut;
            bool enabled;
        } tail[] = {{5, true}, {4, true}, {3, false}, {2, true}, {1, true}, {0, false}};
        // The cut counts characters from the end of ".../ab/c": 5 leaves the temporary folder
        // itself, 4 adds its slash, 3 ends in "/a", 2 in "/ab", 1 in "/ab/", and 0 is the whole
        // path.
        for (const auto& step : tail) {
            edit->setText(path.left(path.size() - step.cut));
            QCOMPARE(start->isEnabled(), step.enabled);
        }
        // An existing file is no folder.
        uitest::WriteFile(platform.dir / "file.jpg", "x");
        // The path exists now, so this fails if the window tests for mere existence instead of for
        // a folder.
        edit->setText(QString::fromStdString(platform.dir / "file.jpg"));
        QVERIFY(!start->isEnabled());
        QVERIFY(toolbar_start->isEnabled());
    }

    // Each row gives the slider's position beforehand, the text put into the field, the text the
    // field shows afterwards, the position the slider ends at and the error messages expected.
    void qualityPair_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("settled");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("in range") << 80 << "57"
                                  << "57" << 57 << QStringList{};
        // 150 is limited to 100. The slider moves from 80 to 100, and the field follows it, so the
        // typed text is replaced.
        QTest::newRow("above range") << 80 << "150"
                                     << "100" << 100 << QStringList{};
        // The slider already stands at its end, so the limited value does not move it and nothing
        // rewrites the field: 1000 stays visible while the quality is 100.
        QTest::newRow("above range at the end") << 100 << "1000"
                                                << "1000" << 100 << QStringList{};
        QTest::newRow("below range") << 80 << "-5"
                                     << "0" << 0 << QStringList{};
        // A leading dollar sign marks a hexadecimal number: 1F is 1 * 16 + 15 = 31. The field is
        // rewritten in decimal when the slider moves there.
        QTest::newRow("hexadecimal") << 80 << "$1F"
                                     << "31" << 31 << QStringList{};
        QTest::newRow("leading blanks") << 80 << "  7"
                                        << "7" << 7 << QStringList{};
        // Cleared to be typed again: no number yet, and no complaint.
        QTest::newRow("empty") << 80 << ""
                               << "" << 80 << QStringList{};
        // A text that is no number leaves both the field and the position alone, and costs one
        // message that quotes the text.
        QTest::newRow("lone minus") << 80 << "-"
                                    << "-" << 80 << QStringList{"'-' is not a valid integer value."};
        // Blanks are accepted before a number but not after it. The message quotes the text with
        // its blank, so the reason can be seen.
        QTest::newRow("trailing blank") << 80 << "42 "
                                        << "42 " << 80 << QStringList{"'42 ' is not a valid integer value."};
    }
    void qualityPair() {
        QFETCH(int, position);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(int, settled);
        QFETCH(QStringList, errors);
        uitest::TestPlatform platform;
        TMainWindow form;
        auto* ratio = Control<QSlider>(&form, "qualitySlider");
        auto* edit = Control<QLineEdit>(&form, "qualityEdit");
        ratio->setValue(position);
        // The pair is checked in the direction from slider to field first, which also makes sure
        // that the field holds the row's position before the text is replaced.
        QCOMPARE(edit->text(), QString::number(position));

        edit->setText(text);
        QCOMPARE(edit->text(), shown);
        QCOMPARE(ratio->value(), settled);
        // The options must agree with the slider even where the field shows something else, as
        // with 1000 or a lone minus.
        QCOMPARE(form.Options().Turn.Quality, settled);
        QCOMPARE(platform.boxes.errors, errors);
    }

    void qualityFollowsTheTrackBarAndTheKeys() {
        uitest::TestPlatform platform;
        TMainWindow form;
        auto* ratio = Control<QSlider>(&form, "qualitySlider");
        auto* edit = Control<QLineEdit>(&form, "qualityEdit");
        for (int position : {57, 58, 3}) {
            // With tracking on, as it is by default, moving the handle changes the value at once,
            // just as dragging does.
            ratio->setSliderPosition(position);
            QCOMPARE(edit->text(), QString::number(position));
        }
        // Typing 250 over the selected value: every keystroke is converted.
        edit->selectAll();
        // The selected 3 is replaced by the first key. The field then reads 2, 25 and 250; the
        // last is limited to 100, and the slider's move writes 100 back.
        QTest::keyClick(edit, '2');
        QCOMPARE(ratio->value(), 2);
        QTest::keyClick(edit, '5');
        QCOMPARE(ratio->value(), 25);
        QTest::keyClick(edit, '0');
        QCOMPARE(edit->text(), QString("100"));
        QCOMPARE(ratio->value(), 100);
        // A digit more leaves 1000 in the field; a run takes 100.
        edit->end(false);
        // The cursor was put at the end without a selection, so the digit is appended to 100
        // instead of replacing it.
        QTest::keyClick(edit, '0');
        QCOMPARE(edit->text(), QString("1000"));
        QCOMPARE(form.Options().Turn.Quality, 100);
        // Clearing the field to type anew says nothing and keeps the
        // position; a start with the field left empty is refused once, the
        // message naming the field, which gets the cursor.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(platform.boxes.errors, QStringList{});
        QCOMPARE(ratio->value(), 100);
        // The progress window exists only so that the refused start can be seen to leave it
        // hidden.
        tolvenor::TProgressWindow progress;
        Control<QToolButton>(&form, "toolbarStartButton")->click();
        const QString empty = "The ratio beside \"Compress images, ratio:\" is empty: type a number from 0 to 100.";
        // The refusal is an information, not an error. The recorder keeps earlier messages, so the
        // next comparison lists this one again in front of the new one.
        QCOMPARE(platform.boxes.informations, QStringList{empty});
        QCOMPARE(form.focusWidget(), edit);
        QVERIFY(!progress.isVisible());
        // Without compression the field is not in use, and may stay empty:
        // the next field checked is the source folder, "/" at a first start.
        Control<QCheckBox>(&form, "compressCheck")->setChecked(false);
        Control<QToolButton>(&form, "toolbarStartButton")->click();
        QCOMPARE(platform.boxes.informations, (QStringList{empty, "Please another directory! Not \"/\"!"}));
        QCOMPARE(platform.boxes.errors, QStringList{});
        Control<QCheckBox>(&form, "compressCheck")->setChecked(true);
        // The arrow keys step by one, the page keys by two.
        ratio->setValue(50);
        // Keys sent straight to the slider must reach the field as well: 50 becomes 51 with the
        // arrow, then 53 with the page key.
        QTest::keyClick(ratio, Qt::Key_Right);
        QCOMPARE(edit->text(), QString("51"));
        QTest::keyClick(ratio, Qt::Key_PageUp);
        QCOMPARE(edit->text(), QString("53"));
    }

    // The quality controls and the lossless box exclude each other: one side is enabled while
    // compressing, the other while not. The test goes from the ticked default to unticked and
    // back, so both directions of the change are covered.
    void compressCheckBoxGreysTheQualityControls() {
        uitest::TestPlatform platform;
        TMainWindow form;
        auto* compress = Control<QCheckBox>(&form, "compressCheck");
        auto* ratio = Control<QSlider>(&form, "qualitySlider");
        auto* edit = Control<QLineEdit>(&form, "qualityEdit");
        auto* lossless = Control<QCheckBox>(&form, "losslessCheck");
        QVERIFY(compress->isChecked());
        QVERIFY(ratio->isEnabled() && edit->isEnabled() && !lossless->isEnabled());
        QVERIFY(!lossless->isChecked());
        compress->click();
        QVERIFY(!ratio->isEnabled() && !edit->isEnabled() && lossless->isEnabled());
        QVERIFY(!form.Options().Turn.Compress);
        // A click on a disabled box does nothing, so this tick succeeds only because compression
        // has just been switched off.
        lossless->click();
        QVERIFY(form.Options().Turn.Lossless);
        compress->click();
        QVERIFY(ratio->isEnabled() && edit->isEnabled() && !lossless->isEnabled());
    }

    // The Trash is offered only where the sources are replaced; the box
    // keeps its tick while greyed, for the next replacing run.
    void trashBoxOnlyWhileReplacing_data() {
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("replace") << 1 << true;
        QTest::newRow("rename beside") << 2 << false;
        QTest::newRow("other folder") << 3 << false;
        // With no choice made nothing is being replaced, so the box is greyed as for the two
        // copying choices.
        QTest::newRow("none chosen") << 0 << false;
    }
    void trashBoxOnlyWhileReplacing() {
        QFETCH(int, option);
        QFETCH(bool, enabled);
        uitest::TestPlatform platform;
        TMainWindow form;
        auto* keep = Control<QCheckBox>(&form, "keepOriginalsCheck");
        QCOMPARE(keep->text(), QString("Keep the originals in the Trash"));
        CheckFileOption(form, option == 1 ? 2 : 1);  // another choice first, so that the change is seen
        CheckFileOption(form, option);
        QCOMPARE(keep->isEnabled(), enabled);
        // Greying must change neither the tick nor the option read from it. Backup therefore stays
        // true in the rows where the box is disabled, and follows the box only when that is
        // unticked below.
        QVERIFY(keep->isChecked() && form.Options().Backup);
        keep->setChecked(false);
        QVERIFY(!form.Options().Backup);
    }

    // The item is the number of the angle choice, which also indexes the radio buttons. The rows
    // follow another order than the numbers: the half turn stands in the middle but is number 2.
    void toolbarAngleButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("item");
        QTest::newRow("quarter left") << "toolbarQuarterLeftButton" << 0;
        QTest::newRow("half") << "toolbarHalfTurnButton" << 2;
        QTest::newRow("quarter right") << "toolbarQuarterRightButton" << 1;
        QTest::newRow("typed angle") << "toolbarCustomAngleButton" << 3;
    }
    void toolbarAngleButtons() {
        QFETCH(QString, button);
        QFETCH(int, item);
        uitest::TestPlatform platform;
        TMainWindow form;
        auto* custom = Control<QLineEdit>(&form, "customAngleEdit");
        // The typed angle must survive a change of choice, so it gets a value that can be
        // recognised afterwards.
        custom->setText("33");
        // Start from another item so that every button shows a change.
        Control<QToolButton>(&form, item == 3 ? "toolbarQuarterLeftButton" : "toolbarCustomAngleButton")->click();
        Control<QToolButton>(&form, button.toLatin1().constData())->click();
        QCOMPARE(static_cast<int>(form.Options().AngleChoice), item);
        QCOMPARE(custom->text(), QString("33"));
        // The order must match the values of TAngleChoice, since the item picks the name: item 2
        // is the half turn.
        const char* items[] = {"quarterLeftRadio", "quarterRightRadio", "halfTurnRadio", "customAngleRadio"};
        QVERIFY(Control<QRadioButton>(&form, items[item])->isChecked());
    }

    // Typing an angle chooses it; a text set by the program (the settings
    // file) leaves the choice as it was stored.
    void typingTheCustomAngleChoosesIt() {
        uitest::TestPlatform platform;
        TMainWindow form;
        auto* custom = Control<QLineEdit>(&form, "customAngleEdit");
        Control<QToolButton>(&form, "toolbarQuarterLeftButton")->click();
        // setText reports a changed text but not an edited one; only keys do both. The choice must
        // therefore still be the quarter turn after this line.
        custom->setText("30");
        QCOMPARE(form.Options().AngleChoice, tolvenor::TAngleChoice::QuarterLeft);
        QTest::keyClicks(custom, "45");
        QCOMPARE(form.Options().AngleChoice, tolvenor::TAngleChoice::Custom);
        QVERIFY(Control<QRadioButton>(&form, "customAngleRadio")->isChecked());
        // The keys were typed at the end of the text already there, so 30 and 45 make 3045. The
        // option holds the text of the field, not a number.
        QCOMPARE(form.Options().CustomAngle, std::string("3045"));
    }

    void toolbarButtonsSayWhatTheyDo() {
        uitest::TestPlatform platform;
        TMainWindow form;
        const auto buttons = Control<QWidget>(&form, "toolbar")->findChildren<QToolButton*>();
        // The count comes first because the loop below would pass without looking at anything if
        // no button were found.
        QCOMPARE(buttons.size(), 8);
        for (const QToolButton* button : buttons)
            QVERIFY2(!button->toolTip().isEmpty(), qPrintable(button->objectName()));
    }

    // Three buttons open the picker: two fill the source field and one the output field. The
    // answers are used up in the order of the clicks, so a click added here needs its answer at
    // the same place in the list.
    void pickersStartAtTheRootAndFillTheirField() {
        uitest::TestPlatform platform;
        TMainWindow form;
        auto* source = Control<QLineEdit>(&form, "sourceFolderEdit");
        auto* output = Control<QLineEdit>(&form, "outputFolderEdit");
        auto* start = Control<QPushButton>(&form, "startButton");
        // Begins with a missing folder, so that the change of the start button after the first
        // pick can be seen.
        source->setText("/no/such/folder");
        QVERIFY(!start->isEnabled());

        const QString chosen = QString::fromStdString(platform.dir.path().string());
        // One answer per click: a folder, a cancelled picker, the root, and the folder again for
        // the output field. An empty answer stands for cancelling and must leave the field as it
        // is.
        platform.picker.answers = {chosen, "", "/", chosen};
        Control<QToolButton>(&form, "browseSourceButton")->click();
        QCOMPARE(source->text(), chosen);
        QVERIFY(start->isEnabled());
        Control<QToolButton>(&form, "toolbarBrowseButton")->click();  // cancelled
        QCOMPARE(source->text(), chosen);
        Control<QToolButton>(&form, "toolbarBrowseButton")->click();
        QCOMPARE(source->text(), QString("/"));
        output->setText("/elsewhere");
        Control<QToolButton>(&form, "browseOutputButton")->click();
        QCOMPARE(output->text(), chosen);

        QCOMPARE(platform.picker.requests.size(), 4u);
        const QString titles[] = {"Select a Folder with Images:", "Select a Folder with Images:",
                                  "Select a Folder with Images:", "Select a Folder:"};
        for (std::size_t i = 0; i < 4; ++i) {
            QCOMPARE(platform.picker.requests[i].title, titles[i]);
            // The picker starts at the root even when the field already names a folder: before the
            // second click the source field held the chosen one, and before the last the output
            // field held "/elsewhere".
            QCOMPARE(platform.picker.requests[i].start, QString("/"));
        }
        QVERIFY(platform.boxes.errors.isEmpty());
    }

    // The last column names the folder that must be opened; empty means none. Whether the other
    // folder exists must not matter, so some rows leave it out or let it exist where it would be
    // the wrong answer.
    void viewResultOpensTheResultsFolder_data() {
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("sourceExists");
        QTest::addColumn<bool>("outputExists");
        QTest::addColumn<QString>("opened");
        QTest::newRow("replace") << 1 << true << true << "source";
        QTest::newRow("rename beside") << 2 << true << false << "source";
        // The output folder exists here but must not be opened in place of the missing source.
        QTest::newRow("replace, source missing") << 1 << false << true << "";
        QTest::newRow("other folder") << 3 << true << true << "output";
        QTest::newRow("other folder missing") << 3 << true << false << "";
        // Only the first two choices lead to the source folder. With none checked the result is
        // looked for in the output folder, as with the third.
        QTest::newRow("no option checked") << 0 << true << true << "output";
    }
    void viewResultOpensTheResultsFolder() {
        QFETCH(int, option);
        QFETCH(bool, sourceExists);
        QFETCH(bool, outputExists);
        QFETCH(QString, opened);
        uitest::TestPlatform platform;
        const std::string source = platform.dir / "in";
        const std::string output = platform.dir / "out";
        // The folders are made before the button is clicked, and only where the row asks for them,
        // so a false leaves a path in the field that names nothing.
        if (sourceExists) std::filesystem::create_directory(source);
        if (outputExists) std::filesystem::create_directory(output);
        TMainWindow form;
        Control<QLineEdit>(&form, "sourceFolderEdit")->setText(QString::fromStdString(source));
        Control<QLineEdit>(&form, "outputFolderEdit")->setText(QString::fromStdString(output));
        CheckFileOption(form, option);
        Control<QPushButton>(&form, "viewResultButton")->click();
        if (opened.isEmpty()) {
            QVERIFY(platform.shell.opened.empty());
        } else {
            QCOMPARE(platform.shell.opened.size(), 1u);
            QCOMPARE(platform.shell.opened[0].toLocalFile().toStdString(), opened == "source" ? source : output);
        }
        // A missing folder is passed over in silence: nothing is opened, and no error is shown
        // either.
        QVERIFY(platform.boxes.errors.isEmpty());
    }

    void helpOpensThePageBesideTheProgram() {
        uitest::TestPlatform platform;
        TMainWindow form;
        Control<QPushButton>(&form, "helpButton")->click();  // no page there: no message
        QCOMPARE(platform.shell.opened.size(), 1u);
        // The address is formed from the program's folder and handed on although no such file
        // exists, so the click does not depend on the page being there.
        QCOMPARE(platform.shell.opened[0], QUrl::fromLocalFile(QString::fromStdString(platform.dir / "help.html")));
        QVERIFY(platform.boxes.errors.isEmpty() && platform.boxes.informations.isEmpty());
    }

    // Of each group of choices only the chosen item takes Tab; the "..."
    // buttons follow their fields.
    void tabOrder() {
        uitest::TestPlatform platform;
        TMainWindow form;
        // At the start the first file option and the quarter turn to the right are chosen, so only
        // these two radio buttons appear. Greyed controls are listed too: losslessCheck is
        // disabled while compressCheck is ticked.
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
        Control<QToolButton>(&form, "toolbarCustomAngleButton")->click();
        CheckFileOption(form, 3);
        // The chosen radio button takes its own place in the order, not that of the one before.
        // replaceRadio stood ahead of insertedTextEdit, but otherFolderRadio comes after
        // insertBeforeCheck, next to the field it belongs to. In the angle group, customAngleRadio
        // takes the place of quarterRightRadio.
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
        QTest::addColumn<int>("item");
        QTest::newRow("quarter left") << "toolbarQuarterLeftButton" << 0;
        QTest::newRow("quarter right") << "toolbarQuarterRightButton" << 1;
        QTest::newRow("half") << "toolbarHalfTurnButton" << 2;
        QTest::newRow("typed angle") << "toolbarCustomAngleButton" << 3;
        // No toolbar button takes a choice back, so this row reaches its state through the
        // settings file.
        QTest::newRow("none chosen") << "" << -1;
    }
    void tabEntersTheAngleGroupAtTheChosenItem() {
        QFETCH(QString, button);
        QFETCH(int, item);
        uitest::TestPlatform platform;
        // The file must exist before the window is built, because the choice is compared before
        // the window is even shown.
        if (button.isEmpty()) uitest::WriteFile(platform.SettingsFile(), "[Main]\naSaveSettings=1\naAngle=-1\n");
        TMainWindow form;
        if (!button.isEmpty()) Control<QToolButton>(&form, button.toLatin1().constData())->click();
        QCOMPARE(static_cast<int>(form.Options().AngleChoice), item);
        form.show();
        // QApplication::focusWidget gives a widget only while a window of the program is active,
        // so the keys below must wait for that.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        const char* const items[] = {"quarterLeftRadio", "quarterRightRadio", "halfTurnRadio", "customAngleRadio"};
        // With no choice, -1 is raised to 0, which names the first radio button. An item from 0 to
        // 3 stays as it is.
        const QString entry = items[std::max(item, 0)];

        // This box comes right before the angle group in the tab order, so a single Tab enters the
        // group.
        Control<QCheckBox>(&form, "saveSettingsCheck")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), entry);
        // Left out when nothing is chosen, since Space would then choose the focused button and
        // change the state under test.
        if (item >= 0) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QCOMPARE(static_cast<int>(form.Options().AngleChoice), item);
        }
        // One Tab must leave the whole group, not go on to its next radio button. Going back then
        // has to find the same entry from the other side.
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
        // The source folder exists, so View Result has something to open.
        Control<QLineEdit>(&form, "sourceFolderEdit")->setText(QString::fromStdString(platform.dir.path().string()));
        QSignalSpy closed(&form, &TMainWindow::Closed);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        Control<QAbstractButton>(&form, button.toLatin1().constData())->setFocus();
        // The Enter key of the keypad arrives with the keypad modifier on a real keyboard, so the
        // simulated key carries it as well.
        const auto keypad = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), keypad);
        // What happened is gathered from the three recorders into one list. Comparing it with a
        // single entry proves that the button acted, that it acted once, and that no other effect
        // came with it. The entries are grouped by kind, not by time.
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
        // The area is 910 wide and the window 665, so the designed left edge of 579 would put its
        // right edge at 1244. It has to move left, and up for the same reason.
        QTest::newRow("designed place at 1.5 scaling") << "" << QList<QRect>{QRect(0, 27, 910, 485)} << QPoint(-1, -1);
        QTest::newRow("saved place fits")
            << "aMainLeft=1200\naMainTop=600" << QList<QRect>{full_hd} << QPoint(1200, 600);
        // A left edge of 1500 lies beyond a screen 1280 wide, and a top edge of 700 plus a height
        // of 435 goes past 1024, so both directions need a move.
        QTest::newRow("saved on a larger screen")
            << "aMainLeft=1500\naMainTop=700" << QList<QRect>{QRect(0, 0, 1280, 1024)} << QPoint(-1, -1);
        // Negative places are pulled to the nearest edge, here the upper left corner.
        QTest::newRow("saved above and left")
            << "aMainLeft=-1600\naMainTop=-300" << QList<QRect>{full_hd} << QPoint(0, 0);
        // The second area runs from 1920 to 3200. A window from 2000 to 2665 fits there and must
        // not be drawn back to the first screen.
        QTest::newRow("saved on the second screen")
            << "aMainLeft=2000\naMainTop=100" << QList<QRect>{full_hd, QRect(1920, 0, 1280, 1024)} << QPoint(2000, 100);
    }
    void firstShowingKeepsTheWindowOnItsScreen() {
        QFETCH(QString, stored);
        QFETCH(QList<QRect>, areas);
        QFETCH(QPoint, place);
        uitest::TestPlatform platform;
        // The areas and the stored place have to be ready before the window is built and shown,
        // since the first showing settles where it goes.
        platform.screens.areas.assign(areas.begin(), areas.end());
        if (!stored.isEmpty()) uitest::WriteFile(platform.SettingsFile(), "[Main]\n" + stored.toStdString() + "\n");
        TMainWindow form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The size is checked in the rows that need a move as well, so a window made smaller to
        // fit would fail.
        QCOMPARE(form.size(), QSize(665, 435));
        const QRect frame = form.frameGeometry();
        // The whole frame must lie within a single area. A frame that straddles two screens fails
        // even if both together cover it.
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
        // This place lies outside the areas of the rows, so a second correction at the next
        // showing would be noticed.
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
        // The size is set before the first showing, so the strip and the bar must have followed it
        // by the time the window appears.
        form.resize(800, 500);
        form.show();
        QCOMPARE(Control<QWidget>(&form, "toolbar")->geometry(), QRect(0, 0, 800, 41));
        // The status bar keeps its height of 19 and sticks to the lower edge: 500 - 19 = 481. The
        // toolbar stays at the top with its height of 41, and both take the full width of 800.
        QCOMPARE(Control<QWidget>(&form, "statusBar")->geometry(), QRect(0, 481, 800, 19));
        QCOMPARE(start->geometry(), start_place);
    }
};

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
