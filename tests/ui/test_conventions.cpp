// SPDX-License-Identifier: GPL-3.0-or-later
// The rules every window follows: the error box's text, failures of event
// handlers, controls set from code, file names between the file system and
// the windows, and a window's place on the screens.
#include <QCheckBox>
#include <QLineEdit>
#include <QtTest>
#include <stdexcept>

#include "recorders.h"
#include "ui/conventions.h"
#include "ui/platform.h"

using tolvenor::FromCode;
using tolvenor::RunHandler;

// Checks the windows' shared helpers against tables of expected values and, for failing handlers,
// against the texts a recording error box collected. Qt Test runs each private slot as a test,
// calling a slot ending in _data first to fill the table for its namesake, which then runs once
// per row. QFETCH finds a column by name and type, so both slots must agree on them. The tests
// share no fields: those that may raise an error box make their own TestPlatform, which puts the
// previous platform back when it goes.
class ConventionsTest : public QObject {
    Q_OBJECT

private slots:
    // The rows pin down a rule on the last byte: a full stop is added only when that byte is above
    // '.' (0x2E). Blank (0x20), quote (0x22) and minus (0x2D) lie below it and stay as they are;
    // slash (0x2F) is the first value to get one.
    void errorBoxText_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("letter") << QByteArray("Unable to create directory")
                                << QByteArray("Unable to create directory.");
        QTest::newRow("full stop") << QByteArray("Done.") << QByteArray("Done.");
        QTest::newRow("blank") << QByteArray("ends in a blank ") << QByteArray("ends in a blank ");
        QTest::newRow("quote") << QByteArray("Cannot create file \"/x\"") << QByteArray("Cannot create file \"/x\"");
        QTest::newRow("minus below stop") << QByteArray("a-") << QByteArray("a-");
        QTest::newRow("slash above stop") << QByteArray("/a/") << QByteArray("/a/.");
        QTest::newRow("digit") << QByteArray("JPEG error #42") << QByteArray("JPEG error #42.");
        // The last byte is 0xA9, which is above 0x2E only as an unsigned value; as a signed char
        // it would be -87 and get no full stop.
        QTest::newRow("beyond ASCII") << QByteArray("\xc3\xa9") << QByteArray("\xc3\xa9.");
        // There is no last byte to look at here, and the text stays empty.
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
    }
    void errorBoxText() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, shown);
        QCOMPARE(QByteArray::fromStdString(tolvenor::ErrorBoxText(message.toStdString())), shown);
    }

    // A failing handler that the user's action started reports itself once
    // and stops there.
    void handlerFailureShownOnceInErrorBox() {
        uitest::TestPlatform platform;
        bool after = false;
        // The exception must end inside RunHandler: if it came out, the test would stop before the
        // comparisons.
        RunHandler([&] {
            throw std::runtime_error("'abc' is not a valid integer value");
            after = true;
        });
        QCOMPARE(platform.boxes.errors, QStringList{"'abc' is not a valid integer value."});
        QVERIFY(!after);
    }

    // A handler run because code set a control hands its failure to that
    // code, which stops; the outermost handler shows it, once.
    void failureOfEventGoesBackToTheCodeThatSetTheControl() {
        uitest::TestPlatform platform;
        QLineEdit edit;
        // This handler runs inside setText, so during the outer RunHandler below it is nested in
        // it; the two direct calls at the end make it the outermost one.
        QObject::connect(&edit, &QLineEdit::textChanged, [&] {
            RunHandler([&] {
                if (edit.text() == "bad") throw std::runtime_error("bad text");
            });
        });
        QStringList steps;
        RunHandler([&] {
            FromCode([&] { edit.setText("good"); });
            steps << "good set";
            // The failure has to come back out of FromCode. Were it shown and swallowed in the
            // inner handler, "after bad" would be added to the steps.
            FromCode([&] { edit.setText("bad"); });
            steps << "after bad";
        });
        QCOMPARE(steps, QStringList{"good set"});
        QCOMPARE(platform.boxes.errors, QStringList{"bad text."});
        // The same control changed by the user reports by itself.
        edit.setText("");
        // The field still holds "bad" from the failed step, as the text changes before the signal
        // goes out. Without emptying it first, this call would change nothing and no handler would
        // run.
        edit.setText("bad");
        QCOMPARE(platform.boxes.errors, (QStringList{"bad text.", "bad text."}));
    }

    // Setting a value a control already holds raises no event; a check box
    // raises one on every change of state.
    void changeEventsOnlyOnRealChange() {
        QLineEdit edit;
        QCheckBox box;
        int edits = 0;
        int clicks = 0;
        QObject::connect(&edit, &QLineEdit::textChanged, [&] { ++edits; });
        QObject::connect(&box, &QCheckBox::toggled, [&] { ++clicks; });
        edit.setText("x");
        edit.setText("x");
        box.setChecked(true);
        box.setChecked(true);
        box.setChecked(false);
        // Of the two identical setText calls only the first counts. The check box goes off to on,
        // on to on, then on to off, which makes two toggles.
        QCOMPARE(edits, 1);
        QCOMPARE(clicks, 2);
    }

    void namesSurviveTheWayThroughTheWindows_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QByteArray("/home/me/Fotos");
        QTest::newRow("utf8") << QByteArray("/home/m\xc3\xa9/\xe5\x86\x99\xe7\x9c\x9f/\xf0\x9f\x93\xb7");
        // From here on the rows are not valid UTF-8, though a file system may hold such names: a
        // lone 0xE9, a three-byte sequence cut after two bytes, an overlong slash, an encoded
        // surrogate and a stray 0xFF.
        QTest::newRow("latin1") << QByteArray("/fotos/\xe9t\xe9");
        QTest::newRow("cut sequence") << QByteArray("/a\xe5\x86");
        QTest::newRow("overlong") << QByteArray("/\xc0\xaf");
        QTest::newRow("surrogate") << QByteArray("/\xed\xa0\x80");
        QTest::newRow("control bytes") << QByteArray("/\x01\x7f\xff");
    }
    void namesSurviveTheWayThroughTheWindows() {
        QFETCH(QByteArray, bytes);
        const QString text = tolvenor::PathText(bytes.toStdString());
        QCOMPARE(QByteArray::fromStdString(tolvenor::PathBytes(text)), bytes);
        // Decoding replaces invalid bytes, so only valid UTF-8 comes back equal. Such names must
        // read as plain text; for the others just the way back to the same bytes is required.
        if (QString::fromUtf8(bytes).toUtf8() == bytes) QCOMPARE(text, QString::fromUtf8(bytes));
        // Through an edit field, too.
        QLineEdit edit;
        edit.setText(text);
        QCOMPARE(QByteArray::fromStdString(tolvenor::PathBytes(edit.text())), bytes);
    }

    void placeWithin_data() {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("place");
        const QRect full_hd(0, 0, 1920, 1080);
        // 1366 x 768 at 1.5 scaling, less a 27-pixel panel at the top.
        const QRect scaled(0, 27, 910, 485);
        const QRect second(1920, 0, 1280, 1024);
        QTest::newRow("fits") << QRect(579, 209, 665, 387) << full_hd << QPoint(579, 209);
        QTest::newRow("fits exactly") << QRect(0, 27, 910, 485) << scaled << QPoint(0, 27);
        // The right edge would be 1500 + 665 = 2165, so x moves back to 1920 - 665 = 1255; y
        // already fits and is kept.
        QTest::newRow("off right") << QRect(1500, 100, 665, 387) << full_hd << QPoint(1255, 100);
        QTest::newRow("off bottom") << QRect(100, 900, 665, 387) << full_hd << QPoint(100, 693);
        // The area ends at 910 across and 27 + 485 = 512 down, giving 910 - 665 = 245 and 512 -
        // 387 = 125.
        QTest::newRow("off right and bottom") << QRect(579, 209, 665, 387) << scaled << QPoint(245, 125);
        QTest::newRow("negative") << QRect(-1600, -300, 700, 450) << full_hd << QPoint(0, 0);
        QTest::newRow("under the panel") << QRect(40, 10, 665, 387) << scaled << QPoint(40, 27);
        // Aligning the right edge would give 910 - 1000 = -90. The left and top edges win, so the
        // window's top left corner stays in view.
        QTest::newRow("larger than the area") << QRect(300, 200, 1000, 700) << scaled << QPoint(0, 27);
        QTest::newRow("only wider") << QRect(300, 100, 1000, 300) << scaled << QPoint(0, 100);
        QTest::newRow("on a second screen") << QRect(2000, 100, 665, 387) << second << QPoint(2000, 100);
        // The area's own origin counts: 1920 + 1280 - 665 = 2535 across and 1024 - 387 = 637 down.
        QTest::newRow("off a second screen") << QRect(3000, 900, 665, 387) << second << QPoint(2535, 637);
        QTest::newRow("left of a second screen") << QRect(1800, 100, 665, 387) << second << QPoint(1920, 100);
    }
    void placeWithin() {
        QFETCH(QRect, window);
        QFETCH(QRect, area);
        QFETCH(QPoint, place);
        QCOMPARE(tolvenor::PlaceWithin(window, area), place);
    }

    // A window belongs to the screen that holds most of it; one that no
    // screen holds goes to the primary screen.
    void areaHolding_data() {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<int>("screens");
        QTest::addColumn<int>("holding");  // index into the areas, -1: none
        QTest::newRow("on the primary") << QRect(100, 100, 665, 387) << 2 << 0;
        // Across, the window covers 1800 to 2465: 120 pixels on the first screen and 545 on the
        // second. Starting at 1500, as in the next row, it has 420 on the first and 245 on the
        // second.
        QTest::newRow("mostly on the second") << QRect(1800, 100, 665, 387) << 2 << 1;
        QTest::newRow("mostly on the primary") << QRect(1500, 100, 665, 387) << 2 << 0;
        QTest::newRow("off every screen") << QRect(5000, -900, 665, 387) << 2 << 0;
        QTest::newRow("no screen") << QRect(100, 100, 665, 387) << 0 << -1;
    }
    void areaHolding() {
        QFETCH(QRect, window);
        QFETCH(int, screens);
        QFETCH(int, holding);
        const std::vector<QRect> all{QRect(0, 0, 1920, 1050), QRect(1920, 0, 1280, 1024)};
        // Takes the first `screens` areas; 0 leaves an empty list, for which a null rectangle is
        // expected and no index is used.
        const std::vector<QRect> areas(all.begin(), all.begin() + screens);
        QCOMPARE(tolvenor::AreaHolding(window, areas), holding < 0 ? QRect() : areas[holding]);
    }

    void fileAddressesKeepTheBytes() {
        QCOMPARE(tolvenor::UrlOfPath("/home/me/My Fotos"), QUrl::fromLocalFile("/home/me/My Fotos"));
        // The byte 0xE9 alone is not UTF-8, so it has to appear percent-encoded as itself, not as
        // a replacement character.
        QCOMPARE(tolvenor::UrlOfPath("/f/\xe9").toEncoded(), QByteArray("file:///f/%E9"));
        // Unescaped, '#' would start a fragment, '?' a query and '%' an escape, and the path would
        // be cut or altered.
        QCOMPARE(tolvenor::UrlOfPath("/a#b?c%").toLocalFile(), QString("/a#b?c%"));
        QCOMPARE(tolvenor::UrlOfPath("rel").toLocalFile(), QDir::currentPath() + "/rel");
    }
};

// The edit fields and check boxes are widgets and need a QApplication, which this main creates
// before the tests run.
QTEST_MAIN(ConventionsTest)
#include "test_conventions.moc"
