// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Path texts as the batch run handles them: byte strings with "/" as the only
// separator, compared byte for byte. A folder's path in a run's lists ends
// in "/".
#include <string>

namespace tolvenor {

inline constexpr char kPathDelimiter = '/';

// The text up to and including the last "/"; empty when there is none.
std::string ExtractFilePath(const std::string& path);

// The text after the last "/".
std::string ExtractFileName(const std::string& path);

// The text from the last "." to the end, dot included, when that "." lies in
// the name; empty otherwise. Letter case is kept.
std::string ExtractFileExt(const std::string& path);

// True when the extension of `path`, in any letter case, is ".jpg" or
// ".jpeg". A folder entry (ending in "/") never passes.
bool IsJpegPath(const std::string& path);

// `path` with "/" appended unless it already ends in one (an empty text
// becomes "/").
std::string IncludeTrailingPathDelimiter(const std::string& path);

// True when `path` names an existing folder (or a link to one). A file of
// that name does not count; an empty text names none.
bool DirectoryExists(const std::string& path);

// `path` made absolute as the system finds it: every link followed, "."
// and ".." taken for what they name, no "/" at the end. Where a name does
// not exist (yet), the rest is taken as written, ".." dropping the name
// before it; a link that names nothing is still followed to where it
// points. Two paths that lead to one place (a hard link apart) give the
// same text. A relative path starts at the working folder.
std::string ResolvedPath(const std::string& path);

// `path` with its "." pieces and repeated "/" dropped; ".." stays as it
// stands, for the caller to see (GoesUp).
std::string TidiedPath(const std::string& path);

// Whether `path` has a ".." piece.
bool GoesUp(const std::string& path);

// `path` with its folder's links resolved and its name as it is, as the
// Trash records where a file came from: the name is what is acted on.
std::string PlacePath(const std::string& path);

// Creates the folder `path` with every missing parent. One trailing "/" is
// dropped; an existing folder and the root count as done. The result is false
// when a folder could not be made. Throws EInOutError "Unable to create
// directory" for an empty text, which is also reached by climbing a relative
// text whose first folder is missing.
bool ForceDirectories(const std::string& path);

}  // namespace tolvenor
