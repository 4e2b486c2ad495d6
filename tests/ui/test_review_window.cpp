// SPDX-License-Identifier: GPL-3.0-or-later
// The review window: a tile for every photo, moves chosen by keys and
// buttons for the photos picked, tiles drawn as the photos display, and
// the plan saved or handed to the main window.
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "batch/plan_file.h"
#include "batch/run.h"
#include "imaging/jpeg_codec.h"
#include "recorders.h"
#include "run_scene.h"
#include "testkit/testkit.h"
#include "ui/main_window.h"
#include "ui/review_window.h"
#include "windows_fixture.h"

using tolvenor::TBatchOptions;
using tolvenor::TPixelMove;
using tolvenor::TPlanEntry;
using tolvenor::TReviewModel;
using tolvenor::TReviewWindow;
using uitest::Control;

namespace {

// A small photo of one colour, different for each `seed`.
void WritePhoto(const std::string& path, int seed, int width = 24, int height = 16) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    tolvenor::TBitmap picture(width, height);
    // The modulo keeps each value within a byte for the seeds used here: seed 1 gives 37, 11 and
    // 199, and the last value stays between 101 and 200.
    picture.Fill(tolvenor::TColor{static_cast<std::uint8_t>(seed * 37 % 256),
                                  static_cast<std::uint8_t>(seed * 11 % 256),
                                  static_cast<std::uint8_t>(200 - seed % 100)});
    testkit::WriteJpegFile(path, picture);
}

// Stored 64 x 32, its left half red and its right half blue, tagged with
// EXIF orientation 6: it displays 32 x 64, red above blue.
void WriteTaggedPhoto(const std::string& path) {
    tolvenor::TBitmap picture(64, 32);
    for (int y = 0; y < 32; ++y) {
        std::uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < 64; ++x) {
            const bool red = x < 32;  // bytes in B, G, R order
            // Three bytes per pixel, so pixel x starts at 3 * x. A red pixel is stored as 0, 0,
            // 255 and a blue one as 255, 0, 0.
            row[3 * x] = red ? 0 : 255;
            row[3 * x + 1] = 0;
            row[3 * x + 2] = red ? 255 : 0;
        }
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testkit::JpegOptions options;
    options.exif = testkit::CameraExif(64, 32, 6);
    testkit::WriteJpegFile(path, picture, options);
}

// An upright portrait a Debian package ships (python-matplotlib-data).
const char* const kPortrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

// The portrait stored as `move` leaves it, tagged with EXIF `orientation`.
void WritePortrait(const std::string& path, TPixelMove move, int orientation = 1) {
    const std::vector<std::uint8_t> bytes = testkit::ReadBytes(kPortrait);
    const tolvenor::TBitmap upright = tolvenor::DecodeJpeg(bytes.data(), bytes.size()).picture;
    // The move is applied to the pixels themselves, so after a quarter turn width and height have
    // changed places. The EXIF below therefore takes its size from `stored`, not from `upright`.
    const tolvenor::TBitmap stored = tolvenor::MovePixels(upright, move);
    testkit::JpegOptions options;
    if (orientation != 1) options.exif = testkit::CameraExif(stored.Width(), stored.Height(), orientation);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testkit::WriteJpegFile(path, stored, options);
}

// The review window over `folder`, its tiles from a cache of its own.
struct ReviewScene {
    // The order of the members matters: folder and window are built from platform.dir, so platform
    // comes first, and being destroyed in reverse order the window goes before it.
    uitest::TestPlatform platform;
    std::string folder = platform.dir / "photos";
    // The cache lies in the test's own directory, so a first Open() finds nothing in it and makes
    // each tile from its photo; only a second one can find it cached.
    TReviewWindow window{tolvenor::TThumbnailCache(QString::fromStdString(platform.dir / "thumbnails"))};

