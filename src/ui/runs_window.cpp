// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/runs_window.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QShowEvent>
#include <QStyledItemDelegate>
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

// A column whose text wraps at the column's width, its row as high as the
// lines need: a tree view measures a row without its columns' widths.
class TWrappedColumn : public QStyledItemDelegate {
public:
    TWrappedColumn(const QHeaderView* header, QObject* parent) : QStyledItemDelegate(parent), header_(header) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem wrapped = option;
        initStyleOption(&wrapped, index);
        wrapped.features |= QStyleOptionViewItem::WrapText;
        wrapped.rect = QRect(0, 0, header_->sectionSize(index.column()), 1);
        const QWidget* view = option.widget;
        return (view ? view->style() : QApplication::style())
            ->sizeFromContents(QStyle::CT_ItemViewItem, &wrapped, QSize(), view);
    }

private:
    const QHeaderView* header_;
};

// What a run or an undo changed shows in the list, also when it failed.
struct RefreshAfter {
    TRunsWindow& window;
    ~RefreshAfter() { window.Refresh(); }
};

}  // namespace

TRunsWindow::TRunsWindow(QWidget* parent) : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::TRunsWindow>()) {
    RunsWindow = this;
    InitWindowResources();
    ui->setupUi(this);
    ApplyWindowFont(this);
    PressButtonsWithEnter(this);
    // The time, the counts and the state are read whole; the options take
    // the room that is left, wrapped onto as many lines as they need, and
    // every cell shows its whole text as a tip.
    QHeaderView* header = ui->runList->header();
    header->setStretchLastSection(false);
    for (const int column : {StartedColumn, FilesColumn, StateColumn})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->resizeSection(FolderColumn, 200);
    header->setSectionResizeMode(OptionsColumn, QHeaderView::Stretch);
    ui->runList->setItemDelegateForColumn(OptionsColumn, new TWrappedColumn(header, ui->runList));
    // A new width of the options makes new row heights.
    connect(header, &QHeaderView::sectionResized, this, [this](int column) {
        if (column == OptionsColumn) ui->runList->doItemsLayout();
    });
    reader_.setInterval(0);
    connect(&reader_, &QTimer::timeout, this, [this] { RunHandler([this] { ReadSome(); }); });
    connect(ui->runList, &QTreeWidget::itemSelectionChanged, this, &TRunsWindow::RunListSelectionChange);
    connect(ui->undoButton, &QPushButton::clicked, this, &TRunsWindow::UndoClick);
    connect(ui->resumeButton, &QPushButton::clicked, this, &TRunsWindow::ResumeClick);
    connect(ui->refreshButton, &QPushButton::clicked, this, &TRunsWindow::RefreshClick);
    connect(ui->closeButton, &QPushButton::clicked, this, &TRunsWindow::CloseClick);
    RunListSelectionChange();
}

TRunsWindow::~TRunsWindow() {
    if (RunsWindow == this) RunsWindow = nullptr;
}

void TRunsWindow::Refresh() {
    if (const TRunSummary* run = Chosen()) chosen_ = run->Path;
    runs_.clear();
    ui->runList->clear();
    const std::string folder = JournalFolder();
    lister_ = std::make_unique<TRunLister>(folder);
    ui->statusLabel->setText("Reading the journals in \"" + PathText(folder) + "\" ...");
    reader_.start();
    RunListSelectionChange();
}

void TRunsWindow::ReadSome() {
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
    ui->statusLabel->setText(runs_.empty()
                                 ? "No run is recorded in \"" + folder + "\"."
                                 : QString("%1 runs recorded in \"%2\"%3.")
                                       .arg(runs_.size())
                                       .arg(folder)
                                       .arg(runs_.size() == kMostRuns ? QString(", the newest listed") : QString()));
}

void TRunsWindow::AddRow(const TRunSummary& run) {
    auto* item = new QTreeWidgetItem(ui->runList);
    const bool readable = run.State != TRunState::Unreadable;
    item->setText(StartedColumn,
                  readable ? LocalTime(run.Started) : PathText(run.Path.substr(run.Path.rfind('/') + 1)));
    item->setText(FolderColumn, PathText(run.Options.SourceFolder));
    item->setText(OptionsColumn, PathText(readable ? OptionsInWords(run.Options) : run.Problem));
    item->setText(FilesColumn, PathText(CountsInWords(run)));
    item->setText(StateColumn, QString::fromStdString(RunStateText(run.State)));
    for (int column = 0; column < item->columnCount(); ++column) item->setToolTip(column, item->text(column));
    item->setToolTip(StartedColumn, PathText(run.Path));
    if (run.Path == chosen_) ui->runList->setCurrentItem(item);
}

const TRunSummary* TRunsWindow::Chosen() const {
    QTreeWidgetItem* item = ui->runList->currentItem();
    if (!item || !item->isSelected()) return nullptr;
    const int row = ui->runList->indexOfTopLevelItem(item);
    return row >= 0 && row < static_cast<int>(runs_.size()) ? &runs_[static_cast<std::size_t>(row)] : nullptr;
}

void TRunsWindow::Undo(const std::string& journal) {
    // Every file of the undo, taken back or left, and the counts.
    class Lines : public IInformationBox {
    public:
        explicit Lines(QPlainTextEdit* list) : list_(list) {}
        void ShowInformation(const std::string& text) override { list_->appendPlainText(PathText(text)); }
        void ShowWarning(const std::string& text) override { ShowInformation(text); }
        void ShowNote(const std::string& text) override { ShowInformation(text); }

    private:
        QPlainTextEdit* list_;
    } lines(ui->resultList);
    ui->resultList->setPlainText("Undo of \"" + PathText(journal) + "\":");
    const RefreshAfter refresh_after{*this};
    lines.ShowInformation(UndoCountsText(UndoRun(journal, kApplicationVersion, lines)));
}

void TRunsWindow::UndoFromBox(const std::string& journal) {
    show();
    raise();
    activateWindow();
    RunHandler([&] { Undo(journal); });
}

void TRunsWindow::RunListSelectionChange() {
    const TRunSummary* run = Chosen();
    const bool idle = !TBatchRun::Running();
    ui->undoButton->setEnabled(idle && run && CanUndo(*run));
    ui->resumeButton->setEnabled(idle && run && CanResume(*run));
    if (run) chosen_ = run->Path;
}

void TRunsWindow::UndoClick() {
    RunHandler([this] {
        const TRunSummary* run = Chosen();
        if (!run || !CanUndo(*run) || TBatchRun::Running()) return;
        Undo(run->Path);
    });
}

void TRunsWindow::ResumeClick() {
    RunHandler([this] {
        const TRunSummary* run = Chosen();
        if (!run || !CanResume(*run) || TBatchRun::Running()) return;
        const std::string journal = run->Path;
        const RefreshAfter refresh_after{*this};
        ResumeInProgressWindow(journal);
    });
}

void TRunsWindow::RefreshClick() {
    RunHandler([this] { Refresh(); });
}

void TRunsWindow::CloseClick() {
    RunHandler([this] { close(); });
}

void TRunsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    KeepOnScreenAtFirstShow(this, event, placed_);
    Refresh();
}

}  // namespace tolvenor
