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

// Each cue keeps its detector per thread: no lock between the workers.
TCueReading ReadFaces(const TBitmap& seen);
// Text in a photo (a sign, a page among other things), read at 1024 pixels.
TCueReading ReadText(const TBitmap& seen);
// A page (LooksLikePaper), read at up to 2048 pixels, and only where its
// letters are large enough there: Tesseract reads small letters a half
// turn wrong as surely as it reads large ones right.
TCueReading ReadPage(const TBitmap& seen);

// Whether `seen` looks like paper: most of it one bright, even tone, with
// darker marks on it.
bool LooksLikePaper(const TBitmap& seen);

}  // namespace tolvenor::suggest
