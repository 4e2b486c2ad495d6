// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The progress window: stands in for the main window while a run rotates
// files, shows the current file and the counts, lists every file that needs
// a look, can stop the run, and offers the help page and the product's web
// site at any time, also during a run, and at the end takes back a run that
// wrote something. It is the run's front end: the run writes into it through
// IBatchObserver, and the run's tally says what to show; it counts nothing.
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "batch/run.h"
#include "batch/tally.h"
#include "ui/unfinished_run.h"

namespace Ui {
class TProgressWindow;
}

namespace tolvenor {

class TProgressWindow : public QWidget, public IBatchObserver {
    Q_OBJECT

public:
    explicit TProgressWindow(QWidget* parent = nullptr);
    ~TProgressWindow() override;

    // The run's front end. Pump lets the windows repaint and answer their
    // buttons; messages go to the information box.
    void Pump() override;
    void BeginProgress(int total) override;
    void ShowProgress() override;
    void BeforeFile(const TFileProgress& progress) override;
    void AfterFile(const TFileProgress& progress) override;
    void RunFinished(const TRunEnd& end) override;
    bool StopRequested() override;
    // During a run a message about a file, or a folder, goes to the list
    // and the run goes on; before it (a refusal, no files found) the
    // information box shows it.
    void ShowInformation(const std::string& text) override;
    void ShowWarning(const std::string& text) override;
    void ShowNote(const std::string& text) override;
    // The box that offers to finish the unfinished run or take it back; the
    // answer waits in TakeUnfinishedRunAnswer for the run to have returned.
    void ShowUnfinishedRun(const std::string& message, const std::string& journal) override;
    std::optional<TUnfinishedRunAnswer> TakeUnfinishedRunAnswer() { return std::exchange(unfinished_, {}); }

    // The folder "Open folder" opens once the run has ended.
    void SetResultFolder(const std::string& folder) { result_folder_ = folder; }

    // Asks the run under way to take no further file; nothing without one.
    void RequestStop();
    // The tally of the run that ended here.
    const TRunTally& Tally() const { return tally_; }

public slots:
    void CloseClick();       // "Close": back to the main window
    void WebSiteClick();     // the product's web site
    void HelpClick();        // the help page
    void StopClick();        // "Stop": the run takes no further file
    void UndoClick();        // "Undo": the run that just ended is taken back
    void OpenFolderClick();  // "Open folder": the folder that holds the results

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A close by the desktop, and Esc, ask the run under way to stop while
    // "Close" is greyed, and act as "Close" otherwise.
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BackToMainWindow();
    // Takes back the run of undo_journal_: its counts, and its files under
    // a heading of their own in place of the run's list.
    void UndoLastRun();
    // The counts' captions: the run's, or the undo's.
    void CaptionCounts(bool undo);
    void ShowCounts(const TTallyCounts& counts, int left);
    void List(const std::string& text);
    // The list made anew from the run's entries, grouped by reason when
    // they are many.
    void ListEntries(const std::vector<TTallyEntry>& entries);
    // The current-image line, fitted to the window's width.
    void ShowCurrent(const QString& text);

    std::unique_ptr<Ui::TProgressWindow> ui;
    bool centred_ = false;
    QString current_;
    TRunTally tally_;
    bool running_ = false;  // between BeginProgress and RunFinished
    bool stop_ = false;     // asked for since the run began
    // The journal of the run that ended here, while it can still be undone.
    std::string undo_journal_;
    std::optional<TUnfinishedRunAnswer> unfinished_;
    std::string result_folder_;
};

}  // namespace tolvenor
