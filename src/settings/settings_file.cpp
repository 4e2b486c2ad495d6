// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_file.h"

#include <algorithm>

#include "base/errors.h"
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

// A field of the record, or of its turn.
template <class T>
T& FieldOf(TBatchOptions& options, T TBatchOptions::*field) {
    return options.*field;
}
template <class T>
T& FieldOf(TBatchOptions& options, T TTurnStyle::*field) {
    return options.Turn.*field;
}
template <class T>
const T& FieldOf(const TBatchOptions& options, T TBatchOptions::*field) {
    return options.*field;
}
template <class T>
const T& FieldOf(const TBatchOptions& options, T TTurnStyle::*field) {
    return options.Turn.*field;
}

// One option key: the control that shows it (its object name on the form;
// none for a choice among buttons), how it is written from the options a
// close finds (with the quality field's text, the form the quality is kept
// in), what its stored value does to the window, and how a run reads the
// control back (none where the window reads it itself).
struct TOptionKey {
    const char* Name;
    const char* Control;
    std::string (*Write)(const TBatchOptions& options, const std::string& quality_text);
    void (*Apply)(ISettingsWindow& window, const char* control, const std::string& stored);
    void (*Take)(const ISettingsWindow& window, const char* control, TBatchOptions& options);
};

template <auto Option>
constexpr TOptionKey TextKey(const char* name, const char* control) {
    return {name, control, [](const TBatchOptions& options, const std::string&) { return FieldOf(options, Option); },
            [](ISettingsWindow& window, const char* to, const std::string& stored) { window.SetText(to, stored); },
            [](const ISettingsWindow& window, const char* from, TBatchOptions& options) {
                FieldOf(options, Option) = window.Text(from);
            }};
}

template <auto Option>
constexpr TOptionKey FlagKey(const char* name, const char* control) {
    return {name, control,
            [](const TBatchOptions& options, const std::string&) { return Flag(FieldOf(options, Option)); },
            [](ISettingsWindow& window, const char* to, const std::string& stored) {
                window.SetChecked(to, IsChecked(stored));
            },
            [](const ISettingsWindow& window, const char* from, TBatchOptions& options) {
                FieldOf(options, Option) = window.Checked(from);
            }};
}

// A flag kept the other way round: "0" when set, anything else clear. It
// looks like a slip, but the settings files earlier versions wrote hold it
// this way, and reading them must give the choices their users made.
template <auto Option>
constexpr TOptionKey InvertedFlagKey(const char* name, const char* control) {
    TOptionKey key = FlagKey<Option>(name, control);
    key.Write = [](const TBatchOptions& options, const std::string&) { return Flag(!FieldOf(options, Option)); };
    key.Apply = [](ISettingsWindow& window, const char* to, const std::string& stored) {
        window.SetChecked(to, stored == "0");
    };
    return key;
}

constexpr TOptionKey AngleChoiceKey(const char* name) {
    return {name, nullptr,
            [](const TBatchOptions& options, const std::string&) {
                return std::to_string(static_cast<int>(options.AngleChoice));
            },
            [](ISettingsWindow& window, const char*, const std::string& stored) {
                window.SetAngleChoice(HeldItemIndex(stored));
            },
            nullptr};
}

constexpr TOptionKey FileOptionKey(const char* name) {
    return {name, nullptr,
            [](const TBatchOptions& options, const std::string&) {
                const int number = static_cast<int>(options.FileOption);
                return IsFileOption(number) ? std::to_string(number) : std::string();
            },
            [](ISettingsWindow& window, const char*, const std::string& stored) {
                const int number = StrToInt(stored);
                if (IsFileOption(number)) window.SetFileOption(static_cast<TFileOption>(number));
            },
            nullptr};
}

// The quality goes through its field's text both ways, so a text that is no
// position (or no number) comes back as it was left; a run reads the slider.
constexpr TOptionKey QualityTextKey(const char* name, const char* control) {
    return {name, control, [](const TBatchOptions&, const std::string& quality_text) { return quality_text; },
            [](ISettingsWindow& window, const char* to, const std::string& stored) { window.SetText(to, stored); },
            nullptr};
}

