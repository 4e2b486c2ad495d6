// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turning one JPEG file into a turned JPEG file; the one-file turn that
// puts it together is Rotate (batch/rotate_file.h).
#include <cstddef>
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

// How the note on a photo turned the usual way instead of losslessly
// begins: a front end that counts those photos apart tells them by it.
inline constexpr char kReencodedNote[] = "Re-encoded \"";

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
    // Told after the photo is written (see Rotate, batch/rotate_file.h).
    std::vector<std::string> Notes;
    std::vector<std::string> Warnings;
};

// Rotate up to the write: what Rotate (batch/rotate_file.h) reports goes to `box` and the
// photo is not made; what Rotate throws is thrown. Touches no window and
// no output, so photos can be turned on several threads at once, each with
// a box of its own, all sharing one `gate`. The source is read through its
// folder (which must be `folder` when that is given), and a source that is a
// symbolic link is not followed but left:
//   Left "<source>": it is a symbolic link; the file it names is not turned.
//   Left "<source>": its folder changed while it was being turned.
TTurnedPhoto TurnPhoto(const std::string& source, int angle, bool compress, int quality, IInformationBox& box,
                       const TRotateOptions& options, IMemoryGate& gate, const std::optional<TNodeId>& folder = {});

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

}  // namespace tolvenor
