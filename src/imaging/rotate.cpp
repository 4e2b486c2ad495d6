// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/rotate.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "base/digest.h"
#include "base/errors.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_read.h"
#include "imaging/lossless.h"
#include "imaging/metadata.h"
#include "imaging/orientation.h"
#include "imaging/orientation_tag.h"
#include "imaging/photo_container.h"
#include "imaging/photo_parts.h"
#include "imaging/photo_read.h"
#include "imaging/turn_memory.h"

namespace tolvenor {

namespace {

constexpr int kDefaultQuality = 90;

// What becomes of a photo's parts in its output: without parts carried,
// the output is the primary alone and its metadata claims none.
struct TPartsPlan {
    const TCarriedParts* carried = nullptr;

    void Apply(TPhotoMetadata& metadata) const {
        if (carried) metadata.CarryParts(carried->claims);
    }
    std::size_t Bytes() const { return carried ? carried->Bytes() : 0; }
};

// How the face regions of the XMP follow the stored pixels: by the whole
// exact move, and about the centre by a free angle.
TRegionMove RegionMoveOf(const TStoredTurn& stored, const JpegHeader& header) {
    return {.move = stored.Move(),
            .source_width = header.width,
            .source_height = header.height,
            .free_angle = stored.angle % 90 != 0 ? static_cast<double>(stored.angle) : 0.0};
}

// A photo not made, and why.
TTurnedPhoto Failed(TTurnFault fault, const JpegHeader& header) {
    TTurnedPhoto failed;
    failed.Fault = fault;
    failed.Width = header.width;
    failed.Height = header.height;
    return failed;
}

// The photo with the move recorded in its orientation tags, its bytes
// otherwise as they were; none where that cannot be done (its output
// carries no metadata, it has parts after the picture whose own tags would
// not follow, or an EXIF block without an orientation to set).
std::optional<TTurnedPhoto> TurnByTag(const TPhotoRead& photo, const TStoredTurn& stored, const TTurnStyle& options) {
    if (!options.KeepMetadata || photo.Parts.HasParts() || photo.Parts.AnnouncesParts()) return std::nullopt;
    const int orientation = TaggedOrientation(stored.Move(), stored.tag);
    std::optional<TRetagged> retagged = Retag(photo.Jpeg->Data(), photo.Jpeg->Size(), orientation);
    if (!retagged) return std::nullopt;
    TTurnedPhoto turned;
    turned.Orientation = photo.Orientation;
    turned.Stored = stored;
    turned.Encoded.bytes.reset(static_cast<unsigned char*>(std::malloc(retagged->bytes.size())));
    if (!turned.Encoded.bytes) throw std::bad_alloc();
    std::memcpy(turned.Encoded.bytes.get(), retagged->bytes.data(), retagged->bytes.size());
    turned.Encoded.size = retagged->bytes.size();
    turned.Made = true;
    turned.Form = TTurnForm::Tagged;
    turned.TaggedOrientation = orientation;
    turned.TagAddedExif = retagged->added_exif;
    // The stored pixels stay, so a sidecar takes the new orientation alone.
    turned.XmpTruth = TPhotoMetadata::TXmpTruth{orientation, std::nullopt};
    return turned;
}

// The photo turned on its coefficients, or why it cannot be (the caller
// then turns it the usual way). Made at quality `quality` is only the EXIF
// thumbnail, as the usual turn makes it.
std::variant<TTurnedPhoto, std::string> TurnLosslessly(TPhotoRead& photo, const TStoredTurn& stored, int quality,
                                                       const TTurnStyle& options, const TPartsPlan& plan,
                                                       IMemoryGate& gate) {
    const JpegHeader& header = photo.Jpeg->Header();
    if (stored.angle % 90 != 0) {
        std::string refusal = *LosslessRefusal(header, stored.angle, 1);
        if (options.Edges == TEdges::Tag) refusal += " and cannot be recorded in the EXIF orientation";
        return refusal;
    }
    const std::optional<std::string> refusal = LosslessRefusal(header, stored.Move());
    TEdgeForm edges = TEdgeForm::Exact;
    TTurnForm form = TTurnForm::Lossless;
    if (refusal) {
        const TEdgeTrim trim = TrimmedEdges(header, stored.Move());
        if (options.Edges == TEdges::Tag) {
            if (std::optional<TTurnedPhoto> tagged = TurnByTag(photo, stored, options)) {
                tagged->EdgesWhy = refusal;
                return std::move(*tagged);
            }
        }
        if (options.Edges == TEdges::Trim && trim.right < header.width && trim.bottom < header.height) {
            edges = TEdgeForm::Trim;
            form = TTurnForm::Trimmed;
        } else if (LumaMovesExactly(header, stored.Move())) {
            edges = TEdgeForm::LumaExact;
            form = TTurnForm::LumaExact;
        } else {
            return *refusal;
        }
    }
    try {
        std::unique_ptr<TPhotoMetadata> metadata = photo.TakeMetadata();
        plan.Apply(*metadata);
        TTurnMemory memory{.Lossless = true,
                           .Moves = !stored.Move().IsIdentity(),
                           .SourceBytes = photo.Jpeg->Size(),
                           .Parts = plan.Bytes()};
        if (options.KeepMetadata) {
            memory.ThumbnailSide = std::min(metadata->ThumbnailSide(), std::max(header.width, header.height));
            memory.ThumbnailDecodes =
                TLosslessTurn::ThumbnailDecodes(header.width, header.height, memory.ThumbnailSide);
        }
        // Colour planes made anew pass through planes of samples as large
        // as they are.
        const std::size_t need =
            TurnMemoryNeed(header, memory) +
            (edges == TEdgeForm::LumaExact ? 2 * static_cast<std::size_t>(header.width) * header.height : 0);
        if (!gate.Enter(need)) return std::string("its coefficients do not fit into memory");
        const GatePass pass(gate, need);

        TLosslessTurn turn(*photo.Jpeg, stored.Move(), edges);
        std::vector<JpegMarker> segments;
        if (options.KeepMetadata) {
            metadata->GiveOrientation(stored.tag);
            TRegionMove regions = RegionMoveOf(stored, header);
            if (edges == TEdgeForm::Trim) {
                const TEdgeTrim trim = TrimmedEdges(header, stored.Move());
                regions.trim_right = trim.right;
                regions.trim_bottom = trim.bottom;
            }
            metadata->GiveRegionMove(regions);
            segments = metadata->SegmentsFor(turn.Width(), turn.Height(),
                                             [&turn, quality](int side) { return turn.Thumbnail(side, quality); });
        }
        TTurnedPhoto turned;
        turned.Orientation = photo.Orientation;
        turned.Stored = stored;
        turned.Encoded = turn.Encode(segments);
        turned.Made = true;
        turned.Form = form;
        turned.EdgesWhy = refusal;
        if (edges == TEdgeForm::Trim) {
            const TEdgeTrim trim = TrimmedEdges(header, stored.Move());
            turned.TrimmedRight = trim.right;
            turned.TrimmedBottom = trim.bottom;
        }
        // Colour coded again counts as encoded again.
        if (form == TTurnForm::LumaExact) turned.Reencoded = refusal;
        if (options.KeepMetadata) {
            turned.LeftOutMetadata = metadata->LeftOut();
            turned.RegionNotes = metadata->RegionNotes();
            turned.XmpTruth = metadata->XmpTruth();
        }
        turned.EndedEarly = turn.DataEndedEarly();
        return turned;
    } catch (const EJPEG& e) {
        // What libjpeg cannot read or write as coefficients the usual turn
        // may still decode; if not, it says so.
        if (e.code() == JERR_OUT_OF_MEMORY) return std::string("its coefficients do not fit into memory");
        return "libjpeg cannot turn its coding without decoding it (" + std::string(e.what()) + ")";
    }
}

// TurnPhoto once the source is read and its header passed: `bytes` are let
// go as soon as they are decoded.
TTurnedPhoto TurnBytes(std::vector<std::uint8_t>& bytes, TPhotoRead& photo, const TStoredTurn& stored, int q,
                       const TTurnStyle& options, const TPartsPlan& plan, IMemoryGate& gate) {
    const JpegHeader& header = photo.Jpeg->Header();
    std::optional<std::string> reencoded;  // why a lossless turn was not made
    // An empty source gives an empty output, with nothing to turn.
    if (options.Lossless && !bytes.empty()) {
        auto lossless = TurnLosslessly(photo, stored, q, options, plan, gate);
        if (auto* turned = std::get_if<TTurnedPhoto>(&lossless)) return std::move(*turned);
        reencoded = std::get<std::string>(std::move(lossless));
    }

    // Where the edges keep the move from being made on the coefficients,
    // the picture is coded again as it was coded, unless a quality is asked
    // for; free angles go at the quality asked for, or the default.
    const bool own_tables = options.Lossless && reencoded && !options.Compress && stored.angle % 90 == 0 &&
                            header.OwnTablesKnown();
    // A free turn of a photo stood upright may make the picture upright first.
    const std::size_t need = TurnMemoryNeed(
        header, {.MovedFirst = (options.StandsUpright() || !stored.First().IsIdentity()) && stored.angle % 90 != 0,
                 .ThumbnailSide =
                     options.KeepMetadata ? std::min(kLargestThumbnailSide, std::max(header.width, header.height)) : 0,
                 .Parts = plan.Bytes()});
    if (!gate.Enter(need)) return Failed(TTurnFault::NoMemory, header);
    const GatePass pass(gate, need);

    DecodedJpeg decoded;
    try {
        // Gray is coded again from its own levels, undithered.
        decoded = DecodeJpeg(*photo.Jpeg, own_tables && header.gray);
    } catch (const EJPEG& e) {
        // libjpeg running out of memory is the estimate above falling short,
        // not a fault of the file.
        return Failed(e.code() == JERR_OUT_OF_MEMORY ? TTurnFault::NoMemory : TTurnFault::Unreadable, header);
    }
    bytes = {};
    const std::unique_ptr<TPhotoMetadata> metadata = photo.TakeMetadata();
    plan.Apply(*metadata);
    const TOrientedTurn turn(decoded.picture, stored.First(), stored.angle);
    std::vector<JpegMarker> segments;
    if (options.KeepMetadata) {
        metadata->GiveOrientation(stored.tag);
        metadata->GiveRegionMove(RegionMoveOf(stored, header));
        segments = metadata->SegmentsFor(turn.Width(), turn.Height(),
                                         [&turn, q](int side) { return turn.Thumbnail(side, q); });
    }
    TTurnedPhoto turned;
    turned.Orientation = photo.Orientation;
    turned.Stored = stored;
    turned.Made = true;
    turned.Encoded = own_tables ? turn.EncodeWithTablesOf(header, segments) : turn.Encode(q, segments);
    if (own_tables) {
        turned.Form = TTurnForm::OwnTables;
        turned.EdgesWhy = reencoded;
    }
    turned.Reencoded = std::move(reencoded);
    if (options.KeepMetadata) {
        turned.LeftOutMetadata = metadata->LeftOut();
        turned.RegionNotes = metadata->RegionNotes();
        turned.XmpTruth = metadata->XmpTruth();
    }
    turned.EndedEarly = decoded.data_ended_early;
    return turned;
}

}  // namespace

const char* EdgesName(TEdges edges) {
    return edges == TEdges::Trim ? "trim" : edges == TEdges::Tag ? "tag" : "closest";
}

std::optional<TEdges> EdgesNamed(const std::string& name) {
    for (TEdges edges : {TEdges::Closest, TEdges::Trim, TEdges::Tag})
        if (name == EdgesName(edges)) return edges;
    return std::nullopt;
}

const char* TurnFormName(TTurnForm form) {
    switch (form) {
        case TTurnForm::Decoded: break;
        case TTurnForm::Lossless: return "lossless";
        case TTurnForm::LumaExact: return "brightness exact, colour re-encoded";
        case TTurnForm::OwnTables: return "re-encoded with its own tables";
        case TTurnForm::Trimmed: return "trimmed";
        case TTurnForm::Tagged: return "tagged";
    }
    return "re-encoded";
}

bool CarriesParts(const TTurnRequest& request) { return request.Angle % 90 == 0 && request.Style.KeepMetadata; }

TTurnPreview PreviewTurn(const std::string& path, const TTurnRequest& request) {
    TTurnPreview preview;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = ReadWholeFile(path);
    } catch (const Exception&) {
        return preview;
    }
    TPhotoRead photo(bytes.data(), bytes.size());
    if (photo.Jpeg) {
        preview.Readable = true;
        preview.Orientation = photo.Orientation;
        const TStoredTurn stored =
            TStoredTurn::For(request.FirstMove, request.Angle, photo.Orientation, request.StandsUpright());
        // An empty file gives an empty output, with nothing lost.
        if (request.Style.Lossless)
            preview.LosslessRefusal = stored.angle % 90 != 0 ? LosslessRefusal(photo.Jpeg->Header(), stored.angle, 1)
                                                             : LosslessRefusal(photo.Jpeg->Header(), stored.Move());
    }
    if (!CarriesParts(request) || !photo.Parts.disagree.empty()) return preview;
    for (const TSecondaryPicture& picture : photo.Parts.secondaries)
        preview.CarriedParts.push_back(PictureKindName(picture.kind));
    for (const TTrailingData& data : photo.Parts.trailing)
        if (data.kind == TTrailingData::TKind::Video) preview.CarriedParts.push_back("motion video");
    return preview;
}

