// Start-up: the application, its three windows made once in their order,
// and the event loop until the main window closes.
#include <QApplication>
#include <QIcon>

#include "build_info.h"
#include "ui/about_window.h"
#include "ui/main_window.h"
#include "ui/platform.h"
#include "ui/progress_window.h"
#include "ui/windows.h"

int main(int argc, char** argv) {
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
