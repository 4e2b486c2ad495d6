// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/review_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "ui/review_model.h"

namespace tolvenor {

namespace {

constexpr int kMargin = 6;
constexpr int kMarkSide = 14;
constexpr int kBadgePadding = 4;

// Centred across the tile and kMargin below its top. In a tile 156 wide, the width sizeHint asks
// for, the picture starts 14 pixels in.
QRect PictureArea(const QRect& tile) {
    return QRect(tile.x() + (tile.width() - TReviewDelegate::kPictureSide) / 2, tile.y() + kMargin,
                 TReviewDelegate::kPictureSide, TReviewDelegate::kPictureSide);
}

QRect MarkArea(const QRect& tile) {
    const QRect picture = PictureArea(tile);
    // QRect::right() is the last pixel inside, hence the + 1: with the picture on pixels 14 to 141
    // the mark covers 128 to 141, flush with the corner.
    return QRect(picture.right() - kMarkSide + 1, picture.top(), kMarkSide, kMarkSide);
}

}  // namespace

void TReviewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The view uses one painter for many tiles; the pen, brush, font and render hint set below
    // must not reach the next one.
    painter->save();
    const QRect tile = option.rect;
    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) painter->fillRect(tile, palette.highlight());

    const QRect picture_area = PictureArea(tile);
    const QImage picture = index.data(Qt::DecorationRole).value<QImage>();
    const QString failure = index.data(TReviewModel::FailureRole).toString();
    QRect drawn = picture_area;  // where the picture is, the badge on its lower edge
    if (!picture.isNull()) {
        // Pictures are shrunk but never enlarged. One of 160 by 120 becomes 128 by 96 and sits 16
        // pixels below the top of the square. A tile turned by a free angle may also outgrow the
        // square and is fitted here.
        const QImage fitted =
            picture.width() > kPictureSide || picture.height() > kPictureSide
                ? picture.scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : picture;
        const QPoint at(picture_area.x() + (kPictureSide - fitted.width()) / 2,
                        picture_area.y() + (kPictureSide - fitted.height()) / 2);
        painter->drawImage(at, fitted);
        drawn = QRect(at, fitted.size());
    } else {
        painter->fillRect(picture_area, palette.mid());
        painter->setPen(palette.color(QPalette::Text));
        // Without a picture, an empty failure means that the tile is still to come.
        const QString text = failure.isEmpty() ? QString("...") : "Broken: " + failure;
        painter->drawText(picture_area.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, text);
    }

    const QString loss = index.data(TReviewModel::LossRole).toString();
    if (!loss.isEmpty()) {
        // A small warning mark: the move is made by decoding and encoding.
        const QRect mark = MarkArea(tile);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0xE0, 0x8A, 0x00));
        painter->drawEllipse(mark);
        painter->setPen(Qt::white);
        painter->drawText(mark, Qt::AlignCenter, "!");
    }

    const QString badge = index.data(TReviewModel::SuggestionRole).toString();
    if (!badge.isEmpty()) {
        // The suggested turn on the picture's lower edge: blue while it
        // waits to be accepted, green once it is the planned move.
        const QFontMetrics small(option.font);
        // A long badge is held to the width of the square, and its text is shortened to match
        // below.
        const int width = std::min(small.horizontalAdvance(badge) + 2 * kBadgePadding, kPictureSide);
        // The badge starts at the picture's left edge, but moves left when it would pass the
        // square's right side. With a picture 40 wide, 44 pixels into the square, a badge 100 wide
        // starts at 28.
        const int height = small.height() + 2;
        const QRect area(std::min(drawn.left(), picture_area.right() + 1 - width), drawn.bottom() + 1 - height, width,
                         height);
        const bool taken = index.data(TReviewModel::SuggestionTakenRole).toBool();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(taken ? QColor(0x2E, 0x7D, 0x32) : QColor(0x1F, 0x4E, 0x8C));
        painter->drawRoundedRect(area, 4, 4);
        painter->setPen(Qt::white);
        painter->drawText(area.adjusted(kBadgePadding, 0, -kBadgePadding, 0), Qt::AlignCenter,
                          small.elidedText(badge, Qt::ElideRight, width - 2 * kBadgePadding));
    }

    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QFontMetrics metrics(option.font);
    const int line = metrics.height();
    // The name is cut in its middle, which keeps its ending in sight; the planned move takes the
    // line below.
    QRect text_area(tile.x() + 2, picture_area.bottom() + 4, tile.width() - 4, line);
    painter->drawText(text_area, Qt::AlignHCenter,
                      metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, text_area.width()));
    text_area.translate(0, line);
    const QString words = index.data(TReviewModel::MoveWordsRole).toString();
    if (!words.isEmpty()) {
        // Bold text is wider, so it is measured with its own metrics; the plain ones would let it
        // run past the tile.
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->drawText(text_area, Qt::AlignHCenter,
                          QFontMetrics(bold).elidedText(words, Qt::ElideRight, text_area.width()));
    }
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(palette.color(QPalette::Highlight), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        // A one pixel outline drawn by drawRect reaches one pixel beyond the rectangle's width and
        // height; the frame is made smaller to stay inside the tile.
        painter->drawRect(tile.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

QSize TReviewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const int line = QFontMetrics(option.font).height();
    return QSize(kPictureSide + 2 * kMargin + 16, kPictureSide + kMargin + 8 + 2 * line + kMargin);
}

// The position inside the tile is not examined: the whole tile shows the same text, and parts that
// are empty add no line. A missing event or an invalid index goes to the base class.
bool TReviewDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
    // The mark tells why the move will not be lossless; the rest of the
    // tile its path and move.
    if (event && index.isValid()) {
        const QString loss = index.data(TReviewModel::LossRole).toString();
        QString text = index.data(Qt::ToolTipRole).toString();
        const QString words = index.data(TReviewModel::MoveWordsRole).toString();
        if (!words.isEmpty()) text += "\n" + words;
        if (!loss.isEmpty()) text += "\nNot lossless: " + loss;
        const QString failure = index.data(TReviewModel::FailureRole).toString();
        if (!failure.isEmpty()) text += "\n" + failure;
        const QString suggestion = index.data(TReviewModel::SuggestionTipRole).toString();
        if (!suggestion.isEmpty()) text += "\n" + suggestion;
        QToolTip::showText(event->globalPos(), text, view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace tolvenor