// What a lossless turn does at edges that are no whole blocks, kept by its
// name; a name not known reads as the default.
constexpr TOptionKey EdgesKey(const char* name, const char* control) {
    return {name, control,
            [](const TBatchOptions& options, const std::string&) { return std::string(EdgesName(options.Turn.Edges)); },
            [](ISettingsWindow& window, const char* to, const std::string& stored) {
                window.SetText(to, EdgesName(EdgesNamed(stored).value_or(TEdges::Closest)));
            },
            [](const ISettingsWindow& window, const char* from, TBatchOptions& options) {
                options.Turn.Edges = EdgesNamed(window.Text(from)).value_or(TEdges::Closest);
            }};
}

// Every option key, in the order earlier versions wrote them, with the
// control that shows it. Reading keeps that order too, since a key that
// fails stops it with the keys before it applied. The angle is kept twice,
// as earlier versions kept it; both are applied so a file in which only one
// of them is present or readable still gives its angle, and the later copy
// is the one that shows.
constexpr TOptionKey kOptionKeys[] = {
    TextKey<&TBatchOptions::SourceFolder>("aLastFolder", "sourceFolderEdit"),
    AngleChoiceKey("aRotateAngle"),
    FlagKey<&TTurnStyle::Compress>("aCompressIma", "compressCheck"),
    FlagKey<&TBatchOptions::KeepDates>("aSetModiDate", "keepDatesCheck"),
    AngleChoiceKey("aAngle"),
    TextKey<&TBatchOptions::CustomAngle>("aAngleCustom", "customAngleEdit"),
    FileOptionKey("aFileOptio"),
    TextKey<&TBatchOptions::InsertedText>("aPrefix", "insertedTextEdit"),
    InvertedFlagKey<&TBatchOptions::InsertBefore>("aWhereInsert", "insertBeforeCheck"),
    FlagKey<&TBatchOptions::SaveSettings>("aSaveSettings", "saveSettingsCheck"),
    FlagKey<&TBatchOptions::AutoClose>("aCloseProgress", "autoCloseCheck"),
    FlagKey<&TBatchOptions::IncludeSubfolders>("aIncludeSubs", "includeSubfoldersCheck"),
    TextKey<&TBatchOptions::OutputFolder>("aXZ", "outputFolderEdit"),
    QualityTextKey("aXX", "qualityEdit"),
    // Added since: a file without them reads as the built-in turn, which
    // earlier versions made.
    FlagKey<&TTurnStyle::Lossless>("aForceLossless", "losslessCheck"),
    FlagKey<&TTurnStyle::AutoOrient>("aAutoOrient", "autoOrientCheck"),
    FlagKey<&TTurnStyle::KeepMetadata>("aKeepMetadata", "keepMetadataCheck"),
    FlagKey<&TBatchOptions::Backup>("aKeepOriginals", "keepOriginalsCheck"),
    EdgesKey("aLosslessEdges", "losslessEdgesCombo"),
};

// Each key's stored value, or the built-in default where the file has none.
void ApplyKeys(const TIniFile* ini, ISettingsWindow& window) {
    const TBatchOptions defaults = BuiltInDefaults();
    const std::string default_quality_text = std::to_string(defaults.Turn.Quality);
    for (const TOptionKey& key : kOptionKeys) {
        const std::string fallback = key.Write(defaults, default_quality_text);
        key.Apply(window, key.Control, ini ? Read(*ini, key.Name, fallback) : fallback);
    }
}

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

void ReadOptions(const TIniFile& ini, ISettingsWindow& window) { ApplyKeys(&ini, window); }

void LoadSettingsDefaults(ISettingsWindow& window) { ApplyKeys(nullptr, window); }

void TakeShownOptions(const ISettingsWindow& window, TBatchOptions& options) {
    for (const TOptionKey& key : kOptionKeys) {
        if (key.Take) key.Take(window, key.Control, options);
    }
}

