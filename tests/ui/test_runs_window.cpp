// SPDX-License-Identifier: GPL-3.0-or-later
// The Runs window and the box about an unfinished run: runs made by the
// core as the terminal tool makes them, listed with their states, and
// taken back or finished from the windows with the bytes the terminal's
// --undo and --resume leave.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <map>

#include "batch/journal.h"
#include "batch/run_fixture.h"
#include "batch/undo.h"
#include "recorders.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"
#include "ui/runs_window.h"
#include "ui/windows.h"
#include "windows_fixture.h"

namespace fs = std::filesystem;
using tolvenor::TBatchOptions;
using tolvenor::TUnfinishedRunChoice;
using uitest::Control;
using Bytes = std::vector<std::uint8_t>;
using Tree = std::map<std::string, Bytes>;

namespace {

// A test's own journal folder and Trash, the windows, and trees of photos
// turned by the core as the terminal tool turns them.
struct RunsScene {
    uitest::TestPlatform platform;
    const testkit::ScopedEnv state{"XDG_STATE_HOME", platform.dir / "state"};
    const testkit::ScopedEnv data{"XDG_DATA_HOME", platform.dir / "data"};
    tolvenor::TMainWindow main;
    tolvenor::TProgressWindow progress;
    tolvenor::TRunsWindow runs;

    std::string Folder(const std::string& name) const { return platform.dir / name; }

    // Four photos, one of them in a subfolder, each tree the same.
    Tree MakeTree(const std::string& name) const {
        for (unsigned i = 1; i <= 4; ++i)
            runtest::WriteJpeg(Folder(name) + (i == 4 ? "/sub/p4.jpg" : "/p" + std::to_string(i) + ".jpg"), i);
        return Read(name);
    }
    Tree Read(const std::string& name) const {
        Tree tree;
        for (const std::string& file : runtest::FilesBelow(Folder(name)))
            tree[file] = testkit::ReadBytes(Folder(name) + "/" + file);
        return tree;
    }
    static TBatchOptions Options(const std::string& folder) {
        TBatchOptions o = runtest::Options(folder);
        o.Backup = true;
        o.Jobs = 1;  // a stop comes exactly after the files asked for
        return o;
    }

    // A core run of the tree `name`, stopped after `stop_after` files when
    // that is not negative; its journal.
    std::string Run(const std::string& name, int stop_after = -1) const {
        runtest::Recorder rec;
        int after = 0;
        rec.on_pump = [&] {
            if (rec.events.size() >= 2 && rec.events[rec.events.size() - 2].starts_with("after ")) ++after;
        };
        rec.stop = [&] { return stop_after >= 0 && after >= stop_after; };
        runtest::MakeRun(rec).Start(Options(Folder(name)));
        return rec.end.Journal;
    }

    // A run of `name` stopped dead after two photos were put in place,
    // the second before its record: the journal ends with its intent.
    std::string Unfinished(const std::string& name) const {
        const std::string journal = Run(name, 2);
        std::vector<std::string> lines;
        std::ifstream in(journal);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        in.close();
        lines.pop_back();  // the end
        lines.pop_back();  // the second photo's record
        std::ofstream out(journal, std::ios::trunc);
        for (const std::string& line : lines) out << line << "\n";
        return journal;
    }

    void ShowRuns() {
        runs.show();
        QTRY_VERIFY(runs.Listed());
    }
    QTreeWidget* List() const { return Control<QTreeWidget>(&runs, "runList"); }
    // The row of the run whose folder is `name`.
    void Choose(const std::string& name) {
        for (int row = 0; row < List()->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = List()->topLevelItem(row);
            if (tolvenor::PathBytes(item->text(1)) == Folder(name)) {
                List()->setCurrentItem(item);
                return;
            }
        }
        QFAIL(("no row for " + name).c_str());
    }
    QString State(const std::string& name) {
        Choose(name);
        return List()->currentItem()->text(4);
    }
    QPushButton* Button(const char* name) const { return Control<QPushButton>(&runs, name); }
};

}  // namespace

