// SPDX-License-Identifier: GPL-3.0-or-later
#include "testkit/phone_photo.h"

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "testkit/testkit.h"

namespace testkit {

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
void PutBig(Bytes& out, std::uint64_t value, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) out.push_back(k >= 8 ? 0 : static_cast<std::uint8_t>(value >> (8 * k)));
}
void PutLittle(Bytes& out, std::uint32_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

Bytes Box(std::string_view type, std::initializer_list<Bytes> children) {
    Bytes body;
    for (const Bytes& c : children) body.insert(body.end(), c.begin(), c.end());
    Bytes box;
    PutBig(box, body.size() + 8, 4);
    Put(box, type);
    box.insert(box.end(), body.begin(), body.end());
    return box;
}

Bytes TrackHeader(int width, int height, int version) {
    Bytes b;
    PutBig(b, static_cast<std::uint32_t>(version) << 24 | 3, 4);  // enabled, in movie
    const int time = version == 1 ? 8 : 4;
    PutBig(b, 0x5A000000, time);  // created
    PutBig(b, 0x5A000001, time);  // modified
    PutBig(b, 1, 4);              // track id
    PutBig(b, 0, 4);
    PutBig(b, 9000, time);  // duration
    PutBig(b, 0, 8);
    PutBig(b, 0, 4);  // layer, alternate group
    PutBig(b, 0, 4);  // volume, reserved
    for (const std::uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) PutBig(b, m, 4);
    PutBig(b, static_cast<std::uint32_t>(width) << 16, 4);
    PutBig(b, static_cast<std::uint32_t>(height) << 16, 4);
    return b;
}

Bytes Handler(std::string_view kind) {
    Bytes b;
    PutBig(b, 0, 8);  // version, flags, pre_defined
    Put(b, kind);
    PutBig(b, 0, 12);
    Put(b, std::string_view("Tolvenor\0", 9));
    return b;
}

constexpr std::size_t kPrimaryPadding = 16;

std::string PrimaryXmp(const PhonePhotoOptions& o, std::size_t gain_map_length, std::size_t video_length) {
    using enum PhonePhotoLayout;
    std::string items =
        "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Semantic=\"Primary\" " +
        std::string(o.layout == PaddedOneItemDirectory ? "Item:Padding=\"" + std::to_string(kPrimaryPadding) + "\" "
                                                       : "") +
        "Item:Mime=\"image/jpeg\"/></rdf:li>\n";
    if (o.gain_map)
        items +=
            "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Semantic=\"GainMap\" "
            "Item:Mime=\"image/jpeg\" Item:Length=\"" +
            std::to_string(gain_map_length) + "\"/></rdf:li>\n";
    if (o.video && !o.video_by_offset)
        // Written as elements, as some writers do.
        items +=
            "<rdf:li rdf:parseType=\"Resource\"><Container:Item rdf:parseType=\"Resource\">"
            "<Item:Mime>video/mp4</Item:Mime><Item:Semantic>MotionPhoto</Item:Semantic>"
            "<Item:Length>" +
            std::to_string(video_length) + "</Item:Length><Item:Padding>0</Item:Padding></Container:Item></rdf:li>\n";
    std::string camera;
    if (o.video && o.video_by_offset)
        camera =
            " xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\" GCamera:MicroVideo=\"1\" "
            "GCamera:MicroVideoOffset=\"" +
            std::to_string(video_length) + "\"";
    std::string directory = "<Container:Directory><rdf:Seq>\n" + items + "</rdf:Seq></Container:Directory>";
    if (o.layout == NestedDirectory)
        directory = "<ex:Wrapper xmlns:ex=\"http://example.com/tolvenor/\" rdf:parseType=\"Resource\">" + directory +
                    "</ex:Wrapper>";
    const bool version = o.gain_map || o.layout == ClaimWithoutParts;
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns" +
           std::string(o.layout == MisspeltRdf ? "" : "#") +
           "\">\n"
           "<rdf:Description rdf:about=\"\" xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" "
           "xmlns:Container=\"http://ns.google.com/photos/1.0/container/\" "
           "xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\"" +
           std::string(version ? " hdrgm:Version=\"1.0\"" : "") + camera + ">\n" + directory +
           "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// The APP2 MPF segment for a primary and its pictures, little-endian as
// phones write it; the sizes and offsets are filled in once the primary's
// own size is known.
Bytes MpfSegment(std::size_t images) {
    Bytes s = {0xFF, 0xE2, 0, 0};
    Put(s, std::string_view("MPF\0II\x2A\0", 8));
    PutLittle(s, 8, 4);  // IFD
    PutLittle(s, 3, 2);  // entries
    PutLittle(s, 0xB000, 2), PutLittle(s, 7, 2), PutLittle(s, 4, 4), Put(s, "0100");
    PutLittle(s, 0xB001, 2), PutLittle(s, 4, 2), PutLittle(s, 1, 4),
        PutLittle(s, static_cast<std::uint32_t>(images), 4);
    PutLittle(s, 0xB002, 2), PutLittle(s, 7, 2), PutLittle(s, static_cast<std::uint32_t>(16 * images), 4);
    PutLittle(s, 8 + 2 + 3 * 12 + 4, 4);
    PutLittle(s, 0, 4);  // no next IFD
    s.resize(s.size() + 16 * images);
    const std::size_t length = s.size() - 2;
    s[2] = static_cast<std::uint8_t>(length >> 8), s[3] = static_cast<std::uint8_t>(length);
    return s;
}

void SetLittle(Bytes& b, std::size_t at, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// Where the segments of the header's APPn markers end.
std::size_t AfterAppSegments(const Bytes& jpeg) {
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] >= 0xE0 && jpeg[i + 1] <= 0xEF)
        i += 2 + ((std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3]);
    return i;
}

}  // namespace