    // Goes through one whole opening: asks for the listing, waits for it, makes the window active
    // for keys, then waits for the tiles. Afterwards the rows and their images are settled and a
    // test may click and read at once. It may be called again in the same scene, and then too the
    // list must start empty.
    void Open(bool subfolders = false, bool lossless = false) {
        TBatchOptions options;
        options.SourceFolder = folder;
        options.IncludeSubfolders = subfolders;
        options.Turn.Compress = !lossless;
        options.Turn.Lossless = lossless;
        window.Open(options);
        // The folder is read on a worker: nothing is listed before the
        // window's event loop has turned.
        QVERIFY(window.Listing());
        QCOMPARE(Model().rowCount(), 0);
        // Connected after Open() yet in time, because the listing is reported only once the event
        // loop runs, and the QTRY_COMPARE below is what lets it run.
        QSignalSpy listed(&window, &TReviewWindow::Listed);
        window.show();
        QTRY_COMPARE(listed.size(), 1);
        QVERIFY(!window.Listing());
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // A photo that cannot be read has to count as loaded too; otherwise this wait would fail
        // for the folder with broken.jpg below.
        QTRY_COMPARE(Model().LoadedCount(), Model().rowCount());
    }
    TReviewModel& Model() { return window.Model(); }
    QListView* Grid() { return Control<QListView>(&window, "photoGrid"); }
    QString Words(int row) { return Model().index(row).data(TReviewModel::MoveWordsRole).toString(); }
    QString Badge(int row) { return Model().index(row).data(TReviewModel::SuggestionRole).toString(); }
    // Clicks the tile as a user would. `row` counts the tiles shown, so it equals the model's row
    // only while the filter for planned photos is off.
    void Click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QListView* grid = Grid();
        const QModelIndex at = grid->model()->index(row, 0);
        // A tile outside the viewport could not be hit, so it is scrolled in before its rectangle
        // is asked for. visualRect() is in the viewport's coordinates, which is why the click goes
        // there.
        grid->scrollTo(at);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, grid->visualRect(at).center());
    }
};

// The limits leave room for what JPEG compression does to pure colours; a blend at the border of
// red and blue, about 128 of each, passes neither test.
bool IsRed(QRgb c) { return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90; }
bool IsBlue(QRgb c) { return qBlue(c) > 180 && qGreen(c) < 90 && qRed(c) < 90; }

}  // namespace

// Tests of the tiles write photos into a folder of their own, open it through ReviewScene, or
// through the main window in the last two, act on the photos and read the result back from the
// model's roles, the buttons' texts or the files. Rows follow the files' names, which lets a test
// address a photo by its row number. Listing needs the event loop, so the tests wait for it before
// they touch a row.
class ReviewWindowTest : public QObject {
    Q_OBJECT

private slots:
    void everyPhotoOfTheFolderGetsATile_data() {
        QTest::addColumn<bool>("subfolders");
        QTest::addColumn<int>("tiles");
        QTest::newRow("the folder alone") << false << 40;
        QTest::newRow("with its subfolders") << true << 43;
    }
    void everyPhotoOfTheFolderGetsATile() {
        QFETCH(bool, subfolders);
        QFETCH(int, tiles);
        ReviewScene scene;
        for (int i = 0; i < 40; ++i) WritePhoto(scene.folder + "/photo-" + std::to_string(i) + ".jpg", i);
        for (int i = 0; i < 3; ++i) WritePhoto(scene.folder + "/trip/day-" + std::to_string(i) + ".JPEG", 50 + i);
        testkit::WriteBytes(scene.folder + "/notes.txt", {'n', 'o'});
        // Only the first bytes of a JPEG file: the name gets it a tile, and the failed decoding
        // gets it a reason in FailureRole instead of a picture.
        testkit::WriteBytes(scene.folder + "/broken.jpg", {0xFF, 0xD8, 0xFF});
        scene.Open(subfolders);
        QCOMPARE(scene.Model().rowCount(), tiles + 1);
        QCOMPARE(scene.Grid()->model()->rowCount(), tiles + 1);
        int broken = 0;
        for (int row = 0; row < scene.Model().rowCount(); ++row) {
            const QModelIndex at = scene.Model().index(row);
            const bool failed = !at.data(TReviewModel::FailureRole).toString().isEmpty();
            broken += failed ? 1 : 0;
            // Checked for every row in both directions: a tile has a picture exactly when it has
            // no failure text.
            QCOMPARE(at.data(Qt::DecorationRole).value<QImage>().isNull(), failed);
        }
        QCOMPARE(broken, 1);
        QCOMPARE(Control<QPushButton>(&scene.window, "turnButton")->text(), QString("Turn 0 photos"));
    }

