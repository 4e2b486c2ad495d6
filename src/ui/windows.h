// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's windows, each made once at start-up and kept until
// the program ends, reachable from everywhere by these references. Each
// window sets its reference as it is made and clears it when it goes.
namespace tolvenor {

class TForm1;
class TForm2;
class TfmAbout;
class TfmRuns;

extern TForm1* Form1;      // main window
extern TForm2* Form2;      // progress window
extern TfmAbout* fmAbout;  // About window
extern TfmRuns* fmRuns;    // Runs window: the runs so far

// Makes the pictures compiled into the program available to the windows.
void InitWindowResources();

}  // namespace tolvenor
