// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A group box whose frame line runs through the middle of its caption, so
// that controls placed just under the caption lie inside the frame.
#include <QGroupBox>

namespace tolvenor {

class TGroupBox : public QGroupBox {
    Q_OBJECT

public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tolvenor
