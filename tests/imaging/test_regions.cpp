// SPDX-License-Identifier: GPL-3.0-or-later

// Face regions moved with the stored picture: a packet of each form frames a
// marked rectangle of a small picture; after the picture's pixels are moved
// (by the same code that turns photos), the rewritten region must frame
// where the marked pixels went. Regions that cannot be read are left and
// noted, and no packet makes the rewriting fail.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/orientation.h"
#include "imaging/regions.h"
#include "imaging/rotation.h"
#include "imaging/xmp_packet.h"
#include "testkit/region_packets.h"
#include "testkit/testkit.h"

using namespace tolvenor;

namespace {

constexpr int kWidth = 60, kHeight = 40;  // the stored source picture
constexpr TColor kMark{255, 0, 0};

using TRect = testkit::RegionRect;
constexpr TRect kSquare{12, 6, 18, 8};

struct TEdges {
    double x0, y0, x1, y1;
};

TBitmap Marked(const TRect& r) {
    TBitmap b(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool in = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
            const TColor c = in ? kMark : clWindow;
            std::uint8_t* p = b.ScanLine(y) + 3 * x;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    return b;
}

// Where the marked pixels are: the edges of the smallest box around them.
TEdges MarkedEdges(const TBitmap& b) {
    TEdges e{1e9, 1e9, -1, -1};
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const std::uint8_t* p = b.ScanLine(y) + 3 * x;
            if (p[0] != kMark.r || p[1] != kMark.g || p[2] != kMark.b) continue;
            e = {std::min<double>(e.x0, x), std::min<double>(e.y0, y), std::max<double>(e.x1, x + 1),
                 std::max<double>(e.y1, y + 1)};
        }
    return e;
}

using Form = testkit::RegionForm;

std::string Wrapped(const std::string& properties) { return testkit::XmpPacketAround(properties); }
std::string Regions(Form form, const std::vector<TRect>& rects) {
    return testkit::RegionsXmp(form, rects, kWidth, kHeight);
}

// Every value written for `qname`, as an attribute or an element, in order.
std::vector<std::string> Values(const std::string& packet, const std::string& qname) {
    std::vector<std::string> values;
    const std::regex pattern("(?:\\s" + qname + "=\"([^\"]*)\")|(?:<" + qname + ">([^<]*)</" + qname + ">)");
    for (std::sregex_iterator it(packet.begin(), packet.end(), pattern), end; it != end; ++it)
        values.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    return values;
}
std::vector<double> Numbers(const std::string& packet, const std::string& qname) {
    std::vector<double> numbers;
    for (const std::string& v : Values(packet, qname)) numbers.push_back(std::stod(v));
    return numbers;
}

// The edges of each region of the packet in the output's pixels; a circle
// by the box around it.
std::vector<TEdges> RegionEdges(Form form, const std::string& packet, double w, double h) {
    std::vector<TEdges> out;
    if (form == Form::Mwg || form == Form::MwgElements) {
        const auto x = Numbers(packet, "stArea:x"), y = Numbers(packet, "stArea:y"), rw = Numbers(packet, "stArea:w"),
                   rh = Numbers(packet, "stArea:h");
        for (std::size_t i = 0; i < x.size(); ++i)
            out.push_back(
                {(x[i] - rw[i] / 2) * w, (y[i] - rh[i] / 2) * h, (x[i] + rw[i] / 2) * w, (y[i] + rh[i] / 2) * h});
    } else if (form == Form::Microsoft) {
        for (const std::string& r : Values(packet, "MPReg:Rectangle")) {
            double v[4];
            EXPECT_EQ(std::sscanf(r.c_str(), "%lf, %lf, %lf, %lf", &v[0], &v[1], &v[2], &v[3]), 4) << r;
            out.push_back({v[0] * w, v[1] * h, (v[0] + v[2]) * w, (v[1] + v[3]) * h});
        }
    } else if (form == Form::IptcPolygon) {
        const auto x = Numbers(packet, "Iptc4xmpExt:rbX"), y = Numbers(packet, "Iptc4xmpExt:rbY");
        for (std::size_t i = 0; i + 4 <= x.size(); i += 4) {
            TEdges e{1e9, 1e9, -1e9, -1e9};
            for (std::size_t k = i; k < i + 4; ++k)
                e = {std::min(e.x0, x[k]), std::min(e.y0, y[k]), std::max(e.x1, x[k]), std::max(e.y1, y[k])};
            out.push_back(e);
        }
    } else {
        const double sx = form == Form::IptcPixel ? 1 : w, sy = form == Form::IptcPixel ? 1 : h;
        const auto x = Numbers(packet, "Iptc4xmpExt:rbX"), y = Numbers(packet, "Iptc4xmpExt:rbY");
        const auto rw = Numbers(packet, form == Form::IptcCircle ? "Iptc4xmpExt:rbRx" : "Iptc4xmpExt:rbW");
        const auto rh = form == Form::IptcCircle ? rw : Numbers(packet, "Iptc4xmpExt:rbH");
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (form == Form::IptcCircle)
                out.push_back({(x[i] - rw[i]) * w, y[i] * h - rw[i] * w, (x[i] + rw[i]) * w, y[i] * h + rw[i] * w});
            else
                out.push_back({x[i] * sx, y[i] * sy, (x[i] + rw[i]) * sx, (y[i] + rh[i]) * sy});
        }
    }
    return out;
}

