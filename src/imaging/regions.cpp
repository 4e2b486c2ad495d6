// SPDX-License-Identifier: GPL-3.0-or-later

#include "imaging/regions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "imaging/xmp_packet.h"

namespace tolvenor {

namespace {

constexpr const char* kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char* kMwg = "http://www.metadataworkinggroup.com/schemas/regions/";
constexpr const char* kArea = "http://ns.adobe.com/xmp/sType/Area#";
constexpr const char* kDim = "http://ns.adobe.com/xap/1.0/sType/Dimensions#";
constexpr const char* kMpri = "http://ns.microsoft.com/photo/1.2/t/RegionInfo#";
constexpr const char* kMpReg = "http://ns.microsoft.com/photo/1.2/t/Region#";
constexpr const char* kIptc = "http://iptc.org/std/Iptc4xmpExt/2008-02-29/";

// The names asked of the packet, by their index in Names(): by form, in
// rows, as the two lists must agree.
// clang-format off
enum TName : std::size_t {
    kLi,
    kMwgList, kMwgArea, kMwgName, kMwgDimensions, kDimW, kDimH,
    kAreaX, kAreaY, kAreaW, kAreaH, kAreaD, kAreaUnit,
    kMsList, kMsRectangle, kMsName,
    kIptcList, kIptcBoundary, kIptcId, kShape, kUnit, kRbX, kRbY, kRbW, kRbH, kRbRx, kVertices,
};

const std::vector<TXmpName>& Names() {
    static const std::vector<TXmpName> names = {
        {kRdf, "li"},
        {kMwg, "RegionList"}, {kMwg, "Area"}, {kMwg, "Name"}, {kMwg, "AppliedToDimensions"}, {kDim, "w"}, {kDim, "h"},
        {kArea, "x"}, {kArea, "y"}, {kArea, "w"}, {kArea, "h"}, {kArea, "d"}, {kArea, "unit"},
        {kMpri, "Regions"}, {kMpReg, "Rectangle"}, {kMpReg, "PersonDisplayName"},
        {kIptc, "ImageRegion"}, {kIptc, "RegionBoundary"}, {kIptc, "rId"}, {kIptc, "rbShape"}, {kIptc, "rbUnit"},
        {kIptc, "rbX"}, {kIptc, "rbY"}, {kIptc, "rbW"}, {kIptc, "rbH"}, {kIptc, "rbRx"}, {kIptc, "rbVertices"},
    };
    return names;
}
// clang-format on

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct TPoint {
    double x, y;
};

// A box by its edges, in pixels.
struct TBox {
    double x0, y0, x1, y1;
};

// A text as a finite number; none for anything else (an empty text, a
// number followed by more, an infinity or NaN).
std::optional<double> ParseNumber(std::string_view text) {
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Six decimals, without trailing zeros, whatever the locale.
std::string NumberText(double value) {
    if (std::fabs(value - std::round(value)) < 1e-9) value = std::round(value);
    if (value == 0) value = 0;  // no "-0"
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (error != std::errc()) return "0";
    std::string text(buffer, end);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

// Where the pixels of the source went: a point of the stored source to its
// place in the output.
class TPixelPath {
public:
    explicit TPixelPath(const TRegionMove& m) : m_(m) {
        // No picture (none left after the trim) where the numbers make none.
        const auto left = [](int side, int trim) { return trim >= 0 && trim < side ? side - trim : 0; };
        trimmed_w_ = left(m.source_width, m.trim_right);
        trimmed_h_ = left(m.source_height, m.trim_bottom);
        moved_w_ = m.move.transpose ? trimmed_h_ : trimmed_w_;
        moved_h_ = m.move.transpose ? trimmed_w_ : trimmed_h_;
        const double turns = m.free_angle / 90;
        if (!std::isfinite(turns)) return;
        if (turns == std::round(turns)) {
            // Quarter turns exactly, so that they move regions as the exact moves do.
            const double quarter = std::fmod(std::fmod(turns, 4) + 4, 4);
            cos_ = quarter == 0 ? 1 : quarter == 2 ? -1 : 0;
            sin_ = quarter == 1 ? 1 : quarter == 3 ? -1 : 0;
        } else {
            const double radians = m.free_angle * std::numbers::pi / 180;
            cos_ = std::cos(radians);
            sin_ = std::sin(radians);
        }
    }

    bool Valid() const {
        return m_.source_width > 0 && m_.source_height > 0 && m_.output_width > 0 && m_.output_height > 0 &&
               trimmed_w_ > 0 && trimmed_h_ > 0 && std::isfinite(m_.free_angle);
    }
    // Whether a region may lose part of itself: then it is cut to the picture.
    bool Cuts() const { return m_.trim_right > 0 || m_.trim_bottom > 0 || m_.free_angle != 0; }
    double SourceWidth() const { return m_.source_width; }
    double SourceHeight() const { return m_.source_height; }
    double Width() const { return m_.output_width; }
    double Height() const { return m_.output_height; }

    TPoint Map(TPoint p) const {
        const double u = m_.move.flip_x ? trimmed_w_ - p.x : p.x;
        const double v = m_.move.flip_y ? trimmed_h_ - p.y : p.y;
        TPoint q = m_.move.transpose ? TPoint{v, u} : TPoint{u, v};
        if (m_.free_angle == 0) return q;
        // Counter-clockwise as seen, with y downwards; centre on centre.
        const double dx = q.x - moved_w_ / 2.0, dy = q.y - moved_h_ / 2.0;
        return {m_.output_width / 2.0 + dx * cos_ + dy * sin_, m_.output_height / 2.0 - dx * sin_ + dy * cos_};
    }

    // The smallest upright box that holds the box turned.
    TBox Map(const TBox& b) const {
        const TPoint c = Map(TPoint{(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2});
        double hw = (b.x1 - b.x0) / 2, hh = (b.y1 - b.y0) / 2;
        if (m_.move.transpose) std::swap(hw, hh);
        const double w = std::fabs(hw * cos_) + std::fabs(hh * sin_);
        const double h = std::fabs(hw * sin_) + std::fabs(hh * cos_);
        return {c.x - w, c.y - h, c.x + w, c.y + h};
    }

    // The part of a box (in the source) that is left after the trim.
    TBox Trimmed(const TBox& b) const {
        return {b.x0, b.y0, std::min<double>(b.x1, trimmed_w_), std::min<double>(b.y1, trimmed_h_)};
    }

    // A box (in the output) cut to the picture; none when nothing of it is
    // left. A box with no width or height is a point or a line.
    std::optional<TBox> Cut(TBox b) const {
        const bool wide = b.x1 > b.x0, tall = b.y1 > b.y0;
        b = {std::max(b.x0, 0.0), std::max(b.y0, 0.0), std::min(b.x1, Width()), std::min(b.y1, Height())};
        if (b.x0 > b.x1 || b.y0 > b.y1 || (wide && b.x0 == b.x1) || (tall && b.y0 == b.y1)) return std::nullopt;
        return b;
    }

private:
    TRegionMove m_;
    int trimmed_w_ = 0, trimmed_h_ = 0, moved_w_ = 0, moved_h_ = 0;
    double cos_ = 1, sin_ = 0;
};

enum class TOutcome { Moved, LeftPicture, UnknownKind, Unreadable };

// The packet's fields with what each is part of.
class TRegionReader {
public:
    TRegionReader(TXmpPacket& packet, const TPixelPath& path) : packet_(packet), path_(path) {
        const auto& fields = packet.Fields();
        parent_.assign(fields.size(), kNone);
        std::vector<std::size_t> order(fields.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const auto ea = packet.Extent(a), eb = packet.Extent(b);
            return ea.first != eb.first ? ea.first < eb.first : ea.second > eb.second;
        });
        std::vector<std::size_t> open;
        for (const std::size_t i : order) {
            while (!open.empty() && packet.Extent(open.back()).second <= packet.Extent(i).first) open.pop_back();
            if (!open.empty() && packet.Extent(i).second <= packet.Extent(open.back()).second) parent_[i] = open.back();
            open.push_back(i);
        }
    }

    std::size_t Name(std::size_t field) const { return packet_.Fields()[field].name; }

    // The nearest field that `field` is part of and is one of `names`.
    std::size_t Nearest(std::size_t field, std::initializer_list<std::size_t> names) const {
        for (std::size_t p = parent_[field]; p != kNone; p = parent_[p])
            if (std::find(names.begin(), names.end(), Name(p)) != names.end()) return p;
        return kNone;
    }

    // The first field named `name` whose nearest field among `owners` is `owner`.
    std::size_t Find(std::size_t owner, std::size_t name, std::initializer_list<std::size_t> owners) const {
        const std::size_t end = packet_.Extent(owner).second;
        for (std::size_t i = owner + 1; i < packet_.Fields().size() && packet_.Extent(i).first < end; ++i)
            if (Name(i) == name && Nearest(i, owners) == owner) return i;
        return kNone;
    }

    // A simple field's text; none for a field not there or not simple.
    std::optional<std::string_view> Text(std::size_t field) const {
        if (field == kNone || !packet_.Fields()[field].simple) return std::nullopt;
        return std::string_view(packet_.Fields()[field].value);
    }
    std::optional<double> Number(std::size_t field) const {
        const auto text = Text(field);
        return text ? ParseNumber(*text) : std::nullopt;
    }

    // Gives a field a number unless it has that number already (written in
    // any way), so that an unmoved region keeps its bytes.
    void Put(std::size_t field, double value, const std::optional<double>& old) {
        const std::string text = NumberText(value);
        if (old && std::fabs(*ParseNumber(text) - *old) < 5e-7) return;
        packet_.Set(field, text);
    }

    TOutcome Mwg(std::size_t area);
    TOutcome Microsoft(std::size_t rectangle);
    TOutcome Iptc(std::size_t boundary);

private:
    // A box in the source's pixels moved to the output's; none when nothing
    // of it is left in the picture.
    std::optional<TBox> MovedBox(const TBox& source) const {
        if (!path_.Cuts()) return path_.Map(source);
        const TBox trimmed = path_.Trimmed(source);
        if (trimmed.x1 < trimmed.x0 || trimmed.y1 < trimmed.y0 || (source.x1 > source.x0 && trimmed.x1 == trimmed.x0) ||
            (source.y1 > source.y0 && trimmed.y1 == trimmed.y0))
            return std::nullopt;
        return path_.Cut(path_.Map(trimmed));
    }

    TXmpPacket& packet_;
    const TPixelPath& path_;
    std::vector<std::size_t> parent_;
};

// Bounds every number read: a region this far outside any picture is no
// region, and the products below stay finite.
bool Sane(std::initializer_list<std::optional<double>> values) {
    return std::all_of(values.begin(), values.end(), [](const auto& v) { return !v || std::fabs(*v) < 1e7; });
}

TOutcome TRegionReader::Mwg(std::size_t area) {
    const auto field = [&](std::size_t name) { return Find(area, name, {kMwgArea}); };
    const std::size_t fx = field(kAreaX), fy = field(kAreaY), fw = field(kAreaW), fh = field(kAreaH);
    const auto unit = Text(field(kAreaUnit));
    if ((unit && *unit != "normalized") || field(kAreaD) != kNone) return TOutcome::UnknownKind;
    const auto x = Number(fx), y = Number(fy), w = Number(fw), h = Number(fh);
    const bool point = fw == kNone && fh == kNone;
    if (!x || !y || (!point && (!w || !h || *w < 0 || *h < 0)) || !Sane({x, y, w, h})) return TOutcome::Unreadable;
    const double sw = path_.SourceWidth(), sh = path_.SourceHeight();
    const double hw = point ? 0 : *w * sw / 2, hh = point ? 0 : *h * sh / 2;
    const auto moved = MovedBox({*x * sw - hw, *y * sh - hh, *x * sw + hw, *y * sh + hh});
    if (!moved) return TOutcome::LeftPicture;
    Put(fx, (moved->x0 + moved->x1) / 2 / path_.Width(), x);
    Put(fy, (moved->y0 + moved->y1) / 2 / path_.Height(), y);
    if (!point) {
        Put(fw, (moved->x1 - moved->x0) / path_.Width(), w);
        Put(fh, (moved->y1 - moved->y0) / path_.Height(), h);
    }
    return TOutcome::Moved;
}

TOutcome TRegionReader::Microsoft(std::size_t rectangle) {
    const auto text = Text(rectangle);
    if (!text) return TOutcome::Unreadable;
    std::vector<double> v;
    for (std::size_t at = 0; at <= text->size();) {
        const std::size_t comma = std::min(text->find(',', at), text->size());
        const auto number = ParseNumber(text->substr(at, comma - at));
        if (!number || v.size() == 4) return TOutcome::Unreadable;
        v.push_back(*number);
        at = comma + 1;
    }
    if (v.size() != 4 || v[2] < 0 || v[3] < 0 || !Sane({v[0], v[1], v[2], v[3]})) return TOutcome::Unreadable;
    const double sw = path_.SourceWidth(), sh = path_.SourceHeight();
    const auto moved = MovedBox({v[0] * sw, v[1] * sh, (v[0] + v[2]) * sw, (v[1] + v[3]) * sh});
    if (!moved) return TOutcome::LeftPicture;
    const double out[] = {moved->x0 / path_.Width(), moved->y0 / path_.Height(),
                          (moved->x1 - moved->x0) / path_.Width(), (moved->y1 - moved->y0) / path_.Height()};
    bool same = true;
    std::string written;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string number = NumberText(out[i]);
        same = same && std::fabs(*ParseNumber(number) - v[i]) < 5e-7;
        written += (i ? ", " : "") + number;
    }
    if (!same) packet_.Set(rectangle, written);
    return TOutcome::Moved;
}

TOutcome TRegionReader::Iptc(std::size_t boundary) {
    const std::initializer_list<std::size_t> owners = {kIptcBoundary, kVertices, kLi};
    const auto field = [&](std::size_t name) { return Find(boundary, name, owners); };
    const auto shape = Text(field(kShape)), unit = Text(field(kUnit));
    if (!shape || !unit || (*unit != "relative" && *unit != "pixel") ||
        (*shape != "rectangle" && *shape != "circle" && *shape != "polygon"))
        return TOutcome::UnknownKind;
    // Relative values are of the picture's width and height; a circle's
    // radius is of its width.
    const bool relative = *unit == "relative";
    const double sw = relative ? path_.SourceWidth() : 1, sh = relative ? path_.SourceHeight() : 1;
    const double ow = relative ? path_.Width() : 1, oh = relative ? path_.Height() : 1;
    const std::size_t fx = field(kRbX), fy = field(kRbY);
    const auto x = Number(fx), y = Number(fy);
    if (*shape == "rectangle") {
        const std::size_t fw = field(kRbW), fh = field(kRbH);
        const auto w = Number(fw), h = Number(fh);
        if (!x || !y || !w || !h || *w < 0 || *h < 0 || !Sane({x, y, w, h})) return TOutcome::Unreadable;
        const auto moved = MovedBox({*x * sw, *y * sh, (*x + *w) * sw, (*y + *h) * sh});
        if (!moved) return TOutcome::LeftPicture;
        Put(fx, moved->x0 / ow, x);
        Put(fy, moved->y0 / oh, y);
        Put(fw, (moved->x1 - moved->x0) / ow, w);
        Put(fh, (moved->y1 - moved->y0) / oh, h);
        return TOutcome::Moved;
    }
    if (*shape == "circle") {
        const std::size_t fr = field(kRbRx);
        const auto r = Number(fr);
        if (!x || !y || !r || *r < 0 || !Sane({x, y, r})) return TOutcome::Unreadable;
        const double radius = *r * sw;
        // Its centre moves; a turn keeps its size.
        const auto moved = MovedBox({*x * sw - radius, *y * sh - radius, *x * sw + radius, *y * sh + radius});
        if (!moved) return TOutcome::LeftPicture;
        const TPoint centre = path_.Map(TPoint{*x * sw, *y * sh});
        Put(fx, centre.x / ow, x);
        Put(fy, centre.y / oh, y);
        Put(fr, radius / ow, r);
        return TOutcome::Moved;
    }
    const std::size_t vertices = field(kVertices);
    struct TVertex {
        std::size_t fx, fy;
        double x, y;
    };
    if (vertices == kNone) return TOutcome::Unreadable;
    std::vector<TVertex> corners;
    const std::size_t end = packet_.Extent(vertices).second;
    for (std::size_t i = vertices + 1; i < packet_.Fields().size() && packet_.Extent(i).first < end; ++i) {
        if (Name(i) != kLi || Nearest(i, owners) != vertices) continue;
        const std::size_t vx = Find(i, kRbX, owners), vy = Find(i, kRbY, owners);
        const auto px = Number(vx), py = Number(vy);
        if (!px || !py || !Sane({px, py})) return TOutcome::Unreadable;
        corners.push_back({vx, vy, *px, *py});
    }
    if (corners.empty()) return TOutcome::Unreadable;
    // Gone when nothing of the box around its corners is left.
    TBox around{1e300, 1e300, -1e300, -1e300};
    for (const TVertex& v : corners)
        around = {std::min(around.x0, v.x * sw), std::min(around.y0, v.y * sh), std::max(around.x1, v.x * sw),
                  std::max(around.y1, v.y * sh)};
    if (!MovedBox(around)) return TOutcome::LeftPicture;
    for (const TVertex& v : corners) {
        const TBox at = path_.Trimmed({v.x * sw, v.y * sh, v.x * sw, v.y * sh});
        const TPoint p = path_.Map(TPoint{std::min(at.x0, at.x1), std::min(at.y0, at.y1)});
        Put(v.fx, (path_.Cuts() ? std::clamp(p.x, 0.0, path_.Width()) : p.x) / ow, v.x);
        Put(v.fy, (path_.Cuts() ? std::clamp(p.y, 0.0, path_.Height()) : p.y) / oh, v.y);
    }
    return TOutcome::Moved;
}

}  // namespace

std::optional<TMovedRegions> MoveRegions(std::string_view text, const TRegionMove& move) {
    const TPixelPath path(move);
    if (!path.Valid()) return std::nullopt;
    std::optional<TXmpPacket> packet = TXmpPacket::Read(text, Names());
    if (!packet) return std::nullopt;
    TRegionReader reader(*packet, path);
    TMovedRegions result;
    int ordinal = 0;
    const std::size_t count = packet->Fields().size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t name = reader.Name(i);
        if ((name == kDimW || name == kDimH) && reader.Nearest(i, {kMwgDimensions}) != kNone) {
            packet->Set(i, std::to_string(name == kDimW ? move.output_width : move.output_height));
            continue;
        }
        if (name != kLi) continue;
        const std::size_t list = reader.Nearest(i, {kLi, kMwgList, kMsList, kIptcList});
        if (list == kNone || reader.Name(list) == kLi) continue;
        ++ordinal;
        TOutcome outcome = TOutcome::UnknownKind;
        TRegionNote note{TRegionNote::What::UnknownKind, TRegionForm::Mwg, ordinal, {}};
        const std::initializer_list<std::size_t> regions = {kLi};
        if (reader.Name(list) == kMwgList) {
            const std::size_t area = reader.Find(i, kMwgArea, regions);
            if (area != kNone) outcome = reader.Mwg(area);
            note.name = reader.Text(reader.Find(i, kMwgName, regions)).value_or("");
        } else if (reader.Name(list) == kMsList) {
            note.form = TRegionForm::Microsoft;
            const std::size_t rectangle = reader.Find(i, kMsRectangle, regions);
            // Without a rectangle a region is the whole picture, wherever it went.
            outcome = rectangle == kNone ? TOutcome::Moved : reader.Microsoft(rectangle);
            note.name = reader.Text(reader.Find(i, kMsName, regions)).value_or("");
        } else {
            note.form = TRegionForm::Iptc;
            const std::size_t boundary = reader.Find(i, kIptcBoundary, regions);
            if (boundary != kNone) outcome = reader.Iptc(boundary);
            note.name = reader.Text(reader.Find(i, kIptcId, regions)).value_or("");
        }
        if (outcome == TOutcome::Moved) {
            ++result.moved;
            continue;
        }
        note.what = outcome == TOutcome::LeftPicture  ? TRegionNote::What::LeftPicture
                    : outcome == TOutcome::Unreadable ? TRegionNote::What::Unreadable
                                                      : TRegionNote::What::UnknownKind;
        if (outcome == TOutcome::LeftPicture) packet->Remove(i);
        result.notes.push_back(std::move(note));
    }
    result.changed = packet->Changed();
    result.packet = result.changed ? packet->Text() : std::string(text);
    return result;
}

}  // namespace tolvenor
