// The rules every window follows: the error box's text, failures of event
// handlers, controls set from code, and file names between the file system
// and the windows.
#include <QCheckBox>
#include <QLineEdit>
#include <QtTest>
#include <stdexcept>

#include "recorders.h"
#include "ui/conventions.h"
#include "ui/platform.h"

using tolvenor::FromCode;
using tolvenor::RunHandler;

class ConventionsTest : public QObject {
    Q_OBJECT

private slots:
    void errorBoxText_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("letter") << QByteArray("Unable to create directory") << QByteArray("Unable to create directory.");
        QTest::newRow("full stop") << QByteArray("Done.") << QByteArray("Done.");
        QTest::newRow("blank") << QByteArray("ends in a blank ") << QByteArray("ends in a blank ");
        QTest::newRow("quote") << QByteArray("Cannot create file \"/x\"") << QByteArray("Cannot create file \"/x\"");
        QTest::newRow("minus below stop") << QByteArray("a-") << QByteArray("a-");
        QTest::newRow("slash above stop") << QByteArray("/a/") << QByteArray("/a/.");
        QTest::newRow("digit") << QByteArray("JPEG error #42") << QByteArray("JPEG error #42.");
        QTest::newRow("beyond ASCII") << QByteArray("\xc3\xa9") << QByteArray("\xc3\xa9.");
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
        QObject::connect(&edit, &QLineEdit::textChanged, [&] {
            RunHandler([&] {
                if (edit.text() == "bad") throw std::runtime_error("bad text");
            });
        });
        QStringList steps;
        RunHandler([&] {
            FromCode([&] { edit.setText("good"); });
            steps << "good set";
            FromCode([&] { edit.setText("bad"); });
            steps << "after bad";
        });
        QCOMPARE(steps, QStringList{"good set"});
        QCOMPARE(platform.boxes.errors, QStringList{"bad text."});
        // The same control changed by the user reports by itself.
        edit.setText("");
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
        QCOMPARE(edits, 1);
        QCOMPARE(clicks, 2);
    }

    void namesSurviveTheWayThroughTheWindows_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QByteArray("/home/me/Fotos");
        QTest::newRow("utf8") << QByteArray("/home/m\xc3\xa9/\xe5\x86\x99\xe7\x9c\x9f/\xf0\x9f\x93\xb7");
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
        if (QString::fromUtf8(bytes).toUtf8() == bytes) QCOMPARE(text, QString::fromUtf8(bytes));
        // Through an edit field, too.
        QLineEdit edit;
        edit.setText(text);
        QCOMPARE(QByteArray::fromStdString(tolvenor::PathBytes(edit.text())), bytes);
    }

    void fileAddressesKeepTheBytes() {
        QCOMPARE(tolvenor::UrlOfPath("/home/me/My Fotos"), QUrl::fromLocalFile("/home/me/My Fotos"));
        QCOMPARE(tolvenor::UrlOfPath("/f/\xe9").toEncoded(), QByteArray("file:///f/%E9"));
        QCOMPARE(tolvenor::UrlOfPath("/a#b?c%").toLocalFile(), QString("/a#b?c%"));
        QCOMPARE(tolvenor::UrlOfPath("rel").toLocalFile(), QDir::currentPath() + "/rel");
    }
};

QTEST_MAIN(ConventionsTest)
#include "test_conventions.moc"
