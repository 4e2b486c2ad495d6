// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A plan file: what to do with each photo, one JSON object a line, written
// by the review window and read by both front ends.
//   {"path": "trip/a.jpg", "rotate": 90, "flip": "horizontal"}
//   {"path": "trip/b.jpg", "orient": "camera"}
// "path" is relative to the source folder. "rotate" is whole degrees
// clockwise, as the terminal tool's --rotate, 0 when left out; "flip" is
// "none" (when left out), "horizontal" or "vertical" and comes first.
// "orient": "camera" stands alone: the photo as its camera recorded it.
// A line of --suggest that decided a turn is a line too:
//   {"path": "trip/c.jpg", "turn": 90, "confidence": 0.97, "cue": "faces"}
// "turn" is "rotate" under the suggestion's name; "confidence" (a
// number), "cue" and "tags" (texts) are taken and left.
// Lines holding only blanks are skipped wherever they stand (they still
// count for the line numbers), so an editor's empty line does no harm.
#include <cstddef>
#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/orientation.h"

namespace tolvenor {

// A line of a plan that cannot be taken; what() reads "line N: why".
class EPlanFileError : public std::runtime_error {
public:
    EPlanFileError(std::size_t line, const std::string& why);
    std::size_t Line() const { return line_; }
    const std::string& Why() const { return why_; }

private:
    std::size_t line_;
    std::string why_;
};

struct TPlanEntry {
    // Relative to the source folder, lexically normal: no ".", "..", empty
    // pieces or "/" at either end.
    std::string Path;
    // As the camera recorded it; the rest is then unused.
    bool AsCamera = false;
    // The flip and every quarter turn as one of the eight moves...
    TPixelMove Move{};
    // ...then, for a turn that is no multiple of 90, that turn in clockwise
    // degrees, the whole angle (Move then holds the flip alone).
    std::optional<int> FreeAngle{};

    friend bool operator==(const TPlanEntry&, const TPlanEntry&) = default;
};

// The entries in file order. EPlanFileError for the first line that is
// wrong: no JSON object, a key other than those above, a key twice, a
// value of the wrong kind, a "rotate" or "turn" that is no whole number or
// beyond what --rotate takes, "turn" beside "rotate" or null, "orient"
// beside either or "flip", no "path", a path
// that is empty, absolute, leaves the source folder, names the folder
// itself, holds a NUL byte, or names the same photo as an earlier line.
std::vector<TPlanEntry> ReadPlan(std::istream& in);
std::vector<TPlanEntry> ReadPlan(std::string_view text);

// `path` made lexically normal as the reader makes it; none when it is
// empty, absolute, holds a NUL or leaves its folder.
std::optional<std::string> NormalPlanPath(std::string_view path);

// One line an entry, in the reader's format, such that ReadPlan gives the
// entries back. std::invalid_argument for an entry no line can say: a path
// that is not normal or not UTF-8, a free angle after a move that turns or
// transposes.
void WritePlan(std::ostream& out, const std::vector<TPlanEntry>& entries);
std::string PlanText(const std::vector<TPlanEntry>& entries);

}  // namespace tolvenor
