// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/block_moves.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "imaging/block_dct.h"
#include "imaging/orientation.h"

namespace tolvenor {

namespace {

// Eight coefficients, one row of a block.
using Row = JCOEF __attribute__((vector_size(DCTSIZE * sizeof(JCOEF))));
static_assert(sizeof(Row) * DCTSIZE == sizeof(JBLOCK));

// The sign each coefficient of a moved block takes: a mirrored block keeps
// its coefficients but negates those of odd frequency across the mirror.
// As masks, all ones where negated, in the result's layout.
struct BlockSigns {
    Row mask[DCTSIZE];
};

BlockSigns SignsFor(TPixelMove move) {
    BlockSigns signs{};
    for (int k = 0; k < DCTSIZE; ++k)                                          // vertical frequency in the result
        for (int l = 0; l < DCTSIZE; ++l) {                                    // horizontal frequency in the result
            const int v = move.transpose ? l : k, h = move.transpose ? k : l;  // in the source
            signs.mask[k][l] = (move.flip_x && (h & 1)) != (move.flip_y && (v & 1)) ? -1 : 0;
        }
    return signs;
}

inline Row Load(const JCOEF* p) {
    Row r;
    std::memcpy(&r, p, sizeof r);
    return r;
}

// x or -x, as the mask says, with no branch.
inline Row Signed(Row x, Row mask) { return (x ^ mask) - mask; }

// A block turned on its side has its rows and columns swapped, in three
// rounds of interleaving pairs of rows: 16-bit, 32-bit, then 64-bit units.
inline void TransposeBlock(const JCOEF* s, JCOEF* d, const BlockSigns& signs) {
    Row r[DCTSIZE], t[DCTSIZE];
    for (int i = 0; i < DCTSIZE; ++i) r[i] = Load(s + i * DCTSIZE);
    for (int i = 0; i < DCTSIZE; i += 2) {
        t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 2, 10, 3, 11);
        t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 4, 12, 5, 13, 6, 14, 7, 15);
    }
    for (int i = 0; i < DCTSIZE; i += 4)
        for (int j = 0; j < 2; ++j) {
            r[i + 2 * j] = __builtin_shufflevector(t[i + j], t[i + j + 2], 0, 1, 8, 9, 2, 3, 10, 11);
            r[i + 2 * j + 1] = __builtin_shufflevector(t[i + j], t[i + j + 2], 4, 5, 12, 13, 6, 7, 14, 15);
        }
    for (int i = 0; i < DCTSIZE / 2; ++i) {
        t[2 * i] = __builtin_shufflevector(r[i], r[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        t[2 * i + 1] = __builtin_shufflevector(r[i], r[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
    for (int i = 0; i < DCTSIZE; ++i) {
        const Row row = Signed(t[i], signs.mask[i]);
        std::memcpy(d + i * DCTSIZE, &row, sizeof row);
    }
}

inline void MirrorBlock(const JCOEF* s, JCOEF* d, const BlockSigns& signs) {
    for (int i = 0; i < DCTSIZE; ++i) {
        const Row row = Signed(Load(s + i * DCTSIZE), signs.mask[i]);
        std::memcpy(d + i * DCTSIZE, &row, sizeof row);
    }
}

// Result block (x, y) comes from the source block the pixel move names for
// it; its DC term also goes to `dc`, row after row of the result, while the
// block is at hand. The result is filled a tile at a time so that a turn on
// its side reads a few cache lines of each source row once per tile rather
// than once per result row.
template <bool kTranspose>
void MoveBlocksOf(const BlockPlane& source, const BlockPlane& result, TPixelMove move, JCOEF* dc) {
    const BlockSigns signs = SignsFor(move);
    const auto from = [&](JDIMENSION x, JDIMENSION y) {
        JDIMENSION u = kTranspose ? y : x, v = kTranspose ? x : y;
        if (move.flip_x) u = source.width - 1 - u;
        if (move.flip_y) v = source.height - 1 - v;
        return source.rows[v][u];
    };
    constexpr JDIMENSION kTile = 8;
    for (JDIMENSION ty = 0; ty < result.height; ty += kTile)
        for (JDIMENSION tx = 0; tx < result.width; tx += kTile) {
            const bool next = tx + kTile < result.width;
            for (JDIMENSION y = ty; y < std::min(ty + kTile, result.height); ++y)
                for (JDIMENSION x = tx; x < std::min(tx + kTile, result.width); ++x) {
                    // The next tile's source comes from rows the hardware
                    // does not see coming: asked for a tile ahead.
                    if (next && x + kTile < result.width) {
                        const char* ahead = reinterpret_cast<const char*>(from(x + kTile, y));
                        __builtin_prefetch(ahead);
                        __builtin_prefetch(ahead + 64);
                    }
                    JCOEF* d = result.rows[y][x];
                    if constexpr (kTranspose)
                        TransposeBlock(from(x, y), d, signs);
                    else
                        MirrorBlock(from(x, y), d, signs);
                    dc[static_cast<std::size_t>(y) * result.width + x] = d[0];
                }
        }
}

}  // namespace

void MoveBlocks(const BlockPlane& source, const BlockPlane& result, TPixelMove move, JCOEF* dc) {
    if (move.transpose)
        MoveBlocksOf<true>(source, result, move, dc);
    else
        MoveBlocksOf<false>(source, result, move, dc);
}

void RecodeBlocks(const BlockPlane& source, const BlockPlane& result, TPixelMove move, JDIMENSION width,
                  JDIMENSION height, const UINT16* table, const UINT16* result_table, SamplePlanes scratch,
                  JCOEF* dc) {
    const std::size_t from_stride = std::size_t{source.width} * DCTSIZE;
    for (JDIMENSION y = 0; y < source.height; ++y)
        for (JDIMENSION x = 0; x < source.width; ++x)
            InverseDct(source.rows[y][x], table, scratch.source + y * DCTSIZE * from_stride + x * DCTSIZE,
                       from_stride);
    const JDIMENSION to_width = move.transpose ? height : width, to_height = move.transpose ? width : height;
    const std::size_t to_stride = std::size_t{result.width} * DCTSIZE;
    for (JDIMENSION y = 0; y < result.height * DCTSIZE; ++y) {
        const JDIMENSION ty = std::min(y, to_height - 1);
        std::uint8_t* row = scratch.result + y * to_stride;
        for (JDIMENSION x = 0; x < result.width * DCTSIZE; ++x) {
            const JDIMENSION tx = std::min(x, to_width - 1);
            JDIMENSION u = move.transpose ? ty : tx, v = move.transpose ? tx : ty;
            if (move.flip_x) u = width - 1 - u;
            if (move.flip_y) v = height - 1 - v;
            row[x] = scratch.source[v * from_stride + u];
        }
    }
    for (JDIMENSION y = 0; y < result.height; ++y)
        for (JDIMENSION x = 0; x < result.width; ++x) {
            JCOEF* d = result.rows[y][x];
            ForwardDct(scratch.result + y * DCTSIZE * to_stride + x * DCTSIZE, to_stride, result_table, d);
            dc[static_cast<std::size_t>(y) * result.width + x] = d[0];
        }
}

void TransposeTable(JQUANT_TBL* table) {
    for (int k = 0; k < DCTSIZE; ++k)
        for (int l = k + 1; l < DCTSIZE; ++l)
            std::swap(table->quantval[k * DCTSIZE + l], table->quantval[l * DCTSIZE + k]);
}

}  // namespace tolvenor
