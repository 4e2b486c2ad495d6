// SPDX-License-Identifier: GPL-3.0-or-later
// Every text of every window fits its control on the desktop's sans font,
// every control lies inside its container, and no two controls of one
// container overlap (but the typed-angle field, which lies over the angle
// group on purpose).
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QtTest>

#include "recorders.h"
#include "ui/about_window.h"
#include "ui/conventions.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"

namespace {

// Returns one line for each widget whose text needs more room than it has, so an empty list means
// that nothing is cut off. Widgets of other kinds keep a need of 0 and an empty text and are not
// reported.
QStringList TextsCutOff(const QWidget* window) {
    QStringList cut;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const QFontMetrics metrics(w->font());
        int need = 0;
        QString text;
        // Check boxes and radio buttons are abstract buttons too, so they must be tested before
        // the plain button branch, which would leave out the room their indicator takes.
        if (auto* box = qobject_cast<QAbstractButton*>(w);
            box && (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = text = box->text();
            const auto element =
                qobject_cast<QCheckBox*>(w) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
            // The left edge of the style's contents rectangle is what indicator and gap take up.
            // With a left edge of 20 and a text 60 wide, the box needs 80 pixels.
            need = box->style()->subElementRect(element, &option, box).left() + metrics.horizontalAdvance(text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
            text = button->text();
            need = metrics.horizontalAdvance(text) + 4;
        } else if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            text = label->text();
            need = metrics.horizontalAdvance(text);
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            text = group->title();
            need = 8 + metrics.horizontalAdvance(text) + 8;
        }
        // The height is compared only where there is a text, so a thin widget without one passes.
        if (need > w->width() || (!text.isEmpty() && metrics.height() > w->height()))
            cut << QString("%1 \"%2\": needs %3, has %4").arg(w->objectName(), text).arg(need).arg(w->width());
    }
    return cut;
}

// What a control covers; a picture drawn from its box's top-left corner
// covers only the picture.
QRect Extent(const QWidget* w) {
    // The size is taken in device-independent pixels, the unit of the widget's position. At a
    // pixel ratio of 2, a picture 64 pixels wide covers 32.
    if (auto* label = qobject_cast<const QLabel*>(w); label && !label->pixmap().isNull())
        return QRect(w->pos(), label->pixmap().deviceIndependentSize().toSize());
    return w->geometry();
}

// A widget's geometry is relative to its parent, so only siblings can be compared. The window, its
// group boxes and the toolbar panel therefore each take a turn as container.
QStringList Collisions(const QWidget* window) {
    QStringList found;
    QList<const QWidget*> containers{window};
    for (auto* group : window->findChildren<QGroupBox*>()) containers << group;
    if (auto* panel = window->findChild<QWidget*>("toolbar")) containers << panel;
    for (const QWidget* container : containers) {
        const auto children = container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (int i = 0; i < children.size(); ++i) {
            const QWidget* a = children[i];
            // The geometry of a child that is itself a window is in screen coordinates and cannot
            // be compared here.
            if (a->isWindow()) continue;
            if (!container->rect().contains(a->geometry()))
                found << QString("%1 outside %2").arg(a->objectName(), container->objectName());
            // Starting at i + 1 looks at each pair once: three children give 0-1, 0-2 and 1-2.
            for (int j = i + 1; j < children.size(); ++j) {
                const QWidget* b = children[j];
                // A set has no order, so the permitted overlap is recognised whichever of the two
                // comes first.
                const QSet<QString> pair{a->objectName(), b->objectName()};
                if (b->isWindow() || pair == QSet<QString>{"customAngleEdit", "angleGroup"}) continue;
                if (Extent(a).intersects(Extent(b)))
                    found << QString("%1 overlaps %2").arg(a->objectName(), b->objectName());
            }
        }
    }
    return found;
}

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void textsFitAndControlsStayApart() {
        uitest::TestPlatform platform;
        tolvenor::TMainWindow main;
        tolvenor::TProgressWindow progress;
        tolvenor::TAboutWindow about;
        for (const QWidget* window :
             {static_cast<QWidget*>(&main), static_cast<QWidget*>(&progress), static_cast<QWidget*>(&about)}) {
            // The widths measured next depend on the font, so its size is settled first.
            QCOMPARE(QFontInfo(window->font()).pixelSize(), 11);
            QCOMPARE(TextsCutOff(window), QStringList{});
            QCOMPARE(Collisions(window), QStringList{});
        }
    }

    // The texts the run writes into the progress window grow their labels.
    void progressLabelsGrowWithTheirText() {
        uitest::TestPlatform platform;
        tolvenor::TProgressWindow progress;
        auto* current = progress.findChild<QLabel*>("currentFileLabel");
        tolvenor::SetLabelText(current, "/home/me/Fotos/2004/December/IMG_0001.jpg");
        // The label must have been widened by the call above, or its long path would be listed
        // here.
        QCOMPARE(TextsCutOff(&progress), QStringList{});
    }
};

QTEST_MAIN(LayoutTest)
#include "test_layout.moc"
