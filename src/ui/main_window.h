// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: every option of a run, the buttons that start a run,
// open the results' folder, the help page and the About window, and the
// settings file read at creation and written at close.
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/fields.h"
#include "batch/plan_file.h"
#include "batch/options.h"
#include "settings/settings_file.h"

class QMenu;
class QRadioButton;

namespace Ui {
class TMainWindow;
}

namespace tolvenor {

class TReviewWindow;

class TMainWindow : public QWidget, private ISettingsWindow {
    Q_OBJECT

public:
    // Makes the window at its designed place and size, the least it can
    // have, and runs FormCreate.
    explicit TMainWindow(QWidget* parent = nullptr);
    ~TMainWindow() override;

    // The choices of a run as the controls hold them; the quality is the
    // track bar's position, never the text beside it.
    TBatchOptions Options() const;

    // Enables "Start!" when sourceFolderEdit names an existing folder.
    void EnablingButtons();
    // Opens the folder that holds the results, when it exists.
    void ShowResult();
    // A run over the source folder with the window's choices.
    // A plan, when given, turns each photo it names its own way and only those.
    void Start(const std::vector<TPlanEntry>* plan = nullptr);
    // The review window for the source folder with the window's choices.
    void Review();
    // Runs the plan the review window made, with the window's choices.
    void StartPlanRun(const std::vector<TPlanEntry>& plan);
    TReviewWindow& ReviewWindow() { return *review_; }

    // The folders the source folder field offers, the last used first.
    const std::vector<std::string>& RecentFolders() const { return recent_folders_; }
    // Puts `folder` first among them.
    void RememberFolder(const std::string& folder);
    // Sets the source folder from a choice of the user's: a drop, the
    // folder picker, the list of recent folders.
    void ChooseSourceFolder(const QString& folder);

    void LoadSettingsDefaults();
    void ReadOptions();
    void WriteOptions();

    // Puts `folder` in the source folder field for this start only: unless
    // the field names another folder when the window closes, the settings
    // file keeps the folder it held.
    void SetSourceFolderForThisStart(const std::string& folder);

public slots:
    // Event handlers. Each reports its own failure in the standard error
    // box, or hands it to the code that set the control it belongs to.
    void FormCreate();                // the window is made: settings read into the controls
    void FormClose();                 // the window closes: settings written back
    void SourceFolderChange();        // the source folder text changed
    void BrowseSourceClick();         // "..." beside the source folder: the folder picker
    void ToolbarBrowseClick();        // toolbar folder button: the same picker
    void BrowseOutputClick();         // "..." beside the output folder: the folder picker
    void CompressClick();             // "Compress images, ratio:" turned on or off
    void ReplaceClick();              // "Remove/replace original files" chosen or left
    void QualitySliderChange();       // the quality track bar moved
    void QualityTextChange();         // the quality text beside the track bar changed
    void CustomAngleEdit();           // the custom angle typed: its item is chosen
    void ToolbarQuarterLeftClick();   // toolbar: a quarter turn left ("-90")
    void ToolbarQuarterRightClick();  // toolbar: a quarter turn right ("90")
    void ToolbarHalfTurnClick();      // toolbar: a half turn ("180")
    void ToolbarCustomAngleClick();   // toolbar: the typed angle
    void StartClick();                // "Start!"
    void ToolbarStartClick();         // toolbar start button: the same as "Start!"
    void ViewResultClick();           // "View Result": opens the folder with the results
    void AboutClick();                // "About"
    void HelpClick();                 // "Help": the help page
    void QuitClick();                 // "Quit..."
    void RunsClick();                 // "Runs...": the Runs window
    void ToolbarRunsClick();          // toolbar: the same
    void ShowTurn();                  // the angle choice or the typed angle changed: the picture of the turn follows
    void ReviewClick();               // "Review...": the review window
    void ToolbarReviewClick();        // toolbar: the same
    void RecentFoldersClick();        // the drop-down of the source folder field

signals:
    // The main window has closed: the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The control that holds a field.
    QWidget* FieldControl(TField field) const;
    TAngleChoice ItemIndex() const;
    void SetItemIndex(TAngleChoice choice);
    TWindowPlacement Placement() const;

    void SetWindowTop(int top) override;
    void SetWindowLeft(int left) override;
    void SetWindowWidth(int width) override;
    void SetWindowHeight(int height) override;
    void SetText(const char* control, const std::string& text) override;
    void SetChecked(const char* control, bool checked) override;
    std::string Text(const char* control) const override;
    bool Checked(const char* control) const override;
    void SetAngleChoice(TAngleChoice choice) override;
    void SetFileOption(TFileOption option) override;

    // The parts of the window's making that the review window and the
    // recent folders add.
    void MakeReviewParts();

    std::unique_ptr<Ui::TMainWindow> ui;
    std::unique_ptr<TReviewWindow> review_;
    std::vector<std::string> recent_folders_;
    QMenu* recent_menu_ = nullptr;
    bool placed_ = false;
    bool close_after_run_ = false;  // a close came during a run
    // The folder given for this start, and the one the settings had put in
    // the field before it.
    std::optional<std::string> start_folder_;
    std::string stored_folder_;
};

}  // namespace tolvenor
