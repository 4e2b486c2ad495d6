#include "ui/conventions.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>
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
    } catch (...) {
    }
    try {
        Platform().boxes->ShowError(PathText(ErrorBoxText(message)));
    } catch (...) {
        // Nothing more can be reported; Qt must not see it.
    }
}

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

}  // namespace tolvenor
