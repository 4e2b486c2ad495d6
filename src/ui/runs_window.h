// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Runs window: the runs the journal folder records, newest first, each
// with its start, folder, options in words, counts and state, and for the
// chosen one "Undo" and "Resume", which do what the terminal tool's --undo
// and --resume do. The journals are read one at a time while the window
// takes input, so a folder of many large journals does not hold it up.
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "batch/journal_list.h"

namespace Ui {
class TRunsWindow;
}

namespace tolvenor {

class TRunsWindow : public QWidget {
    Q_OBJECT

public:
    explicit TRunsWindow(QWidget* parent = nullptr);
    ~TRunsWindow() override;

    // Reads the journal folder anew; the list fills as the journals are read.
    void Refresh();
    // Whether every run to be listed is in the list.
    bool Listed() const { return !lister_; }
    // The listed runs, in the list's order.
    const std::vector<TRunSummary>& Runs() const { return runs_; }
    // Takes back the run `journal` records, listing what the undo did, and
    // lists the runs anew.
    void Undo(const std::string& journal);
    // The box about an unfinished run chose "Undo": the window shows what
    // the undo did.
    void UndoFromBox(const std::string& journal);

public slots:
    void RunListSelectionChange();  // another run chosen: which buttons apply
    void UndoClick();               // "Undo"
    void ResumeClick();             // "Resume": the run finished through the progress window
    void RefreshClick();            // "Refresh"
    void CloseClick();              // "Close"

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Reads journals for a moment and lists them; again later while any are left.
    void ReadSome();
    void AddRow(const TRunSummary& run);
    // The chosen run, or none.
    const TRunSummary* Chosen() const;

    std::unique_ptr<Ui::TRunsWindow> ui;
    std::unique_ptr<TRunLister> lister_;
    std::vector<TRunSummary> runs_;
    std::string chosen_;  // the journal of the run chosen, kept over a new listing
    QTimer reader_;
    bool placed_ = false;
};

}  // namespace tolvenor