// The edges of the marked rectangle's part that a circle of its height
// frames: the circle's box.
TEdges CircleBox(const TEdges& marked) {
    const double cx = (marked.x0 + marked.x1) / 2, cy = (marked.y0 + marked.y1) / 2;
    const double r = std::min(marked.x1 - marked.x0, marked.y1 - marked.y0) / 2;
    return {cx - r, cy - r, cx + r, cy + r};
}

std::vector<TPixelMove> EightMoves() {
    std::vector<TPixelMove> moves;
    for (int i = 0; i < 8; ++i) moves.push_back({(i & 4) != 0, (i & 2) != 0, (i & 1) != 0});
    return moves;
}

// The packet's text with its numbers taken out: what must stay byte for byte.
std::string WithoutNumbers(const std::string& text) {
    return std::regex_replace(text, std::regex("-?[0-9]+(\\.[0-9]+)?(e-?[0-9]+)?"), "#");
}

const std::vector<Form> kForms = {Form::Mwg,       Form::MwgElements, Form::Microsoft,  Form::IptcRelative,
                                  Form::IptcPixel, Form::IptcCircle,  Form::IptcPolygon};

TEST(MoveRegions, EveryFormFollowsEachOfTheEightMovesExactly) {
    const TBitmap source = Marked(kSquare);
    for (const TPixelMove move : EightMoves()) {
        const TBitmap moved = MovePixels(source, move);
        const TEdges marked = MarkedEdges(moved);
        for (const Form form : kForms) {
            SCOPED_TRACE(MoveName(move) + ", form " + std::to_string(static_cast<int>(form)));
            const std::string packet = Wrapped(Regions(form, {kSquare}));
            const auto result = MoveRegions(packet, {move, kWidth, kHeight, moved.Width(), moved.Height()});
            ASSERT_TRUE(result);
            EXPECT_EQ(result->moved, 1);
            EXPECT_TRUE(result->notes.empty());
            const auto edges = RegionEdges(form, result->packet, moved.Width(), moved.Height());
            ASSERT_EQ(edges.size(), 1u);
            const TEdges want = form == Form::IptcCircle ? CircleBox(marked) : marked;
            EXPECT_NEAR(edges[0].x0, want.x0, 1e-4);
            EXPECT_NEAR(edges[0].y0, want.y0, 1e-4);
            EXPECT_NEAR(edges[0].x1, want.x1, 1e-4);
            EXPECT_NEAR(edges[0].y1, want.y1, 1e-4);
            EXPECT_EQ(WithoutNumbers(result->packet), WithoutNumbers(packet));
            if (form == Form::Mwg || form == Form::MwgElements) {
                // The output's stored size, not the displayed size the source gave.
                EXPECT_EQ(Values(result->packet, "stDim:w"), std::vector<std::string>{std::to_string(moved.Width())});
                EXPECT_EQ(Values(result->packet, "stDim:h"), std::vector<std::string>{std::to_string(moved.Height())});
            }
        }
    }
}

