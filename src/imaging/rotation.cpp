#include "imaging/rotation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvenor {

namespace {

using Real = long double;
constexpr Real kPi = 3.1415926535897932385L;

// Rounding to nearest with halves to even, which the default floating-point
// environment gives.
inline long long Nearest(Real v) { return std::llrint(v); }

struct Geometry {
    Real a = 0;  // normalised into [0, 360)
    Real s = 0, c = 1;
    bool c_negative = false, s_negative = false;
    int width = 0, height = 0;  // result size
    int cx_out = 0, cy_out = 0, cx = 0, cy = 0;
};

Real NormaliseAngle(double angle) {
    if (!std::isfinite(angle)) return 0;
    // fmod is exact, so this equals subtracting or adding whole turns.
    Real a = std::fmod(static_cast<Real>(angle), Real(360));
    if (a < 0) a += 360;
    if (a >= 360) a -= 360;
    return a;
}

Geometry MakeGeometry(int w, int h, double angle) {
    Geometry g;
    g.a = NormaliseAngle(angle);
    if (g.a == 0) {
        g.s = 0, g.c = 1;
    } else if (g.a == 90) {
        g.s = 1, g.c = 0;
    } else if (g.a == 180) {
        g.s = 0, g.c = -1;
    } else if (g.a == 270) {
        g.s = -1, g.c = 0;
    } else {
        const Real r = (g.a * kPi) / 180;
        g.s = std::sin(r);
        g.c = std::cos(r);
    }
    g.c_negative = g.a >= 90 && g.a < 270;
    g.s_negative = g.a >= 180;
    g.width = static_cast<int>(Nearest(std::fabs(g.c) * w + std::fabs(g.s) * h));
    g.height = static_cast<int>(Nearest(std::fabs(g.s) * w + std::fabs(g.c) * h));
    g.cx_out = g.width / 2;
    g.cy_out = g.height / 2;
    g.cx = w / 2 - (g.c_negative ? 1 : 0);
    g.cy = h / 2 - (g.s_negative ? 1 : 0);
    return g;
}

inline void Put(std::uint8_t* d, TColor bg) {
    d[0] = bg.b;
    d[1] = bg.g;
    d[2] = bg.r;
}

inline void Copy3(std::uint8_t* d, const std::uint8_t* s) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
}

// Any angle: sx = nearest(dx*c - dy*s) + cx, sy = nearest(dx*s + dy*c) + cy,
// all in long double. The column products and the row products are each
// formed once; the pixel loop only subtracts or adds them and rounds once per
// coordinate.
TBitmap ByFormula(const TBitmap& src, const Geometry& g, TColor bg) {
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
            if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                Copy3(d, src.ScanLine(static_cast<int>(sy)) + 3 * sx);
            else
                Put(d, bg);
        }
    }
    return out;
}

#if defined(__SSE2__)
inline long long RoundEven(double v) { return _mm_cvtsd_si64(_mm_set_sd(v)); }
#else
inline long long RoundEven(double v) { return std::llrint(v); }
#endif

// How far a double coordinate may stray from its long double original: a few
// units in the last place of a value below 2^17, far under this margin.
constexpr double kTieMargin = 1e-9;

inline bool NearTie(double v, long long rounded) {
    return std::fabs(v - static_cast<double>(rounded)) > 0.5 - kTieMargin;
}

