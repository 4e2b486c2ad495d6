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

#include "base/paths.h"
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

// Registers itself as ProgressWindow before the form is built. The window keeps the size the form
// gives it, so the size is fixed after setupUi. The run drives the window through the observer
// methods, while the buttons come in through the slots connected here.
TProgressWindow::TProgressWindow(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TProgressWindow>()) {
    ProgressWindow = this;
    InitWindowResources();
    ui->setupUi(this);
    // A dialog frame with the caption only: no system menu, no close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(size());
    ApplyWindowFont(this);
    AutoSizeLabels(this);
    PressButtonsWithEnter(this);

    connect(ui->closeButton, &QPushButton::clicked, this, &TProgressWindow::CloseClick);
    connect(ui->webSiteButton, &QPushButton::clicked, this, &TProgressWindow::WebSiteClick);
    connect(ui->helpButton, &QPushButton::clicked, this, &TProgressWindow::HelpClick);
    connect(ui->stopButton, &QPushButton::clicked, this, &TProgressWindow::StopClick);
    connect(ui->undoButton, &QPushButton::clicked, this, &TProgressWindow::UndoClick);
    connect(ui->openFolderButton, &QPushButton::clicked, this, &TProgressWindow::OpenFolderClick);
}

// Clears the global pointer just when it still names this window; one created later has put itself
// there and must stay reachable.
TProgressWindow::~TProgressWindow() {
    if (ProgressWindow == this) ProgressWindow = nullptr;
}

// Waiting events are handled inside this call, so a click on "Stop", Esc or a close runs its
// handler here, in the middle of the run, before Pump returns.
void TProgressWindow::Pump() { QApplication::processEvents(); }

// Prepares the window for a new run. It leaves stop_ alone: a stop asked for while the files were
// still being collected would be lost if it were cleared here. RunFinished clears it instead.
void TProgressWindow::BeginProgress(int total) {
    tally_ = TRunTally();
    running_ = true;
    ui->entryList->clear();
    CaptionCounts(false);
    ShowCounts({}, total);
    ui->progressBar->setRange(0, total);
    ui->progressBar->setValue(0);
    // closeEvent reads this button's state to learn whether a run is under way, so greying it also
    // blocks Esc and a close by the desktop.
    ui->closeButton->setEnabled(false);
    ui->stopButton->setEnabled(true);
    // The journal of the previous run is dropped: from here on "Undo" can no longer reach it.
    undo_journal_.clear();
    ui->undoButton->setEnabled(false);
    ui->openFolderButton->setEnabled(false);
}

void TProgressWindow::ShowProgress() {
    // Shown before the main window hides, so the user is not left without a window in between.
    show();
    if (MainWindow) MainWindow->hide();
}

void TProgressWindow::BeforeFile(const TFileProgress& progress) {
    ShowCurrent(PathText(progress.Current));
    SetLabelText(ui->totalCount, QString::number(progress.Total));
    ShowCounts(progress.Counts, progress.Left);
    ui->progressBar->setValue(progress.Bar);
}

void TProgressWindow::AfterFile(const TFileProgress& progress) {
    ShowCounts(progress.Counts, progress.Left);
    ui->progressBar->setValue(progress.Bar);
}

void TProgressWindow::ShowCurrent(const QString& text) {
    // The full text is kept, as resizeEvent fits it again; fitting the shortened one would lose
    // more of it at each change of width.
    current_ = text;
    // A long path is cut in its middle, before the window's edge, so that the
    // file's name stays in sight; the bar's margin is kept on the right.
    SetElidedLabelText(ui->currentFileLabel, current_, width() - ui->progressBar->x() - ui->currentFileLabel->x());
}

