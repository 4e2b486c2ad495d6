// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include <QCloseEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <array>
#include <utility>

#include "base/paths.h"
#include "batch/angle.h"
#include "batch/fields.h"
#include "batch/run.h"
#include "base/text.h"
#include "settings/ini_file.h"
#include "ui/about_window.h"
#include "ui/conventions.h"
#include "ui/platform.h"
#include "ui/progress_window.h"
#include "ui/runs_window.h"
#include "ui/unfinished_run.h"
#include "ui/turn_arrow.h"
#include "ui_main_window.h"
#include "ui/windows.h"

namespace tolvenor {

namespace {

constexpr int kDesignedLeft = 579;
constexpr int kDesignedTop = 209;
constexpr char kStartFolder[] = "/";

// The line edits and check boxes that each show one option as it is: the
// run's options are read from them and the settings file sets them.
auto TextEdits(const Ui::TForm1& ui) {
    return std::to_array<std::pair<std::string TBatchOptions::*, QLineEdit*>>({
        {&TBatchOptions::SourceFolder, ui.Edit1},
        {&TBatchOptions::CustomAngle, ui.Edit5},
        {&TBatchOptions::InsertedText, ui.Edit3},
        {&TBatchOptions::OutputFolder, ui.Edit4},
    });
}

auto CheckBoxes(const Ui::TForm1& ui) {
    return std::to_array<std::pair<bool TBatchOptions::*, QCheckBox*>>({
        {&TBatchOptions::IncludeSubfolders, ui.CheckBox1},
        {&TBatchOptions::KeepDates, ui.CheckBox4},
        {&TBatchOptions::InsertBefore, ui.CheckBox3},
        {&TBatchOptions::AutoClose, ui.CheckBox5},
        {&TBatchOptions::SaveSettings, ui.CheckBox6},
        {&TBatchOptions::Backup, ui.CheckBox10},
    });
}

// The check boxes that each show one way of turning the photos.
auto TurnBoxes(const Ui::TForm1& ui) {
    return std::to_array<std::pair<bool TTurnStyle::*, QCheckBox*>>({
        {&TTurnStyle::Lossless, ui.CheckBox7},
        {&TTurnStyle::AutoOrient, ui.CheckBox8},
        {&TTurnStyle::KeepMetadata, ui.CheckBox9},
    });
}

auto AngleItems(const Ui::TForm1& ui) {
    return std::to_array<std::pair<TAngleChoice, QRadioButton*>>({{TAngleChoice::QuarterLeft, ui.RadioGroup1Item0},
                                                                  {TAngleChoice::QuarterRight, ui.RadioGroup1Item1},
                                                                  {TAngleChoice::HalfTurn, ui.RadioGroup1Item2},
                                                                  {TAngleChoice::Custom, ui.RadioGroup1Item3}});
}

auto FileOptionButtons(const Ui::TForm1& ui) {
    return std::to_array<std::pair<TFileOption, QRadioButton*>>({{TFileOption::Replace, ui.RadioButton1},
                                                                 {TFileOption::RenameBeside, ui.RadioButton2},
                                                                 {TFileOption::OtherFolder, ui.RadioButton3}});
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TForm1>()) {
    Form1 = this;
    InitWindowResources();
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    ApplyWindowFont(this);
    AutoSizeLabels(this);
    // Controls keep their designed places, so a smaller window would hide
    // some; a smaller size read from the settings file gives way too.
    setMinimumSize(size());
    move(kDesignedLeft, kDesignedTop);
    TabEntersAtCheckedItem({ui->RadioGroup1Item0, ui->RadioGroup1Item1, ui->RadioGroup1Item2, ui->RadioGroup1Item3});
    TabEntersAtCheckedItem({ui->RadioButton1, ui->RadioButton2, ui->RadioButton3});
    PressButtonsWithEnter(this);

    connect(ui->Edit1, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
    connect(ui->SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
    connect(ui->SpeedButton7, &QToolButton::clicked, this, &TForm1::SpeedButton7Click);
    connect(ui->SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(ui->CheckBox2, &QCheckBox::toggled, this, &TForm1::CheckBox2Click);
    connect(ui->RadioButton1, &QRadioButton::toggled, this, &TForm1::RadioButton1Click);
    RadioButton1Click();
    connect(ui->Ratio, &QSlider::valueChanged, this, &TForm1::RatioChange);
    connect(ui->Edit2, &QLineEdit::textChanged, this, &TForm1::Edit2Change);
    connect(ui->Edit5, &QLineEdit::textEdited, this, &TForm1::Edit5Change);
    connect(ui->Edit5, &QLineEdit::textChanged, this, &TForm1::ShowTurn);
    for (const auto& [choice, item] : AngleItems(*ui)) connect(item, &QRadioButton::toggled, this, &TForm1::ShowTurn);
    connect(ui->SpeedButton3, &QToolButton::clicked, this, &TForm1::SpeedButton3Click);
    connect(ui->SpeedButton4, &QToolButton::clicked, this, &TForm1::SpeedButton4Click);
    connect(ui->SpeedButton5, &QToolButton::clicked, this, &TForm1::SpeedButton5Click);
    connect(ui->SpeedButton6, &QToolButton::clicked, this, &TForm1::SpeedButton6Click);
    connect(ui->StartButton, &QPushButton::clicked, this, &TForm1::StartButtonClick);
    connect(ui->SpeedButton8, &QToolButton::clicked, this, &TForm1::SpeedButton8Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(ui->Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(ui->Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(ui->Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(ui->Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    connect(ui->SpeedButton9, &QToolButton::clicked, this, &TForm1::SpeedButton9Click);

    FormCreate();
    ShowTurn();
}

TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
}

TBatchOptions TForm1::Options() const {
    TBatchOptions options;
    for (const auto& [option, edit] : TextEdits(*ui)) options.*option = PathBytes(edit->text());
    for (const auto& [option, box] : CheckBoxes(*ui)) options.*option = box->isChecked();
    options.AngleChoice = ItemIndex();
    options.Turn.Compress = ui->CheckBox2->isChecked();
    options.Turn.Quality = ui->Ratio->value();
    for (const auto& [option, box] : TurnBoxes(*ui)) options.Turn.*option = box->isChecked();
    options.FileOption = TFileOption::None;
    for (const auto& [option, button] : FileOptionButtons(*ui)) {
        if (button->isChecked()) {
            options.FileOption = option;
            break;
        }
    }
    return options;
}

void TForm1::EnablingButtons() { ui->StartButton->setEnabled(DirectoryExists(PathBytes(ui->Edit1->text()))); }

void TForm1::ShowResult() {
    const bool in_source = ui->RadioButton1->isChecked() || ui->RadioButton2->isChecked();
    const std::string folder = PathBytes(in_source ? ui->Edit1->text() : ui->Edit4->text());
    if (DirectoryExists(folder)) Platform().shell->Open(UrlOfPath(folder));
}

void TForm1::Start() {
    if (!Form2 || TBatchRun::Running()) return;
    TBatchOptions options = Options();
    // Every field before the progress window: typing may leave the quality
    // empty for a moment, a start may not.
    if (const auto problem = FieldProblem(options, PathBytes(ui->Edit2->text()))) {
        Platform().boxes->ShowInformation(PathText(problem->Message));
        FieldControl(problem->Field)->setFocus();
        return;
    }
    // The lossless box is greyed while compression is chosen: not in effect.
    if (options.Turn.Compress) options.Turn.Lossless = false;
    // The Trash box is greyed unless the sources are replaced: not in effect.
    if (options.FileOption != TFileOption::Replace) options.Backup = false;
    options.SubfoldersChoice = "\"" + PathBytes(ui->CheckBox1->text()) + "\"";
    // A close asked for during the run comes once the run has stopped,
    // also when an error ended it.
    struct CloseAfterRun {
        TForm1& form;
        ~CloseAfterRun() {
            if (std::exchange(form.close_after_run_, false)) form.close();
        }
    } close_after_run{*this};
    RunInProgressWindow(options);
}

void TForm1::LoadSettingsDefaults() { tolvenor::LoadSettingsDefaults(*this); }

void TForm1::ReadOptions() { tolvenor::ReadOptions(TIniFile(Platform().settings_file), *this); }

void TForm1::WriteOptions() {
    TIniFile ini(Platform().settings_file);
    TBatchOptions options = Options();
    if (start_folder_ && options.SourceFolder == *start_folder_) options.SourceFolder = stored_folder_;
    tolvenor::WriteOptions(ini, options, PathBytes(ui->Edit2->text()));
    ini.UpdateFile();
}

void TForm1::SetSourceFolderForThisStart(const std::string& folder) {
    if (!start_folder_) stored_folder_ = PathBytes(ui->Edit1->text());
    start_folder_ = folder;
    ui->Edit1->setText(PathText(folder));
}

void TForm1::FormCreate() {
    RunHandler([this] {
        const TIniFile ini(Platform().settings_file);
        ReadWindowPlacement(ini, *this);
        if (StoredOptionsWanted(ini)) {
            ReadOptions();
        } else {
            LoadSettingsDefaults();
        }
        FromCode([this] { CheckBox2Click(); });
    });
}

void TForm1::FormClose() {
    RunHandler([this] {
        TIniFile ini(Platform().settings_file);
        WriteWindowPlacement(ini, Placement());
        ini.UpdateFile();
        WriteOptions();
    });
}

void TForm1::Edit1Change() {
    RunHandler([this] { EnablingButtons(); });
}

void TForm1::SpeedButton2Click() {
    RunHandler([this] {
        QString path = kStartFolder;
        if (BrowseForFolder("Select a Folder with Images:", path)) FromCode([&] { ui->Edit1->setText(path); });
    });
}

void TForm1::SpeedButton7Click() { SpeedButton2Click(); }

void TForm1::SpeedButton1Click() {
    RunHandler([this] {
        QString path = kStartFolder;
        if (BrowseForFolder("Select a Folder:", path)) FromCode([&] { ui->Edit4->setText(path); });
    });
}

void TForm1::CheckBox2Click() {
    RunHandler([this] {
        const bool compress = ui->CheckBox2->isChecked();
        ui->Ratio->setEnabled(compress);
        ui->Edit2->setEnabled(compress);
        ui->CheckBox7->setEnabled(!compress);
    });
}

void TForm1::RadioButton1Click() {
    RunHandler([this] { ui->CheckBox10->setEnabled(ui->RadioButton1->isChecked()); });
}

void TForm1::RatioChange() {
    RunHandler([this] { FromCode([this] { ui->Edit2->setText(QString::number(ui->Ratio->value())); }); });
}

void TForm1::Edit2Change() {
    RunHandler([this] {
        // Cleared to be typed again: the track bar waits for the number.
        if (ui->Edit2->text().isEmpty()) return;
        const int position = StrToInt(PathBytes(ui->Edit2->text()));
        FromCode([&] { ui->Ratio->setValue(position); });
    });
}

void TForm1::Edit5Change() {
    RunHandler([this] { SetItemIndex(TAngleChoice::Custom); });
}

void TForm1::SpeedButton3Click() {
    RunHandler([this] { SetItemIndex(TAngleChoice::QuarterLeft); });
}

void TForm1::SpeedButton4Click() {
    RunHandler([this] { SetItemIndex(TAngleChoice::QuarterRight); });
}

void TForm1::SpeedButton5Click() {
    RunHandler([this] { SetItemIndex(TAngleChoice::HalfTurn); });
}

void TForm1::SpeedButton6Click() {
    RunHandler([this] { SetItemIndex(TAngleChoice::Custom); });
}

void TForm1::StartButtonClick() {
    RunHandler([this] { Start(); });
}

void TForm1::SpeedButton8Click() {
    RunHandler([this] { Start(); });
}

void TForm1::Button4Click() {
    RunHandler([this] { ShowResult(); });
}

void TForm1::Button5Click() {
    RunHandler([] {
        if (fmAbout) fmAbout->exec();
    });
}

void TForm1::Button7Click() {
    RunHandler([] { Platform().shell->Open(UrlOfPath(Platform().help_page)); });
}

void TForm1::Button6Click() {
    RunHandler([this] { close(); });
}

void TForm1::Button8Click() {
    RunHandler([] {
        if (!fmRuns) return;
        fmRuns->show();
        fmRuns->raise();
        fmRuns->activateWindow();
    });
}

void TForm1::SpeedButton9Click() { Button8Click(); }

void TForm1::closeEvent(QCloseEvent* event) {
    // A run under way is stopped first; the window closes when it has.
    if (TBatchRun::Running()) {
        if (Form2) Form2->RequestStop();
        close_after_run_ = true;
        event->ignore();
        return;
    }
    // A settings file that cannot be written is reported once; the program
    // ends all the same.
    FormClose();
    event->accept();
    emit Closed();
}

void TForm1::showEvent(QShowEvent* event) {
    // The designed or saved place may lie off this screen (a smaller one, a
    // larger scale); later showings keep where the user put the window.
    if (!placed_ && !event->spontaneous()) {
        placed_ = true;
        KeepOnScreen(this);
    }
    QWidget::showEvent(event);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the toolbar strip and the status bar follow the window's width.
    ui->Panel1->resize(width(), ui->Panel1->height());
    ui->StatusBar1->setGeometry(0, height() - ui->StatusBar1->height(), width(), ui->StatusBar1->height());
}

QWidget* TForm1::FieldControl(TField field) const {
    switch (field) {
        case TField::Quality: return ui->Edit2;
        case TField::CustomAngle: return ui->Edit5;
        case TField::InsertedText: return ui->Edit3;
        case TField::OutputFolder: return ui->Edit4;
        case TField::SourceFolder: break;
    }
    return ui->Edit1;
}

void TForm1::ShowTurn() {
    std::optional<int> angle;
    try {
        angle = AngleForChoice(ItemIndex(), PathBytes(ui->Edit5->text()));
    } catch (const EConvertError&) {
    }
    ui->TurnArrow->SetAngle(angle);
}

TAngleChoice TForm1::ItemIndex() const {
    for (const auto& [choice, item] : AngleItems(*ui)) {
        if (item->isChecked()) return choice;
    }
    return TAngleChoice::None;
}

void TForm1::SetItemIndex(TAngleChoice choice) {
    for (const auto& [item_choice, item] : AngleItems(*ui)) {
        if (item_choice == choice) {
            item->setChecked(true);
            return;
        }
    }
    // Radio buttons refuse to clear the checked one while they exclude
    // each other.
    for (const auto& [item_choice, item] : AngleItems(*ui)) {
        item->setAutoExclusive(false);
        item->setChecked(false);
        item->setAutoExclusive(true);
    }
}

TWindowPlacement TForm1::Placement() const {
    TWindowPlacement placement;
    placement.Maximized = isMaximized() && !isMinimized();
    placement.Top = y();
    placement.Left = x();
    placement.Width = width();
    placement.Height = height();
    return placement;
}

void TForm1::SetWindowTop(int top) { move(x(), top); }
void TForm1::SetWindowLeft(int left) { move(left, y()); }
void TForm1::SetWindowWidth(int width) { resize(width, height()); }
void TForm1::SetWindowHeight(int height) { resize(width(), height); }

void TForm1::SetText(std::string TBatchOptions::*option, const std::string& text) {
    for (const auto& [edit_option, edit] : TextEdits(*ui)) {
        if (edit_option == option) FromCode([&] { edit->setText(PathText(text)); });
    }
}
void TForm1::SetFlag(bool TBatchOptions::*option, bool checked) {
    for (const auto& [box_option, box] : CheckBoxes(*ui)) {
        if (box_option == option) FromCode([&] { box->setChecked(checked); });
    }
}
void TForm1::SetAngleChoice(TAngleChoice choice) { SetItemIndex(choice); }
void TForm1::SetFileOption(TFileOption option) {
    for (const auto& [button_option, button] : FileOptionButtons(*ui)) {
        if (button_option == option) button->setChecked(true);
    }
}
void TForm1::SetTurnFlag(bool TTurnStyle::*option, bool checked) {
    for (const auto& [box_option, box] : TurnBoxes(*ui)) {
        if (box_option == option) FromCode([&] { box->setChecked(checked); });
    }
}
void TForm1::SetCompress(bool checked) {
    FromCode([&] { ui->CheckBox2->setChecked(checked); });
}
void TForm1::SetQualityPosition(int position) {
    FromCode([&] { ui->Ratio->setValue(position); });
}
void TForm1::SetQualityText(const std::string& text) {
    FromCode([&] { ui->Edit2->setText(PathText(text)); });
}

}  // namespace tolvenor
