// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/review_window.h"

#include <QAction>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstdint>

#include "base/file_io.h"
#include "base/paths.h"
#include "batch/scan.h"
#include "ui/conventions.h"
#include "ui/platform.h"
#include "ui/review_delegate.h"
#include "ui/thumbnail_loader.h"

namespace tolvenor {

namespace {

struct TActionText {
    TReviewAction action;
    const char* name;  // the object name of the action and of its button
    const char* text;
    QKeySequence key;
};

// Plain keys, as in other photo viewers: the grid keeps the arrow keys,
// Shift, Ctrl and Ctrl+A for choosing the photos.
const TActionText kActionTexts[] = {
    {TReviewAction::TurnLeft, "turnLeftAction", "Turn left", QKeySequence(Qt::Key_L)},
    {TReviewAction::TurnRight, "turnRightAction", "Turn right", QKeySequence(Qt::Key_R)},
    {TReviewAction::HalfTurn, "halfTurnAction", "Half turn", QKeySequence(Qt::Key_U)},
    {TReviewAction::FlipLeftRight, "flipLeftRightAction", "Flip left-right", QKeySequence(Qt::Key_H)},
    {TReviewAction::FlipTopBottom, "flipTopBottomAction", "Flip top-bottom", QKeySequence(Qt::Key_V)},
    {TReviewAction::AsCamera, "asCameraAction", "As the camera recorded", QKeySequence(Qt::Key_C)},
    {TReviewAction::LeaveAsIs, "leaveAsIsAction", "Leave as is", QKeySequence(Qt::Key_0)},
};

constexpr int kTileSpacing = 4;
// The grid lays out this many tiles at a time, the window answering between
// batches: the first holds the first screen.
constexpr int kLayoutBatch = 200;

// The JPEG files of `folder` (and its subfolders), sorted; none when it is
// no folder. Run on a worker.
std::vector<std::string> PhotosOf(const std::string& folder, bool subfolders) {
    TPathList entries, folders, files;
    if (DirectoryExists(folder)) {
        ScanDir(folder, "", entries);
        if (subfolders)
            SelectJpegFiles(entries, folders, files);
        else
            SelectTopLevelJpegFiles(folder == "/" ? folder : folder + "/", entries, files);
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

TReviewWindow::TReviewWindow(TThumbnailCache cache, QWidget* parent)
    : QWidget(parent, Qt::Window), cache_(std::move(cache)) {
    setObjectName("ReviewWindow");
    setWindowTitle("Review - Tolvenor");
    setAcceptDrops(true);
    ApplyWindowFont(this);
    resize(820, 600);

    folder_label_ = new QLabel(this);
    folder_label_->setObjectName("folderLabel");

    auto* buttons = new QHBoxLayout;
    MakeActions();
    MakeSuggestionActions();
    // A button for each action, named after it.
    const auto button_for = [this](QAction* qaction) {
        auto* button = new QToolButton(this);
        button->setObjectName(qaction->objectName().replace("Action", "Button"));
        button->setDefaultAction(qaction);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return button;
    };
    for (const auto& [action, qaction] : actions_) buttons->addWidget(button_for(qaction));
    buttons->addStretch();

    filter_.setSourceModel(&model_);
    filter_.setDynamicSortFilter(true);
    grid_ = new QListView(this);
    grid_->setObjectName("photoGrid");
    grid_->setViewMode(QListView::IconMode);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setMovement(QListView::Static);
    grid_->setUniformItemSizes(true);
    grid_->setLayoutMode(QListView::Batched);
    grid_->setBatchSize(kLayoutBatch);
    grid_->setSpacing(kTileSpacing);
    grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid_->setItemDelegate(new TReviewDelegate(grid_));
    grid_->setModel(&filter_);
    grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (const auto& [action, qaction] : actions_) grid_->addAction(qaction);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    grid_->addActions({separator, suggest_action_, accept_action_});
    grid_->setAcceptDrops(false);
    connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        RequestTiles();
        PumpSuggestions();
    });
    connect(grid_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TReviewWindow::ShowAcceptCount);

    planned_only_ = new QCheckBox("Only photos with a planned move", this);
    planned_only_->setObjectName("plannedOnlyCheck");
    connect(planned_only_, &QCheckBox::toggled, this, [this](bool only) { filter_.SetPlannedOnly(only); });
    save_button_ = new QPushButton("Save plan...", this);
    save_button_->setObjectName("savePlanButton");
    connect(save_button_, &QPushButton::clicked, this, [this] { RunHandler([this] { SavePlan(); }); });
    turn_button_ = new QPushButton(this);
    turn_button_->setObjectName("turnButton");
    connect(turn_button_, &QPushButton::clicked, this, [this] { RunHandler([this] { RunPlan(); }); });
    auto* close_button = new QPushButton("Close", this);
    close_button->setObjectName("closeButton");
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);

