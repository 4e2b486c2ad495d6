// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/conventions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QShowEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <utility>

#include "ui/platform.h"

namespace tolvenor {

namespace {

// How many FromCode calls of the running handler are under way, and the
// exception that a handler run by one of them left behind.
int g_setting_from_code = 0;
std::exception_ptr g_held;

void ShowInErrorBox(const std::exception_ptr& failure) {
    std::string message = "Unknown error";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {}
    try {
        Platform().boxes->ShowError(PathText(ErrorBoxText(message)));
    } catch (...) {
        // Nothing more can be reported; Qt must not see it.
    }
}

// One side of PlaceWithin.
int StartWithin(int start, int length, int area_start, int area_length) {
    if (length >= area_length) return area_start;
    return std::clamp(start, area_start, area_start + area_length - length);
}

// Qt presses a focused push button with Return only in a dialog, and a tool
// button never; a keyboard user expects Enter to work as Space does.
class EnterPressesButton : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        // A held key presses once, as a held Space does.
        if (!key->isAutoRepeat()) static_cast<QAbstractButton*>(watched)->click();
        return true;
    }
};

}  // namespace

void RunHandler(const std::function<void()>& body) {
    // The handler's own body starts with no control being set; events that
    // it pumps (a message box, a run) are the user's and report their own
    // failures.
    const int outer = std::exchange(g_setting_from_code, 0);
    std::exception_ptr failure;
    try {
        body();
    } catch (...) {
        failure = std::current_exception();
    }
    g_setting_from_code = outer;
    if (!failure) return;
    if (outer > 0) {
        if (!g_held) g_held = failure;
    } else {
        ShowInErrorBox(failure);
    }
}

void FromCode(const std::function<void()>& set) {
    ++g_setting_from_code;
    try {
        set();
    } catch (...) {
        --g_setting_from_code;
        throw;
    }
    --g_setting_from_code;
    if (g_held) std::rethrow_exception(std::exchange(g_held, nullptr));
}

void ApplyWindowFont(QWidget* window) {
    QFont font = QApplication::font();
    font.setPixelSize(11);
    window->setFont(font);
}

void SetLabelText(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

void AutoSizeLabels(QWidget* window) {
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->pixmap().isNull()) label->adjustSize();
    }
}

void SetElidedLabelText(QLabel* label, const QString& text, int width) {
    label->setText(QFontMetrics(label->font()).elidedText(text, Qt::ElideMiddle, width));
    label->setToolTip(text);
    label->adjustSize();
}

QPoint PlaceWithin(const QRect& window, const QRect& area) {
    return {StartWithin(window.x(), window.width(), area.x(), area.width()),
            StartWithin(window.y(), window.height(), area.y(), area.height())};
}

QRect AreaHolding(const QRect& window, const std::vector<QRect>& areas) {
    if (areas.empty()) return {};
    QRect holding = areas.front();
    long long most = 0;
    for (const QRect& area : areas) {
        const QRect common = area.intersected(window);
        const long long held = common.isEmpty() ? 0 : static_cast<long long>(common.width()) * common.height();
        if (held > most) most = held, holding = area;
    }
    return holding;
}

void KeepOnScreen(QWidget* window) {
    // The window manager places a maximised window; a move would restore it.
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    // Until the window manager has framed a window its frame counts as its
    // client area, so the border it gets may still reach past the edge.
    const QRect frame = window->frameGeometry();
    const QRect area = AreaHolding(frame, Platform().screens->AvailableAreas());
    if (area.isEmpty()) return;
    const QPoint place = PlaceWithin(frame, area);
    if (place != frame.topLeft()) window->move(place);
}

void TabEntersAtCheckedItem(const std::vector<QRadioButton*>& items) {
    const auto follow = [items] {
        const auto checked = std::find_if(items.begin(), items.end(), [](QRadioButton* b) { return b->isChecked(); });
        QRadioButton* entry = checked != items.end() ? *checked : items.front();
        for (QRadioButton* item : items) item->setFocusPolicy(item == entry ? Qt::StrongFocus : Qt::ClickFocus);
    };
    for (QRadioButton* item : items) QObject::connect(item, &QAbstractButton::toggled, item, follow);
    follow();
}

void PressButtonsWithEnter(QWidget* window) {
    auto* filter = new EnterPressesButton(window);
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button))
            button->installEventFilter(filter);
    }
}

void KeepOnScreenAtFirstShow(QWidget* window, const QShowEvent* event, bool& placed) {
    if (placed || event->spontaneous()) return;
    placed = true;
    KeepOnScreen(window);
}

TWindowPlacement PlacementOf(const QWidget* window) {
    TWindowPlacement placement;
    placement.Maximized = window->isMaximized() && !window->isMinimized();
    placement.Top = window->y();
    placement.Left = window->x();
    placement.Width = window->width();
    placement.Height = window->height();
    return placement;
}

void PlaceWindow(QWidget* window, const TWindowPlacement& placement) {
    if (placement.Width > 0 && placement.Height > 0) {
        window->move(placement.Left, placement.Top);
        window->resize(placement.Width, placement.Height);
    }
    if (placement.Maximized) window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

std::optional<QString> DraggedFolder(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1) return std::nullopt;
    const QUrl url = data->urls().front();
    if (!url.isLocalFile()) return std::nullopt;
    // The path's bytes as the file system holds them, whatever their encoding.
    const QString path =
        PathText(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
    if (!QFileInfo(path).isDir()) return std::nullopt;
    return path;
}

}  // namespace tolvenor
