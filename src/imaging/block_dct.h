// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 8 x 8 discrete cosine transform of JPEG, both ways, with
// quantisation: for the colour planes of a turn whose brightness moves on
// its coefficients while its colour edge blocks must be made anew. Plain
// floating point: the blocks go through it once, so exactness to libjpeg's
// integer transforms matters less than staying within one level of them.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace tolvenor {

// The samples of one block from its quantised coefficients (natural order)
// and the quantisation table they were coded with (natural order), written
// 8 to a row `stride` bytes apart, rounded and limited to 0..255.
void InverseDct(const JCOEF* coefficients, const UINT16* table, std::uint8_t* samples, std::size_t stride);

// The quantised coefficients (natural order) of the block whose samples
// stand 8 to a row `stride` bytes apart, quantised by `table`, each
// rounded to the nearest whole step.
void ForwardDct(const std::uint8_t* samples, std::size_t stride, const UINT16* table, JCOEF* coefficients);

}  // namespace tolvenor