    void keysAndButtonsSetTheMovesOfTheSelection_data() {
        // The steps are a small language that the test reads: click, shift and ctrl with a row,
        // key with a letter, button with an object name, and the bare words all and arrow. They
        // are parted by a semicolon and one space.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("words");
        const QString none;
        QTest::newRow("a click and a key") << "click 1; key R" << QStringList{none, "turn right", none, none};
        QTest::newRow("Shift-click, a button")
            << "click 1; shift 3; button turnLeftButton" << QStringList{none, "turn left", "turn left", "turn left"};
        QTest::newRow("Ctrl-click") << "click 0; ctrl 2; key H"
                                    << QStringList{"flip left-right", none, "flip left-right", none};
        QTest::newRow("Ctrl+A") << "click 2; all; key V" << QStringList(4, "flip top-bottom");
        // The arrow step is Shift+Right, so the selection grows from row 0 to rows 0 and 1.
        QTest::newRow("the arrow keys") << "click 0; arrow; key U" << QStringList{"half turn", "half turn", none, none};
        // Right, right and left leave one turn right. Flipping that left to right gives the same
        // picture as flipping first and then turning left, and the words name the moves in this
        // second order.
        QTest::newRow("moves add up") << "click 3; key R; key R; key L; button flipLeftRightButton"
                                      << QStringList{none, none, none, "flip left-right, turn left"};
        QTest::newRow("as the camera recorded")
            << "click 0; key R; key C" << QStringList{"as the camera recorded", none, none, none};
        // The click on tile 2 narrows the selection before the button is pressed, so the other
        // three keep their turn.
        QTest::newRow("leave as is") << "all; key R; click 2; button leaveAsIsButton"
                                     << QStringList{"turn right", "turn right", none, "turn right"};
    }
    void keysAndButtonsSetTheMovesOfTheSelection() {
        QFETCH(QString, steps);
        QFETCH(QStringList, words);
        ReviewScene scene;
        for (int i = 0; i < 4; ++i) WritePhoto(scene.folder + "/" + char('a' + i) + ".jpg", i);
        scene.Open();
        QListView* grid = scene.Grid();
        for (const QString& step : steps.split("; ")) {
            const QStringList parts = step.split(' ');
            if (parts[0] == "click") scene.Click(parts[1].toInt());
            if (parts[0] == "shift") scene.Click(parts[1].toInt(), Qt::ShiftModifier);
            if (parts[0] == "ctrl") scene.Click(parts[1].toInt(), Qt::ControlModifier);
            if (parts[0] == "all") QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
            if (parts[0] == "arrow") QTest::keyClick(grid, Qt::Key_Right, Qt::ShiftModifier);
            if (parts[0] == "key") QTest::keyClick(grid, parts[1].at(0).toLatin1());
            if (parts[0] == "button") Control<QToolButton>(&scene.window, qPrintable(parts[1]))->click();
        }
        QStringList shown;
        for (int row = 0; row < scene.Model().rowCount(); ++row) shown << scene.Words(row);
        QCOMPARE(shown, words);
        // The button counts photos with a move, not moves: the case with four moves on tile 3
        // expects one photo.
        const int planned =
            static_cast<int>(std::count_if(words.begin(), words.end(), [](const QString& w) { return !w.isEmpty(); }));
        QCOMPARE(Control<QPushButton>(&scene.window, "turnButton")->text(),
                 planned == 1 ? QString("Turn 1 photo") : QString("Turn %1 photos").arg(planned));
    }

    void shortcutsAreShownInTooltipsAndMenus() {
        ReviewScene scene;
        for (const auto action :
             {tolvenor::TReviewAction::TurnLeft, tolvenor::TReviewAction::TurnRight, tolvenor::TReviewAction::HalfTurn,
              tolvenor::TReviewAction::FlipLeftRight, tolvenor::TReviewAction::FlipTopBottom,
              tolvenor::TReviewAction::AsCamera, tolvenor::TReviewAction::LeaveAsIs}) {
            const QAction* qaction = scene.window.Action(action);
            QVERIFY(qaction && !qaction->shortcut().isEmpty());
            QVERIFY2(qaction->toolTip().contains("(" + qaction->shortcut().toString(QKeySequence::NativeText) + ")"),
                     qPrintable(qaction->toolTip()));
            QVERIFY(scene.Grid()->actions().contains(const_cast<QAction*>(qaction)));  // the tiles' menu
        }
    }