// The same mapping as ByFormula, fast: the long double products are also
// held as doubles, each coordinate is formed and rounded in double, and only
// a coordinate that lands within a hair of a rounding tie is formed again in
// long double. Away from a tie both round to the same integer, so the result
// is identical pixel for pixel.
TBitmap ByFormulaFast(const TBitmap& src, const Geometry& g, TColor bg) {
    TBitmap out(g.width, g.height);
    if (out.Empty()) return out;
    const int w = src.Width(), h = src.Height();
    std::unique_ptr<Real[]> xc(new Real[g.width]), xs(new Real[g.width]);
    std::unique_ptr<double[]> xcd(new double[g.width]), xsd(new double[g.width]);
    for (int x = 0; x < g.width; ++x) {
        const Real dx = x - g.cx_out;
        xc[x] = dx * g.c;
        xs[x] = dx * g.s;
        xcd[x] = static_cast<double>(xc[x]);
        xsd[x] = static_cast<double>(xs[x]);
    }
    const std::uint8_t* const base = src.Data();
    const std::size_t stride = src.RowBytes();

    // Per row: its two products and the stretch [first, end) that the source
    // covers; the rest of the row is background at once.
    struct Row {
        Real ys, yc;
        double ysd, ycd;
        int first, end;
    };
    std::unique_ptr<Row[]> rows(new Row[g.height]);
    for (int y = 0; y < g.height; ++y) {
        Row& r = rows[y];
        const Real dy = y - g.cy_out;
        r.ys = dy * g.s;
        r.yc = dy * g.c;
        r.ysd = static_cast<double>(r.ys);
        r.ycd = static_cast<double>(r.yc);
        // A margin of two pixels keeps every boundary pixel in the stretch.
        double lo = 0, hi = g.width - 1;
        const auto narrow = [&](double slope, double at0, double first, double last) {
            if (std::fabs(slope) < 1e-3) return;  // nearly flat: keep the whole row
            double a = (first - at0) / slope, b = (last - at0) / slope;
            if (a > b) std::swap(a, b);
            lo = std::max(lo, a - 2);
            hi = std::min(hi, b + 2);
        };
        narrow(static_cast<double>(g.c), -g.cx_out * static_cast<double>(g.c) - r.ysd, -g.cx - 0.5, w - 1 - g.cx + 0.5);
        narrow(static_cast<double>(g.s), -g.cx_out * static_cast<double>(g.s) + r.ycd, -g.cy - 0.5, h - 1 - g.cy + 0.5);
        r.first = lo > hi ? 0 : static_cast<int>(std::floor(lo));
        r.end = lo > hi ? 0 : static_cast<int>(std::ceil(hi)) + 1;
        std::uint8_t* const line = out.ScanLine(y);
        for (int x = 0; x < r.first; ++x) Put(line + 3 * x, bg);
        for (int x = r.end; x < g.width; ++x) Put(line + 3 * x, bg);
    }

    // The covered stretches in small tiles, so the slanted walk through the
    // source stays within a few kilobytes of cache.
    constexpr int kBand = 32, kBlock = 64;
    for (int y0 = 0; y0 < g.height; y0 += kBand) {
        const int y1 = std::min(g.height, y0 + kBand);
        for (int bx = 0; bx < g.width; bx += kBlock) {
            for (int y = y0; y < y1; ++y) {
                const Row& r = rows[y];
                const int xa = std::max(r.first, bx), xb = std::min(r.end, bx + kBlock);
                std::uint8_t* d = out.ScanLine(y) + 3 * static_cast<std::size_t>(std::max(xa, 0));
                for (int x = xa; x < xb; ++x, d += 3) {
                    const double u = xcd[x] - r.ysd, v = xsd[x] + r.ycd;
                    long long sx = RoundEven(u), sy = RoundEven(v);
                    if (NearTie(u, sx)) [[unlikely]]
                        sx = Nearest(xc[x] - r.ys);
                    if (NearTie(v, sy)) [[unlikely]]
                        sy = Nearest(xs[x] + r.yc);
                    sx += g.cx;
                    sy += g.cy;
                    if (static_cast<unsigned long long>(sx) < static_cast<unsigned long long>(w) &&
                        static_cast<unsigned long long>(sy) < static_cast<unsigned long long>(h))
                        Copy3(d, base + stride * static_cast<std::size_t>(sy) + 3 * static_cast<std::size_t>(sx));
                    else
                        Put(d, bg);
                }
            }
        }
    }
    return out;
}

constexpr int kTile = 64;

