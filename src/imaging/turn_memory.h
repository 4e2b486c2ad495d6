// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The memory a photo's turn holds, worked out from its header before
// anything is decoded, and the gate the photos in work share.
#include <cstddef>
#include <initializer_list>

#include "imaging/jpeg_types.h"

namespace tolvenor {

// What holds the memory of the photos in work: a photo asks for its need,
// known from its header, before anything is decoded, and gives it back when
// it is turned. A run shares one between its threads (batch/memory_gate.h).
class IMemoryGate {
public:
    // Whether the photo may go on; it then holds `need` until Leave.
    virtual bool Enter(std::size_t need) = 0;
    virtual void Leave(std::size_t need) = 0;

protected:
    ~IMemoryGate() = default;
};

// What a photo in work holds of its gate, given back however the turn ends.
class GatePass {
public:
    GatePass(IMemoryGate& gate, std::size_t need) : gate_(gate), need_(need) {}
    ~GatePass() { gate_.Leave(need_); }
    GatePass(const GatePass&) = delete;
    GatePass& operator=(const GatePass&) = delete;

private:
    IMemoryGate& gate_;
    std::size_t need_;
};

// The sum, or SIZE_MAX where it would overflow.
std::size_t SaturatingSum(std::initializer_list<std::size_t> parts);

// What one turn of one JPEG (a photo, or a picture it carries) holds at once.
struct TTurnMemory {
    // Its coefficients moved (lossless.h) instead of its pixels decoded.
    bool Lossless = false;
    // Lossless: the move puts blocks elsewhere, so the moved coefficients
    // take a second set; and the source's bytes, held beside them, with an
    // output about their size.
    bool Moves = true;
    std::size_t SourceBytes = 0;
    // Decoding: a free turn made from a bitmap moved upright first.
    bool MovedFirst = false;
    // A new EXIF thumbnail with this longer side (none at 0), and whether
    // the lossless turn decodes the whole picture to make it
    // (TLosslessTurn::ThumbnailDecodes).
    int ThumbnailSide = 0;
    bool ThumbnailDecodes = false;
    // A phone photo's parts, turned, waiting to be written after it.
    std::size_t Parts = 0;
};

// The bytes `turn` of the picture with this header asks of its gate. A
// decoding turn holds its decode and the encoder's output (the turned
// picture is made a band of rows at a time as the encoder takes it, so it
// needs no bitmap of its own); a lossless turn holds coefficients.
std::size_t TurnMemoryNeed(const JpegHeader& header, const TTurnMemory& turn);

}  // namespace tolvenor
