// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's windows, each made once at start-up and kept until
// the program ends, reachable from everywhere by these references. Each
// window sets its reference as it is made and clears it when it goes.
namespace tolvenor {

class TMainWindow;
class TProgressWindow;
class TAboutWindow;
class TRunsWindow;

extern TMainWindow* MainWindow;          // main window
extern TProgressWindow* ProgressWindow;  // progress window
extern TAboutWindow* AboutWindow;        // About window
extern TRunsWindow* RunsWindow;          // Runs window: the runs so far

// Makes the pictures compiled into the program available to the windows.
void InitWindowResources();

}  // namespace tolvenor
