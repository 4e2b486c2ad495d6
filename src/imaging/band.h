// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The band of rows in which a picture made on demand is asked for: the
// encoder takes a turned picture this many rows at a time, and the turns
// make their rows in bands of the same height.

namespace tolvenor {

// 64 rows: a quarter turn then reads 64 pixels of three bytes, three whole
// cache lines, of each source line it visits once per band.
inline constexpr int kBandRows = 64;

}  // namespace tolvenor
