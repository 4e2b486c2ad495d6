// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turning one JPEG file into a turned JPEG file; the one-file turn that
// puts it together is Rotate (batch/rotate_file.h).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/photo_write.h"
#include "imaging/jpeg_types.h"
#include "imaging/metadata.h"
#include "imaging/orientation.h"
#include "imaging/photo_parts.h"
#include "imaging/regions.h"
#include "imaging/turn_memory.h"

namespace tolvenor {

// What a lossless turn does with a photo whose edges keep the move from
// being made block for block.
enum class TEdges {
    // As near to lossless as the photo allows: the brightness moved exactly
    // and the colour planes coded again where only they stand in the way,
    // otherwise the whole picture encoded again with its own quantisation
    // tables and sampling (or at the quality asked for, when one is).
    Closest,
    // The partial edge blocks dropped (at most 15 pixels a side), the rest
    // moved exactly.
    Trim,
    // The picture's bytes left as they are, the move recorded in the EXIF
    // orientation; free angles cannot be, and are encoded again.
    Tag,
};

// "closest", "trim", "tag": the terminal tool's values, the journal's and
// the settings file's.
const char* EdgesName(TEdges edges);
std::optional<TEdges> EdgesNamed(const std::string& name);

// How a photo's picture was made.
enum class TTurnForm {
    Decoded,    // decoded, turned and encoded again
    Lossless,   // every block moved on its coefficients
    LumaExact,  // the brightness moved on its coefficients, the colour coded again with its own tables
    OwnTables,  // decoded, turned and encoded again with its own tables and sampling
    Trimmed,    // its partial edge dropped, the rest moved on its coefficients
    Tagged,     // its picture left, the turn recorded in its orientation tags
};
// The words the list and the journal give it: "re-encoded", "lossless",
// "brightness exact, colour re-encoded", "re-encoded with its own tables",
// "trimmed", "tagged".
const char* TurnFormName(TTurnForm form);

// How a photo is turned, whatever the angle; the defaults are the windows'.
struct TTurnStyle {
    // Encoded at Quality when set (the setting is one byte wide; 0 acts as
    // 1), at 90 otherwise.
    bool Compress = true;
    int Quality = 80;
    // The source's EXIF, XMP, ICC profile, IPTC and comments go with it, made
    // true for the turned picture (see metadata.h); off, the output carries
    // the encoder's JFIF segment only.
    bool KeepMetadata = true;
    // The turn is always one of the photo as it is seen (its EXIF
    // orientation applied). Set, the output is stored upright (orientation
    // 1); clear, it keeps its orientation and the stored pixels are turned
    // to match (TStoredTurn).
    bool AutoOrient = false;
    // Quarter and half turns are made on the coefficients, with no loss
    // (lossless.h), where the photo allows it; the others are turned the
    // usual way, at the quality asked for, with a note why.
    bool Lossless = false;
    // What a lossless turn does where an edge it moves is no whole block.
    TEdges Edges = TEdges::Closest;

    // Whether the output is stored upright: asked for, or without metadata,
    // where no orientation is left to show the stored pixels otherwise.
    bool StandsUpright() const { return AutoOrient || !KeepMetadata; }
};

// One photo's turn, always of the photo as it is SEEN (its EXIF
// orientation applied), as `Style` says. Two ways to ask for it:
//
//  - a move, then a turn: first `FirstMove`, one of the eight exact moves
//    (TPixelMove: identity by default; a flip left to right or top to
//    bottom, a transpose or transverse, or a quarter or half turn, as
//    MoveNamed spells them), then a turn by `Angle` whole degrees,
//    counter-clockwise positive, free or not. With the default FirstMove
//    this is the plain turn by Angle the program has always made.
//  - `AsCamera`: the photo stored upright as its EXIF orientation says
//    (what Style.AutoOrient does for a whole run), for this photo alone,
//    whatever Style.AutoOrient is. FirstMove and Angle still apply after it
//    (leave them at identity and 0 to stand it upright and no more).
//
// How the stored pixels move for it is TStoredTurn::For (orientation.h):
// with the metadata kept and not stood upright, the orientation tag stays
// and the stored pixels move by the seen move conjugated through it.
// Everything that follows the stored pixels follows the whole move: the
// EXIF thumbnail, the XMP orientation, a phone photo's secondary pictures
// (gain maps) and its video's display matrix. A lossless turn (Style.Lossless)
// makes any of the eight moves, after the orientation, on the coefficients
// where the edges it moves are whole coding blocks, and falls back to the
// usual turn with a note otherwise, as for quarter turns (LosslessRefusal).
//
// A request made as {angle, style} is the turn by `angle` alone, byte for
// byte what it always was.
struct TTurnRequest {
    int Angle = 0;
    TTurnStyle Style;
    TPixelMove FirstMove{};
    bool AsCamera = false;

