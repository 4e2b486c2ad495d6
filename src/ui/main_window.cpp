// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QResizeEvent>
#include <QShowEvent>
#include <array>
#include <stdexcept>
#include <utility>

#include "base/paths.h"
#include "batch/angle.h"
#include "batch/fields.h"
#include "batch/plan.h"
#include "batch/run.h"
#include "base/text.h"
#include "settings/ini_file.h"
#include "ui/about_window.h"
#include "ui/conventions.h"
#include "ui/platform.h"
#include "ui/progress_window.h"
#include "ui/review_window.h"
#include "ui/runs_window.h"
#include "ui/unfinished_run.h"
#include "ui/turn_arrow.h"
#include "ui_main_window.h"
#include "ui/windows.h"

namespace tolvenor {

namespace {

// Turns the state of the form's controls into the options of a run, starts that run, and carries
// the same state to and from the settings file. Start, ShowResult and WriteOptions read the
// controls afresh through Options. The handlers do their work inside RunHandler, and use FromCode
// where they set another control. Creation has a fixed order: form, connections, review parts,
// then settings, so that settings put into the controls already reach the handlers. Closing either
// asks a run to stop and is repeated after it, or saves the settings and emits Closed.
constexpr int kDesignedLeft = 579;
constexpr int kDesignedTop = 209;
constexpr char kStartFolder[] = "/";

// A line edit or check box the settings table names; a name the form
// lacks is a slip in the table.
template <class T>
T* NamedControl(const QWidget* window, const char* name) {
    // findChild matches the type as well as the object name, so a name that belongs to a control
    // of another class also ends in the logic_error.
    T* control = window->findChild<T*>(QString::fromLatin1(name));
    if (!control) throw std::logic_error(std::string("the main window has no control ") + name);
    return control;
}

// The single table that ties angle choices to radio buttons: ItemIndex, SetItemIndex and the
// constructor's connections go through it, so a choice added here reaches them together.
// TAngleChoice::None has no entry and stands for no button checked.
auto AngleItems(const Ui::TMainWindow& ui) {
    return std::to_array<std::pair<TAngleChoice, QRadioButton*>>({{TAngleChoice::QuarterLeft, ui.quarterLeftRadio},
                                                                  {TAngleChoice::QuarterRight, ui.quarterRightRadio},
                                                                  {TAngleChoice::HalfTurn, ui.halfTurnRadio},
                                                                  {TAngleChoice::Custom, ui.customAngleRadio}});
}

// The same kind of table for what happens to the files, read by Options and SetFileOption.
// TFileOption::None has no entry either.
auto FileOptionButtons(const Ui::TMainWindow& ui) {
    return std::to_array<std::pair<TFileOption, QRadioButton*>>({{TFileOption::Replace, ui.replaceRadio},
                                                                 {TFileOption::RenameBeside, ui.renameBesideRadio},
                                                                 {TFileOption::OtherFolder, ui.otherFolderRadio}});
}

}  // namespace

TMainWindow::TMainWindow(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TMainWindow>()) {
    MainWindow = this;
    InitWindowResources();
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    ApplyWindowFont(this);
    AutoSizeLabels(this);
    // Controls keep their designed places, so a smaller window would hide
    // some; a smaller size read from the settings file gives way too.
    setMinimumSize(size());
    // Only a starting place: FormCreate runs later in this constructor and may move the window to
    // the saved one.
    move(kDesignedLeft, kDesignedTop);
    TabEntersAtCheckedItem({ui->quarterLeftRadio, ui->quarterRightRadio, ui->halfTurnRadio, ui->customAngleRadio});
    TabEntersAtCheckedItem({ui->replaceRadio, ui->renameBesideRadio, ui->otherFolderRadio});
    PressButtonsWithEnter(this);

    connect(ui->sourceFolderEdit, &QLineEdit::textChanged, this, &TMainWindow::SourceFolderChange);
    connect(ui->browseSourceButton, &QToolButton::clicked, this, &TMainWindow::BrowseSourceClick);
    connect(ui->toolbarBrowseButton, &QToolButton::clicked, this, &TMainWindow::ToolbarBrowseClick);
    connect(ui->browseOutputButton, &QToolButton::clicked, this, &TMainWindow::BrowseOutputClick);
    connect(ui->compressCheck, &QCheckBox::toggled, this, &TMainWindow::CompressClick);
    connect(ui->replaceRadio, &QRadioButton::toggled, this, &TMainWindow::ReplaceClick);
    // toggled comes only when a button changes, so one call by hand brings the keep-originals box
    // in line with the state the form starts in.
    ReplaceClick();
    connect(ui->qualitySlider, &QSlider::valueChanged, this, &TMainWindow::QualitySliderChange);
    connect(ui->qualityEdit, &QLineEdit::textChanged, this, &TMainWindow::QualityTextChange);
    // textEdited comes only from the user's typing, so an angle put in from the settings does not
    // switch the choice to Custom. textChanged on the next line comes from both, so the picture
    // follows either way.
    connect(ui->customAngleEdit, &QLineEdit::textEdited, this, &TMainWindow::CustomAngleEdit);
    connect(ui->customAngleEdit, &QLineEdit::textChanged, this, &TMainWindow::ShowTurn);
    // A change of choice calls ShowTurn for the button left and for the one entered. It reads the
    // buttons afresh each time, so the last call leaves the right picture.
    for (const auto& [choice, item] : AngleItems(*ui))
        connect(item, &QRadioButton::toggled, this, &TMainWindow::ShowTurn);
    connect(ui->toolbarQuarterLeftButton, &QToolButton::clicked, this, &TMainWindow::ToolbarQuarterLeftClick);
    connect(ui->toolbarQuarterRightButton, &QToolButton::clicked, this, &TMainWindow::ToolbarQuarterRightClick);
    connect(ui->toolbarHalfTurnButton, &QToolButton::clicked, this, &TMainWindow::ToolbarHalfTurnClick);
    connect(ui->toolbarCustomAngleButton, &QToolButton::clicked, this, &TMainWindow::ToolbarCustomAngleClick);
    connect(ui->startButton, &QPushButton::clicked, this, &TMainWindow::StartClick);
    connect(ui->toolbarStartButton, &QToolButton::clicked, this, &TMainWindow::ToolbarStartClick);
    connect(ui->viewResultButton, &QPushButton::clicked, this, &TMainWindow::ViewResultClick);
    connect(ui->aboutButton, &QPushButton::clicked, this, &TMainWindow::AboutClick);
    connect(ui->helpButton, &QPushButton::clicked, this, &TMainWindow::HelpClick);
    connect(ui->quitButton, &QPushButton::clicked, this, &TMainWindow::QuitClick);
    connect(ui->runsButton, &QPushButton::clicked, this, &TMainWindow::RunsClick);
    connect(ui->toolbarRunsButton, &QToolButton::clicked, this, &TMainWindow::ToolbarRunsClick);

    // These parts come before FormCreate and after the connections. WriteOptions needs review_,
    // and the texts FormCreate sets must find their handlers connected, or the start and review
    // buttons would not follow the folder read from the settings. ShowTurn closes the sequence so
    // that the picture is drawn even if no control changed.
    MakeReviewParts();
    FormCreate();
    ShowTurn();
}

TMainWindow::~TMainWindow() {
    // Cleared only while it still points here, so that destroying this window cannot drop another
    // one that has since taken its place.
    if (MainWindow == this) MainWindow = nullptr;
}

// TakeShownOptions goes first; the angle choice, the quality and the file option are then set on
// top of it from the buttons and the slider. With no file button checked, FileOption stays None.
TBatchOptions TMainWindow::Options() const {
    TBatchOptions options;
    TakeShownOptions(*this, options);
    options.AngleChoice = ItemIndex();
    options.Turn.Quality = ui->qualitySlider->value();
    options.FileOption = TFileOption::None;
    for (const auto& [option, button] : FileOptionButtons(*ui)) {
        if (button->isChecked()) {
            options.FileOption = option;
            break;
        }
    }
    return options;
}

void TMainWindow::EnablingButtons() {
    // Looked up when the field's text changes and not watched afterwards: a folder deleted later
    // leaves the buttons enabled until the next change. Review tests the folder again for itself.
    const bool exists = DirectoryExists(PathBytes(ui->sourceFolderEdit->text()));
    ui->startButton->setEnabled(exists);
    ui->reviewButton->setEnabled(exists);
}

void TMainWindow::ShowResult() {
    // Worked out from the controls as they stand now, not from the last run, so options changed
    // after a run change which folder opens. A folder that does not exist opens nothing and gives
    // no message.
    const std::string folder = ResultFolder(Options());
    if (DirectoryExists(folder)) Platform().shell->Open(UrlOfPath(folder));
}

void TMainWindow::Start(const std::vector<TPlanEntry>* plan) {
    // Start is reached from two buttons and from the review window, so the test for a run under
    // way stands here and not in each caller.
    if (!ProgressWindow || TBatchRun::Running()) return;
    TBatchOptions options = Options();
    // A plan brings each photo's own move; the angle fields then play no part.
    if (plan) options = PlanRunOptions(std::move(options), *plan);
    // Every field before the progress window: typing may leave the quality
    // empty for a moment, a start may not.
    if (const auto problem = FieldProblem(options, PathBytes(ui->qualityEdit->text()))) {
        // The options carry the slider's position, which stays where it was while the text is
        // empty. That is why the check above is given the typed text as well.
        Platform().boxes->ShowInformation(PathText(problem->Message));
        FieldControl(problem->Field)->setFocus();
        return;
    }
    // The lossless box is greyed while compression is chosen: not in effect.
    if (options.Turn.Compress) options.Turn.Lossless = false;
    // The Trash box is greyed unless the sources are replaced: not in effect.
    if (options.FileOption != TFileOption::Replace) options.Backup = false;
    // Taken from the check box's own caption, so it follows the form's wording: a caption of Sub
    // would give "Sub", with the quotes as part of the value.
    options.SubfoldersChoice = "\"" + PathBytes(ui->includeSubfoldersCheck->text()) + "\"";
    // Comes after the field check, so a start that was turned down leaves the recent folders as
    // they were.
    RememberFolder(options.SourceFolder);
    // A close asked for during the run comes once the run has stopped,
    // also when an error ended it.
    struct CloseAfterRun {
        TMainWindow& form;
        // Runs when Start is left, by return or by exception. exchange clears the flag before
        // close() is called, so one request leads to one close.
        ~CloseAfterRun() {
            if (std::exchange(form.close_after_run_, false)) form.close();
        }
    } close_after_run{*this};
    // Has to return only once the run has ended: close_after_run is destroyed right after it, and
    // closeEvent would refuse the close again if TBatchRun::Running() were still true.
    RunInProgressWindow(options);
}

// The namespace is spelled out here and in the next methods because the member of the same name
// hides the free function.
void TMainWindow::LoadSettingsDefaults() { tolvenor::LoadSettingsDefaults(*this); }

void TMainWindow::ReadOptions() { tolvenor::ReadOptions(TIniFile(Platform().settings_file), *this); }

void TMainWindow::WriteOptions() {
    TIniFile ini(Platform().settings_file);
    TBatchOptions options = Options();
    // While the field still shows the folder given for this start, the file gets back the one the
    // settings had put there. With /a stored and /b given, closing on /b writes /a, and closing on
    // /c writes /c.
    if (start_folder_ && options.SourceFolder == *start_folder_) options.SourceFolder = stored_folder_;
    tolvenor::WriteOptions(ini, options, PathBytes(ui->qualityEdit->text()));
    // Written only once there is a folder to offer, so a file of an earlier
    // version keeps its keys as they were until then.
    if (!recent_folders_.empty()) WriteRecentFolders(ini, recent_folders_);
    // Likewise the review window's place, once it has been open.
    if (review_->WasShown()) WriteReviewPlacement(ini, PlacementOf(review_.get()));
    ini.UpdateFile();
}

void TMainWindow::SetSourceFolderForThisStart(const std::string& folder) {
    // Only the first call saves the field's text. A second call would otherwise store the first
    // call's temporary folder as if it came from the settings. The settings must already be in the
    // field, which the constructor sees to.
    if (!start_folder_) stored_folder_ = PathBytes(ui->sourceFolderEdit->text());
    start_folder_ = folder;
    ui->sourceFolderEdit->setText(PathText(folder));
}

void TMainWindow::FormCreate() {
    RunHandler([this] {
        const TIniFile ini(Platform().settings_file);
        // The placement is read whether or not the stored options are wanted; only the options
        // have the choice between the file and the defaults.
        ReadWindowPlacement(ini, *this);
        if (StoredOptionsWanted(ini)) {
            ReadOptions();
        } else {
            LoadSettingsDefaults();
        }
        // Called by hand because toggled stays silent when the settings leave the box as the form
        // had it. FromCode hands a failure inside the nested handler back to this one.
        FromCode([this] { CompressClick(); });
    });
}

void TMainWindow::FormClose() {
    RunHandler([this] {
        TIniFile ini(Platform().settings_file);
        WriteWindowPlacement(ini, Placement());
        // The placement has to reach the file before WriteOptions opens a TIniFile of its own on
        // it; otherwise two objects would each hold changes the other lacks. If this step throws,
        // the options are not written.
        ini.UpdateFile();
        WriteOptions();
    });
}

void TMainWindow::SourceFolderChange() {
    RunHandler([this] { EnablingButtons(); });
}

void TMainWindow::BrowseSourceClick() {
    RunHandler([this] {
        QString path = kStartFolder;
        // path goes in as the folder the picker starts at and comes back as the chosen one. On
        // cancel, the field and the recent folders stay unchanged.
        if (BrowseForFolder("Select a Folder with Images:", path)) {
            FromCode([&] { ui->sourceFolderEdit->setText(path); });
            RememberFolder(PathBytes(path));
        }
    });
}

void TMainWindow::ToolbarBrowseClick() { BrowseSourceClick(); }

void TMainWindow::BrowseOutputClick() {
    RunHandler([this] {
        QString path = kStartFolder;
        if (BrowseForFolder("Select a Folder:", path)) FromCode([&] { ui->outputFolderEdit->setText(path); });
    });
}

void TMainWindow::CompressClick() {
    RunHandler([this] {
        // Quality belongs to compression and the lossless controls to its absence, so one group is
        // greyed while the other is live. Greying keeps their values, so switching back brings
        // them up again; Start drops a lossless tick that is greyed.
        const bool compress = ui->compressCheck->isChecked();
        ui->qualitySlider->setEnabled(compress);
        ui->qualityEdit->setEnabled(compress);
        ui->losslessCheck->setEnabled(!compress);
        ui->losslessEdgesCombo->setEnabled(!compress);
    });
}

void TMainWindow::ReplaceClick() {
    RunHandler([this] { ui->keepOriginalsCheck->setEnabled(ui->replaceRadio->isChecked()); });
}

void TMainWindow::QualitySliderChange() {
    // The slider and the text set each other, and the circle ends because setting an equal value
    // sends no signal: the slider moves to 80, the text becomes "80", and setValue(80) changes
    // nothing.
    RunHandler([this] { FromCode([this] { ui->qualityEdit->setText(QString::number(ui->qualitySlider->value())); }); });
}

void TMainWindow::QualityTextChange() {
    RunHandler([this] {
        // Cleared to be typed again: the track bar waits for the number.
        if (ui->qualityEdit->text().isEmpty()) return;
        const int position = StrToInt(PathBytes(ui->qualityEdit->text()));
        // setValue clamps to the slider's range. If that moves the slider, QualitySliderChange
        // rewrites the text with the limit; if the slider already stood there, no signal comes and
        // the text keeps the number typed, which is left for Start to check.
        FromCode([&] { ui->qualitySlider->setValue(position); });
    });
}

void TMainWindow::CustomAngleEdit() {
    RunHandler([this] { SetItemIndex(TAngleChoice::Custom); });
}

// The toolbar's turn buttons only check the matching radio button, whose toggled signal redraws
// the arrow. None of them starts a run.
void TMainWindow::ToolbarQuarterLeftClick() {
    RunHandler([this] { SetItemIndex(TAngleChoice::QuarterLeft); });
}

void TMainWindow::ToolbarQuarterRightClick() {
    RunHandler([this] { SetItemIndex(TAngleChoice::QuarterRight); });
}

void TMainWindow::ToolbarHalfTurnClick() {
    RunHandler([this] { SetItemIndex(TAngleChoice::HalfTurn); });
}

void TMainWindow::ToolbarCustomAngleClick() {
    RunHandler([this] { SetItemIndex(TAngleChoice::Custom); });
}

void TMainWindow::StartClick() {
    RunHandler([this] { Start(); });
}

void TMainWindow::ToolbarStartClick() {
    RunHandler([this] { Start(); });
}

void TMainWindow::ViewResultClick() {
    RunHandler([this] { ShowResult(); });
}

void TMainWindow::AboutClick() {
    RunHandler([] {
        // exec holds this handler until the About window is closed.
        if (AboutWindow) AboutWindow->exec();
    });
}

void TMainWindow::HelpClick() {
    RunHandler([] { Platform().shell->Open(UrlOfPath(Platform().help_page)); });
}

void TMainWindow::QuitClick() {
    // Goes through closeEvent like the title bar's button, so quitting during a run also stops the
    // run first.
    RunHandler([this] { close(); });
}

void TMainWindow::RunsClick() {
    RunHandler([] {
        if (!RunsWindow) return;
        RunsWindow->show();
        // show alone does nothing for a window that is already open, so raising and activating
        // bring it forward from behind this one.
        RunsWindow->raise();
        RunsWindow->activateWindow();
    });
}

void TMainWindow::ToolbarRunsClick() { RunsClick(); }

void TMainWindow::closeEvent(QCloseEvent* event) {
    // A run under way is stopped first; the window closes when it has.
    if (TBatchRun::Running()) {
        if (ProgressWindow) ProgressWindow->RequestStop();
        // Read by CloseAfterRun in Start, which calls close() again. This event has to be ignored,
        // or the window would go while Start is still using it.
        close_after_run_ = true;
        event->ignore();
        return;
    }
    // A settings file that cannot be written is reported once; the program
    // ends all the same.
    FormClose();
    event->accept();
    // Emitted last, with the settings already dealt with, and never for a close that was put off
    // because of a run.
    emit Closed();
}

void TMainWindow::showEvent(QShowEvent* event) {
    // The designed or saved place may lie off this screen (a smaller one, a
    // larger scale); later showings keep where the user put the window.
    KeepOnScreenAtFirstShow(this, event, placed_);
    QWidget::showEvent(event);
}

void TMainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the toolbar strip and the status bar follow the window's width.
    ui->toolbar->resize(width(), ui->toolbar->height());
    // Keeps the bar's own height and sets it against the lower edge: a window 400 high with a bar
    // of 20 puts its top at 380.
    ui->statusBar->setGeometry(0, height() - ui->statusBar->height(), width(), ui->statusBar->height());
}