// A free angle turns each region's centre with the picture and grows its
// box to hold the turned one, whatever exact move came first.
TEST(MoveRegions, AFreeAngleCoversTheTurnedRegion) {
    const TBitmap source = Marked(kSquare);
    for (const TPixelMove move : {TPixelMove{}, TPixelMove::Turn(90), TPixelMove{false, true, false}})
        for (const double angle : {30.0, -17.0, 135.0}) {
            const TBitmap moved = MovePixels(source, move);
            const TBitmap turned = CreateRotatedBitmap(moved, angle, clWindow);
            const TEdges marked = MarkedEdges(turned);
            // The turned rectangle's box, from its size alone.
            const double a = angle * std::numbers::pi / 180;
            const double rw = move.transpose ? kSquare.h : kSquare.w, rh = move.transpose ? kSquare.w : kSquare.h;
            const double w = rw * std::fabs(std::cos(a)) + rh * std::fabs(std::sin(a));
            const double h = rw * std::fabs(std::sin(a)) + rh * std::fabs(std::cos(a));
            for (const Form form : kForms) {
                if (form == Form::IptcCircle) continue;  // a circle turns into itself: in the table above
                SCOPED_TRACE(MoveName(move) + " then " + std::to_string(angle) + ", form " +
                             std::to_string(static_cast<int>(form)));
                const auto result = MoveRegions(Wrapped(Regions(form, {kSquare})),
                                                {move, kWidth, kHeight, turned.Width(), turned.Height(), angle});
                ASSERT_TRUE(result);
                const auto edges = RegionEdges(form, result->packet, turned.Width(), turned.Height());
                ASSERT_EQ(edges.size(), 1u);
                const TEdges& e = edges[0];
                // Holds every marked pixel, give or take the half pixel a
                // nearest-pixel turn may move an edge by; no larger than the
                // turned box (a polygon's corners turn exactly: its box is that box).
                EXPECT_LE(e.x0, marked.x0 + 1);
                EXPECT_LE(e.y0, marked.y0 + 1);
                EXPECT_GE(e.x1, marked.x1 - 1);
                EXPECT_GE(e.y1, marked.y1 - 1);
                EXPECT_NEAR(e.x1 - e.x0, w, 1e-3);
                EXPECT_NEAR(e.y1 - e.y0, h, 1e-3);
            }
        }
}

// Pixels dropped at the source's right edge take the regions there with
// them: one wholly there is removed and noted, one across the edge is cut
// at it, the others move as ever.
TEST(MoveRegions, ATrimCutsOrRemovesTheRegionsItTakes) {
    const TRect inside = kSquare, across{44, 20, 12, 10}, gone{54, 4, 4, 6};
    constexpr int kTrim = 8;
    const auto trimmed = [](const TBitmap& b) {
        TBitmap kept(kWidth - kTrim, kHeight);
        for (int y = 0; y < kHeight; ++y) std::copy_n(b.ScanLine(y), kept.RowBytes(), kept.ScanLine(y));
        return kept;
    };
    const TPixelMove move = TPixelMove::Turn(90);
    const TBitmap moved = MovePixels(trimmed(Marked(across)), move);
    const TEdges want_across = MarkedEdges(moved), want_inside = MarkedEdges(MovePixels(trimmed(Marked(inside)), move));
    for (const Form form : kForms) {
        SCOPED_TRACE(static_cast<int>(form));
        TRegionMove m{move, kWidth, kHeight, moved.Width(), moved.Height()};
        m.trim_right = kTrim;
        const auto result = MoveRegions(Wrapped(Regions(form, {inside, gone, across})), m);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->moved, 2);
        ASSERT_EQ(result->notes.size(), 1u);
        EXPECT_EQ(result->notes[0].what, TRegionNote::What::LeftPicture);
        EXPECT_EQ(result->notes[0].ordinal, 2);
        EXPECT_EQ(result->notes[0].name,
                  form == Form::Mwg || form == Form::MwgElements || form == Form::Microsoft ? "Ann" : "r");
        const auto edges = RegionEdges(form, result->packet, moved.Width(), moved.Height());
        ASSERT_EQ(edges.size(), 2u);
        if (form == Form::IptcCircle) continue;  // the circles' centres: the table above
        EXPECT_NEAR(edges[0].x0, want_inside.x0, 1e-4);
        EXPECT_NEAR(edges[0].y0, want_inside.y0, 1e-4);
        EXPECT_NEAR(edges[0].x1, want_inside.x1, 1e-4);
        EXPECT_NEAR(edges[0].y1, want_inside.y1, 1e-4);
        EXPECT_NEAR(edges[1].x0, want_across.x0, 1e-4);
        EXPECT_NEAR(edges[1].y0, want_across.y0, 1e-4);
        EXPECT_NEAR(edges[1].x1, want_across.x1, 1e-4);
        EXPECT_NEAR(edges[1].y1, want_across.y1, 1e-4);
    }
}

