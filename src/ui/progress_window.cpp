// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/progress_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>
#include <utility>

#include "batch/undo.h"
#include "batch/words.h"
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
    connect(ui->Button4, &QPushButton::clicked, this, &TForm2::Button4Click);
    connect(ui->Button5, &QPushButton::clicked, this, &TForm2::Button5Click);
}

TForm2::~TForm2() {
    if (Form2 == this) Form2 = nullptr;
}

void TForm2::Pump() { QApplication::processEvents(); }

void TForm2::BeginProgress(int total) {
    tally_ = TRunTally();
    tally_.Begin(total);
    running_ = true;
    ui->Memo1->clear();
    SetLabelText(ui->Label7, "0");
    SetLabelText(ui->Label10, "0");
    ui->ProgressBar1->setRange(0, total);
    ui->ProgressBar1->setValue(0);
    ui->Button1->setEnabled(false);
    ui->Button4->setEnabled(true);
    undo_journal_.clear();
    ui->Button5->setEnabled(false);
}

void TForm2::ShowProgress() {
    show();
    if (Form1) Form1->hide();
}

void TForm2::BeforeFile(const TFileProgress& progress) {
    tally_.BeforeFile(progress.Current);
    ShowCurrent(PathText(progress.Current));
    SetLabelText(ui->Label8, QString::number(progress.Total));
    ShowCounts(progress);
}

void TForm2::AfterFile(const TFileProgress& progress) {
    tally_.AfterFile();
    ShowCounts(progress);
}

void TForm2::ShowCurrent(const QString& text) {
    current_ = text;
    // A long path is cut in its middle, before the window's edge, so that the
    // file's name stays in sight; the bar's margin is kept on the right.
    SetElidedLabelText(ui->Label2, current_, width() - ui->ProgressBar1->x() - ui->Label2->x());
}

void TForm2::ShowCounts(const TFileProgress& progress) {
    SetLabelText(ui->Label7, QString::number(tally_.Turned()));
    SetLabelText(ui->Label10, QString::number(tally_.Reported()));
    SetLabelText(ui->Label6, QString::number(progress.Left));
    ui->ProgressBar1->setValue(progress.Bar);
}

void TForm2::RunFinished(const TRunEnd& end) {
    // A run that an error ended keeps the file it ended at in sight; the
    // error box tells the rest.
    if (end.Completed || tally_.Stopped()) ShowCurrent(PathText(RunEndText(tally_, end.Completed)));
    running_ = false;
    stop_ = false;
    ui->Button4->setEnabled(false);
    undo_journal_ = end.Journal;
    ui->Button5->setEnabled(!undo_journal_.empty());
    ui->Button1->setEnabled(true);
    ui->Button1->setFocus();
    if (end.AutoClose && tally_.Entries().empty()) BackToMainWindow();
}

bool TForm2::StopRequested() {
    if (stop_) tally_.Stop();
    return stop_;
}

void TForm2::RequestStop() {
    // Also while the files are still being collected (the main window
    // closed then), before this window is shown.
    if (!TBatchRun::Running()) return;
    stop_ = true;
    ui->Button4->setEnabled(false);
}

void TForm2::ShowInformation(const std::string& text) {
    if (!running_) {
        Platform().boxes->ShowInformation(PathText(text));
        return;
    }
    tally_.Information(text);
    List(text);
}

void TForm2::ShowWarning(const std::string& text) {
    if (!running_) return;
    tally_.Warning(text);
    List(text);
}

void TForm2::ShowNote(const std::string& text) {
    if (!running_) return;
    tally_.Note(text);
    List(text);
}

void TForm2::ShowUnfinishedRun(const std::string& message, const std::string& journal) {
    unfinished_ = AskAboutUnfinishedRun(message, journal);
}

void TForm2::List(const std::string& text) { ui->Memo1->appendPlainText(PathText(text)); }

void TForm2::UndoLastRun() {
    // Once only, also when the journal turns out unreadable: a second try
    // would find the same.
    const std::string journal = std::exchange(undo_journal_, {});
    ui->Button5->setEnabled(false);
    if (journal.empty()) return;
    // Every file of the undo, taken back or left, goes to the list.
    class Lines : public IInformationBox {
    public:
        explicit Lines(TForm2& form) : form_(form) {}
        void ShowInformation(const std::string& text) override { form_.List(text); }
        void ShowWarning(const std::string& text) override { form_.List(text); }
        void ShowNote(const std::string& text) override { form_.List(text); }

    private:
        TForm2& form_;
    } lines(*this);
    List(UndoCountsText(UndoRun(journal, kApplicationVersion, lines)));
}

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

void TForm2::Button4Click() {
    RunHandler([this] { RequestStop(); });
}

void TForm2::Button5Click() {
    RunHandler([this] { UndoLastRun(); });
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
        RequestStop();
        event->ignore();
        return;
    }
    if (Form1 && !Form1->isVisible()) Form1->show();
    event->accept();
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tolvenor