namespace {

// A window's keys: its name, then "WindowState", "Top", "Left", "Width", "Height".
void WritePlacement(TIniFile& ini, const std::string& window, const TWindowPlacement& placement) {
    ini.WriteString(kSettingsSection, window + "WindowState", placement.Maximized ? kMaximizedState : "");
    if (placement.Maximized) return;
    ini.WriteString(kSettingsSection, window + "Top", std::to_string(placement.Top));
    ini.WriteString(kSettingsSection, window + "Left", std::to_string(placement.Left));
    ini.WriteString(kSettingsSection, window + "Width", std::to_string(placement.Width));
    ini.WriteString(kSettingsSection, window + "Height", std::to_string(placement.Height));
}

constexpr char kReviewWindow[] = "aReview";

}  // namespace

void WriteWindowPlacement(TIniFile& ini, const TWindowPlacement& placement) { WritePlacement(ini, "aMain", placement); }

std::optional<TWindowPlacement> ReadReviewPlacement(const TIniFile& ini) {
    const std::string window = kReviewWindow;
    if (!ini.ValueExists(kSettingsSection, (window + "WindowState").c_str())) return std::nullopt;
    TWindowPlacement placement;
    placement.Maximized = Read(ini, (window + "WindowState").c_str(), "") == kMaximizedState;
    const std::pair<const char*, int*> edges[] = {
        {"Top", &placement.Top}, {"Left", &placement.Left}, {"Width", &placement.Width}, {"Height", &placement.Height}};
    for (const auto& [edge, value] : edges) {
        const std::string key = window + edge;
        if (!ini.ValueExists(kSettingsSection, key.c_str())) {
            // A maximised window's edges are never written: it opens maximised.
            if (!placement.Maximized) return std::nullopt;
            continue;
        }
        try {
            *value = StrToInt(Read(ini, key.c_str(), ""));
        } catch (const EConvertError&) {
            return std::nullopt;
        }
    }
    if (!placement.Maximized && (placement.Width <= 0 || placement.Height <= 0)) return std::nullopt;
    return placement;
}

void WriteReviewPlacement(TIniFile& ini, const TWindowPlacement& placement) {
    WritePlacement(ini, kReviewWindow, placement);
}

void WriteOptions(TIniFile& ini, const TBatchOptions& options, const std::string& quality_text) {
    for (const TOptionKey& key : kOptionKeys) {
        ini.WriteString(kSettingsSection, key.Name, key.Write(options, quality_text));
    }
}

namespace {

constexpr char kRecentFoldersKey[] = "aRecentFolders";

// The folders in one value: each ends in a "|", and a "\\" stands before a
// "\\" or "|" of a folder's own; a line break, which a value cannot hold,
// is written "\\n" (or "\\r").
std::string JoinFolders(const std::vector<std::string>& folders) {
    std::string value;
    for (const std::string& folder : folders) {
        for (const char c : folder) {
            if (c == '\\' || c == '|') value += '\\';
            if (c == '\n')
                value += "\\n";
            else if (c == '\r')
                value += "\\r";
            else
                value += c;
        }
        value += '|';
    }
    return value;
}

std::vector<std::string> SplitFolders(const std::string& value) {
    std::vector<std::string> folders;
    std::string folder;
    for (std::size_t at = 0; at < value.size(); ++at) {
        const char c = value[at];
        if (c == '|') {
            if (!folder.empty()) folders.push_back(folder);
            folder.clear();
        } else if (c == '\\' && at + 1 < value.size()) {
            const char next = value[++at];
            folder += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            folder += c;
        }
    }
    // A value cut short after its last "|" still gives the folders before.
    if (!folder.empty()) folders.push_back(folder);
    return folders;
}

}  // namespace

std::vector<std::string> ReadRecentFolders(const TIniFile& ini) {
    std::vector<std::string> folders;
    for (const std::string& folder : SplitFolders(Read(ini, kRecentFoldersKey, ""))) {
        if (folders.size() < kRecentFolderCount && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

void WriteRecentFolders(TIniFile& ini, const std::vector<std::string>& folders) {
    ini.WriteString(kSettingsSection, kRecentFoldersKey, JoinFolders(folders));
}

std::vector<std::string> WithRecentFolder(std::vector<std::string> folders, const std::string& folder) {
    if (folder.empty()) return folders;
    std::erase(folders, folder);
    folders.insert(folders.begin(), folder);
    if (folders.size() > kRecentFolderCount) folders.resize(kRecentFolderCount);
    return folders;
}

}  // namespace tolvenor
