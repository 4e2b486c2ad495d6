// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The progress window: stands in for the main window while a run rotates
// files, shows the current file and the counts, and offers the help page
// and the product's web site at any time, also during a run. It is the
// run's front end: the run writes into it through IBatchObserver.
#include <QWidget>
#include <memory>

#include "batch/run.h"

namespace Ui {
class TForm2;
}

namespace tolvenor {

class TForm2 : public QWidget, public IBatchObserver {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    // The run's front end. Pump lets the windows repaint and answer their
    // buttons; messages go to the information box.
    void Pump() override;
    void BeginProgress(int total) override;
    void ShowProgress() override;
    void BeforeFile(const TFileProgress& progress) override;
    void AfterFile(const TFileProgress& progress) override;
    void RunFinished(const TRunEnd& end) override;
    void ShowInformation(const std::string& text) override;

public slots:
    void Button1Click();  // "Close": back to the main window
    void Button2Click();  // the product's web site
    void Button3Click();  // the help page

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A close by the desktop is refused while "Close" is greyed (a run is
    // under way) and acts as "Close" otherwise.
    void closeEvent(QCloseEvent* event) override;

private:
    void BackToMainWindow();
    void ShowCounts(const TFileProgress& progress);
    // The current-image line, fitted to the window's width.
    void ShowCurrent(const QString& text);

    std::unique_ptr<Ui::TForm2> ui;
    bool centred_ = false;
    QString current_;
};

}  // namespace tolvenor