    void aTaggedPhotoIsDrawnAsItDisplays() {
        ReviewScene scene;
        WriteTaggedPhoto(scene.folder + "/tagged.jpg");
        scene.Open();
        const auto tile = [&] { return scene.Model().index(0).data(Qt::DecorationRole).value<QImage>(); };
        QImage upright = tile();
        QCOMPARE(upright.size(), QSize(32, 64));
        // The points lie at least eight pixels from the border at y 32, where compression mixes
        // the colours.
        QVERIFY(IsRed(upright.pixel(16, 8)) && IsRed(upright.pixel(4, 24)));
        QVERIFY(IsBlue(upright.pixel(16, 56)) && IsBlue(upright.pixel(28, 40)));

        scene.Click(0);
        QTest::keyClick(scene.Grid(), Qt::Key_R);
        const QImage turned = tile();
        QCOMPARE(turned.size(), QSize(64, 32));
        // A turn to the right carries the upper, red half to the right side and the blue half to
        // the left.
        QVERIFY(IsBlue(turned.pixel(8, 16)) && IsRed(turned.pixel(56, 16)));
        QTest::keyClick(scene.Grid(), Qt::Key_H);
        const QImage flipped = tile();
        // The flip works on the picture as now displayed, after the turn, so red comes back to the
        // left.
        QVERIFY(IsRed(flipped.pixel(8, 16)) && IsBlue(flipped.pixel(56, 16)));
    }

    void aMoveTheEdgesRefuseIsMarked_data() {
        QTest::addColumn<bool>("lossless");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("cached");
        QTest::addColumn<bool>("marked");
        QTest::newRow("lossless, whole blocks") << true << 32 << false << false;
        // 36 is 4 * 8 + 4, so the last block of each row is only partly picture. A lossless flip
        // moves whole blocks and cannot bring such an edge to the left side.
        QTest::newRow("lossless, a part block") << true << 36 << false << true;
        QTest::newRow("lossless, a part block, the tile cached") << true << 36 << true << true;
        QTest::newRow("re-encoded anyway") << false << 36 << false << false;
    }
    void aMoveTheEdgesRefuseIsMarked() {
        QFETCH(bool, lossless);
        QFETCH(int, width);
        QFETCH(bool, cached);
        QFETCH(bool, marked);
        ReviewScene scene;
        WritePhoto(scene.folder + "/a.jpg", 1, width, 32);
        scene.Open(false, lossless);
        if (cached) scene.Open(false, lossless);  // the tile now comes from the cache, unread
        const auto loss = [&] { return scene.Model().index(0).data(TReviewModel::LossRole).toString(); };
        QCOMPARE(loss(), QString());
        scene.Click(0);
        QTest::keyClick(scene.Grid(), Qt::Key_H);  // moves the right edge to the left
        // The photo read for its tile told its edges; one whose tile came
        // from the cache has them read on a worker, once.
        QCOMPARE(scene.Model().CheckingEdges(), lossless && cached);
        QTRY_VERIFY(!scene.Model().CheckingEdges());
        QCOMPARE(!loss().isEmpty(), marked);
    }