class RunsWindowTest : public QObject {
    Q_OBJECT

private slots:
    // From the main window's button and its toolbar: every run, newest
    // first, with its time, folder, options, counts and state; Undo and
    // Resume only where they apply; a journal that cannot be read is listed
    // as such.
    void listsTheRunsNewestFirst() {
        RunsScene scene;
        scene.MakeTree("finished");
        scene.MakeTree("stopped");
        scene.MakeTree("unfinished");
        scene.Run("finished");
        scene.Run("stopped", 1);
        scene.Unfinished("unfinished");
        uitest::WriteFile(tolvenor::JournalFolder() + "/9999-broken.jsonl", "{\"type\":\"run\"");
        for (const char* opener : {"runsButton", "toolbarRunsButton"}) {
            scene.runs.hide();
            QVERIFY(!scene.runs.isVisible());
            if (std::string(opener) == "runsButton")
                Control<QPushButton>(&scene.main, opener)->click();
            else
                Control<QToolButton>(&scene.main, opener)->click();
            QVERIFY(scene.runs.isVisible());
        }
        QTRY_VERIFY(scene.runs.Listed());
        QStringList rows;
        for (int row = 0; row < scene.List()->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = scene.List()->topLevelItem(row);
            QString text = item->text(1).isEmpty() ? "" : fs::path(item->text(1).toStdString()).filename().c_str();
            for (int column : {2, 3, 4}) text += " | " + item->text(column);
            rows << text;
            if (!item->text(1).isEmpty()) QVERIFY(!item->text(0).isEmpty());
        }
        const QString options = "turned 90 clockwise, replaced, subfolders included, originals in the Trash";
        QCOMPARE(rows, (QStringList{
                           " | Not a run this program reads (it records no run). |  | cannot be read",
                           "unfinished | " + options + " | 1 of 4 files: 1 turned, 0 reported, 0 left | unfinished",
                           "stopped | " + options + " | 4 files: 1 turned, 0 reported, 3 left | stopped",
                           "finished | " + options + " | 4 files: 4 turned, 0 reported, 0 left | finished",
                       }));
        const std::map<std::string, std::pair<bool, bool>> buttons = {
            {"finished", {true, false}}, {"stopped", {true, true}}, {"unfinished", {true, true}}};
        for (const auto& [name, undo_resume] : buttons) {
            scene.Choose(name);
            QCOMPARE(scene.Button("undoButton")->isEnabled(), undo_resume.first);
            QCOMPARE(scene.Button("resumeButton")->isEnabled(), undo_resume.second);
        }
        scene.List()->setCurrentItem(scene.List()->topLevelItem(0));
        QVERIFY(!scene.Button("undoButton")->isEnabled() && !scene.Button("resumeButton")->isEnabled());
        QVERIFY(scene.platform.boxes.errors.isEmpty());
    }

    // The options show whole at any width of the window: where their
    // column is narrow they go on over more lines.
    void theOptionsShowWhole() {
        RunsScene scene;
        scene.MakeTree("photos");
        scene.Run("photos");
        scene.ShowRuns();
        QTreeWidget* list = scene.List();
        QCOMPARE(list->topLevelItemCount(), 1);
        const QString text = list->topLevelItem(0)->text(2);
        const QFontMetrics metrics(list->font());
        const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        // The lines the text takes in its cell, 0 when it does not fit there.
        const auto lines = [&] {
            const QRect cell = list->visualRect(list->model()->index(0, 2));
            const QRect needed = metrics.boundingRect(QRect(0, 0, cell.width() - 2 * margin, 10000),
                                                      Qt::TextWordWrap, text);
            return needed.width() <= cell.width() - 2 * margin && needed.height() <= cell.height()
                       ? needed.height() / metrics.lineSpacing()
                       : 0;
        };
        scene.runs.resize(820, 420);
        QTRY_VERIFY2(lines() > 1, qPrintable(text));
        scene.runs.resize(1600, 420);
        QTRY_COMPARE(lines(), 1);
    }

    // Undo from the window takes a run back as the terminal's --undo does
    // a twin of it; Resume finishes a run so that its photos are those of
    // one run that was never stopped.
    void undoAndResumeDoWhatTheTerminalDoes_data() {
        QTest::addColumn<QString>("how");  // "finished", "stopped", "unfinished"
        QTest::newRow("undo of a finished run") << "finished";
        QTest::newRow("undo of a stopped run") << "stopped";
        QTest::newRow("undo of an unfinished run") << "unfinished";
    }
    void undoAndResumeDoWhatTheTerminalDoes() {
        QFETCH(QString, how);
        RunsScene scene;
        const auto make = [&](const std::string& name) {
            scene.MakeTree(name);
            return how == "finished" ? scene.Run(name) : how == "stopped" ? scene.Run(name, 2) : scene.Unfinished(name);
        };
        const Tree original = scene.MakeTree("whole");
        scene.Run("whole");
        const Tree whole = scene.Read("whole");
        const std::string twin = make("twin");
        make("undone");
        make("resumed");
        testkit::RecordingBox box;
        const tolvenor::TUndoCounts terminal = tolvenor::UndoRun(twin, "test", box);
        QCOMPARE(scene.Read("twin"), original);
        scene.ShowRuns();

        scene.Choose("undone");
        scene.Button("undoButton")->click();
        QVERIFY(scene.platform.boxes.errors.isEmpty());
        QCOMPARE(scene.Read("undone"), scene.Read("twin"));
        const QStringList said = Control<QPlainTextEdit>(&scene.runs, "resultList")->toPlainText().split('\n');
        QCOMPARE(said.last(), QString::fromStdString(tolvenor::UndoCountsText(terminal)));
        QCOMPARE(said.size(), static_cast<int>(box.said.size()) + 2);  // the heading and the counts
        QTRY_VERIFY(scene.runs.Listed());
        QCOMPARE(scene.State("undone"), QString("undone"));
        QVERIFY(!scene.Button("undoButton")->isEnabled() && !scene.Button("resumeButton")->isEnabled());

        scene.Choose("resumed");
        QCOMPARE(scene.Button("resumeButton")->isEnabled(), how != "finished");
        if (how == "finished") return;
        scene.Button("resumeButton")->click();
        QVERIFY(scene.platform.boxes.errors.isEmpty());
        QCOMPARE(Control<QLabel>(&scene.progress, "currentFileLabel")->text(), QString("Done."));
        QCOMPARE(scene.Read("resumed"), whole);
        QTRY_VERIFY(scene.runs.Listed());
        QCOMPARE(scene.State("resumed"), QString("finished"));
    }

