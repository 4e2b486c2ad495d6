// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The review window: every JPEG photo of the chosen folder (and its
// subfolders when they are included) as a tile, drawn as it displays
// today and, once a move is chosen for it, as it will display after the
// run. The user picks photos (click, Shift/Ctrl-click, Ctrl+A, the arrow
// keys) and chooses their moves by buttons, keys or the tiles' menu, or
// asks for the turns read from the pictures and accepts them; the plan
// they make is saved as a plan file or handed to the main window to be
// run.
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "batch/options.h"
#include "batch/plan_file.h"
#include "ui/review_model.h"
#include "ui/thumbnail_cache.h"

class QAction;
class QCheckBox;
class QLabel;
class QListView;
class QPushButton;

namespace tolvenor {

class TThumbnailLoader;

class TReviewWindow : public QWidget {
    Q_OBJECT

public:
    // The tiles are taken from and kept in `cache`.
    explicit TReviewWindow(TThumbnailCache cache = TThumbnailCache(), QWidget* parent = nullptr);
    ~TReviewWindow() override;

    // Lists the photos of the options' source folder, none planned, and
    // takes the options' lossless choice and how the outputs stand to mark
    // the moves that will not be lossless. The folder is read on a worker;
    // Listed tells when its photos are shown.
    void Open(const TBatchOptions& options);
    // Whether the folder last opened is still being read.
    bool Listing() const { return listed_scan_ != scans_; }
    const std::string& Folder() const { return folder_; }
    // Whether the program has shown the window, so its place is worth keeping.
    bool WasShown() const { return placed_; }

    TReviewModel& Model() { return model_; }
    // The action that applies `action` to the selected photos.
    QAction* Action(TReviewAction action) const;
    // "Suggest turns", checkable, and "Accept suggestions".
    QAction* SuggestAction() const { return suggest_action_; }
    QAction* AcceptAction() const { return accept_action_; }

signals:
    // "Turn N photos": the plan, every planned photo, in the order shown.
    void PlanRunRequested(std::vector<TPlanEntry> plan);
    // A folder was dropped on the window, to be reviewed in place of this one.
    void FolderDropped(const QString& folder);
    // The photos of the folder last opened are listed.
    void Listed();

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void MakeActions();
    void MakeSuggestionActions();
    void ShowPhotos(const std::vector<std::string>& files, bool subfolders);
    void Act(TReviewAction action);
    std::vector<int> SelectedRows() const;
    // Asks for the tiles in view first, then the rest nearest them.
    void RequestTiles();
    void SavePlan();
    void RunPlan();
    void ShowPlanCounts();
    // Starts suggestions, nearest the visible part first, while they are
    // asked for, the window is shown and no tile waits.
    void PumpSuggestions();
    // The photos "Accept suggestions" takes: the selected ones, or every
    // one shown when none is selected.
    std::vector<int> AcceptRows() const;
    void ShowAcceptCount();

    TReviewModel model_;
    TPlannedFilter filter_;
    TThumbnailCache cache_;
    std::unique_ptr<TThumbnailLoader> loader_;  // made anew for each folder
    std::vector<std::pair<TReviewAction, QAction*>> actions_;
    QAction* suggest_action_ = nullptr;
    QAction* accept_action_ = nullptr;
    QLabel* folder_label_;
    QListView* grid_;
    QCheckBox* planned_only_;
    QPushButton* save_button_;
    QPushButton* turn_button_;
    std::string folder_;
    std::uint64_t scans_ = 0;        // the folders opened
    std::uint64_t listed_scan_ = 0;  // the last of them whose photos are shown
    bool placed_ = false;
};

}  // namespace tolvenor
