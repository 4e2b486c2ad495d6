// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What one cue reads from a picture as it is seen: the clockwise turn that
// stands it upright and how sure it is, or nothing to go by.
#include <optional>

#include "imaging/bitmap.h"

namespace tolvenor::suggest {

struct TCueReading {
    // Something of the cue's kind was seen at all (faces at some turn,
    // text); without it the cue has nothing to say.
    bool seen = false;
    // The turn, clockwise 0, 90, 180 or 270; none when what was seen does
    // not tell one turn clearly.
    std::optional<int> turn;
    double confidence = 0;  // 0..1
};

// The longer side text is read at: the letters of a page photographed or
// scanned whole keep enough of their shape at the first; small print needs
// the second.
inline constexpr int kTextSide = 1024;
inline constexpr int kSmallPrintSide = 2048;

// Each cue keeps its detector per thread: no lock between the workers.
TCueReading ReadFaces(const TBitmap& seen);
// Text, on `seen` made smaller where its longer side exceeds `longest`.
TCueReading ReadText(const TBitmap& seen, int longest = kTextSide);

// Whether `seen` looks like paper: most of it one bright, even tone, with
// darker marks on it. Such a picture is worth a second, larger reading of
// its text; a photo seldom is.
bool LooksLikePaper(const TBitmap& seen);

}  // namespace tolvenor::suggest
