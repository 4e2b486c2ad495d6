#pragma once
// The main window: every option of a run, the buttons that start a run,
// open the results' folder, the help page and the About window, and the
// settings file read at creation and written at close.
#include <QWidget>
#include <memory>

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

public slots:
    // Event handlers. Each reports its own failure in the standard error
    // box, or hands it to the code that set the control it belongs to.
    void FormCreate();
    void FormClose();
    void Edit1Change();
    void SpeedButton2Click();
    void SpeedButton7Click();
    void SpeedButton1Click();
    void CheckBox2Click();
    void RatioChange();
    void Edit2Change();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButton6Click();
    void StartButtonClick();
    void SpeedButton8Click();
    void Button4Click();
    void Button5Click();
    void Button7Click();
    void Button6Click();

signals:
    // The main window has closed: the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int ItemIndex() const;
    void SetItemIndex(int index);
    QRadioButton* AngleItem(int index) const;
    TWindowPlacement Placement() const;

    void SetWindowTop(int top) override;
    void SetWindowLeft(int left) override;
    void SetWindowWidth(int width) override;
    void SetWindowHeight(int height) override;
    void SetSourceFolder(const std::string& text) override;
    void SetIncludeSubfolders(bool checked) override;
    void SetAngleChoice(int item) override;
    void SetCustomAngle(const std::string& text) override;
    void SetCompress(bool checked) override;
    void SetQualityPosition(int position) override;
    void SetQualityText(const std::string& text) override;
    void SetKeepDates(bool checked) override;
    void SetFileOption(int option) override;
    void SetPrefix(const std::string& text) override;
    void SetInsertBefore(bool checked) override;
    void SetOutputFolder(const std::string& text) override;
    void SetAutoClose(bool checked) override;
    void SetSaveSettings(bool checked) override;

    std::unique_ptr<Ui::TForm1> ui;
    bool placed_ = false;
};

}  // namespace tolvenor