    // Whether the output is stored upright (orientation 1).
    bool StandsUpright() const { return AsCamera || Style.StandsUpright(); }
    // The exact part of the move as seen: FirstMove, then the turn where
    // Angle is a quarter or half turn (FirstMove alone otherwise).
    TPixelMove SeenMove() const {
        return Angle % 90 == 0 ? FirstMove.Then(TPixelMove::Turn(Angle)) : FirstMove;
    }
};

// Why a photo was not made. The user's words for these and for everything
// else a turn reports are in batch/words.h.
enum class TTurnFault {
    None,
    Unreadable,  // it cannot be read, or libjpeg cannot decode its pixels
    NotJpeg,     // it was read, and libjpeg finds no JPEG header it can read in it
    TooShort,    // its data could not hold the picture its header claims (checked before decoding)
    NoMemory,    // the picture does not fit into memory, or the process ran out while turning it
    // Its MPF index, XMP directory and bytes tell different stories about the
    // parts it holds, so which part to believe cannot be told; or a part to
    // be carried cannot be turned (a picture that does not decode). It is left.
    PartsDisagree,
};

// A photo turned and encoded in memory, not written yet, and what its turn
// came to.
struct TTurnedPhoto {
    // False when the photo is not to be written: Fault or Left says why.
    bool Made = false;
    TTurnFault Fault = TTurnFault::None;
    // The picture as its header claims it (for TooShort and NoMemory).
    int Width = 0;
    int Height = 0;
    // Why its parts do not agree (for PartsDisagree).
    std::string Disagreement;
    // Why the photo was left alone when it was read, if it was.
    TLeftReason Left = TLeftReason::None;
    // The source as it was read, so that its write can tell it is unchanged.
    TFileIdentity Read;
    // The SHA-256 of the source's bytes as they were read (base/digest.h),
    // empty when they could not be read; and its EXIF orientation (1 when it
    // has none), which an undo gives back.
    std::string SourceSha256;
    int Orientation = 1;
    // How its stored pixels were turned, which a lossless undo takes back.
    TStoredTurn Stored;
    // The output's bytes (none for an empty source, which gives an empty output).
    EncodedJpeg Encoded;
    // Told once the photo is written, in this order. Why a lossless turn
    // asked for was not made, the photo turned the usual way instead
    // (LosslessRefusal, or what libjpeg said):
    std::optional<std::string> Reencoded;
    // How the picture was made; for a trim, the pixels dropped from the
    // right and the bottom of the stored picture; for a tag, the
    // orientation given and whether an EXIF block holding it alone was
    // added. Why the form was needed where it is not Lossless: EdgesWhy.
    TTurnForm Form = TTurnForm::Decoded;
    int TrimmedRight = 0, TrimmedBottom = 0;
    int TaggedOrientation = 0;
    bool TagAddedExif = false;
    std::optional<std::string> EdgesWhy;
    // Each part of the metadata that was left out, and why (TPhotoMetadata::LeftOut):
    std::vector<std::string> LeftOutMetadata;
    // The XMP's face regions that were not simply moved with the picture:
    // removed as they left it, or left as they were (TRegionNote).
    std::vector<TRegionNote> RegionNotes;
    // What the embedded XMP was made true by (TPhotoMetadata::XmpTruth), for
    // the photo's sidecar files: none when the metadata was not kept.
    std::optional<TPhotoMetadata::TXmpTruth> XmpTruth;
    // What the photo held besides its picture and the output does not
    // carry: its secondary pictures, and the video or unknown data after
    // them. Nothing of the output announces them any more.
    std::vector<TSecondaryPicture> LeftOutPictures;
    std::vector<TTrailingData> LeftOutData;
    // The data ended early; the missing part is filled in.
    bool EndedEarly = false;
};

// Turns a photo up to the write. A phone photo's parts go with it on quarter
// and half turns when its metadata is kept: its secondary pictures turned by
// the move of its stored pixels, its video's display matrix by the angle,
// written after the primary with its MPF index and XMP directory made true
// for them. Touches no window and no output, so photos can be turned on
// several threads at once, all sharing one `gate`. The source is read
// through its folder (which must be `folder` when that is given), and a
// source that is a symbolic link is not followed but left (Left: Link, or
// FolderChanged). What is thrown ends a run: EInvalidGraphic
// for a source not named .jpg or .jpeg, EJPEG when the turned picture
// cannot be encoded.
TTurnedPhoto TurnPhoto(const std::string& source, const TTurnRequest& request, IMemoryGate& gate,
                       const std::optional<TNodeId>& folder = {});

// Whether the turn carries a phone photo's parts: a free angle has no
// exact map for its pictures, and a stripped output holds the primary alone.
// Every exact move, flips included, carries them.
bool CarriesParts(const TTurnRequest& request);

// What a dry run tells of the turn of the photo at `path`, from one read
// of it and without decoding it.
struct TTurnPreview {
    // The file and its header can be read (an empty file can).
    bool Readable = false;
    int Orientation = 1;  // as stored
    // For a lossless turn: why it cannot be made on the coefficients
    // (LosslessRefusal), nothing when it can.
    std::optional<std::string> LosslessRefusal;
    // What the turn carries after the picture, in the output's order:
    // PictureKindName for each secondary picture, "motion video" for a
    // video. None for a photo without parts, whose parts disagree, or that
    // the turn writes alone (CarriesParts), and for a file that cannot be
    // read.
    std::vector<std::string> CarriedParts;
};
TTurnPreview PreviewTurn(const std::string& path, const TTurnRequest& request);

// Replaces `destination` with a made photo (ReplaceFile); false, writing
// nothing, for a photo not made. EFCreateError for a destination that
// cannot be written.
bool WriteTurnedPhoto(const std::string& destination, const TTurnedPhoto& turned);

// What the write of a run did.
struct TTurnedPhotoWrite {
    bool Written = false;
    // Why it was left and not written (see WritePhotoFile), with the names
    // the source was found to have (for Parted).
    TLeftReason Left = TLeftReason::None;
    nlink_t Names = 0;
    // The names the written file carries: more than one for a source
    // replaced under all its names.
    std::size_t NamesTurned = 1;
    // The file the output replaced, as kept in the Trash (its entry under
    // files/), or empty; and, for one that could not be kept (Left is
    // NoBackup), why, as an errno value.
    std::string Trashed;
    int BackupError = 0;
};

// The write of a run: through the destination's folder, as `how` says
// (WritePhotoFile), keeping the replaced file's identity and a new file
// taking the source's permission bits.
TTurnedPhotoWrite WriteTurnedPhoto(const std::string& destination, const TTurnedPhoto& turned, TPhotoWrite how);

}  // namespace tolvenor
