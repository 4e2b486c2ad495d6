// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the windows ask of the desktop: a folder picker, the request to open
// a path or an address with its default handler, message boxes and the
// screens' areas. Each is a small interface so that tests put recorders in
// their place.
#include <QRect>
#include <QString>
#include <QUrl>
#include <optional>
#include <string>
#include <vector>

#include "build_info.h"

namespace tolvenor {

inline constexpr char kApplicationTitle[] = "Tolvenor";
inline constexpr char kApplicationVersion[] = TOLVENOR_VERSION;

// The product's web site, the page the progress window opens, and the page
// behind the About window's picture.
inline constexpr char kProductSite[] = "https://tolvenor.example.org/";
inline constexpr char kProgressSite[] = "https://tolvenor.example.org/?id=tolvenor";
inline constexpr char kDonatePage[] = "https://tolvenor.example.org/donate";

class IFolderPicker {
public:
    virtual ~IFolderPicker() = default;
    // Shows the picker modal to the active window, starting at `start`; the
    // chosen folder's path, or nothing when the user cancelled.
    virtual std::optional<QString> PickFolder(const QString& title, const QString& start) = 0;
};

class ISaveFilePicker {
public:
    virtual ~ISaveFilePicker() = default;
    // Shows the desktop's save dialog modal to the active window, starting
    // at `start`, offering files that match `filter` ("Plans (*.jsonl)");
    // the path chosen, or nothing when the user cancelled. A file that
    // exists is only chosen once the user agreed to replace it.
    virtual std::optional<QString> PickFileToSave(const QString& title, const QString& start,
                                                  const QString& filter) = 0;
};

class IShellOpen {
public:
    virtual ~IShellOpen() = default;
    // Opens a file, folder or address with the desktop's default handler.
    // The outcome is never examined.
    virtual void Open(const QUrl& target) = 0;
};

// What the user chose in the box about a run that did not finish.
enum class TUnfinishedRunChoice { Cancel, Resume, Undo };

class IMessageBoxes {
public:
    virtual ~IMessageBoxes() = default;
    // The standard error box: caption "Tolvenor", error icon, OK.
    virtual void ShowError(const QString& text) = 0;
    // The information box: caption "Tolvenor", no icon, OK, centred on the
    // screen.
    virtual void ShowInformation(const QString& text) = 0;
    // The box about a run that did not finish: caption "Tolvenor", a warning
    // icon, the text selectable (the journal's path is to be copied), and
    // the buttons "Resume", "Undo" and "Cancel" (also Esc and the close
    // box).
    virtual TUnfinishedRunChoice AskAboutUnfinishedRun(const QString& text) = 0;
};

class IScreens {
public:
    virtual ~IScreens() = default;
    // The area of each screen that windows may take (without panels and
    // docks), the primary screen's first; none when there is no screen.
    virtual std::vector<QRect> AvailableAreas() = 0;
};

// The services and files the windows use. Until a test replaces them, the
// services are Qt's and the files those of this executable.
struct TPlatform {
    IFolderPicker* picker;
    IShellOpen* shell;
    IMessageBoxes* boxes;
    IScreens* screens;
    std::string settings_file;
    std::string help_page;
    ISaveFilePicker* save_picker = nullptr;
};
TPlatform& Platform();

// Shows the folder picker with `title`, starting at `path`; on a choice,
// writes the chosen folder into `path` and returns true, otherwise leaves
// it and returns false.
bool BrowseForFolder(const QString& title, QString& path);

// File names as the windows show them and as the file system holds them.
// Bytes that are not UTF-8 are carried through the text as the code points
// U+DC80..U+DCFF, so every name survives the way into an edit field and
// back.
QString PathText(const std::string& bytes);
std::string PathBytes(const QString& text);

// A file: address for a path, with its bytes as they are.
QUrl UrlOfPath(const std::string& path);

}  // namespace tolvenor
