// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_file.h"

#include <algorithm>

#include "base/text.h"

namespace tolvenor {

namespace {

std::string Flag(bool value) { return value ? "1" : "0"; }

bool IsChecked(const std::string& text) { return text == "1"; }

std::string Read(const TIniFile& ini, const char* key, const std::string& fallback) {
    return ini.ReadString(kSettingsSection, key, fallback);
}

// An item index past either end means the nearest end.
TAngleChoice HeldItemIndex(const std::string& text) {
    return static_cast<TAngleChoice>(
        std::clamp(StrToInt(text), static_cast<int>(TAngleChoice::None), static_cast<int>(TAngleChoice::Custom)));
}

// A number that names none of the three buttons leaves them as they are.
bool IsFileOption(int number) {
    return number >= static_cast<int>(TFileOption::Replace) && number <= static_cast<int>(TFileOption::OtherFolder);
}

// One option key: how it is written from the options a close finds (with
// Edit2's text, the form the quality is kept in), and what its stored
// value does to the window.
struct TOptionKey {
    const char* Name;
    std::string (*Write)(const TBatchOptions& options, const std::string& quality_text);
    void (*Apply)(ISettingsWindow& window, const std::string& stored);
};

template <std::string TBatchOptions::*Option>
constexpr TOptionKey TextKey(const char* name) {
    return {name, [](const TBatchOptions& options, const std::string&) { return options.*Option; },
            [](ISettingsWindow& window, const std::string& stored) { window.SetText(Option, stored); }};
}

template <bool TBatchOptions::*Option>
constexpr TOptionKey FlagKey(const char* name) {
    return {name, [](const TBatchOptions& options, const std::string&) { return Flag(options.*Option); },
            [](ISettingsWindow& window, const std::string& stored) { window.SetFlag(Option, IsChecked(stored)); }};
}

// A flag kept the other way round: "0" when set, anything else clear. It
// looks like a slip, but the settings files earlier versions wrote hold it
// this way, and reading them must give the choices their users made.
template <bool TBatchOptions::*Option>
constexpr TOptionKey InvertedFlagKey(const char* name) {
    return {name, [](const TBatchOptions& options, const std::string&) { return Flag(!(options.*Option)); },
            [](ISettingsWindow& window, const std::string& stored) { window.SetFlag(Option, stored == "0"); }};
}

// A way of turning, the turn's own flag.
template <bool TTurnStyle::*Option>
constexpr TOptionKey TurnFlagKey(const char* name) {
    return {name, [](const TBatchOptions& options, const std::string&) { return Flag(options.Turn.*Option); },
            [](ISettingsWindow& window, const std::string& stored) { window.SetTurnFlag(Option, IsChecked(stored)); }};
}

constexpr TOptionKey AngleChoiceKey(const char* name) {
    return {name,
            [](const TBatchOptions& options, const std::string&) {
                return std::to_string(static_cast<int>(options.AngleChoice));
            },
            [](ISettingsWindow& window, const std::string& stored) { window.SetAngleChoice(HeldItemIndex(stored)); }};
}

constexpr TOptionKey FileOptionKey(const char* name) {
    return {name,
            [](const TBatchOptions& options, const std::string&) {
                const int number = static_cast<int>(options.FileOption);
                return IsFileOption(number) ? std::to_string(number) : std::string();
            },
            [](ISettingsWindow& window, const std::string& stored) {
                const int number = StrToInt(stored);
                if (IsFileOption(number)) window.SetFileOption(static_cast<TFileOption>(number));
            }};
}

// The compression flag is the turn's, not a field of the record itself.
constexpr TOptionKey CompressKey(const char* name) {
    return {name, [](const TBatchOptions& options, const std::string&) { return Flag(options.Turn.Compress); },
            [](ISettingsWindow& window, const std::string& stored) { window.SetCompress(IsChecked(stored)); }};
}

// The quality goes through Edit2's text both ways, so a text that is no
// position (or no number) comes back as it was left.
constexpr TOptionKey QualityTextKey(const char* name) {
    return {name, [](const TBatchOptions&, const std::string& quality_text) { return quality_text; },
            [](ISettingsWindow& window, const std::string& stored) { window.SetQualityText(stored); }};
}

// Every option key, in the order earlier versions wrote them. Reading keeps
// that order too, since a key that fails stops it with the keys before it
// applied. The angle is kept twice, as earlier versions kept it; both are
// applied so a file in which only one of them is present or readable still
// gives its angle, and the later copy is the one that shows.
constexpr TOptionKey kOptionKeys[] = {
    TextKey<&TBatchOptions::SourceFolder>("aLastFolder"),
    AngleChoiceKey("aRotateAngle"),
    CompressKey("aCompressIma"),
    FlagKey<&TBatchOptions::KeepDates>("aSetModiDate"),
    AngleChoiceKey("aAngle"),
    TextKey<&TBatchOptions::CustomAngle>("aAngleCustom"),
    FileOptionKey("aFileOptio"),
    TextKey<&TBatchOptions::InsertedText>("aPrefix"),
    InvertedFlagKey<&TBatchOptions::InsertBefore>("aWhereInsert"),
    FlagKey<&TBatchOptions::SaveSettings>("aSaveSettings"),
    FlagKey<&TBatchOptions::AutoClose>("aCloseProgress"),
    FlagKey<&TBatchOptions::IncludeSubfolders>("aIncludeSubs"),
    TextKey<&TBatchOptions::OutputFolder>("aXZ"),
    QualityTextKey("aXX"),
    // Added since: a file without them reads as the built-in turn, which
    // earlier versions made.
    TurnFlagKey<&TTurnStyle::Lossless>("aForceLossless"),
    TurnFlagKey<&TTurnStyle::AutoOrient>("aAutoOrient"),
    TurnFlagKey<&TTurnStyle::KeepMetadata>("aKeepMetadata"),
    FlagKey<&TBatchOptions::Backup>("aKeepOriginals"),
};

}  // namespace

TBatchOptions BuiltInDefaults() {
    // The record starts with the built-in choices; only the source folder,
    // which the record leaves empty for other front ends, and the backup are
    // set here.
    TBatchOptions options;
    options.SourceFolder = std::string(1, '/');  // g++ 12 warns falsely on assigning "/" itself
    // The windows keep what a replacing run replaces, unless told not to;
    // the terminal tool only when asked.
    options.Backup = true;
    return options;
}

void ReadWindowPlacement(const TIniFile& ini, ISettingsWindow& window) {
    const std::string state = Read(ini, "aMainWindowState", "");
    if (state == kMaximizedState) return;
    const std::pair<const char*, void (ISettingsWindow::*)(int)> edges[] = {
        {"aMainTop", &ISettingsWindow::SetWindowTop},
        {"aMainLeft", &ISettingsWindow::SetWindowLeft},
        {"aMainWidth", &ISettingsWindow::SetWindowWidth},
        {"aMainHeight", &ISettingsWindow::SetWindowHeight},
    };
    for (const auto& [key, set] : edges) {
        if (ini.ValueExists(kSettingsSection, key)) (window.*set)(StrToInt(Read(ini, key, "")));
    }
}

bool StoredOptionsWanted(const TIniFile& ini) {
    return IsChecked(Read(ini, "aSaveSettings", Flag(BuiltInDefaults().SaveSettings)));
}

void ReadOptions(const TIniFile& ini, ISettingsWindow& window) {
    // An absent key reads as the built-in default would be written.
    const TBatchOptions defaults = BuiltInDefaults();
    const std::string default_quality_text = std::to_string(defaults.Turn.Quality);
    for (const TOptionKey& key : kOptionKeys) {
        key.Apply(window, Read(ini, key.Name, key.Write(defaults, default_quality_text)));
    }
}

void LoadSettingsDefaults(ISettingsWindow& window) {
    const TBatchOptions defaults = BuiltInDefaults();
    window.SetFlag(&TBatchOptions::SaveSettings, defaults.SaveSettings);
    window.SetFlag(&TBatchOptions::AutoClose, defaults.AutoClose);
    window.SetAngleChoice(defaults.AngleChoice);
    window.SetFlag(&TBatchOptions::KeepDates, defaults.KeepDates);
    window.SetQualityPosition(defaults.Turn.Quality);
    window.SetFileOption(defaults.FileOption);
    window.SetText(&TBatchOptions::SourceFolder, defaults.SourceFolder);
    window.SetFlag(&TBatchOptions::IncludeSubfolders, defaults.IncludeSubfolders);
    window.SetCompress(defaults.Turn.Compress);
}

void WriteWindowPlacement(TIniFile& ini, const TWindowPlacement& placement) {
    ini.WriteString(kSettingsSection, "aMainWindowState", placement.Maximized ? kMaximizedState : "");
    if (placement.Maximized) return;
    ini.WriteString(kSettingsSection, "aMainTop", std::to_string(placement.Top));
    ini.WriteString(kSettingsSection, "aMainLeft", std::to_string(placement.Left));
    ini.WriteString(kSettingsSection, "aMainWidth", std::to_string(placement.Width));
    ini.WriteString(kSettingsSection, "aMainHeight", std::to_string(placement.Height));
}

void WriteOptions(TIniFile& ini, const TBatchOptions& options, const std::string& quality_text) {
    for (const TOptionKey& key : kOptionKeys) {
        ini.WriteString(kSettingsSection, key.Name, key.Write(options, quality_text));
    }
}

}  // namespace tolvenor
