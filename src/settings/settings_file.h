// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's place and options in the settings file: the nineteen
// keys earlier versions wrote, then the keys added since, all of the section
// "Main", read at start-up and written at close.
//
// Reading applies each key to its control as soon as it is read, through
// ISettingsWindow; a control set that way raises its change event as a
// user's change would, so a failing event (a quality text that is no
// number) stops the reading at that key, as does a key that must hold a
// number and does not. An absent key gives its built-in default.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "settings/ini_file.h"
#include "batch/options.h"

namespace tolvenor {

inline constexpr char kSettingsSection[] = "Main";
inline constexpr char kMaximizedState[] = "wsMaximized";

// The main window as the settings file fills it and as a run reads it. The
// line edits and check boxes are named by the object names the settings
// table gives them, so a new option is a control on the form, a field of
// the record and a row of the table. Each Set call sets one control from
// code; an exception from the control's change event comes back out of it.
class ISettingsWindow {
public:
    virtual ~ISettingsWindow() = default;
    virtual void SetWindowTop(int top) = 0;
    virtual void SetWindowLeft(int left) = 0;
    virtual void SetWindowWidth(int width) = 0;
    virtual void SetWindowHeight(int height) = 0;

    virtual void SetText(const char* control, const std::string& text) = 0;
    virtual void SetChecked(const char* control, bool checked) = 0;
    virtual std::string Text(const char* control) const = 0;
    virtual bool Checked(const char* control) const = 0;

    virtual void SetAngleChoice(TAngleChoice choice) = 0;  // the angle group's buttons
    virtual void SetFileOption(TFileOption option) = 0;    // the buttons of where the results go
};

// The options a first start shows, the record's own initial values but for
// the few choices the windows make otherwise. The quality text that goes
// with them is the position as decimal text.
TBatchOptions BuiltInDefaults();

// The window's place and size as the close finds them.
struct TWindowPlacement {
    bool Maximized = false;
    int Top = 0;
    int Left = 0;
    int Width = 0;
    int Height = 0;
};

// Reads aMainWindowState and the four geometry keys; unless the state is
// exactly "wsMaximized", sets top, left, width and height in that order. An
// absent geometry key leaves that edge where the window was designed.
void ReadWindowPlacement(const TIniFile& ini, ISettingsWindow& window);

// Whether the stored options are to be read back: aSaveSettings is "1".
bool StoredOptionsWanted(const TIniFile& ini);

// The option keys, in the order they are written, into the controls.
void ReadOptions(const TIniFile& ini, ISettingsWindow& window);

// The built-in defaults into every control of the table, in the table's
// order, as ReadOptions applies a file without option keys.
void LoadSettingsDefaults(ISettingsWindow& window);

// The options the table's line edits and check boxes show, into `options`;
// the angle, where the results go and the quality position the window reads
// itself.
void TakeShownOptions(const ISettingsWindow& window, TBatchOptions& options);

// aMainWindowState, then the geometry unless maximised (the stored geometry
// of a maximised window is kept as the file held it).
void WriteWindowPlacement(TIniFile& ini, const TWindowPlacement& placement);

// Writes every option key, whatever the save-settings flag says;
// `quality_text` is the quality field's text, the form in which the quality is kept.
void WriteOptions(TIniFile& ini, const TBatchOptions& options, const std::string& quality_text);

// The folders the source folder field offers in its drop-down, the last
// used first, at most kRecentFolderCount, kept under aRecentFolders after
// the option keys. A file without the key (of an earlier version) gives
// none; the key is written whatever the save-settings flag says.
inline constexpr std::size_t kRecentFolderCount = 10;
std::vector<std::string> ReadRecentFolders(const TIniFile& ini);
void WriteRecentFolders(TIniFile& ini, const std::vector<std::string>& folders);
// `folders` with `folder` put first, an earlier place of it dropped and
// the list cut to kRecentFolderCount; an empty folder changes nothing.
std::vector<std::string> WithRecentFolder(std::vector<std::string> folders, const std::string& folder);

// The review window's place and size, kept after the recent folders under
// aReviewWindowState, aReviewTop, aReviewLeft, aReviewWidth and
// aReviewHeight, written as the main window's are. None when the file has
// no state key, a width or height that is no positive number, or (unless
// maximised) an edge missing: a file of an earlier version opens the
// window as designed.
std::optional<TWindowPlacement> ReadReviewPlacement(const TIniFile& ini);
void WriteReviewPlacement(TIniFile& ini, const TWindowPlacement& placement);

}  // namespace tolvenor
