// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turning one JPEG file into a turned JPEG file.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/information_box.h"
#include "imaging/jpeg_codec.h"

namespace tolvenor {

// The two choices about a photo's metadata; the defaults are the windows'.
struct TRotateOptions {
    // The source's EXIF, XMP, ICC profile, IPTC and comments go with it, made
    // true for the turned picture (see metadata.h); off, the output carries
    // the encoder's JFIF segment only.
    bool KeepMetadata = true;
    // The turn is applied to the picture as its EXIF orientation shows it,
    // and the output is stored upright.
    bool AutoOrient = false;
    // Quarter and half turns are made on the coefficients, with no loss
    // (lossless.h), where the photo allows it; the others are turned the
    // usual way, at the quality asked for, with a note why.
    bool Lossless = false;
};

// Reads `source`, turns its picture by `angle` whole degrees (counter-
// clockwise positive), encodes it at `quality` when `compress` is set and at
// 90 otherwise, and replaces `destination` with it; the destination may be
// the source itself.
//
// A source that cannot be turned is reported to `box` by name, nothing is
// written and the result is false, so that a run goes on with the next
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
//   Rotate -> ReadPhotoFile -> DecodeJpeg (keeping the header segments)
//   -> TPhotoMetadata -> TOrientedTurn: TurnedRows or TMovedRows (made a
//   band at a time as the encoder asks) -> EncodeJpeg (with the segments
//   made true) -> ReplaceFile (a run: WritePhotoFile).
// TRotateImage and TJPEGImage are not on it.
bool Rotate(const std::string& source, const std::string& destination, int angle, bool compress, int quality,
            IInformationBox& box, const TRotateOptions& options = {});

// How the note on a photo turned the usual way instead of losslessly
// begins: a front end that counts those photos apart tells them by it.
inline constexpr char kReencodedNote[] = "Re-encoded \"";

// The memory the photos turned at once may take between them. Each photo's
// need, known from its header before anything is decoded, is counted
// against what the system has left less what the other photos in work hold
// (what they have not taken yet is counted too). A photo that fits only
// with no other in work waits until it is alone; one that does not fit even
// then is turned away. Safe to share between threads.
class TMemoryGate {
public:
    // Whether the photo may go on; it then holds `need` until Leave.
    bool Enter(std::size_t need);
    void Leave(std::size_t need);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t held_ = 0;
    int inside_ = 0;
};

// A photo turned and encoded in memory, not written yet.
struct TTurnedPhoto {
    // False when the photo was reported and is not to be written.
    bool Made = false;
    // Why the photo was left alone when it was read (and reported), if it was.
    TLeftReason Left = TLeftReason::None;
    // The source as it was read, so that its write can tell it is unchanged.
    TFileIdentity Read;
    // The output's bytes (none for an empty source, which gives an empty output).
    EncodedJpeg Encoded;
    // Told after the photo is written (see Rotate).
    std::vector<std::string> Notes;
    std::vector<std::string> Warnings;
};

// Rotate up to the write: what Rotate reports goes to `box` and the
// photo is not made; what Rotate throws is thrown. Touches no window and
// no output, so photos can be turned on several threads at once, each with
// a box of its own, all sharing one `gate`. The source is read through its
// folder (which must be `folder` when that is given), and a source that is a
// symbolic link is not followed but left:
//   Left "<source>": it is a symbolic link; the file it names is not turned.
//   Left "<source>": its folder changed while it was being turned.
TTurnedPhoto TurnPhoto(const std::string& source, int angle, bool compress, int quality, IInformationBox& box,
                       const TRotateOptions& options, TMemoryGate& gate, const std::optional<TNodeId>& folder = {});

// Rotate's write: replaces `destination` with a made photo and then tells
// its warnings; false, writing nothing, for a photo not made.
bool WriteTurnedPhoto(const std::string& destination, const TTurnedPhoto& turned, IInformationBox& box);

// The write of a run: through the destination's folder, as `how` says
// (WritePhotoFile), keeping the replaced file's identity and a new file
// taking the source's permission bits. A photo the write leaves is
// reported to `box` and not written (false):
//   Left "<destination>": it is a symbolic link; the file it names is not turned.
//       (not written over, when the destination is not the source)
//   Left "<source>": it changed while it was being turned.
//   Left "<destination>": its folder changed while it was being turned.
//   Left "<source>": it has N names; turning it would part them.
// A source replaced under all its names is told as a note:
//   Turned "<source>" once for its N names, all in this run.
bool WriteTurnedPhoto(const std::string& destination, const TTurnedPhoto& turned, IInformationBox& box,
                      TPhotoWrite how);

namespace detail {
// Replaces the probe of available memory (nullptr restores the system's), so
// that the refusal of oversized pictures can be shown on any machine.
using MemoryProbe = std::size_t (*)();
void SetMemoryProbe(MemoryProbe probe);
}  // namespace detail

}  // namespace tolvenor
