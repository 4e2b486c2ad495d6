// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: the application, its three windows made once in their order,
// the folder given on the command line, and the event loop until the main
// window closes.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <xcb/xcb.h>

#include "build_info.h"
#include "ui/about_window.h"
#include "ui/main_window.h"
#include "ui/platform.h"
#include "ui/progress_window.h"
#include "ui/runs_window.h"
#include "ui/windows.h"

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Without a display Qt ends on an error about its platform plugin that
// tells a new user nothing. A platform chosen on purpose (the tests'
// offscreen one) is left to Qt.
bool DisplayMissing(int argc, char** argv) {
    if (Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM")) return false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return false;
    }
    return true;
}

// An X display named but not there (a closed session, a tunnel gone) makes
// Qt abort. Qt would take X only when nothing else is chosen; then the
// display is tried as Qt would try it.
bool DisplayUnreachable(int argc, char** argv) {
    if (!Set("DISPLAY") || Set("WAYLAND_DISPLAY")) return false;
    if (Set("QT_QPA_PLATFORM") && std::strcmp(std::getenv("QT_QPA_PLATFORM"), "xcb") != 0) return false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
            std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0)
            return false;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    return failed;
}

void SayWhatWorks(const std::string& why) {
    std::fprintf(stderr,
                 "tolvenor: the windowed program needs a desktop session (%s).\n"
                 "The same job from this terminal: tolvenor-cli --help\n",
                 why.c_str());
}

// The folder named after Qt's own options, as an absolute path (a file
// manager gives one; a terminal may give "."), into `folder`; false on
// wrong usage.
bool ReadFolderArgument(int argc, char** argv, std::optional<std::string>& folder) {
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!options_end && arg == "--") {
            options_end = true;
        } else if ((!options_end && arg.size() > 1 && arg[0] == '-') || folder || arg.empty()) {
            return false;
        } else {
            std::string path = std::filesystem::absolute(arg).lexically_normal().string();
            if (path.size() > 1 && path.back() == '/') path.pop_back();
            folder = path;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (DisplayMissing(argc, argv)) {
        SayWhatWorks("neither DISPLAY nor WAYLAND_DISPLAY is set");
        return 1;
    }
    if (DisplayUnreachable(argc, argv)) {
        SayWhatWorks(std::string("the display \"") + std::getenv("DISPLAY") + "\" cannot be reached");
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(tolvenor::kApplicationTitle);
    QApplication::setApplicationVersion(tolvenor::kApplicationVersion);
    // Qt has taken its own options out of argv.
    std::optional<std::string> folder;
    if (!ReadFolderArgument(argc, argv, folder)) {
        std::fprintf(stderr, "Usage: tolvenor [FOLDER]\n");
        return 64;
    }
    QApplication::setDesktopFileName(TOLVENOR_APP_ID);
    tolvenor::InitWindowResources();
    QIcon icon;
    for (int size : tolvenor::kIconSizes)
        icon.addFile(QString(":/tolvenor/art/icons/tolvenor-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    // Only the main window's close ends the program; the others only hide.
    QApplication::setQuitOnLastWindowClosed(false);

    tolvenor::TMainWindow form1;
    tolvenor::TProgressWindow form2;
    tolvenor::TAboutWindow about;
    if (folder) form1.SetSourceFolderForThisStart(*folder);
    tolvenor::TRunsWindow runs;
    QObject::connect(&form1, &tolvenor::TMainWindow::Closed, &application, &QApplication::quit, Qt::QueuedConnection);

    form1.show();
    application.exec();
    return 0;
}