    // Suggestions are worked out when asked for; a photo that should turn
    // gets a badge, "Accept suggestions" plans its turn for the selected
    // photos (all shown when none is) as the terminal tool's suggestion
    // run as a plan would, and nothing is written until the plan is run.
    void suggestedTurnsAreShownAndAccepted() {
        ReviewScene scene;
        // TPixelMove turns to the left for positive angles, so the suggestion has to be a turn to
        // the right.
        WritePortrait(scene.folder + "/a-turned-left.jpg", TPixelMove::Turn(90));
        {
            tolvenor::TBitmap flat(640, 480);
            flat.Fill(tolvenor::TColor{90, 140, 200});
            testkit::WriteJpegFile(scene.folder + "/b-flat.jpg", flat);
        }
        // Upright as stored, but its tag shows it turned right.
        WritePortrait(scene.folder + "/c-tagged.jpg", {}, 6);
        std::map<std::string, std::vector<std::uint8_t>> before;
        for (const auto& entry : std::filesystem::directory_iterator(scene.folder))
            before[entry.path()] = testkit::ReadBytes(entry.path());
        scene.Open();
        QAction* suggest = scene.window.SuggestAction();
        QAction* accept = scene.window.AcceptAction();
        QVERIFY(!suggest->isChecked());
        for (QAction* action : {suggest, accept}) {
            QVERIFY2(action->toolTip().contains("(" + action->shortcut().toString(QKeySequence::NativeText) + ")"),
                     qPrintable(action->toolTip()));
            QVERIFY(scene.Grid()->actions().contains(action));  // the tiles' menu
        }
        scene.Click(1);
        QTest::keyClick(scene.Grid(), Qt::Key_R);  // the user's own move for the flat picture

        Control<QToolButton>(&scene.window, "suggestButton")->click();
        QVERIFY(suggest->isChecked());
        // The search goes on while the test waits; up to three minutes are allowed instead of the
        // macro's usual five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(scene.Model().SuggestionsDone(), 180000);
        QCOMPARE(scene.Badge(0), QString::fromUtf8("\u21BB90 faces"));
        QCOMPARE(scene.Badge(1), QString());
        const QString why = scene.Model().index(1).data(TReviewModel::SuggestionTipRole).toString();
        QVERIFY2(why.startsWith("No turn suggested"), qPrintable(why));
        // Orientation 6 shows the upright pixels turned a quarter right, so this badge points
        // left, opposite to the first.
        QCOMPARE(scene.Badge(2), QString::fromUtf8("\u21BA90 faces"));

        // The flat picture is selected: nothing to accept.
        QVERIFY(!accept->isEnabled());
        // A plain click selects only this tile, so accepting leaves the suggestion of row 0 open,
        // as the words below show.
        scene.Click(2);
        QCOMPARE(accept->text(), QString("Accept 1 suggestion"));
        QTest::keyClick(scene.Grid(), Qt::Key_A);
        QCOMPARE(scene.Words(2), QString("turn left"));
        QCOMPARE(scene.Words(0), QString());
        QVERIFY(scene.Model().index(2).data(TReviewModel::SuggestionTakenRole).toBool());
        uitest::SaveArtefact(scene.window, "review-suggestions.png");
        scene.Grid()->clearSelection();
        // With no selection all shown photos count, but row 2 has taken its suggestion already,
        // which leaves the one of row 0.
        QCOMPARE(accept->text(), QString("Accept 1 suggestion"));
        Control<QToolButton>(&scene.window, "acceptSuggestionsButton")->click();
        QVERIFY(!accept->isEnabled());
        QCOMPARE(scene.Words(0), QString("turn right"));
        QCOMPARE(scene.Words(1), QString("turn right"));

        // The plan of --suggest's decided lines, with the flat picture's own move.
        const std::string expected = "{\"path\": \"a-turned-left.jpg\", \"rotate\": 90}\n"
                                     "{\"path\": \"b-flat.jpg\", \"rotate\": 90}\n"
                                     "{\"path\": \"c-tagged.jpg\", \"rotate\": 270}\n";
        // In a plan file rotate counts to the right, the opposite of TPixelMove::Turn(): the two
        // turns right are 90 and the turn left is 270.
        QCOMPARE(scene.Model().Plan() == tolvenor::ReadPlan(expected), true);
        QCOMPARE(Control<QPushButton>(&scene.window, "turnButton")->text(), QString("Turn 3 photos"));
        for (const auto& [path, bytes] : before) QCOMPARE(testkit::ReadBytes(path) == bytes, true);

        // Without the suggestions, no badges and nothing to accept.
        suggest->trigger();
        QCOMPARE(scene.Badge(0), QString());
        QVERIFY(!accept->isEnabled());
    }

    void theFilterShowsOnlyPlannedPhotos() {
        ReviewScene scene;
        for (int i = 0; i < 5; ++i) WritePhoto(scene.folder + "/" + char('a' + i) + ".jpg", i);
        scene.Open();
        scene.Click(1);
        scene.Click(3, Qt::ControlModifier);
        QTest::keyClick(scene.Grid(), Qt::Key_R);
        Control<QCheckBox>(&scene.window, "plannedOnlyCheck")->setChecked(true);
        // The view's model, not the scene's: it drops the photos without a move, so b.jpg and
        // d.jpg go from rows 1 and 3 to rows 0 and 1. The same pointer serves again after the box
        // is unticked.
        const QAbstractItemModel* shown = scene.Grid()->model();
        QCOMPARE(shown->rowCount(), 2);
        QCOMPARE(shown->index(0, 0).data().toString(), QString("b.jpg"));
        QCOMPARE(shown->index(1, 0).data().toString(), QString("d.jpg"));
        Control<QCheckBox>(&scene.window, "plannedOnlyCheck")->setChecked(false);
        QCOMPARE(shown->rowCount(), 5);
    }

