// SPDX-License-Identifier: GPL-3.0-or-later

#include "imaging/metadata.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

#include <exiv2/exiv2.hpp>

#include "base/errors.h"
#include "base/file_io.h"
#include "imaging/photo_xmp.h"

namespace tolvenor {

namespace {

constexpr int kApp1 = 0xE1, kApp2 = 0xE2, kApp13 = 0xED, kCom = 0xFE;
// The largest payload one segment can carry.
constexpr std::size_t kSegmentRoom = 65533;
constexpr int kDefaultThumbnailSide = 160;

constexpr char kExifSignature[] = "Exif\0";                       // with the terminating NUL: six bytes
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";  // as photo_xmp reads it
constexpr char kXmpExtensionSignature[] = "http://ns.adobe.com/xmp/extension/";
constexpr char kIccSignature[] = "ICC_PROFILE";
constexpr char kPhotoshopSignature[] = "Photoshop 3.0";
constexpr char kMpfSignature[] = "MPF";

// True when `payload` starts with the signature and its terminating NUL.
template <std::size_t N>
bool Starts(const std::vector<std::uint8_t>& payload, const char (&signature)[N]) {
    return payload.size() >= N && std::memcmp(payload.data(), signature, N) == 0;
}

// Reading, Exiv2's own errors and the standard ones its readers let through
// on data they do not expect (std::exception covers both) mean the part
// cannot be read.
//
// Exiv2 reports what it skips through its log. Nothing of it may reach a
// terminal of ours; an error while a block is read means entries were lost.
thread_local int exiv2_errors = 0;

void CountExiv2Errors(int level, const char*) {
    if (level >= Exiv2::LogMsg::error) ++exiv2_errors;
}

// An EXIF block with an XMLPacket entry is read by Exiv2 with its XMP
// parser, whose namespace table the whole process shares and changes
// without a lock; photos are read on several threads. Nothing else of ours
// enters that parser: the XMP packets are read with expat.
std::mutex exiv2_xmp;

void PrepareExiv2() {
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setHandler(CountExiv2Errors); });
}

// Sets a numeric entry that is there to `value`, keeping its type when the
// value fits in it.
template <typename Data, typename Key>
void SetWhereGiven(Data& data, const char* key, std::uint32_t value) {
    auto it = data.findKey(Key(key));
    if (it == data.end()) return;
    if (it->typeId() == Exiv2::unsignedShort && value <= 0xFFFF)
        *it = static_cast<std::uint16_t>(value);
    else
        *it = value;
}

// A Photoshop segment without its thumbnail resources (the old 0x0409 and
// the 0x040C one): they show the picture as it was. The resources are
// walked once, as Exiv2 walks them, and those kept are moved up over the
// ones dropped. From a resource that cannot be walked, or that holds only
// part of itself, on, the segment stays as it is.
std::vector<std::uint8_t> WithoutPhotoshopThumbnails(std::vector<std::uint8_t> payload) {
    // A resource: its signature ("8BIM" and the like), its type, its name
    // as a Pascal string padded to an even length, the length of its data
    // and the data, padded to an even length (the last one may end unpadded).
    constexpr std::size_t kSmallest = 4 + 2 + 2 + 4;
    std::uint8_t* const data = payload.data();
    const std::size_t size = payload.size();
    std::size_t at = sizeof kPhotoshopSignature, kept = at;  // read from, written to
    while (size - at >= kSmallest && Exiv2::Photoshop::isIrb(data + at, 4)) {
        const std::uint8_t* r = data + at;
        const unsigned type = (unsigned{r[4]} << 8) | r[5];
        std::size_t head = 6 + ((r[6] + 2u) & ~std::size_t{1});
        if (head + 4 > size - at) break;
        const std::size_t length = (std::size_t{r[head]} << 24) | (std::size_t{r[head + 1]} << 16) |
                                   (std::size_t{r[head + 2]} << 8) | r[head + 3];
        head += 4;
        if (length > size - at - head) break;
        const std::size_t whole = std::min(size - at, head + length + (length & 1));
        if (type != 0x0409 && type != 0x040C) {
            if (kept != at) std::memmove(data + kept, r, whole);
            kept += whole;
        }
        at += whole;
    }
    if (kept != at) {
        std::memmove(data + kept, data + at, size - at);
        payload.resize(kept + (size - at));
    }
    return payload;
}

}  // namespace

