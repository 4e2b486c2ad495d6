// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small picture of the chosen turn beside the angle choices: a photo's
// outline as it is, the photo as it will stand, and an arrow the way it
// turns, so that the sign of a typed angle cannot be mistaken.
#include <QWidget>
#include <optional>

namespace tolvenor {

class TTurnArrow : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // The turn in degrees, counter-clockwise positive, as a run takes it;
    // nothing for a typed angle that is no whole number (a question mark).
    void SetAngle(std::optional<int> counter_clockwise);
    std::optional<int> Angle() const { return angle_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<int> angle_ = 0;
};

// "Turns the photos 90 degrees counter-clockwise (to the left)." and the
// like, the way the arrow shows: a turn of more than a half one way is told
// as the shorter one the other way.
QString TurnDescription(std::optional<int> counter_clockwise);

}  // namespace tolvenor
