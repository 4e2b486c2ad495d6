// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/progress_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>

#include "ui/conventions.h"
#include "ui/main_window.h"
#include "ui/platform.h"
#include "ui_progress_window.h"
#include "ui/windows.h"

namespace tolvenor {

TForm2::TForm2(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TForm2>()) {
    Form2 = this;
    InitWindowResources();
    ui->setupUi(this);
    // A dialog frame with the caption only: no system menu, no close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(size());
    ApplyWindowFont(this);
    AutoSizeLabels(this);
    PressButtonsWithEnter(this);

    connect(ui->Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
}

TForm2::~TForm2() {
    if (Form2 == this) Form2 = nullptr;
}

void TForm2::Pump() { QApplication::processEvents(); }

void TForm2::BeginProgress(int total) {
    ui->ProgressBar1->setRange(0, total);
    ui->ProgressBar1->setValue(0);
    ui->Button1->setEnabled(false);
}

void TForm2::ShowProgress() {
    show();
    if (Form1) Form1->hide();
}

void TForm2::BeforeFile(const TFileProgress& progress) {
    ShowCurrent(PathText(progress.Current));
    SetLabelText(ui->Label8, QString::number(progress.Total));
    ShowCounts(progress);
}

void TForm2::AfterFile(const TFileProgress& progress) { ShowCounts(progress); }

void TForm2::ShowCurrent(const QString& text) {
    current_ = text;
    // A long path is cut in its middle, before the window's edge, so that the
    // file's name stays in sight; the bar's margin is kept on the right.
    SetElidedLabelText(ui->Label2, current_, width() - ui->ProgressBar1->x() - ui->Label2->x());
}

void TForm2::ShowCounts(const TFileProgress& progress) {
    SetLabelText(ui->Label7, QString::number(progress.Done));
    SetLabelText(ui->Label6, QString::number(progress.Left));
    ui->ProgressBar1->setValue(progress.Bar);
}

void TForm2::RunFinished(const TRunEnd& end) {
    if (end.Completed) ShowCurrent(kDoneText);
    ui->Button1->setEnabled(true);
    if (end.AutoClose) BackToMainWindow();
}

void TForm2::ShowInformation(const std::string& text) { Platform().boxes->ShowInformation(PathText(text)); }

void TForm2::BackToMainWindow() {
    if (Form1) Form1->show();
    close();
}

void TForm2::Button1Click() {
    RunHandler([this] { BackToMainWindow(); });
}

void TForm2::Button2Click() {
    RunHandler([] { Platform().shell->Open(QUrl(kProgressSite)); });
}

void TForm2::Button3Click() {
    RunHandler([] { Platform().shell->Open(UrlOfPath(Platform().help_page)); });
}

void TForm2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (centred_ || event->spontaneous()) return;
    centred_ = true;
    // The middle of the area all monitors span together.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect desktop = screen->virtualGeometry();
    move(desktop.x() + std::max(0, (desktop.width() - width()) / 2),
         desktop.y() + std::max(0, (desktop.height() - height()) / 2));
    // Monitors of different sizes leave parts of that area off every screen.
    KeepOnScreen(this);
}

void TForm2::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ShowCurrent(current_);
}

void TForm2::closeEvent(QCloseEvent* event) {
    if (!ui->Button1->isEnabled()) {
        event->ignore();
        return;
    }
    if (Form1 && !Form1->isVisible()) Form1->show();
    event->accept();
}

}  // namespace tolvenor
