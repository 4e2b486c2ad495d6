// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/group_box.h"

#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

namespace tolvenor {

void TGroupBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    // An etched line, drawn here because styles put their frame below the
    // caption.
    qDrawShadeRect(&painter, rect().adjusted(0, metrics.height() / 2, 0, 0), palette(), true, 1, 0);

    const QString caption = title();
    if (caption.isEmpty()) return;
    const QRect caption_rect(8, 0, metrics.horizontalAdvance(caption), metrics.height());
    painter.fillRect(caption_rect, palette().window());
    style()->drawItemText(&painter, caption_rect, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), caption,
                          QPalette::WindowText);
}

}  // namespace tolvenor
