// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's ways to the review window, the folders it offers again
// and the folders dropped on it.
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>

#include "base/paths.h"
#include "batch/run.h"
#include "settings/ini_file.h"
#include "ui/conventions.h"
#include "ui/main_window.h"
#include "ui/platform.h"
#include "ui/review_window.h"
#include "ui_main_window.h"

namespace tolvenor {

// Joins the main window to the review window it owns and keeps the list of folders used last. A
// folder dropped on either window or picked from the recent menu goes through ChooseSourceFolder,
// which fills the field and remembers it. Review checks that folder and opens the review window
// with the current options; a plan made there comes back as PlanRunRequested and runs through
// Start. MakeReviewParts must run after the form is set up and before the others, which use the
// window and menu it makes.
void TMainWindow::MakeReviewParts() {
    setAcceptDrops(true);
    review_ = std::make_unique<TReviewWindow>();
    connect(review_.get(), &TReviewWindow::PlanRunRequested, this,
            [this](const std::vector<TPlanEntry>& plan) { RunHandler([&] { StartPlanRun(plan); }); });
    connect(review_.get(), &TReviewWindow::FolderDropped, this, [this](const QString& folder) {
        RunHandler([&] {
            // The field has to be filled first, because Review takes the folder from the controls
            // through Options.
            ChooseSourceFolder(folder);
            Review();
        });
    });
    connect(ui->reviewButton, &QPushButton::clicked, this, &TMainWindow::ReviewClick);
    connect(ui->toolbarReviewButton, &QToolButton::clicked, this, &TMainWindow::ToolbarReviewClick);

    // The drop-down of the folders used last, at the field's end.
    recent_menu_ = new QMenu(this);
    recent_menu_->setObjectName("recentFoldersMenu");
    QAction* open =
        ui->sourceFolderEdit->addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    open->setObjectName("recentFoldersAction");
    open->setToolTip("The folders used last");
    connect(open, &QAction::triggered, this, &TMainWindow::RecentFoldersClick);
    const TIniFile ini(Platform().settings_file);
    // Read once; from here on the list lives in memory, and WriteOptions puts it back in the file.
    recent_folders_ = ReadRecentFolders(ini);
    if (const auto placement = ReadReviewPlacement(ini)) PlaceWindow(review_.get(), *placement);
}

void TMainWindow::Review() {
    const TBatchOptions options = Options();
    // The whole file system is refused here as for a run: its scan alone
    // would keep the window from answering.
    if (IsRefusedSource(options.SourceFolder)) {
        Platform().boxes->ShowInformation(kRefusalMessage);
        return;
    }
    if (!DirectoryExists(options.SourceFolder)) {
        Platform().boxes->ShowInformation("The folder \"" + PathText(options.SourceFolder) + "\" does not exist.");
        ui->sourceFolderEdit->setFocus();
        return;
    }
    // Only a folder that passed both checks is remembered, so refused or missing ones do not enter
    // the list here.
    RememberFolder(options.SourceFolder);
    review_->Open(options);
    review_->show();
    review_->raise();
    review_->activateWindow();
}

void TMainWindow::StartPlanRun(const std::vector<TPlanEntry>& plan) { Start(&plan); }

void TMainWindow::RememberFolder(const std::string& folder) {
    recent_folders_ = WithRecentFolder(recent_folders_, folder);
}

void TMainWindow::ChooseSourceFolder(const QString& folder) {
    ui->sourceFolderEdit->setText(folder);
    RememberFolder(PathBytes(folder));
}

void TMainWindow::ReviewClick() {
    RunHandler([this] { Review(); });
}

void TMainWindow::ToolbarReviewClick() { ReviewClick(); }

void TMainWindow::RecentFoldersClick() {
    RunHandler([this] {
        // The menu is rebuilt at each opening, since the list may have changed. clear also deletes
        // the old actions the menu owns, and their connections go with them.
        recent_menu_->clear();
        for (const std::string& folder : recent_folders_) {
            const QString text = PathText(folder);
            // text is captured by value: the action fires after this loop has ended, and choosing
            // a folder replaces recent_folders_ itself.
            connect(recent_menu_->addAction(text), &QAction::triggered, this,
                    [this, text] { RunHandler([&] { ChooseSourceFolder(text); }); });
        }
        if (recent_folders_.empty()) recent_menu_->addAction("No folder used yet")->setEnabled(false);
        const QLineEdit* field = ui->sourceFolderEdit;
        // Opens at the field's lower left corner. popup returns at once, so the menu has to
        // outlive this handler.
        recent_menu_->popup(field->mapToGlobal(QPoint(0, field->height())));
    });
}

void TMainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers a drop only where the drag was accepted, so without this dropEvent would not be
    // called.
    if (DraggedFolder(event->mimeData())) event->acceptProposedAction();
}

void TMainWindow::dropEvent(QDropEvent* event) {
    if (const auto folder = DraggedFolder(event->mimeData())) {
        event->acceptProposedAction();
        RunHandler([&] { ChooseSourceFolder(*folder); });
    }
}

}  // namespace tolvenor