    void savePlanWritesTheLinesTheKeysChose() {
        ReviewScene scene;
        for (const char* name : {"a.jpg", "b.jpg", "sub/c.jpg", "sub/d.jpg"}) WritePhoto(scene.folder + "/" + name, 3);
        scene.Open(true);
        scene.Click(0);
        QTest::keyClick(scene.Grid(), Qt::Key_R);
        scene.Click(2);
        QTest::keyClick(scene.Grid(), Qt::Key_H);
        // Pressed on the same selection as H, so the photo is first flipped and then turned; the
        // expected entry for sub/c.jpg joins the moves in that order.
        QTest::keyClick(scene.Grid(), Qt::Key_L);
        scene.Click(3);
        QTest::keyClick(scene.Grid(), Qt::Key_C);
        const std::string plan_file = scene.platform.dir / "my plan.jsonl";
        // The answer is set before the click, because the recorder takes the place of the file
        // dialog and hands it over at once.
        scene.platform.save_picker.answer = QString::fromStdString(plan_file);
        Control<QPushButton>(&scene.window, "savePlanButton")->click();
        QCOMPARE(scene.platform.save_picker.titles.size(), 1);
        const auto bytes = testkit::ReadBytes(plan_file);
        const std::string text(bytes.begin(), bytes.end());
        QCOMPARE(static_cast<int>(std::count(text.begin(), text.end(), '\n')), 3);
        // The second value marks an entry as turned the way the camera recorded, so `d` needs no
        // Move.
        TPlanEntry a{"a.jpg"}, c{"sub/c.jpg"}, d{"sub/d.jpg", true};
        a.Move = TPixelMove::Turn(-90);
        c.Move = TPixelMove{false, true, false}.Then(TPixelMove::Turn(90));
        QCOMPARE(tolvenor::ReadPlan(text) == (std::vector<TPlanEntry>{a, c, d}), true);

        // Cancelled: nothing is written.
        std::remove(plan_file.c_str());
        scene.platform.save_picker.answer.clear();
        Control<QPushButton>(&scene.window, "savePlanButton")->click();
        // The file of the first save has been removed, so one found here could only come from the
        // cancelled save.
        QVERIFY(!QFileInfo::exists(QString::fromStdString(plan_file)));
    }

    void turnHandsThePlanToTheMainWindow() {
        uitest::TestPlatform platform;
        const std::string folder = platform.dir / "photos";
        for (int i = 0; i < 3; ++i) WritePhoto(folder + "/" + char('a' + i) + ".jpg", i);
        tolvenor::TMainWindow main;
        Control<QLineEdit>(&main, "sourceFolderEdit")->setText(QString::fromStdString(folder));
        main.show();
        Control<QPushButton>(&main, "reviewButton")->click();
        TReviewWindow& review = main.ReviewWindow();
        QVERIFY(review.isVisible());
        QTRY_COMPARE(review.Model().rowCount(), 3);
        QSignalSpy requested(&review, &TReviewWindow::PlanRunRequested);
        review.Model().Apply({0, 2}, tolvenor::TReviewAction::HalfTurn);
        auto* turn = Control<QPushButton>(&review, "turnButton");
        QCOMPARE(turn->text(), QString("Turn 2 photos"));
        turn->click();
        QCOMPARE(requested.size(), 1);
        // The first argument of the only emission. It holds planned photos only, so c.jpg from row
        // 2 is entry 1.
        const auto plan = requested[0][0].value<std::vector<TPlanEntry>>();
        QCOMPARE(plan.size(), std::size_t(2));
        QCOMPARE(plan[1].Path, std::string("c.jpg"));
    }

    // The window's run of its plan is the run of the main window's choices,
    // each photo moved its own way: only the planned photo is written.
    void turnRunsThePlanWithTheMainWindowsChoices() {
        // The scene starts with a.jpg and sub/b.jpg, each 40 x 24, so row 1 is the photo in the
        // subfolder.
        uitest::RunScene scene;
        Control<QPushButton>(&scene.main, "reviewButton")->click();
        TReviewWindow& review = scene.main.ReviewWindow();
        QTRY_COMPARE(review.Model().rowCount(), 2);
        review.Model().Apply({1}, tolvenor::TReviewAction::TurnRight);
        Control<QPushButton>(&review, "turnButton")->click();
        // The run goes on in the background after the click; its files may be looked at only when
        // it has ended.
        QTRY_VERIFY(!tolvenor::TBatchRun::Running());
        QVERIFY(!QFileInfo::exists(QString::fromStdString(scene.out + "/a.jpg")));
        QCOMPARE(uitest::JpegSize(scene.out + "/sub/b.jpg"), QSize(24, 40));
        QVERIFY(scene.platform.boxes.errors.isEmpty());
    }
};

QTEST_MAIN(ReviewWindowTest)
#include "test_review_window.moc"
