// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The reduced picture the cues read, as OpenCV holds it.
#include <opencv2/core.hpp>

#include "imaging/bitmap.h"

namespace tolvenor::suggest {

// `seen` in gray levels, made smaller (by area) so that its longer side is
// at most `longest`.
cv::Mat GrayAtMost(const TBitmap& seen, int longest);

}  // namespace tolvenor::suggest
