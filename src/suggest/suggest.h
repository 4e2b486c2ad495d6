// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which way is up, read from the picture itself: the clockwise turn that
// stands a photo upright as it is seen (its EXIF orientation applied), or an
// abstention. Turning a photo the wrong way is worse than leaving it, so a
// turn is suggested only where a cue reads it clearly and no other cue
// reads another one.
#include <optional>
#include <string>

#include "imaging/bitmap.h"

namespace tolvenor {

struct TSuggestion {
    // Clockwise 0, 90, 180 or 270, as --rotate counts; none when abstaining.
    std::optional<int> Turn;
    double Confidence = 0;  // 0..1, with a turn
    // What the turn rests on: "faces", "text", or "faces and text".
    std::string Cue;
    // Why there is no turn: "no cue", "cues disagree" or "low confidence".
    std::string Abstain;
    // The photo's own orientation records where they disagree, named
    // ("EXIF orientation 6, XMP orientation 1"; a second orientation entry
    // of the EXIF block as "another EXIF orientation 3"); empty when they
    // agree. The turn is still of the photo as its EXIF orientation shows
    // it.
    std::string Tags;
    // Of those records, the one under which the photo shows as the turn
    // stands it ("XMP orientation 1"): the picture decides between them.
    // Empty when they agree, without a turn, or when the turn agrees with
    // none of them.
    std::string TagsAgree;

    friend bool operator==(const TSuggestion&, const TSuggestion&) = default;
};

// The suggestion for the JPEG file at `path`, which is only read: decoded
// reduced (about 800 pixels on the longer side, never whole), shown
// through its EXIF orientation. Safe on any number of threads at once.
// A file that cannot be read or decoded throws as a turn's read would
// (EFOpenError, EJPEG, EOutOfMemory).
TSuggestion SuggestTurn(const std::string& path);

// The same for a picture already decoded and shown as it is seen.
TSuggestion SuggestTurn(const TBitmap& seen);

}  // namespace tolvenor
