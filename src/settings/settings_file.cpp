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
    return static_cast<TAngleChoice>(std::clamp(StrToInt(text), static_cast<int>(TAngleChoice::None),
                                                static_cast<int>(TAngleChoice::Custom)));
}

// A number that names none of the three buttons leaves them as they are.
bool IsFileOption(int number) {
    return number >= static_cast<int>(TFileOption::Replace) && number <= static_cast<int>(TFileOption::OtherFolder);
}

}  // namespace

TBatchOptions BuiltInDefaults() {
    // The record starts with the built-in choices; only the source folder,
    // which the record leaves empty for other front ends, is set here.
    TBatchOptions options;
    options.SourceFolder = std::string(1, '/');  // g++ 12 warns falsely on assigning "/" itself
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
    const TBatchOptions defaults = BuiltInDefaults();
    const auto stored = EncodeOptions(defaults, std::to_string(defaults.Quality));
    auto read = [&](const char* key) {
        const auto entry = std::find_if(stored.begin(), stored.end(), [&](const auto& e) { return e.first == key; });
        return Read(ini, key, entry->second);
    };

    window.SetSourceFolder(read("aLastFolder"));
    window.SetAngleChoice(HeldItemIndex(read("aRotateAngle")));
    window.SetCompress(IsChecked(read("aCompressIma")));
    window.SetKeepDates(IsChecked(read("aSetModiDate")));
    window.SetAngleChoice(HeldItemIndex(read("aAngle")));
    window.SetCustomAngle(read("aAngleCustom"));
    const int file_option = StrToInt(read("aFileOptio"));
    if (IsFileOption(file_option)) window.SetFileOption(static_cast<TFileOption>(file_option));
    window.SetInsertedText(read("aPrefix"));
    window.SetInsertBefore(read("aWhereInsert") == "0");
    window.SetSaveSettings(IsChecked(read("aSaveSettings")));
    window.SetAutoClose(IsChecked(read("aCloseProgress")));
    window.SetIncludeSubfolders(IsChecked(read("aIncludeSubs")));
    window.SetOutputFolder(read("aXZ"));
    window.SetQualityText(read("aXX"));
}

void LoadSettingsDefaults(ISettingsWindow& window) {
    const TBatchOptions defaults = BuiltInDefaults();
    window.SetSaveSettings(defaults.SaveSettings);
    window.SetAutoClose(defaults.AutoClose);
    window.SetAngleChoice(defaults.AngleChoice);
    window.SetKeepDates(defaults.KeepDates);
    window.SetQualityPosition(defaults.Quality);
    window.SetFileOption(defaults.FileOption);
    window.SetSourceFolder(defaults.SourceFolder);
    window.SetIncludeSubfolders(defaults.IncludeSubfolders);
    window.SetCompress(defaults.Compress);
}

void WriteWindowPlacement(TIniFile& ini, const TWindowPlacement& placement) {
    ini.WriteString(kSettingsSection, "aMainWindowState", placement.Maximized ? kMaximizedState : "");
    if (placement.Maximized) return;
    ini.WriteString(kSettingsSection, "aMainTop", std::to_string(placement.Top));
    ini.WriteString(kSettingsSection, "aMainLeft", std::to_string(placement.Left));
    ini.WriteString(kSettingsSection, "aMainWidth", std::to_string(placement.Width));
    ini.WriteString(kSettingsSection, "aMainHeight", std::to_string(placement.Height));
}

std::vector<std::pair<std::string, std::string>> EncodeOptions(const TBatchOptions& options,
                                                               const std::string& quality_text) {
    const std::string angle = std::to_string(static_cast<int>(options.AngleChoice));
    const int file_option = static_cast<int>(options.FileOption);
    return {
        {"aLastFolder", options.SourceFolder},
        {"aRotateAngle", angle},
        {"aCompressIma", Flag(options.Compress)},
        {"aSetModiDate", Flag(options.KeepDates)},
        {"aAngle", angle},
        {"aAngleCustom", options.CustomAngle},
        {"aFileOptio", IsFileOption(file_option) ? std::to_string(file_option) : ""},
        {"aPrefix", options.InsertedText},
        {"aWhereInsert", options.InsertBefore ? "0" : "1"},
        {"aSaveSettings", Flag(options.SaveSettings)},
        {"aCloseProgress", Flag(options.AutoClose)},
        {"aIncludeSubs", Flag(options.IncludeSubfolders)},
        {"aXZ", options.OutputFolder},
        {"aXX", quality_text},
    };
}

void WriteOptions(TIniFile& ini, const TBatchOptions& options, const std::string& quality_text) {
    for (const auto& [key, value] : EncodeOptions(options, quality_text)) ini.WriteString(kSettingsSection, key, value);
}

}  // namespace tolvenor
