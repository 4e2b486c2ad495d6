// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The choices one run is made with, taken from the main window's controls
// when a run starts (or from the command line) and kept in the settings file.
// The initial values are the window's built-in defaults.
#include <optional>
#include <string>
#include <vector>

#include "batch/plan_file.h"
#include "imaging/pixel_move.h"
#include "imaging/rotate.h"

namespace tolvenor {

// Where the results go: replaceRadio, renameBesideRadio or otherFolderRadio
// in the main window, or none checked. The numbers are the ones the
// settings file keeps under aFileOptio.
enum class TFileOption { None = 0, Replace = 1, RenameBeside = 2, OtherFolder = 3 };

// The checked item of the main window's angleGroup, or none. The numbers
// are the item indexes, which the settings file keeps under aRotateAngle
// and aAngle.
enum class TAngleChoice { None = -1, QuarterLeft = 0, QuarterRight = 1, HalfTurn = 2, Custom = 3 };

struct TBatchOptions {
    std::string SourceFolder;                               // sourceFolderEdit, aLastFolder
    bool IncludeSubfolders = false;                         // includeSubfoldersCheck, aIncludeSubs
    TAngleChoice AngleChoice = TAngleChoice::QuarterRight;  // angleGroup, aRotateAngle and aAngle
    std::string CustomAngle;                                // customAngleEdit, aAngleCustom
    bool KeepDates = true;                                  // keepDatesCheck, aSetModiDate
    TFileOption FileOption = TFileOption::Replace;          // fileOptionsGroup, aFileOptio
    std::string InsertedText = "rotated_";  // insertedTextEdit, aPrefix: before the name or the extension
    bool InsertBefore = false;              // insertBeforeCheck, aWhereInsert
    std::string OutputFolder;               // outputFolderEdit, aXZ
    bool AutoClose = false;                 // autoCloseCheck, aCloseProgress
    bool SaveSettings = false;              // saveSettingsCheck, aSaveSettings
    // How each photo is turned, the angle apart: Compress is compressCheck
    // (aCompressIma) and Quality the qualitySlider position 0..100 (stored as
    // qualityEdit's text, aXX); Lossless, AutoOrient and KeepMetadata are
    // losslessCheck, autoOrientCheck and keepMetadataCheck, Edges the
    // losslessEdgesCombo (aLosslessEdges, by name); the rest is
    // chosen on the command line only, never stored.
    TTurnStyle Turn;
    // The front end's name for the choice that takes the subfolders in; a
    // run that finds no JPEG file at the top level but some below names it
    // (NoJpegFilesMessage). Empty: not named. Never stored.
    std::string SubfoldersChoice;
    // Chosen on the command line only, never stored.
    // A move of every photo made before its turn by the angle: a flip, a
    // transpose or a transverse (none by default).
    TPixelMove FirstMove;
    // The photos to turn, each with its own move, instead of a scan of the
    // tree and the angle above (none: no plan). The review window makes
    // one, the terminal tool reads one from a plan file; TBatchRun::Start
    // runs it as any run.
    std::optional<std::vector<TPlanEntry>> Plan;
    int Jobs = 0;  // photos turned at once; 0: one for each processor the process may use
    // Every file an output replaces is kept in the desktop's Trash. The
    // windows show it as keepOriginalsCheck (aKeepOriginals), in effect while the
    // sources are replaced.
    bool Backup = false;
    // Where the run's journal goes: empty for a new file in the default
    // place (JournalFolder), "-" for standard output, or a file that must
    // not exist yet.
    std::string Journal;
    // The journal of an interrupted run that this run finishes, appending to
    // it; the other options must be the ones it records (ReadJournal).
    std::string Resume;
    // The photos named in this list ("-": standard input) instead of a scan
    // of the tree, one name a line, or NUL-separated when FilesFromNul.
    std::string FilesFrom;
    bool FilesFromNul = false;
    // Only the photos of shard ShardIndex of ShardCount (1-based; 0 of 0:
    // every photo), chosen by ShardOf.
    int ShardIndex = 0;
    int ShardCount = 0;

    // Whether the photos are named (a list of files or a plan) rather
    // than found by a scan of the tree.
    bool NamesPhotos() const { return !FilesFrom.empty() || Plan.has_value(); }
};

}  // namespace tolvenor
