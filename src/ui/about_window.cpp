// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/about_window.h"

#include <QMouseEvent>
#include <QShowEvent>

#include "ui/conventions.h"
#include "ui/main_window.h"
#include "ui/platform.h"
#include "ui_about_window.h"
#include "ui/windows.h"

namespace tolvenor {

// Builds the About dialog from its form, styles one label as a link and publishes the dialog in
// AboutWindow until it is destroyed. The label and the picture are not buttons, so the constructor
// installs this dialog as their event filter, and eventFilter turns left clicks into calls of
// WebSiteClick and DonateClick. The click handlers do their work inside RunHandler, which keeps
// exceptions from reaching Qt. setupUi has to run before the widgets are touched, and the labels
// are sized only after their text and font are set.
TAboutWindow::TAboutWindow(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TAboutWindow>()) {
    AboutWindow = this;
    InitWindowResources();
    ui->setupUi(this);
    // A sizeable frame with the caption only: it closes with its button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    ApplyWindowFont(this);

    ui->webSiteLink->setText(kProductSite);
    QFont link = font();
    link.setUnderline(true);
    ui->webSiteLink->setFont(link);
    QPalette palette = ui->webSiteLink->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    ui->webSiteLink->setPalette(palette);
    AutoSizeLabels(this);

    PressButtonsWithEnter(this);
    ui->webSiteLink->installEventFilter(this);
    ui->donateImage->installEventFilter(this);
    connect(ui->closeButton, &QPushButton::clicked, this, &TAboutWindow::CloseClick);
}

TAboutWindow::~TAboutWindow() {
    // Another instance may have taken the pointer since, and its entry must stay.
    if (AboutWindow == this) AboutWindow = nullptr;
}

void TAboutWindow::CloseClick() {
    RunHandler([this] { close(); });
}

void TAboutWindow::WebSiteClick() {
    RunHandler([] { Platform().shell->Open(QUrl(kProductSite)); });
}

void TAboutWindow::DonateClick() {
    RunHandler([] { Platform().shell->Open(QUrl(kDonatePage)); });
}

void TAboutWindow::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, not from the program. Without a main
    // window the flag stays unset, so a later showing can still centre.
    if (!centred_ && !event->spontaneous() && MainWindow) {
        centred_ = true;
        // Over the main window, the first time only; later showings keep
        // the place where the user left the window.
        move(MainWindow->x() + (MainWindow->width() - width()) / 2,
             MainWindow->y() + (MainWindow->height() - height()) / 2);
        // Centring over a main window near a screen's edge can put part of this one outside.
        KeepOnScreen(this);
    }
    QDialog::showEvent(event);
}

bool TAboutWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* widget = static_cast<QWidget*>(watched);
        // A release after dragging off the widget is no click; the position and rect() are both in
        // the widget's own coordinates.
        if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint())) {
            if (watched == ui->webSiteLink) WebSiteClick();
            if (watched == ui->donateImage) DonateClick();
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace tolvenor
