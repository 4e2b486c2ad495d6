// SPDX-License-Identifier: GPL-3.0-or-later
// The picture of the chosen turn beside the angle choices, and the typed
// angle's word on which way it counts.
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

#include "recorders.h"
#include "ui/main_window.h"
#include "ui/turn_arrow.h"
#include "windows_fixture.h"

using uitest::Control;

class TurnArrowTest : public QObject {
    Q_OBJECT

private slots:
    // The arrow follows the choice and the typing at once, in the angle a
    // run takes (counter-clockwise positive), and says so in words.
    void theChosenTurnIsShown_data() {
        QTest::addColumn<QString>("item");   // the angle item chosen, or typed
        QTest::addColumn<QString>("typed");  // what is typed in the angle field
        QTest::addColumn<int>("angle");      // the picture's angle; kNone: a question mark
        QTest::addColumn<QString>("words");
        QTest::newRow("-90") << "quarterLeftRadio"
                             << "" << 90 << "Turns the photos 90 degrees counter-clockwise (to the left).";
        QTest::newRow("90") << "quarterRightRadio"
                            << "" << 270 << "Turns the photos 90 degrees clockwise (to the right).";
        QTest::newRow("180") << "halfTurnRadio"
                             << "" << 180 << "Turns the photos upside down (180 degrees).";
        QTest::newRow("typed 30") << ""
                                  << "30" << 30 << "Turns the photos 30 degrees counter-clockwise (to the left).";
        QTest::newRow("typed -45") << ""
                                   << "-45" << -45 << "Turns the photos 45 degrees clockwise (to the right).";
        QTest::newRow("typed 300") << ""
                                   << "300" << 300 << "Turns the photos 60 degrees clockwise (to the right).";
        QTest::newRow("typed 5.5") << ""
                                   << "5.5" << kNone << "The typed angle is no whole number of degrees.";
    }
    void theChosenTurnIsShown() {
        QFETCH(QString, item);
        QFETCH(QString, typed);
        QFETCH(int, angle);
        QFETCH(QString, words);
        uitest::TestPlatform platform;
        tolvenor::TMainWindow form;
        auto* arrow = Control<tolvenor::TTurnArrow>(&form, "turnArrow");
        if (item.isEmpty()) {
            auto* field = Control<QLineEdit>(&form, "customAngleEdit");
            field->clear();
            QTest::keyClicks(field, typed);
        } else {
            Control<QRadioButton>(&form, item.toLatin1().constData())->setChecked(true);
        }
        QCOMPARE(arrow->Angle(), angle == kNone ? std::nullopt : std::optional<int>(angle));
        QCOMPARE(arrow->toolTip(), words);
        // It draws something either way.
        QImage picture(arrow->size(), QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        arrow->render(&picture);
        QVERIFY(picture != [&] {
            QImage blank(arrow->size(), QImage::Format_ARGB32);
            blank.fill(Qt::transparent);
            return blank;
        }());
    }

    void theTypedAngleSaysWhichWayItCounts() {
        uitest::TestPlatform platform;
        tolvenor::TMainWindow form;
        QVERIFY(Control<QLineEdit>(&form, "customAngleEdit")->toolTip().startsWith("Degrees counter-clockwise"));
    }

private:
    static constexpr int kNone = 100000;
};

QTEST_MAIN(TurnArrowTest)
#include "test_turn_arrow.moc"
