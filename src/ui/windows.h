// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's three windows, each made once at start-up and kept until
// the program ends, reachable from everywhere by these references. Each
// window sets its reference as it is made and clears it when it goes.
namespace tolvenor {

class TForm1;
class TForm2;
class TfmAbout;

extern TForm1* Form1;      // main window
extern TForm2* Form2;      // progress window
extern TfmAbout* fmAbout;  // About window

// Makes the pictures compiled into the program available to the windows.
void InitWindowResources();

}  // namespace tolvenor