    // The suggestions in a row of their own below the grid: the rows of
    // moves and of the plan keep the window's designed width, and the
    // accept button has room for its count.
    auto* suggestions = new QHBoxLayout;
    for (QAction* qaction : {suggest_action_, accept_action_}) suggestions->addWidget(button_for(qaction));
    suggestions->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(planned_only_);
    bottom->addStretch();
    bottom->addWidget(save_button_);
    bottom->addWidget(turn_button_);
    bottom->addWidget(close_button);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(folder_label_);
    layout->addLayout(buttons);
    layout->addWidget(grid_, 1);
    layout->addLayout(suggestions);
    layout->addLayout(bottom);

    connect(&model_, &TReviewModel::PlanChanged, this, &TReviewWindow::ShowPlanCounts);
    connect(&model_, &TReviewModel::MoreSuggestions, this, [this] {
        PumpSuggestions();
        ShowAcceptCount();
    });
    ShowPlanCounts();
    PressButtonsWithEnter(this);
}

TReviewWindow::~TReviewWindow() {
    // The grid, a child, outlives the models it shows, which are members.
    grid_->setModel(nullptr);
}

void TReviewWindow::MakeActions() {
    for (const TActionText& text : kActionTexts) {
        auto* action = new QAction(text.text, this);
        action->setObjectName(text.name);
        action->setShortcut(text.key);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setToolTip(
            QString("%1 (%2): the selected photos").arg(text.text, text.key.toString(QKeySequence::NativeText)));
        const TReviewAction what = text.action;
        connect(action, &QAction::triggered, this, [this, what] { RunHandler([&] { Act(what); }); });
        addAction(action);
        actions_.emplace_back(what, action);
    }
}

void TReviewWindow::MakeSuggestionActions() {
    // Suggestions take a second of a core a photo or so: they are worked
    // out when asked for, not for every folder opened.
    suggest_action_ = new QAction("Suggest turns", this);
    suggest_action_->setObjectName("suggestAction");
    suggest_action_->setCheckable(true);
    suggest_action_->setShortcut(QKeySequence(Qt::Key_S));
    suggest_action_->setShortcutContext(Qt::WindowShortcut);
    suggest_action_->setToolTip(QString("Suggest turns (%1): read which way is up from each picture, faces and "
                                        "text, and show a badge on the photos that should turn")
                                    .arg(suggest_action_->shortcut().toString(QKeySequence::NativeText)));
    connect(suggest_action_, &QAction::toggled, this, [this](bool on) {
        model_.ShowSuggestions(on);
        PumpSuggestions();
        ShowAcceptCount();
    });
    accept_action_ = new QAction("Accept suggestions", this);
    accept_action_->setObjectName("acceptSuggestionsAction");
    accept_action_->setShortcut(QKeySequence(Qt::Key_A));
    accept_action_->setShortcutContext(Qt::WindowShortcut);
    accept_action_->setToolTip(QString("Accept suggestions (%1): the selected photos with a badge, or all of them "
                                       "when none is selected, are planned to turn as suggested")
                                   .arg(accept_action_->shortcut().toString(QKeySequence::NativeText)));
    connect(accept_action_, &QAction::triggered, this,
            [this] { RunHandler([this] { model_.AcceptSuggestions(AcceptRows()); }); });
    addActions({suggest_action_, accept_action_});
}

QAction* TReviewWindow::Action(TReviewAction action) const {
    for (const auto& [what, qaction] : actions_)
        if (what == action) return qaction;
    return nullptr;
}

void TReviewWindow::Open(const TBatchOptions& options) {
    folder_ = options.SourceFolder;
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    const bool subfolders = options.IncludeSubfolders;
    // A new loader: the old one would not make again the tiles it made.
    loader_ = std::make_unique<TThumbnailLoader>(cache_, TThumbnailSize::Normal);
    connect(loader_.get(), &TThumbnailLoader::Finished, &model_, &TReviewModel::TileFinished, Qt::QueuedConnection);
    connect(loader_.get(), &TThumbnailLoader::Finished, this, &TReviewWindow::PumpSuggestions, Qt::QueuedConnection);
    connect(loader_.get(), &TThumbnailLoader::EdgesRead, &model_, &TReviewModel::EdgesFound);
    model_.SetPhotos(folder_, {});
    const bool lossless = options.Turn.Lossless && !options.Turn.Compress;
    loader_->GiveEdgeFacts(lossless);
    model_.SetTurn({lossless, options.Turn.StandsUpright()});
    folder_label_->setText(QString("Reading \"%1\"...").arg(PathText(folder_)));
    // A large tree takes long to read: the window answers meanwhile, and a
    // folder opened since makes the older listing moot.
    auto* listing = new QFutureWatcher<std::vector<std::string>>(this);
    const std::uint64_t scan = ++scans_;
    connect(listing, &QFutureWatcherBase::finished, this, [this, listing, scan, subfolders] {
        listing->deleteLater();
        if (scan == scans_) ShowPhotos(listing->result(), subfolders);
    });
    listing->setFuture(QtConcurrent::run(PhotosOf, folder_, subfolders));
}

void TReviewWindow::ShowPhotos(const std::vector<std::string>& files, bool subfolders) {
    model_.SetPhotos(folder_, files);
    folder_label_->setText(QString("%1 photos in \"%2\"%3")
                               .arg(files.size())
                               .arg(PathText(folder_))
                               .arg(subfolders ? " and its subfolders" : ""));
    if (model_.rowCount() > 0) grid_->setCurrentIndex(filter_.index(0, 0));
    RequestTiles();
    listed_scan_ = scans_;
    emit Listed();
}

void TReviewWindow::RequestTiles() {
    const int rows = model_.rowCount();
    if (rows == 0 || !loader_) return;
    // The tiles in view first, from the top, then the others by their
    // distance from the view, the one below before the one above.
    const QModelIndex top = grid_->indexAt(QPoint(kTileSpacing * 2, kTileSpacing * 2));
    const int first = top.isValid() ? filter_.mapToSource(top).row() : 0;
    const QSize tile = top.isValid() ? grid_->visualRect(top).size() + QSize(kTileSpacing, kTileSpacing) : QSize();
    const QSize view = grid_->viewport()->size();
    const int in_view = tile.isEmpty() ? 1
                                       : std::max(1, view.width() / tile.width()) *
                                             (view.height() / std::max(1, tile.height()) + 2);
    const int last = first + in_view - 1;
    std::vector<std::pair<QString, int>> files;
    files.reserve(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        const int distance = row < first ? 2 * (first - row) : row > last ? 2 * (row - last) - 1 : 0;
        files.emplace_back(model_.FilePath(row), -distance);
    }
    loader_->Hold(true);
    loader_->Request(files);
    loader_->Hold(false);
}

std::vector<int> TReviewWindow::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : grid_->selectionModel()->selectedIndexes())
        rows.push_back(filter_.mapToSource(index).row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TReviewWindow::Act(TReviewAction action) { model_.Apply(SelectedRows(), action); }

void TReviewWindow::SavePlan() {
    const std::vector<TPlanEntry> plan = model_.Plan();
    const QString start = PathText(folder_ + "/plan.jsonl");
    const auto chosen =
        Platform().save_picker->PickFileToSave("Save the plan", start, "Plans (*.jsonl);;All files (*)");
    if (!chosen) return;
    const std::string text = PlanText(plan);
    ReplaceFile(PathBytes(*chosen), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void TReviewWindow::RunPlan() {
    std::vector<TPlanEntry> plan = model_.Plan();
    if (!plan.empty()) emit PlanRunRequested(std::move(plan));
}

void TReviewWindow::ShowPlanCounts() {
    const int planned = model_.PlannedCount();
    turn_button_->setText(planned == 1 ? QString("Turn 1 photo") : QString("Turn %1 photos").arg(planned));
    turn_button_->setEnabled(planned > 0);
    save_button_->setEnabled(planned > 0);
    ShowAcceptCount();
}

void TReviewWindow::PumpSuggestions() {
    if (!suggest_action_->isChecked() || !isVisible() || !loader_ || loader_->Waiting() > 0) return;
    // From the photo at the top of the view down, then up from it.
    const QModelIndex top = grid_->indexAt(QPoint(kTileSpacing * 2, kTileSpacing * 2));
    const int shown = filter_.rowCount(), first = top.isValid() ? top.row() : 0;
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(shown));
    for (int k = 0; k < shown; ++k) {
        const int row = k < shown - first ? first + k : shown - 1 - k;
        rows.push_back(filter_.mapToSource(filter_.index(row, 0)).row());
    }
    model_.Suggest(rows);
}

std::vector<int> TReviewWindow::AcceptRows() const {
    std::vector<int> rows = SelectedRows();
    if (rows.empty())
        for (int row = 0; row < filter_.rowCount(); ++row)
            rows.push_back(filter_.mapToSource(filter_.index(row, 0)).row());
    return rows;
}

void TReviewWindow::ShowAcceptCount() {
    const int count = model_.SuggestionsShown() ? model_.SuggestionsToAccept(AcceptRows()) : 0;
    accept_action_->setText(count == 0   ? QString("Accept suggestions")
                            : count == 1 ? QString("Accept 1 suggestion")
                                         : QString("Accept %1 suggestions").arg(count));
    accept_action_->setEnabled(count > 0);
}

void TReviewWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    KeepOnScreenAtFirstShow(this, event, placed_);
    RequestTiles();
    PumpSuggestions();
}

void TReviewWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (DraggedFolder(event->mimeData())) event->acceptProposedAction();
}

void TReviewWindow::dropEvent(QDropEvent* event) {
    if (const auto folder = DraggedFolder(event->mimeData())) {
        event->acceptProposedAction();
        emit FolderDropped(*folder);
    }
}

}  // namespace tolvenor