std::string LeftOutNote(const std::string& source, const PhonePhoto& photo) {
    std::vector<std::string> parts;
    if (photo.gain_map.length > 0) parts.push_back("the gain map");
    if (photo.video.length > 0) parts.push_back("the motion video (" + std::to_string(photo.video.length) + " bytes)");
    if (photo.trailer.length > 0)
        parts.push_back(std::to_string(photo.trailer.length) + " bytes after the end of the picture, of unknown kind");
    std::string note = "Left out of \"" + source + "\": ";
    for (std::size_t k = 0; k < parts.size(); ++k) note += (k ? ", " : "") + parts[k];
    return note + ".";
}

std::vector<std::uint8_t> MinimalMp4(int width, int height, int tkhd_version) {
    Bytes ftyp;
    Put(ftyp, "isom");
    PutBig(ftyp, 0x200, 4);
    Put(ftyp, "isommp41");
    Bytes mdat(64);
    for (std::size_t k = 0; k < mdat.size(); ++k) mdat[k] = static_cast<std::uint8_t>(k * 37 + 11);
    const Bytes video = Box("trak", {Box("tkhd", {TrackHeader(width, height, tkhd_version)}),
                                     Box("mdia", {Box("hdlr", {Handler("vide")})})});
    const Bytes sound =
        Box("trak", {Box("tkhd", {TrackHeader(0, 0, tkhd_version)}), Box("mdia", {Box("hdlr", {Handler("soun")})})});
    Bytes out = Box("ftyp", {ftyp});
    for (const Bytes& b : {Box("moov", {video, sound}), Box("mdat", {mdat})}) out.insert(out.end(), b.begin(), b.end());
    return out;
}