bool WriteTurnedPhoto(const std::string& destination, const TTurnedPhoto& turned) {
    if (!turned.Made) return false;
    ReplaceFile(destination, turned.Encoded.bytes.get(), turned.Encoded.size);
    return true;
}

TTurnedPhotoWrite WriteTurnedPhoto(const std::string& destination, const TTurnedPhoto& turned, TPhotoWrite how) {
    TTurnedPhotoWrite report;
    if (!turned.Made) return report;
    how.NewMode = turned.Read.Mode;
    report.NamesTurned = 1 + how.OtherNames.size();
    const TPhotoWritten written = WritePhotoFile(destination, turned.Encoded.bytes.get(), turned.Encoded.size, how);
    report.Left = written.Left;
    report.Names = written.Names;
    report.Trashed = written.Trashed;
    report.BackupError = written.BackupError;
    report.Written = written.Left == TLeftReason::None;
    return report;
}

TTurnedPhoto TurnPhoto(const std::string& source, const TTurnRequest& request, IMemoryGate& gate,
                       const std::optional<TNodeId>& folder) {
    std::vector<std::uint8_t> bytes;
    TFileIdentity read;
    std::string source_sha256;
    try {
        TReadPhoto file = ReadPhotoFile(source, folder);
        if (file.Left != TLeftReason::None) {
            TTurnedPhoto left;
            left.Left = file.Left;
            return left;
        }
        bytes = std::move(file.Bytes);
        read = file.Read;
        source_sha256 = Sha256Hex(bytes.data(), bytes.size());
    } catch (const EFOpenError&) {
        return Failed(TTurnFault::Unreadable, {});
    }
    // The one read of the photo: its header, kept segments, orientation and
    // parts, which everything below uses.
    TPhotoRead photo(bytes.data(), bytes.size());
    if (!photo.Jpeg) return Failed(TTurnFault::NotJpeg, {});
    if (!IsJpegPath(source)) throw EInvalidGraphic(ExtractFileExt(source));

    // Before the memory: a file that could never hold its picture is refused
    // the same way on every machine.
    const JpegHeader header = photo.Jpeg->Header();
    if (header.data_too_short) return Failed(TTurnFault::TooShort, header);
    TPhotoParts& parts = photo.Parts;
    const auto disagree = [&header](std::string reason) {
        TTurnedPhoto left = Failed(TTurnFault::PartsDisagree, header);
        left.Disagreement = std::move(reason);
        return left;
    };
    if (!parts.disagree.empty()) return disagree(std::move(parts.disagree));
    DropFill(parts, bytes.data(), bytes.size());
    // The quality setting is one byte wide; 0 acts as 1 in the encoder.
    const TTurnStyle& style = request.Style;
    const int q = style.Compress ? static_cast<std::uint8_t>(style.Quality) : kDefaultQuality;
    const TStoredTurn stored =
        TStoredTurn::For(request.FirstMove, request.Angle, photo.Orientation, request.StandsUpright());
    // The memory asked for is an estimate; where the process runs out all
    // the same, this photo is the one that does not fit, not the run.
    try {
        // Data of unknown kind is never carried: it is not turned, and may
        // hold what the user meant to crop away.
        std::vector<TTrailingData> unknown;
        std::copy_if(parts.trailing.begin(), parts.trailing.end(), std::back_inserter(unknown),
                     [](const TTrailingData& t) { return t.kind == TTrailingData::TKind::Unknown; });
        std::optional<TCarriedParts> carried;
        const bool something_to_carry = !parts.secondaries.empty() || unknown.size() < parts.trailing.size();
        if (something_to_carry && CarriesParts(request)) {
            // The other pictures are moved as the primary's pixels are.
            auto turned = TurnParts(bytes.data(), parts, stored.Move(), request.SeenMove(), style.Lossless, gate);
            if (auto* fault = std::get_if<TPartFault>(&turned))
                return fault->no_memory ? Failed(TTurnFault::NoMemory, header) : disagree(std::move(fault->reason));
            carried = std::get<TCarriedParts>(std::move(turned));
        }
        const TPartsPlan plan{carried ? &*carried : nullptr};
        TTurnedPhoto turned = TurnBytes(bytes, photo, stored, q, style, plan, gate);
        if (turned.Made && !parts.unwalked.empty()) return disagree(std::move(parts.unwalked));
        turned.Read = read;
        turned.SourceSha256 = std::move(source_sha256);
        if (turned.Made && carried) {
            if (std::optional<std::string> fault = AppendParts(turned.Encoded, *carried, parts.mpf))
                return disagree(std::move(*fault));
            turned.LeftOutData = std::move(unknown);
        } else if (turned.Made) {
            turned.LeftOutPictures = std::move(parts.secondaries);
            turned.LeftOutData = std::move(parts.trailing);
        }
        return turned;
    } catch (const std::bad_alloc&) {
    } catch (const EJPEG& e) {
        if (e.code() != JERR_OUT_OF_MEMORY) throw;
    }
    return Failed(TTurnFault::NoMemory, header);
}

}  // namespace tolvenor