struct TPhotoMetadata::Exif {
    std::vector<std::uint8_t> tiff;  // the block as read, after its signature
    Exiv2::ExifData data;
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
};

struct TPhotoMetadata::Xmp {
    std::vector<std::uint8_t> payload;  // the segment as read
    TXmpPacket packet;
};

TPhotoMetadata::TPhotoMetadata(JpegMarkers saved) {
    PrepareExiv2();
    bool icc_chunks = false;
    bool second_exif = false;
    for (JpegMarker& m : saved.segments) {
        auto& p = m.payload;
        if (m.code == kApp1 && Starts(p, kExifSignature)) {
            if (exif_ || second_exif) {
                second_exif = true;
                continue;
            }
            auto exif = std::make_unique<Exif>();
            exif->tiff.assign(p.begin() + sizeof kExifSignature, p.end());
            exiv2_errors = 0;
            try {
                const std::lock_guard lock(exiv2_xmp);
                exif->order = Exiv2::ExifParser::decode(exif->data, exif->tiff.data(),
                                                        static_cast<std::uint32_t>(exif->tiff.size()));
                if (exiv2_errors > 0) left_out_.push_back("EXIF entries that cannot be read");
                exif_ = std::move(exif);
            } catch (const std::bad_alloc&) {
                throw;  // the photo's memory, not its EXIF block
            } catch (const std::exception&) {
                left_out_.push_back("the EXIF block, which cannot be read");
                second_exif = true;  // the first one was seen
            }
        } else if (m.code == kApp1 && Starts(p, kXmpSignature)) {
            // One standard packet, the one the photo's parts are read from.
            if (xmp_) continue;
            std::optional<TXmpPacket> read = photo_xmp::Read({reinterpret_cast<const char*>(p.data()), p.size()});
            if (read)
                xmp_ = std::make_unique<Xmp>(Xmp{p, std::move(*read)});
            else
                left_out_.push_back("the XMP packet, which cannot be read");
        } else if (m.code == kApp1 && Starts(p, kXmpExtensionSignature)) {
            xmp_extensions_.push_back(p);
        } else if (m.code == kApp2 && Starts(p, kIccSignature)) {
            icc_chunks = true;
        } else if (m.code == kApp2 && Starts(p, kMpfSignature)) {
            if (mpf_.empty()) mpf_ = std::move(p);
        } else if (m.code == kApp13 && Starts(p, kPhotoshopSignature)) {
            iptc_.push_back(WithoutPhotoshopThumbnails(std::move(p)));
        } else if (m.code == kCom) {
            comments_.push_back(std::move(p));
        }
    }
    if (second_exif && exif_) left_out_.push_back("a second EXIF block");
    icc_ = std::move(saved.icc_profile);
    if (icc_chunks && icc_.empty()) left_out_.push_back("the ICC profile, whose chunks do not make a whole");
    // Extended parts belong to a standard packet; alone they describe nothing.
    if (!xmp_) xmp_extensions_.clear();
}

TPhotoMetadata::~TPhotoMetadata() = default;

int TPhotoMetadata::Orientation() const {
    if (!exif_) return 1;
    const auto it = exif_->data.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == exif_->data.end() || it->count() == 0) return 1;
    const long value = it->toLong(0);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

