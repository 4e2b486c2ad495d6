// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One photo turned and written, on its own: the turn of imaging/rotate.h
// with a memory gate of its own.
#include <string>

#include "base/information_box.h"
#include "imaging/rotate.h"

namespace tolvenor {

// Reads `source`, turns its picture as `request` says (TTurnRequest) and
// replaces `destination` with it; the destination may be the source itself.
//
// What the turn reports (imaging/rotate.h's values) is told to `box` in
// the words of words.h. A source that cannot be turned is reported by name,
// nothing is written and the result is false, so that a run goes on with the next
// photo:
//   Error in reading file "<source>".
//       it cannot be read, or libjpeg cannot decode its header or pixels;
//   Data of "<source>" is too short for a W x H picture.
//       its data could not hold the picture its header claims, even cut off
//       partway (checked before anything is decoded);
//   Not enough memory to rotate "<source>" (W x H pixels)
//       the picture does not fit into the memory the process may take, or
//       the process ran out of memory while turning it.
// Data that ends early is decoded with the missing part filled in, written,
// and then told to `box` as a warning:
//   Data of "<source>" ends early; the missing part is filled in.
// What is thrown ends a run: EFCreateError for a destination that cannot be
// written, EInvalidGraphic for a source not named .jpg or .jpeg, EJPEG when
// the turned picture cannot be encoded.
//
// Metadata that cannot be read or kept is left out, and each such part is
// told to `box` as a note after the photo is written (the photo is turned
// all the same):
//   Metadata left out of "<source>": <what>, which cannot be read.
//
// Asked for a lossless turn that cannot be made, the photo is turned the
// usual way and that is told to `box` as a note after it is written:
//   Re-encoded "<source>": <why> (see LosslessRefusal).
// A lossless turn reads the coefficients instead of decoding, and moves
// them instead of the pixels; the rest is as above.
//
// Per file: one read, one decode, one rotation straight into the result's
// size, one encode, one write. This is the path every run takes:
//   Rotate -> TurnPhoto -> ReadPhotoFile -> DecodeJpeg (keeping the header segments)
//   -> TPhotoMetadata -> TOrientedTurn: TurnedRows or TMovedRows (made a
//   band at a time as the encoder asks) -> EncodeJpeg (with the segments
//   made true) -> ReplaceFile (a run: WritePhotoFile).
// TRotateImage and TJPEGImage are not on it.
bool Rotate(const std::string& source, const std::string& destination, const TTurnRequest& request,
            IInformationBox& box);

}  // namespace tolvenor
