// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: the application, its three windows made once in their order,
// and the event loop until the main window closes.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "build_info.h"
#include "ui/about_window.h"
#include "ui/main_window.h"
#include "ui/platform.h"
#include "ui/progress_window.h"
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

}  // namespace

int main(int argc, char** argv) {
    if (DisplayMissing(argc, argv)) {
        std::fputs(
            "tolvenor: the windowed program needs a desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
            "The same job from this terminal: tolvenor-cli --help\n",
            stderr);
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(tolvenor::kApplicationTitle);
    QApplication::setApplicationVersion(tolvenor::kApplicationVersion);
    QApplication::setDesktopFileName("tolvenor");
    tolvenor::InitWindowResources();
    QIcon icon;
    for (int size : tolvenor::kIconSizes)
        icon.addFile(QString(":/tolvenor/art/icons/tolvenor-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    // Only the main window's close ends the program; the others only hide.
    QApplication::setQuitOnLastWindowClosed(false);

    tolvenor::TForm1 form1;
    tolvenor::TForm2 form2;
    tolvenor::TfmAbout about;
    QObject::connect(&form1, &tolvenor::TForm1::Closed, &application, &QApplication::quit, Qt::QueuedConnection);

    form1.show();
    application.exec();
    return 0;
}
