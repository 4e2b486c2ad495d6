// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/rotation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/band.h"
#include "imaging/orientation.h"
#include "imaging/rotation_kernels.h"

namespace tolvenor {
namespace {

using detail::Nearest;
using detail::Real;

// Turns bitmaps by reducing the angle to one TurnGeometry record and producing result rows from
// it. TurnedRows sorts the angle into a plain copy, an exact pixel move or a free turn when it is
// built, and Fill then serves any band of rows by that choice. CreateRotatedBitmap collects those
// rows into a whole bitmap, while ByFormula computes each pixel directly. The portable switches
// are process-wide and steer the choice of kernel.
constexpr Real kPi = 3.1415926535897932385L;

// Maps any angle into [0, 360): 450 becomes 90 and -90 becomes 270. Infinities and NaN count as no
// turn.
Real NormaliseAngle(double angle) {
    if (!std::isfinite(angle)) return 0;
    // fmod is exact, so this equals subtracting or adding whole turns.
    Real a = std::fmod(static_cast<Real>(angle), Real(360));
    if (a < 0) a += 360;
    // A tiny negative angle plus 360 can round to exactly 360, which must become 0 to be
    // recognised as no turn.
    if (a >= 360) a -= 360;
    return a;
}

detail::TurnGeometry MakeGeometry(int w, int h, double angle) {
    detail::TurnGeometry g;
    g.angle = NormaliseAngle(angle);
    // Exact comparisons are enough here because whole-degree inputs survive fmod unchanged.
    // Computing these sines and cosines from a rounded pi would leave small residues instead of
    // zeros.
    if (g.angle == 0) {
        g.s = 0, g.c = 1;
    } else if (g.angle == 90) {
        g.s = 1, g.c = 0;
    } else if (g.angle == 180) {
        g.s = 0, g.c = -1;
    } else if (g.angle == 270) {
        g.s = -1, g.c = 0;
    } else {
        const Real r = (g.angle * kPi) / 180;
        g.s = std::sin(r);
        g.c = std::cos(r);
    }
    const bool c_negative = g.angle >= 90 && g.angle < 270;
    const bool s_negative = g.angle >= 180;
    g.src_width = w;
    g.src_height = h;
    // The bounding box of the turned rectangle: 100 x 50 at 30 degrees gives 86.6 + 25, so 112
    // wide, and 50 + 43.3, so 93 high.
    g.width = static_cast<int>(Nearest(std::fabs(g.c) * w + std::fabs(g.s) * h));
    g.height = static_cast<int>(Nearest(std::fabs(g.s) * w + std::fabs(g.c) * h));
    g.cx_out = g.width / 2;
    g.cy_out = g.height / 2;
    // Where an axis runs backwards, an even side needs its centre one pixel lower. At 180 degrees
    // with w = 4, dx runs from -2 to 1, and cx = 1 yields source columns 3 to 0; cx = 2 would
    // yield 4 to 1.
    g.cx = w / 2 - (c_negative ? 1 : 0);
    g.cy = h / 2 - (s_negative ? 1 : 0);
    return g;
}

// Any angle: sx = nearest(dx*c - dy*s) + cx, sy = nearest(dx*s + dy*c) + cy,
// all in long double. The column products and the row products are each
// formed once; the pixel loop only subtracts or adds them and rounds once per
// coordinate.
TBitmap ByFormula(const TBitmap& src, const detail::TurnGeometry& g, TColor bg) {
    TBitmap out(g.width, g.height);
    if (out.Empty()) return out;
    const int w = src.Width(), h = src.Height();
    std::unique_ptr<Real[]> xc(new Real[g.width]), xs(new Real[g.width]);
    for (int x = 0; x < g.width; ++x) {
        const Real dx = x - g.cx_out;
        xc[x] = dx * g.c;
        xs[x] = dx * g.s;
    }
    for (int y = 0; y < g.height; ++y) {
        const Real dy = y - g.cy_out;
        const Real ys = dy * g.s, yc = dy * g.c;
        std::uint8_t* d = out.ScanLine(y);
        for (int x = 0; x < g.width; ++x, d += 3) {
            const long long sx = Nearest(xc[x] - ys) + g.cx;
            const long long sy = Nearest(xs[x] + yc) + g.cy;
            // Corners of the bounding box map outside the source, so both coordinates are checked
            // before any read.
            if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                detail::Copy3(d, src.ScanLine(static_cast<int>(sy)) + 3 * sx);
            else
                detail::Put(d, bg);
        }
    }
    return out;
}

std::atomic<bool> portable_only{false};

// Read at the first turn and never again, so that a run keeps to one set of
// kernels from start to end.
bool PortableFromEnvironment() {
    static const bool on = [] {
        const char* value = std::getenv("TOLVENOR_PORTABLE_TURN");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return on;
}

}  // namespace

namespace detail {
void UsePortableTurn(bool on) { portable_only = on; }
// The environment setting wins: UsePortableTurn(false) cannot lift it.
bool PortableTurnInForce() { return PortableFromEnvironment() || portable_only; }
}  // namespace detail

TurnedRows::TurnedRows(const TBitmap& source, double angle, TColor background)
    : src_(source), bg_(background), geometry_(MakeGeometry(source.Width(), source.Height(), angle)) {
    if (source.Empty()) geometry_.width = geometry_.height = 0;
    const Real a = geometry_.angle;
    kind_ = a == 0     ? Kind::None
            : a == 90  ? Kind::Quarter90
            : a == 180 ? Kind::Half
            : a == 270 ? Kind::Quarter270
                       : Kind::Free;
    // FreeTurn keeps a reference to geometry_, so it is given the member itself, after its size is
    // final.
    if (kind_ == Kind::Free && geometry_.width > 0) free_ = std::make_unique<detail::FreeTurn>(source, geometry_, bg_);
}

// Defined here because the header only declares FreeTurn, and unique_ptr needs the complete type
// to delete it.
TurnedRows::~TurnedRows() = default;

void TurnedRows::Fill(int first, int count, std::uint8_t* const* rows) const {
    switch (kind_) {
        case Kind::None: {
            const std::size_t out_bytes = static_cast<std::size_t>(geometry_.width) * 3;
            for (int k = 0; k < count; ++k) std::memcpy(rows[k], src_.ScanLine(first + k), out_bytes);
            return;
        }
        case Kind::Quarter90: detail::FillMoved(src_, TPixelMove::Turn(90), first, count, rows); return;
        case Kind::Quarter270: detail::FillMoved(src_, TPixelMove::Turn(270), first, count, rows); return;
        case Kind::Half: detail::FillMoved(src_, TPixelMove::Turn(180), first, count, rows); return;
        case Kind::Free: free_->Fill(first, count, rows); return;
    }
}

RotatedSize RotatedSizeFor(int width, int height, double angle) {
    const detail::TurnGeometry g = MakeGeometry(width, height, angle);
    return {g.width, g.height};
}

TBitmap CreateRotatedBitmap(const TBitmap& source, double angle, TColor background) {
    return MakeBitmap(TurnedRows(source, angle, background));
}

namespace detail {
TBitmap CreateRotatedBitmapByFormula(const TBitmap& source, double angle, TColor background) {
    if (source.Empty()) return {};
    return ByFormula(source, MakeGeometry(source.Width(), source.Height(), angle), background);
}
}  // namespace detail

}  // namespace tolvenor