PhonePhoto MakePhonePhoto(const PhonePhotoOptions& o) {
    PhonePhoto photo;
    photo.gain_map_xmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" hdrgm:Version=\"1.0\" "
        "hdrgm:GainMapMax=\"2.3\" hdrgm:HDRCapacityMax=\"2.3\"/></rdf:RDF></x:xmpmeta>";
    if (o.gain_map) {
        const int w = o.gain_map_width, h = o.gain_map_height;
        tolvenor::TBitmap map(w, h);
        const tolvenor::TBitmap texture = o.textured_gain_map ? PhotoLikeBitmap(w, h, 2) : tolvenor::TBitmap();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int v = 40 + 60 * ((x >= w / 2) + 2 * (y >= h / 2));
                if (o.textured_gain_map) v = v / 2 + texture.Pixel(x, y).g / 4;
                const auto level = static_cast<std::uint8_t>(v);
                map.SetPixel(x, y, {level, level, level});
            }
        photo.gain_map_jpeg = o.colour_gain_map
                                  ? WriteJpegBytes(map, {.xmp = photo.gain_map_xmp, .sampling_h = 2, .sampling_v = 1})
                                  : WriteJpegBytes(map, {.kind = JpegKind::Gray, .xmp = photo.gain_map_xmp});
        photo.gain_map_pixels = std::move(map);
        // The ISO 21496-1 metadata block: its version and a few made-up
        // values, which a turn must carry as they are.
        Bytes iso = {0xFF, 0xE2, 0, 0};
        Put(iso, std::string_view("urn:iso:std:iso:ts:21496:-1\0", 28));
        for (std::uint8_t b : {0, 0, 0, 0, 0x4C, 0x01, 0x02, 0x03, 0xA5, 0x5A}) iso.push_back(b);
        iso[3] = static_cast<std::uint8_t>(iso.size() - 2);
        const std::size_t at = AfterAppSegments(photo.gain_map_jpeg);
        photo.gain_map_jpeg.insert(photo.gain_map_jpeg.begin() + static_cast<std::ptrdiff_t>(at), iso.begin(),
                                   iso.end());
        if (o.fault == PhonePhotoFault::BrokenGainMap) {
            // A precision of 7 bits: no decoder takes it, every walk does.
            for (std::size_t i = 2; i + 4 < photo.gain_map_jpeg.size(); ++i)
                if (photo.gain_map_jpeg[i] == 0xFF && photo.gain_map_jpeg[i + 1] == 0xC0) {
                    photo.gain_map_jpeg[i + 4] = 7;
                    break;
                }
        }
    }
    if (o.video) photo.video_mp4 = MinimalMp4(64, 48);

    Bytes primary = WriteJpegBytes(
        PhotoLikeBitmap(o.width, o.height),
        {.exif = o.orientation ? CameraExif(o.width, o.height, o.orientation) : Bytes{},
         .xmp = PrimaryXmp(o, photo.gain_map_jpeg.size() + (o.fault == PhonePhotoFault::DirectoryLength ? 7 : 0),
                           photo.video_mp4.size())});
    if (o.layout == PhonePhotoLayout::UnreadableFirstXmp) {
        // A packet cut off in its directory, with a gain-map length of its own.
        Bytes broken = {0xFF, 0xE1, 0, 0};
        Put(broken, std::string_view("http://ns.adobe.com/xap/1.0/\0", 29));
        Put(broken, PrimaryXmp(o, 12345, 678).substr(0, 600));
        broken[2] = static_cast<std::uint8_t>((broken.size() - 2) >> 8);
        broken[3] = static_cast<std::uint8_t>(broken.size() - 2);
        const std::size_t app0_end = 4 + ((std::size_t{primary[4]} << 8) | primary[5]);
        primary.insert(primary.begin() + static_cast<std::ptrdiff_t>(app0_end), broken.begin(), broken.end());
    }
    std::optional<std::size_t> mpf_entries;
    if (o.gain_map) {
        const std::size_t at = AfterAppSegments(primary);
        const Bytes mpf = MpfSegment(2);
        primary.insert(primary.begin() + static_cast<std::ptrdiff_t>(at), mpf.begin(), mpf.end());
        const std::size_t tiff = at + 8, entries = tiff + 50;
        SetLittle(primary, entries, 0x20030000);  // representative, baseline MP primary
        SetLittle(primary, entries + 4, static_cast<std::uint32_t>(primary.size()));
        SetLittle(primary, entries + 20, static_cast<std::uint32_t>(photo.gain_map_jpeg.size()));
        const std::size_t past = o.fault == PhonePhotoFault::IndexPastEnd ? 4096 : 0;
        SetLittle(primary, entries + 24, static_cast<std::uint32_t>(primary.size() - tiff + past));
        mpf_entries = entries;
    }
    if (o.layout == PhonePhotoLayout::JunkAfterApp0) {
        // Before the MPF segment, if any: the offsets from its TIFF header
        // stay, the primary's size grows.
        const std::size_t app0_end = 4 + ((std::size_t{primary[4]} << 8) | primary[5]);
        primary.insert(primary.begin() + static_cast<std::ptrdiff_t>(app0_end), 2, 0x00);
        if (mpf_entries) SetLittle(primary, *mpf_entries + 2 + 4, static_cast<std::uint32_t>(primary.size()));
    }
    if (o.layout == PhonePhotoLayout::PaddedOneItemDirectory) {
        photo.padding = kPrimaryPadding;
        primary.resize(primary.size() + kPrimaryPadding, 0x00);
    }
    photo.bytes = primary;
    photo.primary = {0, primary.size() - photo.padding};
    const auto append = [&](const Bytes& part, tolvenor::TByteRange& range) {
        if (part.empty()) return;
        range = {photo.bytes.size(), part.size()};
        photo.bytes.insert(photo.bytes.end(), part.begin(), part.end());
    };
    append(photo.gain_map_jpeg, photo.gain_map);
    append(photo.video_mp4, photo.video);
    if (o.fault == PhonePhotoFault::UnknownTrailer) {
        Bytes trailer;
        Put(trailer, "VENDOR-TRAILER");
        trailer.resize(100, 0x5A);
        append(trailer, photo.trailer);
    }
    return photo;
}

}  // namespace testkit