// exiftool, reading the rewritten packet as any photo manager would, finds
// each form's region where the marked rectangle went.
TEST(MoveRegions, ExiftoolReadsTheMovedRegions) {
    if (!testkit::HaveCommand("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    const TPixelMove move = TPixelMove::Turn(-90);
    const TBitmap moved = MovePixels(Marked(kSquare), move);
    const TEdges e = MarkedEdges(moved);
    const double w = moved.Width(), h = moved.Height();
    const auto result = MoveRegions(Wrapped(Regions(Form::Mwg, {kSquare}) + Regions(Form::Microsoft, {kSquare}) +
                                            Regions(Form::IptcPixel, {kSquare})),
                                    {move, kWidth, kHeight, moved.Width(), moved.Height()});
    ASSERT_TRUE(result);
    testkit::TempDir tmp;
    testkit::WriteBytes(tmp / "regions.xmp", {result->packet.begin(), result->packet.end()});
    const auto tags = testkit::ExifToolTags(
        tmp / "regions.xmp",
        {"XMP-mwg-rs:RegionAppliedToDimensionsW", "XMP-mwg-rs:RegionAppliedToDimensionsH", "XMP-mwg-rs:RegionAreaX",
         "XMP-mwg-rs:RegionAreaY", "XMP-mwg-rs:RegionAreaW", "XMP-mwg-rs:RegionAreaH", "XMP-MP:RegionRectangle",
         "XMP-iptcExt:ImageRegionBoundaryX", "XMP-iptcExt:ImageRegionBoundaryY", "XMP-iptcExt:ImageRegionBoundaryW",
         "XMP-iptcExt:ImageRegionBoundaryH"});
    ASSERT_EQ(tags.size(), 11u);
    EXPECT_EQ(std::stod(tags[0]), w);
    EXPECT_EQ(std::stod(tags[1]), h);
    const double mwg[] = {(e.x0 + e.x1) / 2 / w, (e.y0 + e.y1) / 2 / h, (e.x1 - e.x0) / w, (e.y1 - e.y0) / h};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::stod(tags[2 + i]), mwg[i], 1e-6) << i;
    double r[4];
    ASSERT_EQ(std::sscanf(tags[6].c_str(), "%lf, %lf, %lf, %lf", &r[0], &r[1], &r[2], &r[3]), 4) << tags[6];
    const double ms[] = {e.x0 / w, e.y0 / h, (e.x1 - e.x0) / w, (e.y1 - e.y0) / h};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], ms[i], 1e-6) << i;
    const double iptc[] = {e.x0, e.y0, e.x1 - e.x0, e.y1 - e.y0};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::stod(tags[7 + i]), iptc[i], 1e-6) << i;
}

// A move that changes nothing changes no byte; the dimensions alone change
// when they named the displayed size.
TEST(MoveRegions, NothingToChangeKeepsThePacketAsItIs) {
    const std::string packet = Wrapped(Regions(Form::Microsoft, {kSquare}) + Regions(Form::IptcPolygon, {kSquare}));
    const auto same = MoveRegions(packet, {TPixelMove{}, kWidth, kHeight, kWidth, kHeight});
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->changed);
    EXPECT_EQ(same->packet, packet);
    EXPECT_EQ(same->moved, 2);
}

