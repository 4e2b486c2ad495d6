// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/turn_arrow.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace tolvenor {

namespace {

// The turn as it is seen: -179..180 degrees, counter-clockwise positive.
int Shown(int counter_clockwise) {
    int shown = counter_clockwise % 360;
    if (shown > 180) shown -= 360;
    if (shown <= -180) shown += 360;
    return shown;
}

}  // namespace

QString TurnDescription(std::optional<int> counter_clockwise) {
    if (!counter_clockwise) return "The typed angle is no whole number of degrees.";
    const int shown = Shown(*counter_clockwise);
    if (shown == 0) return "The photos keep their stand.";
    if (shown == 180) return "Turns the photos upside down (180 degrees).";
    return QString("Turns the photos %1 degrees %2.")
        .arg(std::abs(shown))
        .arg(shown > 0 ? "counter-clockwise (to the left)" : "clockwise (to the right)");
}

void TTurnArrow::SetAngle(std::optional<int> counter_clockwise) {
    angle_ = counter_clockwise;
    setToolTip(TurnDescription(angle_));
    update();
}

void TTurnArrow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double side = std::min(width(), height());
    if (!angle_) {
        painter.setPen(palette().color(QPalette::WindowText));
        QFont font = painter.font();
        font.setPixelSize(static_cast<int>(side * 0.6));
        painter.setFont(font);
        painter.drawText(rect(), Qt::AlignCenter, "?");
        return;
    }
    const int shown = Shown(*angle_);
    // The photo as it is: a landscape outline, its top edge marked.
    const QRectF photo(-side * 0.28, -side * 0.19, side * 0.56, side * 0.38);
    const QColor ink = palette().color(QPalette::WindowText);
    painter.translate(centre);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1, Qt::DashLine));
    painter.drawRect(photo);
    // The photo turned: the screen's y axis points down, so a
    // counter-clockwise turn is a negative rotation of the painter.
    painter.save();
    painter.rotate(-shown);
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlpha(90);
    painter.setPen(QPen(ink, 1));
    painter.setBrush(fill);
    painter.drawRect(photo);
    painter.setPen(QPen(ink, 2.5));
    painter.drawLine(photo.topLeft(), photo.topRight());
    painter.restore();
    if (shown == 0) return;
    // The arrow along a circle round the photo, from its top, the way it turns.
    const double radius = side * 0.44;
    const QRectF circle(-radius, -radius, 2 * radius, 2 * radius);
    painter.setPen(QPen(ink, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(circle, 90 * 16, shown * 16);
    const double end = (90.0 + shown) * std::numbers::pi / 180.0;
    const QPointF tip(radius * std::cos(end), -radius * std::sin(end));
    const double sign = shown > 0 ? 1.0 : -1.0;
    const QPointF along(-std::sin(end) * sign, -std::cos(end) * sign);  // the way the arc runs at its end
    const QPointF across(-along.y(), along.x());
    const double head = side * 0.14;
    QPainterPath arrow;
    arrow.moveTo(tip + along * head * 0.6);
    arrow.lineTo(tip - along * head * 0.4 + across * head * 0.5);
    arrow.lineTo(tip - along * head * 0.4 - across * head * 0.5);
    arrow.closeSubpath();
    painter.setBrush(ink);
    painter.drawPath(arrow);
}

}  // namespace tolvenor