// An undo reuses the run's count labels under other captions. It has no number to match the notes,
// so that pair is hidden until BeginProgress brings it back.
void TProgressWindow::CaptionCounts(bool undo) {
    SetLabelText(ui->turnedCaption, undo ? "Restored:" : "Turned:");
    SetLabelText(ui->reportedCaption, undo ? "Removed:" : "Reported:");
    SetLabelText(ui->leftCaption, "Left:");
    ui->withNoteCaption->setVisible(!undo);
    ui->withNoteCount->setVisible(!undo);
}

void TProgressWindow::ShowCounts(const TTallyCounts& counts, int left) {
    SetLabelText(ui->turnedCount, QString::number(counts.Turned));
    SetLabelText(ui->withNoteCount, QString::number(counts.WithNote));
    SetLabelText(ui->reportedCount, QString::number(counts.Reported));
    SetLabelText(ui->leftCount, QString::number(left));
}

void TProgressWindow::RunFinished(const TRunEnd& end) {
    tally_ = end.Tally;
    // A run that never began has no counts or entries to show, and the window keeps what it had.
    // Otherwise ListEntries replaces the lines that List added during the run.
    if (tally_.Began()) {
        ShowCounts(tally_.Counts(), tally_.Left());
        ListEntries(tally_.Entries());
    }
    // A run that an error ended keeps the file it ended at in sight; the
    // error box tells the rest.
    if (end.Completed || tally_.Stopped()) ShowCurrent(PathText(RunEndText(tally_, end.Completed)));
    // From here messages go to the information box again, and the next run starts without an old
    // request to stop.
    running_ = false;
    stop_ = false;
    ui->stopButton->setEnabled(false);
    // An empty journal means there is nothing to take back, and "Undo" stays grey.
    undo_journal_ = end.Journal;
    ui->undoButton->setEnabled(!undo_journal_.empty());
    ui->openFolderButton->setEnabled(!result_folder_.empty());
    ui->closeButton->setEnabled(true);
    ui->closeButton->setFocus();
    // Has to come after "Close" is enabled: BackToMainWindow closes the window, and closeEvent
    // refuses that while the button is grey.
    if (end.AutoClose) BackToMainWindow();
}

bool TProgressWindow::StopRequested() { return stop_; }

void TProgressWindow::RequestStop() {
    // Also while the files are still being collected (the main window
    // closed then), before this window is shown.
    if (!TBatchRun::Running()) return;
    stop_ = true;
    ui->stopButton->setEnabled(false);
}

void TProgressWindow::ShowInformation(const std::string& text) {
    if (!running_) {
        Platform().boxes->ShowInformation(PathText(text));
        return;
    }
    List(text);
}

// Outside a run the text is dropped, as in ShowNote; just ShowInformation falls back to the box.
void TProgressWindow::ShowWarning(const std::string& text) {
    if (running_) List(text);
}

void TProgressWindow::ShowNote(const std::string& text) {
    if (running_) List(text);
}

void TProgressWindow::ShowUnfinishedRun(const std::string& message, const std::string& journal) {
    unfinished_ = AskAboutUnfinishedRun(message, journal);
}

void TProgressWindow::List(const std::string& text) { ui->entryList->appendPlainText(PathText(text)); }

void TProgressWindow::ListEntries(const std::vector<TTallyEntry>& entries) {
    std::string lines;
    // The line break goes before each line but the first, so the list does not end in an empty
    // line.
    const auto line = [&lines](const std::string& text) { lines += (lines.empty() ? "" : "\n") + text; };
    // 20 entries are listed as they come; with 21 each reason becomes a heading with its entries
    // indented below it.
    if (entries.size() <= kUngroupedEntries) {
        for (const TTallyEntry& entry : entries) line(entry.Text);
    } else {
        for (const TTallyGroup& group : GroupedEntries(entries)) {
            line(group.Heading);
            for (const std::string& text : group.Texts) line(kIndent + text);
        }
    }
    ui->entryList->setPlainText(PathText(lines));
}