// Shapes and units not known here, and numbers that are no numbers, leave
// their region as it was, noted; the others in the packet still move.
TEST(MoveRegions, UnknownOrUnreadableRegionsAreLeftAndNoted) {
    struct Case {
        std::string from, to;  // a text of the Microsoft, MWG or IPTC packet, replaced
        Form form;
        TRegionNote::What what;
    };
    const std::vector<Case> cases = {
        {"stArea:unit=\"normalized\"", "stArea:unit=\"pixel\"", Form::Mwg, TRegionNote::What::UnknownKind},
        {"\"/></rdf:Description>", "\" stArea:d=\"0.1\"/></rdf:Description>", Form::Mwg,
         TRegionNote::What::UnknownKind},
        {">rectangle<", ">star<", Form::IptcPixel, TRegionNote::What::UnknownKind},
        {">pixel<", ">inch<", Form::IptcPixel, TRegionNote::What::UnknownKind},
        {"stArea:x=\"0.35\"", "stArea:x=\"abc\"", Form::Mwg, TRegionNote::What::Unreadable},
        {"stArea:x=\"0.35\"", "stArea:x=\"nan\"", Form::Mwg, TRegionNote::What::Unreadable},
        {"stArea:x=\"0.35\"", "stArea:x=\"1e999\"", Form::Mwg, TRegionNote::What::Unreadable},
        {"stArea:x=\"0.35\"", "stArea:x=\"\"", Form::Mwg, TRegionNote::What::Unreadable},
        {"stArea:w=\"0.3\"", "stArea:w=\"-0.3\"", Form::Mwg, TRegionNote::What::Unreadable},
        {"stArea:y=\"0.25\" ", "", Form::Mwg, TRegionNote::What::Unreadable},
        {"0.3, 0.2</MPReg", "0.3</MPReg", Form::Microsoft, TRegionNote::What::Unreadable},
        {"0.3, 0.2</MPReg", "0.3, 0.2, 0.1</MPReg", Form::Microsoft, TRegionNote::What::Unreadable},
        {"0.3, 0.2</MPReg", "0.3, 1e300</MPReg", Form::Microsoft, TRegionNote::What::Unreadable},
        {"<Iptc4xmpExt:rbW>18<", "<Iptc4xmpExt:rbW>18px<", Form::IptcPixel, TRegionNote::What::Unreadable},
        {"<Iptc4xmpExt:rbH>8</Iptc4xmpExt:rbH>", "", Form::IptcPixel, TRegionNote::What::Unreadable},
    };
    const TRect other{40, 20, 10, 10};
    const TPixelMove move = TPixelMove::Turn(180);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const std::string region = Regions(c.form, {kSquare, other});
        const std::size_t at = region.find(c.from);
        ASSERT_NE(at, std::string::npos);
        const std::string broken = std::string(region).replace(at, c.from.size(), c.to);
        const auto result = MoveRegions(Wrapped(broken), {move, kWidth, kHeight, kWidth, kHeight});
        ASSERT_TRUE(result);
        ASSERT_EQ(result->notes.size(), 1u);
        EXPECT_EQ(result->notes[0].what, c.what);
        EXPECT_EQ(result->notes[0].ordinal, 1);
        EXPECT_EQ(result->moved, 1);
        // The first region's text is as it was; the second moved.
        const std::string first = broken.substr(0, broken.find("</rdf:li>"));
        EXPECT_NE(result->packet.find(first.substr(first.find("<rdf:li"))), std::string::npos);
        const auto edges = RegionEdges(c.form, Wrapped(Regions(c.form, {other})), kWidth, kHeight);
        const auto moved =
            RegionEdges(c.form, result->packet.substr(result->packet.find("</rdf:li>")), kWidth, kHeight);
        ASSERT_EQ(edges.size(), 1u);
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_NEAR(moved[0].x0, kWidth - edges[0].x1, 1e-4);
        EXPECT_NEAR(moved[0].y0, kHeight - edges[0].y1, 1e-4);
    }
}

// Packets cut anywhere and bytes changed at random: each is read or refused,
// and what is written is XML again.
TEST(MoveRegions, DamagedPacketsAreReadOrRefusedWithoutHarm) {
    const std::string packet = Wrapped(Regions(Form::Mwg, {kSquare}) + Regions(Form::Microsoft, {kSquare}) +
                                       Regions(Form::IptcPolygon, {kSquare}) + Regions(Form::IptcCircle, {kSquare}));
    std::mt19937 random(7);
    const std::string noise = "<>\"'&=/:;,.-+e0123456789 x";
    for (int trial = 0; trial < 3000; ++trial) {
        std::string damaged = packet;
        if (trial % 3 == 0) damaged.resize(random() % damaged.size());
        for (int k = 0; k < 1 + trial % 4; ++k) damaged[random() % damaged.size()] = noise[random() % noise.size()];
        const auto result = MoveRegions(
            damaged, {TPixelMove::Turn(90), kWidth, kHeight, kHeight, kWidth, 0.0, static_cast<int>(random() % 3)});
        if (result && result->changed) {
            EXPECT_TRUE(TXmpPacket::Read(result->packet, {})) << damaged;
        }
    }
    // Sizes that make no picture.
    EXPECT_FALSE(MoveRegions(packet, {TPixelMove{}, 0, kHeight, kWidth, kHeight}));
    EXPECT_FALSE(MoveRegions(packet, {TPixelMove{}, kWidth, kHeight, kWidth, kHeight, 0, kWidth}));
    EXPECT_FALSE(MoveRegions(packet, {TPixelMove{}, kWidth, kHeight, kWidth, kHeight, NAN}));
    EXPECT_FALSE(MoveRegions(packet, {TPixelMove{}, kWidth, kHeight, kWidth, kHeight, 0, INT_MIN}));
    EXPECT_TRUE(MoveRegions(packet, {TPixelMove{}, kWidth, kHeight, kWidth, kHeight, 1e300}));
}

}  // namespace
