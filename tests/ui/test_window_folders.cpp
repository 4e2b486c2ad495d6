// SPDX-License-Identifier: GPL-3.0-or-later
// The folders the windows offer and take: the last ten folders in the
// source folder field's drop-down, kept in the settings file; a folder
// dropped on the main window or the review window; the results' folder
// opened at the end of a run.
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QtTest>
#include <filesystem>

#include "recorders.h"
#include "run_scene.h"
#include "testkit/testkit.h"
#include "ui/main_window.h"
#include "ui/platform.h"
#include "ui/review_window.h"
#include "windows_fixture.h"

using tolvenor::PathText;
using tolvenor::TMainWindow;
using uitest::Control;

namespace {

std::string Text(const std::string& path) {
    const auto bytes = testkit::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Drags `urls` onto `target` and drops them there; whether the target took
// the drag.
bool Drop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

}  // namespace

class WindowFoldersTest : public QObject {
    Q_OBJECT

private slots:
    void recentFoldersGoThroughTheSettingsFile() {
        uitest::TestPlatform platform;
        // Twelve folders, with the characters the stored list escapes.
        std::vector<std::string> folders;
        for (int i = 0; i < 12; ++i) {
            folders.push_back(platform.dir / ("place " + std::to_string(i) + (i % 3 == 0 ? "|a\\b" : "")));
            std::filesystem::create_directories(folders.back());
        }
        {
            TMainWindow main;
            QCOMPARE(main.RecentFolders(), std::vector<std::string>{});
            for (const std::string& folder : folders) main.ChooseSourceFolder(PathText(folder));
            main.ChooseSourceFolder(PathText(folders[5]));  // used again: first, once
            main.close();
        }
        const std::string stored = Text(platform.SettingsFile());
        const auto key = stored.find("\naRecentFolders=");
        QVERIFY(key != std::string::npos);
        QVERIFY2(stored.find("aKeepOriginals=") < key, "stored after the earlier keys");

        TMainWindow again;
        const std::vector<std::string> expected = {folders[5], folders[11], folders[10], folders[9], folders[8],
                                                   folders[7], folders[6],  folders[4],  folders[3], folders[2]};
        QCOMPARE(again.RecentFolders(), expected);

        // The drop-down offers them; a choice fills the field.
        auto* field = Control<QLineEdit>(&again, "sourceFolderEdit");
        again.findChild<QAction*>("recentFoldersAction")->trigger();
        auto* menu = Control<QMenu>(&again, "recentFoldersMenu");
        QCOMPARE(menu->actions().size(), 10);
        QCOMPARE(menu->actions()[3]->text(), PathText(folders[9]));
        menu->actions()[3]->trigger();
        menu->close();
        QCOMPARE(field->text(), PathText(folders[9]));
    }

    void aSettingsFileOfAnEarlierVersionOffersNoFolder() {
        uitest::TestPlatform platform;
        testkit::WriteBytes(platform.SettingsFile(), {'[', 'M', 'a', 'i', 'n', ']', '\n'});
        {
            TMainWindow main;
            QCOMPARE(main.RecentFolders(), std::vector<std::string>{});
            main.close();
        }
        QVERIFY(Text(platform.SettingsFile()).find("aRecentFolders") == std::string::npos);
    }

    void aDroppedFolderBecomesTheSourceFolder_data() {
        QTest::addColumn<bool>("on_review");
        QTest::newRow("on the main window") << false;
        QTest::newRow("on the review window") << true;
    }
    void aDroppedFolderBecomesTheSourceFolder() {
        QFETCH(bool, on_review);
        uitest::TestPlatform platform;
        const std::string first = platform.dir / "first", dropped = platform.dir / "dropped";
        std::filesystem::create_directories(first);
        std::filesystem::create_directories(dropped);
        testkit::WriteJpegFile(first + "/a.jpg", tolvenor::TBitmap(8, 8));
        testkit::WriteJpegFile(dropped + "/b.jpg", tolvenor::TBitmap(8, 8));
        testkit::WriteJpegFile(dropped + "/c.jpg", tolvenor::TBitmap(8, 8));
        TMainWindow main;
        auto* field = Control<QLineEdit>(&main, "sourceFolderEdit");
        field->setText(PathText(first));
        main.show();
        QWidget* target = &main;
        if (on_review) {
            Control<QPushButton>(&main, "reviewButton")->click();
            QTRY_COMPARE(main.ReviewWindow().Model().rowCount(), 1);
            target = &main.ReviewWindow();
        }
        // A file is no folder: the drag is refused.
        QVERIFY(!Drop(target, {QUrl::fromLocalFile(PathText(first + "/a.jpg"))}));
        QCOMPARE(field->text(), PathText(first));

        QVERIFY(Drop(target, {tolvenor::UrlOfPath(dropped)}));
        QCOMPARE(field->text(), PathText(dropped));
        QCOMPARE(main.RecentFolders().front(), dropped);
        if (on_review) {
            QCOMPARE(main.ReviewWindow().Folder(), dropped);
            QTRY_COMPARE(main.ReviewWindow().Model().rowCount(), 2);
        }
    }

    void openFolderShowsTheResultsAtTheEnd_data() {
        QTest::addColumn<bool>("other_folder");
        QTest::newRow("into another folder") << true;
        QTest::newRow("over the sources") << false;
    }
    void openFolderShowsTheResultsAtTheEnd() {
        QFETCH(bool, other_folder);
        uitest::RunScene scene;
        if (!other_folder) Control<QRadioButton>(&scene.main, "replaceRadio")->setChecked(true);
        auto* open = Control<QPushButton>(&scene.progress, "openFolderButton");
        scene.Start();
        QVERIFY(open->isEnabled());
        scene.platform.shell.opened.clear();
        open->click();
        const std::string folder = other_folder ? scene.out : scene.photos;
        QCOMPARE(scene.platform.shell.opened, std::vector<QUrl>{tolvenor::UrlOfPath(folder)});
        Control<QPushButton>(&scene.progress, "closeButton")->click();
    }
};

QTEST_MAIN(WindowFoldersTest)
#include "test_window_folders.moc"
