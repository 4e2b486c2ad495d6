// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function at global scope.
static void InitTolvenorResources() { Q_INIT_RESOURCE(tolvenor); }

namespace tolvenor {

TMainWindow* MainWindow = nullptr;
TProgressWindow* ProgressWindow = nullptr;
TAboutWindow* AboutWindow = nullptr;
TRunsWindow* RunsWindow = nullptr;

void InitWindowResources() {
    static const bool done = (InitTolvenorResources(), true);
    (void)done;
}

}  // namespace tolvenor
