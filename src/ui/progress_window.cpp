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

namespace {

// A list longer than this groups its entries by reason.
constexpr std::size_t kUngroupedEntries = 20;
// Each entry of a group stands indented below its heading.
constexpr char kIndent[] = "    ";

}  // namespace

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
    running_ = true;
    ui->Memo1->clear();
    CaptionCounts(false);
    ShowCounts({}, total);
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
    ShowCurrent(PathText(progress.Current));
    SetLabelText(ui->Label8, QString::number(progress.Total));
    ShowCounts(progress.Counts, progress.Left);
    ui->ProgressBar1->setValue(progress.Bar);
}

void TForm2::AfterFile(const TFileProgress& progress) {
    ShowCounts(progress.Counts, progress.Left);
    ui->ProgressBar1->setValue(progress.Bar);
}

void TForm2::ShowCurrent(const QString& text) {
    current_ = text;
    // A long path is cut in its middle, before the window's edge, so that the
    // file's name stays in sight; the bar's margin is kept on the right.
    SetElidedLabelText(ui->Label2, current_, width() - ui->ProgressBar1->x() - ui->Label2->x());
}

void TForm2::CaptionCounts(bool undo) {
    SetLabelText(ui->Label4, undo ? "Restored:" : "Turned:");
    SetLabelText(ui->Label9, undo ? "Removed:" : "Reported:");
    SetLabelText(ui->Label5, "Left:");
    ui->Label11->setVisible(!undo);
    ui->Label12->setVisible(!undo);
}

void TForm2::ShowCounts(const TTallyCounts& counts, int left) {
    SetLabelText(ui->Label7, QString::number(counts.Turned));
    SetLabelText(ui->Label12, QString::number(counts.WithNote));
    SetLabelText(ui->Label10, QString::number(counts.Reported));
    SetLabelText(ui->Label6, QString::number(left));
}

void TForm2::RunFinished(const TRunEnd& end) {
    tally_ = end.Tally;
    if (tally_.Began()) {
        ShowCounts(tally_.Counts(), tally_.Left());
        ListEntries(tally_.Entries());
    }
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
    if (end.AutoClose) BackToMainWindow();
}

bool TForm2::StopRequested() { return stop_; }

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
    List(text);
}

void TForm2::ShowWarning(const std::string& text) {
    if (running_) List(text);
}

void TForm2::ShowNote(const std::string& text) {
    if (running_) List(text);
}

void TForm2::ShowUnfinishedRun(const std::string& message, const std::string& journal) {
    unfinished_ = AskAboutUnfinishedRun(message, journal);
}

void TForm2::List(const std::string& text) { ui->Memo1->appendPlainText(PathText(text)); }

void TForm2::ListEntries(const std::vector<TTallyEntry>& entries) {
    std::string lines;
    const auto line = [&lines](const std::string& text) { lines += (lines.empty() ? "" : "\n") + text; };
    if (entries.size() <= kUngroupedEntries) {
        for (const TTallyEntry& entry : entries) line(entry.Text);
    } else {
        for (const TTallyGroup& group : GroupedEntries(entries)) {
            line(group.Heading);
            for (const std::string& text : group.Texts) line(kIndent + text);
        }
    }
    ui->Memo1->setPlainText(PathText(lines));
}

void TForm2::UndoLastRun() {
    // Once only, also when the journal turns out unreadable: a second try
    // would find the same.
    const std::string journal = std::exchange(undo_journal_, {});
    ui->Button5->setEnabled(false);
    if (journal.empty()) return;
    // Every file of the undo, taken back or left, goes below its heading.
    class Lines : public IInformationBox {
    public:
        std::vector<std::string> said;
        void ShowInformation(const std::string& text) override { said.push_back(text); }
        void ShowWarning(const std::string& text) override { said.push_back(text); }
        void ShowNote(const std::string& text) override { said.push_back(text); }
    } lines;
    const TUndoCounts counts = UndoRun(journal, kApplicationVersion, lines);
    const std::string heading = UndoCountsText(counts);
    CaptionCounts(true);
    SetLabelText(ui->Label8, QString::number(counts.Restored + counts.Removed + counts.Left));
    ShowCounts({.Turned = counts.Restored, .Reported = counts.Removed}, counts.Left);
    ShowCurrent(PathText(heading));
    ui->Memo1->clear();
    List(heading);
    for (const std::string& text : lines.said) List(kIndent + text);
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