QWidget* TMainWindow::FieldControl(TField field) const {
    switch (field) {
        case TField::Quality: return ui->qualityEdit;
        case TField::CustomAngle: return ui->customAngleEdit;
        case TField::InsertedText: return ui->insertedTextEdit;
        case TField::OutputFolder: return ui->outputFolderEdit;
        // Shares the return after the switch, so a value outside the enumeration also gets a
        // control, and Start can set the focus without testing for null.
        case TField::SourceFolder: break;
    }
    return ui->sourceFolderEdit;
}

void TMainWindow::ShowTurn() {
    // Stays empty when the typed angle cannot be converted. The exception is dropped because this
    // runs at each change of the text, where an error box would interrupt half-typed numbers.
    std::optional<int> angle;
    try {
        angle = AngleForChoice(ItemIndex(), PathBytes(ui->customAngleEdit->text()));
    } catch (const EConvertError&) {}
    ui->turnArrow->SetAngle(angle);
}

TAngleChoice TMainWindow::ItemIndex() const {
    for (const auto& [choice, item] : AngleItems(*ui)) {
        if (item->isChecked()) return choice;
    }
    return TAngleChoice::None;
}

void TMainWindow::SetItemIndex(TAngleChoice choice) {
    for (const auto& [item_choice, item] : AngleItems(*ui)) {
        if (item_choice == choice) {
            // Auto-exclusive buttons clear the one checked before, so no other button needs
            // touching.
            item->setChecked(true);
            return;
        }
    }
    // Radio buttons refuse to clear the checked one while they exclude
    // each other.
    for (const auto& [item_choice, item] : AngleItems(*ui)) {
        // Reached for None, which matches no entry. Exclusion is lifted for each button in turn
        // and put back at once; left off, a later choice could leave two buttons checked.
        item->setAutoExclusive(false);
        item->setChecked(false);
        item->setAutoExclusive(true);
    }
}

