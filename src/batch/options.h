#pragma once
// The choices one run is made with, taken from the main window's controls
// when a run starts (or from the command line) and kept in the settings file.
// The initial values are the window's built-in defaults.
#include <string>

namespace tolvenor {

struct TBatchOptions {
    std::string SourceFolder;          // Edit1, aLastFolder
    bool IncludeSubfolders = false;    // CheckBox1, aIncludeSubs
    int AngleChoice = 1;               // RadioGroup1 item: 0 "-90", 1 "90", 2 "180", 3 typed, -1 none
    std::string CustomAngle;           // Edit5, aAngleCustom
    bool Compress = true;              // CheckBox2, aCompressIma
    int Quality = 80;                  // Ratio position 0..100 (stored as Edit2's text, aXX)
    bool KeepDates = true;             // CheckBox4, aSetModiDate
    int FileOption = 1;                // RadioButton1..3: 1 replace, 2 rename beside, 3 other folder; 0 none
    std::string Prefix = "rotated_";   // Edit3, aPrefix
    bool InsertBefore = false;         // CheckBox3, aWhereInsert
    std::string OutputFolder;          // Edit4, aXZ
    bool AutoClose = false;            // CheckBox5, aCloseProgress
    bool SaveSettings = false;         // CheckBox6, aSaveSettings
    // Chosen on the command line only, never stored.
    bool KeepMetadata = true;          // the source's metadata goes with the output (see TRotateOptions)
    bool AutoOrient = false;           // the turn applies to the picture as its EXIF orientation shows it
};

}  // namespace tolvenor
