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
TCueReading ReadText(const TBitmap& seen);

}  // namespace tolvenor::suggest
