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
#include <string>

#include "settings/ini_file.h"
#include "batch/options.h"

namespace tolvenor {

inline constexpr char kSettingsSection[] = "Main";
inline constexpr char kMaximizedState[] = "wsMaximized";

// The main window as the settings file fills it. Each call sets one control
// from code; an exception from the control's change event comes back out of
// the call.
class ISettingsWindow {
public:
    virtual ~ISettingsWindow() = default;
    virtual void SetWindowTop(int top) = 0;
    virtual void SetWindowLeft(int left) = 0;
    virtual void SetWindowWidth(int width) = 0;
    virtual void SetWindowHeight(int height) = 0;

    // The line edit or check box that shows this one option (of those the
    // record itself holds).
    virtual void SetText(std::string TBatchOptions::*option, const std::string& text) = 0;
    virtual void SetFlag(bool TBatchOptions::*option, bool checked) = 0;
    // The check box that shows one way of turning (lossless, the camera's
    // orientation, the camera data kept).
    virtual void SetTurnFlag(bool TTurnStyle::*option, bool checked) = 0;

    virtual void SetAngleChoice(TAngleChoice choice) = 0;      // RadioGroup1
    virtual void SetFileOption(TFileOption option) = 0;        // RadioButton1..3
    virtual void SetCompress(bool checked) = 0;                // CheckBox2
    virtual void SetQualityPosition(int position) = 0;         // Ratio
    virtual void SetQualityText(const std::string& text) = 0;  // Edit2
};

// The options a first start shows: LoadSettingsDefaults' values, and the
// window's designed values for the controls it leaves alone. The quality
// text that goes with them is the position as decimal text.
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

// The built-in defaults, in the order that makes their events settle:
// CheckBox6, CheckBox5, RadioGroup1, CheckBox4, Ratio, RadioButton1, Edit1,
// CheckBox1, CheckBox2.
void LoadSettingsDefaults(ISettingsWindow& window);

// aMainWindowState, then the geometry unless maximised (the stored geometry
// of a maximised window is kept as the file held it).
void WriteWindowPlacement(TIniFile& ini, const TWindowPlacement& placement);

// Writes every option key, whatever the save-settings flag says;
// `quality_text` is Edit2's text, the form in which the quality is kept.
void WriteOptions(TIniFile& ini, const TBatchOptions& options, const std::string& quality_text);

}  // namespace tolvenor
