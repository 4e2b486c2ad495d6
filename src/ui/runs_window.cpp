// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/runs_window.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QShowEvent>
#include <optional>

#include "batch/journal.h"
#include "batch/run.h"
#include "batch/undo.h"
#include "ui/conventions.h"
#include "ui/platform.h"
#include "ui/unfinished_run.h"
#include "ui/windows.h"
#include "ui_runs_window.h"

namespace tolvenor {

namespace {

// The newest runs are the ones a user comes back to; a folder of years of
// runs is not listed whole.
constexpr std::size_t kMostRuns = 200;
// How long one turn of reading may keep the window from its input.
constexpr int kReadingMilliseconds = 30;

enum TColumn { StartedColumn, FolderColumn, OptionsColumn, FilesColumn, StateColumn };

// A journal's UTC time in the user's local time, to the second.
QString LocalTime(const std::string& utc) {
    const QDateTime time = QDateTime::fromString(QString::fromStdString(utc), Qt::ISODateWithMs);
    if (!time.isValid()) return QString::fromStdString(utc);
    return time.toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
}

// What a run or an undo changed shows in the list, also when it failed.
struct RefreshAfter {
    TfmRuns& window;
    ~RefreshAfter() { window.Refresh(); }
};

}  // namespace

TfmRuns::TfmRuns(QWidget* parent) : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::TfmRuns>()) {
    fmRuns = this;
    InitWindowResources();
    ui->setupUi(this);
    ApplyWindowFont(this);
    PressButtonsWithEnter(this);
    // The time, the counts and the state are read whole; the options take
    // the room that is left, and every cell shows its whole text as a tip.
    QHeaderView* header = ui->RunList->header();
    header->setStretchLastSection(false);
    for (const int column : {StartedColumn, FilesColumn, StateColumn})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->resizeSection(FolderColumn, 200);
    header->setSectionResizeMode(OptionsColumn, QHeaderView::Stretch);
    reader_.setInterval(0);
    connect(&reader_, &QTimer::timeout, this, [this] { RunHandler([this] { ReadSome(); }); });
    connect(ui->RunList, &QTreeWidget::itemSelectionChanged, this, &TfmRuns::RunListSelectionChange);
    connect(ui->UndoButton, &QPushButton::clicked, this, &TfmRuns::UndoButtonClick);
    connect(ui->ResumeButton, &QPushButton::clicked, this, &TfmRuns::ResumeButtonClick);
    connect(ui->RefreshButton, &QPushButton::clicked, this, &TfmRuns::RefreshButtonClick);
    connect(ui->CloseButton, &QPushButton::clicked, this, &TfmRuns::CloseButtonClick);
    RunListSelectionChange();
}

TfmRuns::~TfmRuns() {
    if (fmRuns == this) fmRuns = nullptr;
}

void TfmRuns::Refresh() {
    if (const TRunSummary* run = Chosen()) chosen_ = run->Path;
    runs_.clear();
    ui->RunList->clear();
    const std::string folder = JournalFolder();
    lister_ = std::make_unique<TRunLister>(folder);
    ui->StatusLabel->setText("Reading the journals in \"" + PathText(folder) + "\" ...");
    reader_.start();
    RunListSelectionChange();
}

void TfmRuns::ReadSome() {
    if (!lister_) return;
    QElapsedTimer clock;
    clock.start();
    bool more = true;
    while (more && clock.elapsed() < kReadingMilliseconds) {
        std::optional<TRunSummary> run;
        if (runs_.size() < kMostRuns) run = lister_->Next();
        more = run.has_value();
        if (more) {
            runs_.push_back(std::move(*run));
            AddRow(runs_.back());
        }
    }
    if (more) return;  // the rest at the next turn, after the window's input
    reader_.stop();
    lister_.reset();
    const QString folder = PathText(JournalFolder());
    ui->StatusLabel->setText(runs_.empty() ? "No run is recorded in \"" + folder + "\"."
                                           : QString("%1 runs recorded in \"%2\"%3.")
                                                 .arg(runs_.size())
                                                 .arg(folder)
                                                 .arg(runs_.size() == kMostRuns ? QString(", the newest listed") : QString()));
}

void TfmRuns::AddRow(const TRunSummary& run) {
    auto* item = new QTreeWidgetItem(ui->RunList);
    const bool readable = run.State != TRunState::Unreadable;
    item->setText(StartedColumn, readable ? LocalTime(run.Started) : PathText(run.Path.substr(run.Path.rfind('/') + 1)));
    item->setText(FolderColumn, PathText(run.Options.SourceFolder));
    item->setText(OptionsColumn, PathText(readable ? OptionsInWords(run.Options) : run.Problem));
    item->setText(FilesColumn, PathText(CountsInWords(run)));
    item->setText(StateColumn, QString::fromStdString(RunStateText(run.State)));
    for (int column = 0; column < item->columnCount(); ++column) item->setToolTip(column, item->text(column));
    item->setToolTip(StartedColumn, PathText(run.Path));
    if (run.Path == chosen_) ui->RunList->setCurrentItem(item);
}

const TRunSummary* TfmRuns::Chosen() const {
    QTreeWidgetItem* item = ui->RunList->currentItem();
    if (!item || !item->isSelected()) return nullptr;
    const int row = ui->RunList->indexOfTopLevelItem(item);
    return row >= 0 && row < static_cast<int>(runs_.size()) ? &runs_[static_cast<std::size_t>(row)] : nullptr;
}

void TfmRuns::Undo(const std::string& journal) {
    // Every file of the undo, taken back or left, and the counts.
    class Lines : public IInformationBox {
    public:
        explicit Lines(QPlainTextEdit* list) : list_(list) {}
        void ShowInformation(const std::string& text) override { list_->appendPlainText(PathText(text)); }
        void ShowWarning(const std::string& text) override { ShowInformation(text); }
        void ShowNote(const std::string& text) override { ShowInformation(text); }

    private:
        QPlainTextEdit* list_;
    } lines(ui->ResultList);
    ui->ResultList->setPlainText("Undo of \"" + PathText(journal) + "\":");
    const RefreshAfter refresh_after{*this};
    lines.ShowInformation(UndoCountsText(UndoRun(journal, kApplicationVersion, lines)));
}

void TfmRuns::UndoFromBox(const std::string& journal) {
    show();
    raise();
    activateWindow();
    RunHandler([&] { Undo(journal); });
}

void TfmRuns::RunListSelectionChange() {
    const TRunSummary* run = Chosen();
    const bool idle = !TBatchRun::Running();
    ui->UndoButton->setEnabled(idle && run && CanUndo(*run));
    ui->ResumeButton->setEnabled(idle && run && CanResume(*run));
    if (run) chosen_ = run->Path;
}

void TfmRuns::UndoButtonClick() {
    RunHandler([this] {
        const TRunSummary* run = Chosen();
        if (!run || !CanUndo(*run) || TBatchRun::Running()) return;
        Undo(run->Path);
    });
}

void TfmRuns::ResumeButtonClick() {
    RunHandler([this] {
        const TRunSummary* run = Chosen();
        if (!run || !CanResume(*run) || TBatchRun::Running()) return;
        const std::string journal = run->Path;
        const RefreshAfter refresh_after{*this};
        ResumeInProgressWindow(journal);
    });
}

void TfmRuns::RefreshButtonClick() {
    RunHandler([this] { Refresh(); });
}

void TfmRuns::CloseButtonClick() {
    RunHandler([this] { close(); });
}

void TfmRuns::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    if (!placed_) {
        placed_ = true;
        KeepOnScreen(this);
    }
    Refresh();
}

}  // namespace tolvenor
