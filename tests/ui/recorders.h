// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stand-ins for the desktop services, recording what the windows ask of
// them, and a scope that puts them in place with a temporary settings file.
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testkit/testkit.h"
#include "ui/platform.h"

namespace uitest {

class RecordingPicker : public tolvenor::IFolderPicker {
public:
    struct Request {
        QString title;
        QString start;
    };
    std::vector<Request> requests;
    QStringList answers;  // an empty text, or none left: the user cancels

    std::optional<QString> PickFolder(const QString& title, const QString& start) override {
        requests.push_back({title, start});
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        if (answer.isEmpty()) return std::nullopt;
        return answer;
    }
};

class RecordingSavePicker : public tolvenor::ISaveFilePicker {
public:
    QStringList titles;
    QString answer;  // empty: the user cancels
    std::optional<QString> PickFileToSave(const QString& title, const QString&, const QString&) override {
        titles << title;
        if (answer.isEmpty()) return std::nullopt;
        return answer;
    }
};

class RecordingShell : public tolvenor::IShellOpen {
public:
    std::vector<QUrl> opened;
    void Open(const QUrl& target) override { opened.push_back(target); }
};

class RecordingBoxes : public tolvenor::IMessageBoxes {
public:
    QStringList errors;
    QStringList informations;
    QStringList unfinished;  // the texts of the boxes about an unfinished run
    tolvenor::TUnfinishedRunChoice unfinished_choice = tolvenor::TUnfinishedRunChoice::Cancel;
    void ShowError(const QString& text) override { errors << text; }
    void ShowInformation(const QString& text) override { informations << text; }
    tolvenor::TUnfinishedRunChoice AskAboutUnfinishedRun(const QString& text) override {
        unfinished << text;
        // Once: the box answers again only when the test says so.
        return std::exchange(unfinished_choice, tolvenor::TUnfinishedRunChoice::Cancel);
    }
};

// Screens of a chosen size and place: one full-HD screen until a test says
// otherwise.
class FixedScreens : public tolvenor::IScreens {
public:
    std::vector<QRect> areas{QRect(0, 0, 1920, 1080)};
    std::vector<QRect> AvailableAreas() override { return areas; }
};

// Recorders in place of the desktop, and a settings file and help page in
// a temporary folder, for as long as the scope lasts.
class TestPlatform {
public:
    TestPlatform() : saved_(tolvenor::Platform()) {
        auto& platform = tolvenor::Platform();
        platform.picker = &picker;
        platform.shell = &shell;
        platform.boxes = &boxes;
        platform.screens = &screens;
        platform.save_picker = &save_picker;
        platform.settings_file = dir / "tolvenor.ini";
        platform.help_page = dir / "help.html";
    }
    ~TestPlatform() { tolvenor::Platform() = saved_; }
    TestPlatform(const TestPlatform&) = delete;
    TestPlatform& operator=(const TestPlatform&) = delete;

    std::string SettingsFile() const { return tolvenor::Platform().settings_file; }

    testkit::TempDir dir;
    RecordingPicker picker;
    RecordingShell shell;
    RecordingBoxes boxes;
    FixedScreens screens;
    RecordingSavePicker save_picker;

private:
    tolvenor::TPlatform saved_;
};

inline void WriteFile(const std::string& path, const std::string& text) {
    testkit::WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace uitest