TWindowPlacement TMainWindow::Placement() const { return PlacementOf(this); }

// Each of these setters changes one measure and keeps its partner, so they can be called in any
// order. resize cannot take the window below the minimum size set in the constructor.
void TMainWindow::SetWindowTop(int top) { move(x(), top); }
void TMainWindow::SetWindowLeft(int left) { move(left, y()); }
void TMainWindow::SetWindowWidth(int width) { resize(width, height()); }
void TMainWindow::SetWindowHeight(int height) { resize(width(), height); }

// A choice from a list is kept and read as its item's text.
void TMainWindow::SetText(const char* control, const std::string& text) {
    FromCode([&] {
        if (auto* combo = findChild<QComboBox*>(control)) {
            // findText gives -1 for a text that is not in the list, and max turns that into 0, so
            // an unknown value selects the first item.
            combo->setCurrentIndex(std::max(0, combo->findText(QString::fromStdString(text))));
            return;
        }
        NamedControl<QLineEdit>(this, control)->setText(PathText(text));
    });
}
void TMainWindow::SetChecked(const char* control, bool checked) {
    FromCode([&] { NamedControl<QCheckBox>(this, control)->setChecked(checked); });
}
std::string TMainWindow::Text(const char* control) const {
    if (const auto* combo = findChild<QComboBox*>(control)) return combo->currentText().toStdString();
    // PathBytes undoes the PathText in SetText, so a folder name that is not valid UTF-8 passes
    // through the field and back unchanged.
    return PathBytes(NamedControl<QLineEdit>(this, control)->text());
}
bool TMainWindow::Checked(const char* control) const { return NamedControl<QCheckBox>(this, control)->isChecked(); }
void TMainWindow::SetAngleChoice(TAngleChoice choice) { SetItemIndex(choice); }
void TMainWindow::SetFileOption(TFileOption option) {
    for (const auto& [button_option, button] : FileOptionButtons(*ui)) {
        // None matches no button and leaves the present choice alone, unlike SetItemIndex, which
        // clears the buttons for None.
        if (button_option == option) button->setChecked(true);
    }
}

}  // namespace tolvenor
