// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function at global scope.
static void InitTolvenorResources() { Q_INIT_RESOURCE(tolvenor); }

namespace tolvenor {

TForm1* Form1 = nullptr;
TForm2* Form2 = nullptr;
TfmAbout* fmAbout = nullptr;
TfmRuns* fmRuns = nullptr;

void InitWindowResources() {
    static const bool done = (InitTolvenorResources(), true);
    (void)done;
}

}  // namespace tolvenor
