// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/fields.h"

#include "base/errors.h"
#include "base/paths.h"
#include "batch/angle.h"
#include "batch/run.h"

namespace tolvenor {

// A "/" would place the results in another folder ("../" above the tree,
// over whatever is there); a null character, which a settings file can
// hold, would end the name where the system reads it, every result landing
// on one cut name. Anything else only makes a name of its own beside the
// source, whose name stays part of it.
const char* InsertedTextRefusal(const std::string& text) {
    if (text.empty()) return "Please enter the text to insert into the names of the modified images.";
    if (text.find(kPathDelimiter) != std::string::npos)
        return "The text to insert into the names may not contain \"/\".";
    if (text.find('\0') != std::string::npos)
        return "The text to insert into the names may not contain a null character.";
    return nullptr;
}

std::optional<TFieldProblem> FieldProblem(const TBatchOptions& options, const std::string& quality_text) {
    if (options.Turn.Compress && quality_text.empty())
        return TFieldProblem{TField::Quality,
                             "The ratio beside \"Compress images, ratio:\" is empty: type a number from 0 to 100."};
    if (options.AngleChoice == TAngleChoice::Custom) {
        try {
            AngleForChoice(options.AngleChoice, options.CustomAngle);
        } catch (const EConvertError&) {
            return TFieldProblem{TField::CustomAngle,
                                 "The typed angle under \"Rotate Angle\" must be a whole number of degrees, not \"" +
                                     options.CustomAngle + "\"."};
        }
    }
    if (options.FileOption == TFileOption::RenameBeside)
        if (const char* refusal = InsertedTextRefusal(options.InsertedText))
            return TFieldProblem{TField::InsertedText, refusal};
    if (options.FileOption == TFileOption::OtherFolder && options.OutputFolder.empty())
        return TFieldProblem{TField::OutputFolder, "Please enter the folder to place the modified images in."};
    if (options.SourceFolder.empty()) return TFieldProblem{TField::SourceFolder, "Please choose the folder with images."};
    if (!DirectoryExists(options.SourceFolder))
        return TFieldProblem{TField::SourceFolder,
                             "The folder with images \"" + options.SourceFolder + "\" does not exist."};
    if (IsRefusedSource(options.SourceFolder)) return TFieldProblem{TField::SourceFolder, kRefusalMessage};
    return std::nullopt;
}

}  // namespace tolvenor
