// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fields of a run's choices as a front end holds them, checked before
// a run is started: a problem names its field, so that the front end can
// put the cursor there, and nothing is shown or written for a run that
// could not be made.
#include <optional>
#include <string>

#include "batch/options.h"

namespace tolvenor {

enum class TField { Quality, CustomAngle, InsertedText, OutputFolder, SourceFolder };

struct TFieldProblem {
    TField Field;
    std::string Message;
};

// Why the text inserted into the names cannot be used, or null:
//   Please enter the text to insert into the names of the modified images.
//   The text to insert into the names may not contain "/".
//   The text to insert into the names may not contain a null character.
const char* InsertedTextRefusal(const std::string& text);

// The first field whose text a run of `options` cannot use, and why, or
// nothing. Only the fields in effect are checked: the quality's text
// (`quality_text`) while compression is chosen, the typed angle while it is
// chosen, the text to insert while the results are renamed beside their
// sources, the output folder while they go into it; then the source folder.
//   The ratio beside "Compress images, ratio:" is empty: type a number from 0 to 100.
//   The typed angle under "Rotate Angle" must be a whole number of degrees, not "5.5".
//   (InsertedTextRefusal)
//   Please enter the folder to place the modified images in.
//   Please choose the folder with images.
//   The folder with images "<source>" does not exist.
//   Please another directory! Not "/"!
std::optional<TFieldProblem> FieldProblem(const TBatchOptions& options, const std::string& quality_text);

}  // namespace tolvenor
