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

TfmAbout::TfmAbout(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfmAbout>()) {
    fmAbout = this;
    InitWindowResources();
    ui->setupUi(this);
    // A sizeable frame with the caption only: it closes with its button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    ApplyWindowFont(this);

    ui->Label6->setText(kProductSite);
    QFont link = font();
    link.setUnderline(true);
    ui->Label6->setFont(link);
    QPalette palette = ui->Label6->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    ui->Label6->setPalette(palette);
    AutoSizeLabels(this);

    PressButtonsWithEnter(this);
    ui->Label6->installEventFilter(this);
    ui->Image2->installEventFilter(this);
    connect(ui->Button1, &QPushButton::clicked, this, &TfmAbout::Button1Click);
}

TfmAbout::~TfmAbout() {
    if (fmAbout == this) fmAbout = nullptr;
}

void TfmAbout::Button1Click() {
    RunHandler([this] { close(); });
}

void TfmAbout::Label6Click() {
    RunHandler([] { Platform().shell->Open(QUrl(kProductSite)); });
}

void TfmAbout::Image2Click() {
    RunHandler([] { Platform().shell->Open(QUrl(kDonatePage)); });
}

void TfmAbout::showEvent(QShowEvent* event) {
    if (!centred_ && !event->spontaneous() && Form1) {
        centred_ = true;
        // Over the main window, the first time only; later showings keep
        // the place where the user left the window.
        move(Form1->x() + (Form1->width() - width()) / 2, Form1->y() + (Form1->height() - height()) / 2);
        KeepOnScreen(this);
    }
    QDialog::showEvent(event);
}

bool TfmAbout::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* widget = static_cast<QWidget*>(watched);
        if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint())) {
            if (watched == ui->Label6) Label6Click();
            if (watched == ui->Image2) Image2Click();
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace tolvenor
