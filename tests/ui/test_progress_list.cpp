// SPDX-License-Identifier: GPL-3.0-or-later
// The progress window's counts and its list tell one story: every file the
// list names is counted as reported or as turned with a note, the end line
// adds them up, long lines wrap, and a long list is grouped by reason.
#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>
#include <set>
#include <string>

#include "run_scene.h"
#include "testkit/testkit.h"

using uitest::Control;
using uitest::RunScene;

namespace {

QStringList ListLines(const QWidget& progress) {
    return Control<QPlainTextEdit>(&progress, "entryList")->toPlainText().split('\n', Qt::SkipEmptyParts);
}

// The files a list's lines name, each once.
std::set<QString> NamedFiles(const QStringList& lines) {
    std::set<QString> files;
    static const QRegularExpression quoted("\"([^\"]+\\.jpg)\"");
    for (const QString& line : lines)
        if (const auto match = quoted.match(line); match.hasMatch()) files.insert(match.captured(1));
    return files;
}

}  // namespace

class ProgressListTest : public QObject {
    Q_OBJECT

private slots:
    // A lossless run over a photo that allows it, two that do not (turned
    // the usual way, with a note), one whose data ends early (written, with
    // a warning) and a text file named .jpg (not written): every kind the
    // list holds is counted, and the end line adds the counts up.
    void countsShowEveryKindTheListHolds() {
        RunScene scene;  // a.jpg and sub/b.jpg of 40 x 24: no whole blocks along their edges
        runtest::WriteJpeg(scene.photos + "/even.jpg", 4, 48, 32);
        auto cut = testkit::ReadBytes(scene.photos + "/a.jpg");
        cut.resize(testkit::ScanDataOffset(cut) + (cut.size() - testkit::ScanDataOffset(cut)) / 2);
        testkit::WriteBytes(scene.photos + "/cut.jpg", cut);
        // A name long enough that its line cannot fit the list's width.
        runtest::WriteText(scene.photos + "/" + std::string(120, 'n') + ".jpg", "not a photo");
        Control<QCheckBox>(&scene.main, "compressCheck")->setChecked(false);
        Control<QCheckBox>(&scene.main, "losslessCheck")->setChecked(true);
        scene.Start();

        auto& progress = scene.progress;
        QCOMPARE(progress.Text("turnedCaption") + progress.Text("turnedCount"), QString("Turned:3"));
        QCOMPARE(progress.Text("withNoteCaption") + progress.Text("withNoteCount"), QString("of them with a note:2"));
        QCOMPARE(progress.Text("reportedCaption") + progress.Text("reportedCount"), QString("Reported:2"));
        QCOMPARE(progress.Text("leftCaption") + progress.Text("leftCount"), QString("Left:0"));
        const QStringList lines = ListLines(progress);
        QCOMPARE(lines.size(), 5);  // the cut photo was re-encoded too, and said so
        const std::set<QString> named = NamedFiles(lines);
        QCOMPARE(named.size(), std::size_t(4));
        QVERIFY(!named.count(QString::fromStdString(scene.photos + "/even.jpg")));
        QCOMPARE(progress.Text("currentFileLabel"), QString("4 files need a look: see the list below."));
        QCOMPARE(scene.progress.Tally().Summary(false),
                 std::string("1 turned losslessly, 2 re-encoded, 2 reported, 0 left."));

        // The long line wraps: the list never scrolls sideways.
        auto* list = Control<QPlainTextEdit>(&progress, "entryList");
        QCOMPARE(list->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QApplication::processEvents();
        bool wrapped = false;
        for (QTextBlock block = list->document()->begin(); block.isValid(); block = block.next())
            if (block.text().contains(QString(120, 'n'))) wrapped = block.layout()->lineCount() > 1;
        QVERIFY(wrapped);
    }

    // Past twenty entries the list is grouped by reason, each group under
    // the number of its files, every file still listed below its heading.
    void aLongListIsGroupedByReason() {
        RunScene scene;
        constexpr int kTexts = 500;
        for (int i = 0; i < kTexts; ++i)
            runtest::WriteText(scene.photos + "/text" + std::to_string(i) + ".jpg", "not a photo");
        scene.Start();

        const QStringList lines = ListLines(scene.progress);
        QCOMPARE(lines.size(), kTexts + 1);
        QCOMPARE(lines.front(), QString("500 files are not JPEG pictures"));
        for (int i = 1; i <= kTexts; ++i) QVERIFY(lines[i].startsWith("    Error in reading file \""));
        QCOMPARE(NamedFiles(lines).size(), std::size_t(kTexts));
        QCOMPARE(scene.progress.Text("reportedCount"), QString::number(kTexts));
        QCOMPARE(scene.progress.Text("turnedCount"), QString("2"));
        QCOMPARE(scene.progress.Text("currentFileLabel"), QString("500 files need a look: see the list below."));
    }
};

QTEST_MAIN(ProgressListTest)
#include "test_progress_list.moc"
