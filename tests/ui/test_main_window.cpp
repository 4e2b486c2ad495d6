// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's controls and buttons: "Start!" following the source
// folder, the quality pair, the compress rule, the angle buttons, the
// folder pickers, "View Result" and "Help". The keyboard and the window's
// place and size: test_main_window_keyboard.cpp.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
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
using uitest::CheckFileOption;
using uitest::Control;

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

        const QString path = QString::fromStdString(platform.dir / "ab/c");
        for (qsizetype i = 0; i < path.size(); ++i) {
            QTest::keyClick(edit, path[i].toLatin1());
            const QString typed = path.left(i + 1);
            QCOMPARE(edit->text(), typed);
            QCOMPARE(start->isEnabled(), std::filesystem::is_directory(typed.toStdString()));
            QVERIFY(toolbar_start->isEnabled());
        }
        // The last characters by hand: the folder, its slash, a missing
        // name, the subfolder, its slash, a missing child.
        const struct {
            int cut;
            bool enabled;
        } tail[] = {{5, true}, {4, true}, {3, false}, {2, true}, {1, true}, {0, false}};
        for (const auto& step : tail) {
            edit->setText(path.left(path.size() - step.cut));
            QCOMPARE(start->isEnabled(), step.enabled);
        }
        // An existing file is no folder.
        uitest::WriteFile(platform.dir / "file.jpg", "x");
        edit->setText(QString::fromStdString(platform.dir / "file.jpg"));
        QVERIFY(!start->isEnabled());
        QVERIFY(toolbar_start->isEnabled());
    }

    void qualityPair_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("settled");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("in range") << 80 << "57"
                                  << "57" << 57 << QStringList{};
        QTest::newRow("above range") << 80 << "150"
                                     << "100" << 100 << QStringList{};
        QTest::newRow("above range at the end") << 100 << "1000"
                                                << "1000" << 100 << QStringList{};
        QTest::newRow("below range") << 80 << "-5"
                                     << "0" << 0 << QStringList{};
        QTest::newRow("hexadecimal") << 80 << "$1F"
                                     << "31" << 31 << QStringList{};
        QTest::newRow("leading blanks") << 80 << "  7"
                                        << "7" << 7 << QStringList{};
        // Cleared to be typed again: no number yet, and no complaint.
        QTest::newRow("empty") << 80 << ""
                               << "" << 80 << QStringList{};
        QTest::newRow("lone minus") << 80 << "-"
                                    << "-" << 80 << QStringList{"'-' is not a valid integer value."};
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
        QCOMPARE(edit->text(), QString::number(position));

        edit->setText(text);
        QCOMPARE(edit->text(), shown);
        QCOMPARE(ratio->value(), settled);
        QCOMPARE(form.Options().Turn.Quality, settled);
        QCOMPARE(platform.boxes.errors, errors);
    }

    void qualityFollowsTheTrackBarAndTheKeys() {
        uitest::TestPlatform platform;
        TMainWindow form;
        auto* ratio = Control<QSlider>(&form, "qualitySlider");
        auto* edit = Control<QLineEdit>(&form, "qualityEdit");
        for (int position : {57, 58, 3}) {
            ratio->setSliderPosition(position);
            QCOMPARE(edit->text(), QString::number(position));
        }
        // Typing 250 over the selected value: every keystroke is converted.
        edit->selectAll();
        QTest::keyClick(edit, '2');
        QCOMPARE(ratio->value(), 2);
        QTest::keyClick(edit, '5');
        QCOMPARE(ratio->value(), 25);
        QTest::keyClick(edit, '0');
        QCOMPARE(edit->text(), QString("100"));
        QCOMPARE(ratio->value(), 100);
        // A digit more leaves 1000 in the field; a run takes 100.
        edit->end(false);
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
        tolvenor::TProgressWindow progress;
        Control<QToolButton>(&form, "toolbarStartButton")->click();
        const QString empty = "The ratio beside \"Compress images, ratio:\" is empty: type a number from 0 to 100.";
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
        QTest::keyClick(ratio, Qt::Key_Right);
        QCOMPARE(edit->text(), QString("51"));
        QTest::keyClick(ratio, Qt::Key_PageUp);
        QCOMPARE(edit->text(), QString("53"));
    }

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
        QVERIFY(keep->isChecked() && form.Options().Backup);
        keep->setChecked(false);
        QVERIFY(!form.Options().Backup);
    }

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
        custom->setText("33");
        // Start from another item so that every button shows a change.
        Control<QToolButton>(&form, item == 3 ? "toolbarQuarterLeftButton" : "toolbarCustomAngleButton")->click();
        Control<QToolButton>(&form, button.toLatin1().constData())->click();
        QCOMPARE(static_cast<int>(form.Options().AngleChoice), item);
        QCOMPARE(custom->text(), QString("33"));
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
        custom->setText("30");
        QCOMPARE(form.Options().AngleChoice, tolvenor::TAngleChoice::QuarterLeft);
        QTest::keyClicks(custom, "45");
        QCOMPARE(form.Options().AngleChoice, tolvenor::TAngleChoice::Custom);
        QVERIFY(Control<QRadioButton>(&form, "customAngleRadio")->isChecked());
        QCOMPARE(form.Options().CustomAngle, std::string("3045"));
    }

    void toolbarButtonsSayWhatTheyDo() {
        uitest::TestPlatform platform;
        TMainWindow form;
        const auto buttons = Control<QWidget>(&form, "toolbar")->findChildren<QToolButton*>();
        QCOMPARE(buttons.size(), 8);
        for (const QToolButton* button : buttons)
            QVERIFY2(!button->toolTip().isEmpty(), qPrintable(button->objectName()));
    }

    void pickersStartAtTheRootAndFillTheirField() {
        uitest::TestPlatform platform;
        TMainWindow form;
        auto* source = Control<QLineEdit>(&form, "sourceFolderEdit");
        auto* output = Control<QLineEdit>(&form, "outputFolderEdit");
        auto* start = Control<QPushButton>(&form, "startButton");
        source->setText("/no/such/folder");
        QVERIFY(!start->isEnabled());

        const QString chosen = QString::fromStdString(platform.dir.path().string());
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
            QCOMPARE(platform.picker.requests[i].start, QString("/"));
        }
        QVERIFY(platform.boxes.errors.isEmpty());
    }

    void viewResultOpensTheResultsFolder_data() {
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("sourceExists");
        QTest::addColumn<bool>("outputExists");
        QTest::addColumn<QString>("opened");
        QTest::newRow("replace") << 1 << true << true << "source";
        QTest::newRow("rename beside") << 2 << true << false << "source";
        QTest::newRow("replace, source missing") << 1 << false << true << "";
        QTest::newRow("other folder") << 3 << true << true << "output";
        QTest::newRow("other folder missing") << 3 << true << false << "";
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
        QVERIFY(platform.boxes.errors.isEmpty());
    }

    void helpOpensThePageBesideTheProgram() {
        uitest::TestPlatform platform;
        TMainWindow form;
        Control<QPushButton>(&form, "helpButton")->click();  // no page there: no message
        QCOMPARE(platform.shell.opened.size(), 1u);
        QCOMPARE(platform.shell.opened[0], QUrl::fromLocalFile(QString::fromStdString(platform.dir / "help.html")));
        QVERIFY(platform.boxes.errors.isEmpty() && platform.boxes.informations.isEmpty());
    }
};

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
