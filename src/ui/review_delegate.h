// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the review window draws a photo's tile: the picture as it will
// display, its file name and planned move below it, a small mark in its
// corner when the move will not be lossless and a badge on its lower edge
// with the suggested turn; a broken photo as a grey tile with the reason.
#include <QStyledItemDelegate>

namespace tolvenor {

class TReviewDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The side of the square the picture is drawn in.
    static constexpr int kPictureSide = 128;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

}  // namespace tolvenor