// 90 degrees: result (x, y) is source (2*(W div 2) - 1 - y, x); with an odd W
// the bottom result row is background.
TBitmap Quarter90(const TBitmap& src, TColor bg) {
    const int w = src.Width(), h = src.Height();
    TBitmap out(h, w);
    const int last_col = 2 * (w / 2) - 1;
    const int rows = last_col + 1;  // result rows that take source pixels
    const std::size_t src_stride = src.RowBytes();
    for (int y0 = 0; y0 < rows; y0 += kTile) {
        const int y1 = std::min(rows, y0 + kTile);
        for (int x0 = 0; x0 < h; x0 += kTile) {
            const int x1 = std::min(h, x0 + kTile);
            for (int y = y0; y < y1; ++y) {
                std::uint8_t* d = out.ScanLine(y) + 3 * static_cast<std::size_t>(x0);
                const std::uint8_t* s = src.ScanLine(x0) + 3 * static_cast<std::size_t>(last_col - y);
                for (int x = x0; x < x1; ++x, d += 3, s += src_stride) Copy3(d, s);
            }
        }
    }
    for (int y = rows; y < w; ++y)
        for (int x = 0; x < h; ++x) Put(out.ScanLine(y) + 3 * x, bg);
    return out;
}

// 270 degrees: result (x, y) is source (y, 2*(H div 2) - 1 - x); with an odd
// H the rightmost result column is background.
TBitmap Quarter270(const TBitmap& src, TColor bg) {
    const int w = src.Width(), h = src.Height();
    TBitmap out(h, w);
    const int last_row = 2 * (h / 2) - 1;
    const int cols = last_row + 1;  // result columns that take source pixels
    for (int y0 = 0; y0 < w; y0 += kTile) {
        const int y1 = std::min(w, y0 + kTile);
        for (int x0 = 0; x0 < cols; x0 += kTile) {
            const int x1 = std::min(cols, x0 + kTile);
            for (int y = y0; y < y1; ++y) {
                std::uint8_t* d = out.ScanLine(y) + 3 * static_cast<std::size_t>(x0);
                for (int x = x0; x < x1; ++x, d += 3)
                    Copy3(d, src.ScanLine(last_row - x) + 3 * static_cast<std::size_t>(y));
            }
        }
    }
    if (cols < h)
        for (int y = 0; y < w; ++y) Put(out.ScanLine(y) + 3 * static_cast<std::size_t>(cols), bg);
    return out;
}

// 180 degrees: result (x, y) is source (2*(W div 2) - 1 - x, 2*(H div 2) - 1 - y);
// an odd W leaves the rightmost column background, an odd H the bottom row.
TBitmap Half(const TBitmap& src, TColor bg) {
    const int w = src.Width(), h = src.Height();
    TBitmap out(w, h);
    const int last_col = 2 * (w / 2) - 1, last_row = 2 * (h / 2) - 1;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* d = out.ScanLine(y);
        if (last_row - y < 0) {
            for (int x = 0; x < w; ++x) Put(d + 3 * x, bg);
            continue;
        }
        const std::uint8_t* s = src.ScanLine(last_row - y) + 3 * static_cast<std::size_t>(last_col);
        for (int x = 0; x <= last_col; ++x, d += 3, s -= 3) Copy3(d, s);
        if (last_col < w - 1) Put(d, bg);
    }
    return out;
}

}  // namespace

RotatedSize RotatedSizeFor(int width, int height, double angle) {
    const Geometry g = MakeGeometry(width, height, angle);
    return {g.width, g.height};
}

TBitmap CreateRotatedBitmap(const TBitmap& source, double angle, TColor background) {
    if (source.Empty()) return {};
    const Real a = NormaliseAngle(angle);
    if (a == 0) return source;
    if (a == 90) return Quarter90(source, background);
    if (a == 180) return Half(source, background);
    if (a == 270) return Quarter270(source, background);
    return ByFormulaFast(source, MakeGeometry(source.Width(), source.Height(), angle), background);
}

namespace detail {
TBitmap CreateRotatedBitmapByFormula(const TBitmap& source, double angle, TColor background) {
    if (source.Empty()) return {};
    return ByFormula(source, MakeGeometry(source.Width(), source.Height(), angle), background);
}
}  // namespace detail

}  // namespace tolvenor