void TProgressWindow::UndoLastRun() {
    // Once only, also when the journal turns out unreadable: a second try
    // would find the same.
    const std::string journal = std::exchange(undo_journal_, {});
    ui->undoButton->setEnabled(false);
    if (journal.empty()) return;
    // Every file of the undo, taken back or left, goes below its heading.
    class Lines : public IInformationBox {
    public:
        // Messages are collected in the order they come and listed after UndoRun returns, since
        // the heading above them needs its counts.
        std::vector<std::string> said;
        void ShowInformation(const std::string& text) override { said.push_back(text); }
        void ShowWarning(const std::string& text) override { said.push_back(text); }
        void ShowNote(const std::string& text) override { said.push_back(text); }
    } lines;
    const TUndoCounts counts = UndoRun(journal, kApplicationVersion, lines);
    const std::string heading = UndoCountsText(counts);
    CaptionCounts(true);
    // The total is made from the three outcomes: 5 restored, 2 removed and 1 left show as 8.
    SetLabelText(ui->totalCount, QString::number(counts.Restored + counts.Removed + counts.Left));
    // WithNote is not named and so stays zero; its label is hidden by CaptionCounts(true).
    ShowCounts({.Turned = counts.Restored, .Reported = counts.Removed}, counts.Left);
    ShowCurrent(PathText(heading));
    ui->entryList->clear();
    List(heading);
    for (const std::string& text : lines.said) List(kIndent + text);
}

void TProgressWindow::BackToMainWindow() {
    // With the main window visible first, closeEvent finds nothing left to show.
    if (MainWindow) MainWindow->show();
    close();
}

void TProgressWindow::CloseClick() {
    RunHandler([this] { BackToMainWindow(); });
}

void TProgressWindow::WebSiteClick() {
    RunHandler([] { Platform().shell->Open(QUrl(kProgressSite)); });
}

void TProgressWindow::HelpClick() {
    RunHandler([] { Platform().shell->Open(UrlOfPath(Platform().help_page)); });
}

void TProgressWindow::OpenFolderClick() {
    RunHandler([this] {
        // Checked at the click, because the folder may have been moved or deleted since the run;
        // then the click does nothing.
        if (DirectoryExists(result_folder_)) Platform().shell->Open(UrlOfPath(result_folder_));
    });
}

void TProgressWindow::StopClick() {
    RunHandler([this] { RequestStop(); });
}

void TProgressWindow::UndoClick() {
    RunHandler([this] { UndoLastRun(); });
}

void TProgressWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Centres at the first show by the program alone. Later shows, and those the window system
    // sends, such as after minimising, leave the window where the user put it.
    if (centred_ || event->spontaneous()) return;
    centred_ = true;
    // The middle of the area all monitors span together.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect desktop = screen->virtualGeometry();
    // On a desktop of 3840 by 1080 starting at 0, a window of 500 by 300 goes to 1670, 390. A
    // window larger than the desktop starts at its top left corner, so the caption stays in reach.
    move(desktop.x() + std::max(0, (desktop.width() - width()) / 2),
         desktop.y() + std::max(0, (desktop.height() - height()) / 2));
    // Monitors of different sizes leave parts of that area off every screen.
    KeepOnScreen(this);
}

void TProgressWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ShowCurrent(current_);
}

void TProgressWindow::closeEvent(QCloseEvent* event) {
    // While "Close" is grey a close becomes a request to stop, and the window stays to show how
    // the run ends. The close is not made up for later.
    if (!ui->closeButton->isEnabled()) {
        RequestStop();
        event->ignore();
        return;
    }
    // A close by Esc or the desktop does not pass through BackToMainWindow, so the main window is
    // brought back here.
    if (MainWindow && !MainWindow->isVisible()) MainWindow->show();
    event->accept();
}

void TProgressWindow::keyPressEvent(QKeyEvent* event) {
    // A plain QWidget does not close on Esc by itself. Going through close() leaves the decision
    // to closeEvent, so during a run Esc asks for a stop.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tolvenor