namespace {

// The longer side of the thumbnail an EXIF block holds, bounded as a
// thumbnail must be, or 0 when it holds none.
int ThumbnailSideOf(const Exiv2::ExifData& data) {
    const auto bounded = [](long side) { return side > 0 && side <= kLargestThumbnailSide; };
    const auto has = [&data](const char* key) { return data.findKey(Exiv2::ExifKey(key)) != data.end(); };
    if (!has("Exif.Thumbnail.JPEGInterchangeFormat") && !has("Exif.Thumbnail.StripOffsets")) return 0;
    try {
        Exiv2::ExifThumbC thumb(data);
        const Exiv2::DataBuf jpeg = thumb.copy();
        if (jpeg.size_ > 0 && std::strcmp(thumb.mimeType(), "image/jpeg") == 0) {
            const JpegHeader h = ReadJpegHeader(jpeg.pData_, static_cast<std::size_t>(jpeg.size_));
            if (h.width > 0 && h.height > 0 && bounded(std::max(h.width, h.height))) return std::max(h.width, h.height);
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // An old thumbnail that cannot be read still gets a new one; its
        // size then comes from the tags below or is the usual one, as it
        // does for one that claims more than a thumbnail can hold.
    }
    long side = 0;
    for (const char* key : {"Exif.Thumbnail.ImageWidth", "Exif.Thumbnail.ImageLength"}) {
        const auto it = data.findKey(Exiv2::ExifKey(key));
        if (it != data.end() && it->count() > 0) side = std::max(side, it->toLong(0));
    }
    return bounded(side) ? static_cast<int>(side) : kDefaultThumbnailSide;
}

// Replaces the thumbnail, keeping the resolution it was given; without new
// bytes the thumbnail goes.
void ReplaceThumbnail(Exiv2::ExifData& data, const std::vector<std::uint8_t>& jpeg) {
    std::vector<Exiv2::Exifdatum> resolution;
    for (const char* key :
         {"Exif.Thumbnail.XResolution", "Exif.Thumbnail.YResolution", "Exif.Thumbnail.ResolutionUnit"}) {
        const auto it = data.findKey(Exiv2::ExifKey(key));
        if (it != data.end()) resolution.push_back(*it);
    }
    Exiv2::ExifThumb thumb(data);
    thumb.erase();
    if (jpeg.empty()) return;
    thumb.setJpegThumbnail(jpeg.data(), static_cast<long>(jpeg.size()));
    for (const Exiv2::Exifdatum& d : resolution) data.add(d);
}

// The EXIF segment for `data`: no payload when nothing of the block is left
// to write, nothing when it does not fit in a segment.
std::optional<JpegMarker> EncodeExif(std::vector<std::uint8_t>& original, Exiv2::ByteOrder order,
                                     const Exiv2::ExifData& data) {
    Exiv2::Blob blob;
    // Given the block as read, Exiv2 changes it in place where it can (and
    // then leaves `blob` empty), which keeps maker notes where their
    // cameras' readers look for them.
    if (Exiv2::ExifParser::encode(blob, original.data(), static_cast<std::uint32_t>(original.size()), order, data) ==
        Exiv2::wmNonIntrusive)
        blob = original;
    JpegMarker m{kApp1, {}};
    if (blob.empty() || data.empty()) return m;
    if (blob.size() + sizeof kExifSignature > kSegmentRoom) return std::nullopt;
    m.payload.assign(kExifSignature, kExifSignature + sizeof kExifSignature);
    m.payload.insert(m.payload.end(), blob.begin(), blob.end());
    return m;
}

}  // namespace

int TPhotoMetadata::ThumbnailSide() const { return exif_ ? ThumbnailSideOf(exif_->data) : 0; }

std::vector<JpegMarker> TPhotoMetadata::SegmentsFor(int width, int height, const TThumbnailMaker& thumbnail) {
    std::vector<JpegMarker> out;
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    xmp_truth_.emplace().orientation = orientation_;
    // Without a move the pixels stayed where they were: a sidecar still
    // needs the output's size, which it would otherwise be given as zero.
    xmp_truth_->move = region_move_.value_or(TRegionMove{{}, width, height, width, height});
    xmp_truth_->move->output_width = width;
    xmp_truth_->move->output_height = height;

    if (exif_) {
        Exiv2::ExifData& d = exif_->data;
        try {
            SetWhereGiven<Exiv2::ExifData, Exiv2::ExifKey>(d, "Exif.Image.Orientation",
                                                           static_cast<std::uint32_t>(orientation_));
            SetWhereGiven<Exiv2::ExifData, Exiv2::ExifKey>(d, "Exif.Photo.PixelXDimension", w);
            SetWhereGiven<Exiv2::ExifData, Exiv2::ExifKey>(d, "Exif.Photo.PixelYDimension", h);
            SetWhereGiven<Exiv2::ExifData, Exiv2::ExifKey>(d, "Exif.Image.ImageWidth", w);
            SetWhereGiven<Exiv2::ExifData, Exiv2::ExifKey>(d, "Exif.Image.ImageLength", h);
            const int side = ThumbnailSideOf(d);
            if (side > 0) ReplaceThumbnail(d, thumbnail(std::min(side, std::max(width, height))));
            std::optional<JpegMarker> m = EncodeExif(exif_->tiff, exif_->order, d);
            if (!m && side > 0) {
                // The new thumbnail did not fit beside the rest: without it.
                ReplaceThumbnail(d, {});
                m = EncodeExif(exif_->tiff, exif_->order, d);
            }
            if (m && !m->payload.empty())
                out.push_back(std::move(*m));
            else if (!m)
                left_out_.push_back("the EXIF block, which does not fit in its segment once written");
        } catch (const Exiv2::AnyError&) {
            left_out_.push_back("the EXIF block, which cannot be written again");
        }
    }

    if (xmp_) {
        TXmpPacket& packet = xmp_->packet;
        const std::uint32_t values[] = {static_cast<std::uint32_t>(orientation_), w, h, w, h};
        std::size_t item = 0;  // one past the directory item the fields are of
        for (std::size_t i = 0; i < packet.Fields().size(); ++i) {
            using namespace photo_xmp;
            const TXmpPacket::TField& f = packet.Fields()[i];
            // Thumbnails an editor put in the packet show the picture as it
            // was; claims of parts the output does not carry go wherever
            // they stand, since the parts were read from them there.
            if (f.name == kThumbnails || (IsPartClaim(f.name) && !carried_))
                packet.Remove(i);
            else if (f.name < kThumbnails && f.top_level)
                packet.Set(i, std::to_string(values[f.name]));
            else if (!carried_)
                continue;
            else if (f.name == kItem)
                ++item;
            else if (f.name == kItemLength && item > 0 && item <= carried_->item_lengths.size() &&
                     carried_->item_lengths[item - 1])
                packet.Set(i, std::to_string(*carried_->item_lengths[item - 1]));
            else if ((f.name == kGainMapVersion && !carried_->gain_map) || (IsVideoClaim(f.name) && !carried_->video))
                packet.Remove(i);
            else if (f.name == kMicroVideoOffset && carried_->micro_video_offset)
                packet.Set(i, std::to_string(*carried_->micro_video_offset));
        }
        std::optional<std::string> changed;
        if (packet.Changed()) changed = packet.Text();
        if (region_move_) {
            TRegionMove move = *region_move_;
            move.output_width = width;
            move.output_height = height;
            const std::string_view text =
                changed ? std::string_view(*changed)
                        : std::string_view(reinterpret_cast<const char*>(xmp_->payload.data()) + sizeof kXmpSignature,
                                           xmp_->payload.size() - sizeof kXmpSignature);
            if (std::optional<TMovedRegions> moved = MoveRegions(text, move)) {
                region_notes_ = std::move(moved->notes);
                if (moved->changed) changed = std::move(moved->packet);
            }
        }
        if (!changed) {
            // Nothing to make true: the packet stays as its writer laid it out.
            out.push_back({kApp1, xmp_->payload});
            for (const auto& part : xmp_extensions_) out.push_back({kApp1, part});
        } else if (const std::string& text = *changed; sizeof kXmpSignature + text.size() <= kSegmentRoom) {
            JpegMarker m{kApp1, std::vector<std::uint8_t>(kXmpSignature, kXmpSignature + sizeof kXmpSignature)};
            m.payload.insert(m.payload.end(), text.begin(), text.end());
            out.push_back(std::move(m));
            for (const auto& part : xmp_extensions_) out.push_back({kApp1, part});
        } else {
            left_out_.push_back("the XMP packet, which cannot be written again");
        }
    }

    if (carried_ && carried_->index && !mpf_.empty()) out.push_back({kApp2, std::move(mpf_)});
    if (!icc_.empty()) out.push_back({JpegMarker::kIccProfile, std::move(icc_)});
    for (auto& p : iptc_) out.push_back({kApp13, std::move(p)});
    for (auto& p : comments_) out.push_back({kCom, std::move(p)});
    icc_.clear();
    iptc_.clear();
    comments_.clear();
    return out;
}

int ReadStoredOrientation(const std::string& path) {
    try {
        const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
        return TPhotoMetadata(ReadJpegMarkers(bytes.data(), bytes.size())).Orientation();
    } catch (const Exception&) {
        return 1;
    }
}

}  // namespace tolvenor
