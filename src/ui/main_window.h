// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: every option of a run, the buttons that start a run,
// open the results' folder, the help page and the About window, and the
// settings file read at creation and written at close.
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "batch/fields.h"
#include "batch/options.h"
#include "settings/settings_file.h"

class QRadioButton;

namespace Ui {
class TForm1;
}

namespace tolvenor {

class TForm1 : public QWidget, private ISettingsWindow {
    Q_OBJECT

public:
    // Makes the window at its designed place and size, the least it can
    // have, and runs FormCreate.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The choices of a run as the controls hold them; the quality is the
    // track bar's position, never the text beside it.
    TBatchOptions Options() const;

    // Enables "Start!" when Edit1 names an existing folder.
    void EnablingButtons();
    // Opens the folder that holds the results, when it exists.
    void ShowResult();
    // A run over the source folder with the window's choices.
    void Start();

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
    void FormCreate();         // the window is made: settings read into the controls
    void FormClose();          // the window closes: settings written back
    void Edit1Change();        // the source folder text changed
    void SpeedButton2Click();  // "..." beside the source folder: the folder picker
    void SpeedButton7Click();  // toolbar folder button: the same picker
    void SpeedButton1Click();  // "..." beside the output folder: the folder picker
    void CheckBox2Click();     // "Compress images, ratio:" turned on or off
    void RadioButton1Click();  // "Remove/replace original files" chosen or left
    void RatioChange();        // the quality track bar moved
    void Edit2Change();        // the quality text beside the track bar changed
    void Edit5Change();        // the custom angle typed: its item is chosen
    void SpeedButton3Click();  // toolbar: a quarter turn left ("-90")
    void SpeedButton4Click();  // toolbar: a quarter turn right ("90")
    void SpeedButton5Click();  // toolbar: a half turn ("180")
    void SpeedButton6Click();  // toolbar: the typed angle
    void StartButtonClick();   // "Start!"
    void SpeedButton8Click();  // toolbar start button: the same as "Start!"
    void Button4Click();       // "View Result": opens the folder with the results
    void Button5Click();       // "About"
    void Button7Click();       // "Help": the help page
    void Button6Click();       // "Quit..."
    void Button8Click();       // "Runs...": the Runs window
    void SpeedButton9Click();  // toolbar: the same
    void ShowTurn();           // the angle choice or the typed angle changed: the picture of the turn follows

signals:
    // The main window has closed: the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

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
    void SetText(std::string TBatchOptions::*option, const std::string& text) override;
    void SetFlag(bool TBatchOptions::*option, bool checked) override;
    void SetTurnFlag(bool TTurnStyle::*option, bool checked) override;
    void SetCompress(bool checked) override;
    void SetAngleChoice(TAngleChoice choice) override;
    void SetFileOption(TFileOption option) override;
    void SetQualityPosition(int position) override;
    void SetQualityText(const std::string& text) override;

    std::unique_ptr<Ui::TForm1> ui;
    bool placed_ = false;
    bool close_after_run_ = false;  // a close came during a run
    // The folder given for this start, and the one the settings had put in
    // the field before it.
    std::optional<std::string> start_folder_;
    std::string stored_folder_;
};

}  // namespace tolvenor