    // A new run over the photos of an unfinished run is refused in a box
    // that names the journal, its text selectable; "Resume" finishes the
    // unfinished run through the progress window, "Undo" takes it back and
    // shows what it did, "Cancel" leaves every byte as it was.
    void theBoxAboutAnUnfinishedRun_data() {
        QTest::addColumn<int>("choice");
        QTest::newRow("Resume") << int(TUnfinishedRunChoice::Resume);
        QTest::newRow("Undo") << int(TUnfinishedRunChoice::Undo);
        QTest::newRow("Cancel") << int(TUnfinishedRunChoice::Cancel);
    }
    void theBoxAboutAnUnfinishedRun() {
        QFETCH(int, choice);
        RunsScene scene;
        const Tree original = scene.MakeTree("whole");
        scene.Run("whole");
        const Tree whole = scene.Read("whole");
        scene.MakeTree("photos");
        const std::string journal = scene.Unfinished("photos");
        const Tree unfinished = scene.Read("photos");
        const Bytes journal_bytes = testkit::ReadBytes(journal);
        QVERIFY(unfinished != original && unfinished != whole);

        Control<QLineEdit>(&scene.main, "sourceFolderEdit")->setText(QString::fromStdString(scene.Folder("photos")));
        Control<QCheckBox>(&scene.main, "includeSubfoldersCheck")->setChecked(true);
        Control<QRadioButton>(&scene.main, "replaceRadio")->setChecked(true);
        scene.main.show();
        scene.platform.boxes.unfinished_choice = static_cast<TUnfinishedRunChoice>(choice);
        Control<QPushButton>(&scene.main, "startButton")->click();

        QCOMPARE(scene.platform.boxes.unfinished.size(), 1);
        const QString text = scene.platform.boxes.unfinished.front();
        QVERIFY2(text.contains("\"" + QString::fromStdString(journal) + "\""), qPrintable(text));
        QVERIFY(text.contains("\"Resume\" finishes that run"));
        QVERIFY(scene.platform.boxes.errors.isEmpty());
        QVERIFY(scene.platform.boxes.informations.isEmpty());
        switch (static_cast<TUnfinishedRunChoice>(choice)) {
            case TUnfinishedRunChoice::Resume:
                QVERIFY(scene.progress.isVisible());
                QCOMPARE(Control<QLabel>(&scene.progress, "currentFileLabel")->text(), QString("Done."));
                QCOMPARE(scene.Read("photos"), whole);
                QCOMPARE(tolvenor::ReadJournal(journal).Finished, true);
                break;
            case TUnfinishedRunChoice::Undo:
                QVERIFY(!scene.progress.isVisible());
                QVERIFY(scene.runs.isVisible());
                QCOMPARE(scene.Read("photos"), original);
                QCOMPARE(Control<QPlainTextEdit>(&scene.runs, "resultList")->toPlainText().split('\n').last(),
                         QString("Undone: 2 restored, 0 removed, 0 left."));
                break;
            case TUnfinishedRunChoice::Cancel:
                QVERIFY(!scene.progress.isVisible());
                QVERIFY(!scene.runs.isVisible());
                QCOMPARE(scene.Read("photos"), unfinished);
                QVERIFY(testkit::ReadBytes(journal) == journal_bytes);
                break;
        }
    }
};

QTEST_MAIN(RunsWindowTest)
#include "test_runs_window.moc"
