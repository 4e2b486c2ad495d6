// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The exact moves of a JPEG's 8 x 8 blocks of coefficients, for the
// lossless turn: every block goes to its new place and is turned in itself.
// A mirrored block keeps its coefficients but negates those of odd
// frequency across the mirror; a block turned on its side has its rows and
// columns swapped.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "imaging/pixel_move.h"

namespace tolvenor {


// The blocks of one component as rows of blocks, padded to whole coding
// blocks.
struct BlockPlane {
    JBLOCKROW* rows;
    JDIMENSION width, height;
};

// Fills `result` with the blocks of `source` under `move`, as TPixelMove
// moves pixels; its sides are those of `source`, swapped when the move
// transposes. Each result block's DC term also goes to `dc`, row after row
// of the result, while the block is at hand.
void MoveBlocks(const BlockPlane& source, const BlockPlane& result, TPixelMove move, JCOEF* dc);

// The blocks of one component made anew under `move` where its moved edge
// blocks are not whole: the blocks of `source` are decoded to samples
// (`table`, the one they were coded with), the `width` x `height` samples
// of the picture moved and padded to whole blocks by repeating the last
// row and column, as an encoder pads, and coded again with `result_table`
// into `result`, whose sides are those of the moved samples in blocks.
// `source_samples` and `result_samples` hold the planes of samples of
// either side, whole blocks. DC terms go to `dc` as MoveBlocks puts them.
struct SamplePlanes {
    std::uint8_t* source;
    std::uint8_t* result;
};
void RecodeBlocks(const BlockPlane& source, const BlockPlane& result, TPixelMove move, JDIMENSION width,
                  JDIMENSION height, const UINT16* table, const UINT16* result_table, SamplePlanes scratch,
                  JCOEF* dc);

// A quantisation table for blocks turned on their side.
void TransposeTable(JQUANT_TBL* table);

}  // namespace tolvenor
