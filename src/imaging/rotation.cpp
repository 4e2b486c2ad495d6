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

// One pixel moved as a four-byte word: the fourth byte lands on the next
// pixel of the row, which is written after it. Never for a row's last pixel.
inline void Copy4(std::uint8_t* d, const std::uint8_t* s) { std::memcpy(d, s, 4); }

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

constexpr int kQuarterBlock = 64;

void FillBackground(std::uint8_t* d, int count, TColor bg) {
    if (count <= 0) return;
    if (bg.r == bg.g && bg.g == bg.b) {
        std::memset(d, bg.r, 3 * static_cast<std::size_t>(count));
        return;
    }
    for (int i = 0; i < count; ++i, d += 3) Put(d, bg);
}

}  // namespace

struct TurnedRows::Columns {
    std::unique_ptr<Real[]> xc, xs;
    std::unique_ptr<double[]> xcd, xsd;
};

TurnedRows::TurnedRows(const TBitmap& source, double angle, TColor background)
    : src_(source), bg_(background) {
    const Real a = NormaliseAngle(angle);
    kind_ = a == 0 ? Kind::None : a == 90 ? Kind::Quarter90 : a == 180 ? Kind::Half : a == 270 ? Kind::Quarter270 : Kind::Free;
    const Geometry g = MakeGeometry(source.Width(), source.Height(), angle);
    width_ = source.Empty() ? 0 : g.width;
    height_ = source.Empty() ? 0 : g.height;
    s_ = g.s, c_ = g.c;
    cx_out_ = g.cx_out, cy_out_ = g.cy_out, cx_ = g.cx, cy_ = g.cy;
    if (kind_ == Kind::Free && width_ > 0) {
        // The column products are formed once for the whole picture.
        columns_ = std::make_unique<Columns>();
        columns_->xc.reset(new Real[width_]);
        columns_->xs.reset(new Real[width_]);
        columns_->xcd.reset(new double[width_]);
        columns_->xsd.reset(new double[width_]);
        for (int x = 0; x < width_; ++x) {
            const Real dx = x - cx_out_;
            columns_->xc[x] = dx * c_;
            columns_->xs[x] = dx * s_;
            columns_->xcd[x] = static_cast<double>(columns_->xc[x]);
            columns_->xsd[x] = static_cast<double>(columns_->xs[x]);
        }
    }
}

TurnedRows::~TurnedRows() = default;

void TurnedRows::Fill(int first, int count, std::uint8_t* const* rows) const {
    const int w = src_.Width(), h = src_.Height();
    const std::size_t out_bytes = static_cast<std::size_t>(width_) * 3;
    switch (kind_) {
    case Kind::None:
        for (int k = 0; k < count; ++k) std::memcpy(rows[k], src_.ScanLine(first + k), out_bytes);
        return;

    case Kind::Quarter90: {
        // Result (x, y) is source (2*(W div 2) - 1 - y, x): result row y is a
        // source column. A band of rows is a few adjacent columns, so each
        // source row is visited once per band. An odd W leaves the bottom
        // result row background.
        const int last_col = 2 * (w / 2) - 1;
        int valid = 0;
        while (valid < count && first + valid <= last_col) ++valid;
        for (int k = valid; k < count; ++k) FillBackground(rows[k], width_, bg_);
        // Blocks of source rows, so that a block's lines stay in cache while
        // every row of the band takes its pixels from them.
        const std::size_t stride = src_.RowBytes();
        for (int x0 = 0; x0 < h; x0 += kQuarterBlock) {
            const int x1 = std::min(h, x0 + kQuarterBlock);
            for (int k = 0; k < valid; ++k) {
                std::uint8_t* d = rows[k] + 3 * static_cast<std::size_t>(x0);
                const std::uint8_t* s = src_.ScanLine(x0) + 3 * static_cast<std::size_t>(last_col - first - k);
                const int words = x1 == h ? x1 - 1 : x1;  // the row's last pixel: three bytes
                int x = x0;
                for (; x < words; ++x, d += 3, s += stride) Copy4(d, s);
                if (x < x1) Copy3(d, s);
            }
        }
        return;
    }

    case Kind::Quarter270: {
        // Result (x, y) is source (y, 2*(H div 2) - 1 - x); an odd H leaves
        // the rightmost result column background.
        const int last_row = 2 * (h / 2) - 1;
        const std::size_t stride = src_.RowBytes();
        for (int x0 = 0; x0 <= last_row; x0 += kQuarterBlock) {
            const int x1 = std::min(last_row + 1, x0 + kQuarterBlock);
            for (int k = 0; k < count; ++k) {
                std::uint8_t* d = rows[k] + 3 * static_cast<std::size_t>(x0);
                const std::uint8_t* s = src_.ScanLine(last_row - x0) + 3 * static_cast<std::size_t>(first + k);
                const int words = x1 == width_ ? x1 - 1 : x1;  // the row's last pixel: three bytes
                int x = x0;
                for (; x < words; ++x, d += 3, s -= stride) Copy4(d, s);
                if (x < x1) Copy3(d, s);
            }
        }
        if (last_row + 1 < width_)
            for (int k = 0; k < count; ++k) FillBackground(rows[k] + 3 * static_cast<std::size_t>(last_row + 1), 1, bg_);
        return;
    }

    case Kind::Half: {
        // Result (x, y) is source (2*(W div 2) - 1 - x, 2*(H div 2) - 1 - y);
        // an odd W leaves the rightmost column background, an odd H the
        // bottom row.
        const int last_col = 2 * (w / 2) - 1, last_row = 2 * (h / 2) - 1;
        for (int k = 0; k < count; ++k) {
            const int y = first + k;
            std::uint8_t* d = rows[k];
            if (last_row - y < 0) {
                FillBackground(d, width_, bg_);
                continue;
            }
            const std::uint8_t* s = src_.ScanLine(last_row - y) + 3 * static_cast<std::size_t>(last_col);
            if (last_col >= 0) {
                for (int x = 0; x < last_col; ++x, d += 3, s -= 3) Copy4(d, s);
                Copy3(d, s);
                d += 3;
            }
            if (last_col < w - 1) Put(d, bg_);
        }
        return;
    }

    case Kind::Free:
        FillFree(first, count, rows);
        return;
    }
}

// Any other angle, the same mapping as ByFormula, fast: the long double
// products are also held as doubles, each coordinate is formed and rounded in
// double, and only a coordinate within a hair of a rounding tie is formed
// again in long double. Away from a tie both round to the same integer, so
// the result is identical pixel for pixel.
void TurnedRows::FillFree(int first, int count, std::uint8_t* const* rows) const {
    const int w = src_.Width(), h = src_.Height();
    const Real* xc = columns_->xc.get();
    const Real* xs = columns_->xs.get();
    const double* xcd = columns_->xcd.get();
    const double* xsd = columns_->xsd.get();
    const std::uint8_t* const base = src_.Data();
    const std::size_t stride = src_.RowBytes();

    // Per row: its two products and the stretch [first, end) that the source
    // covers; the rest of the row is background at once.
    struct Row {
        Real ys, yc;
        double ysd, ycd;
        int first, end;
    };
    constexpr int kMaxBand = 64;
    Row band[kMaxBand];
    for (int k0 = 0; k0 < count; k0 += kMaxBand) {
        const int n = std::min(kMaxBand, count - k0);
        for (int k = 0; k < n; ++k) {
            Row& r = band[k];
            const Real dy = first + k0 + k - cy_out_;
            r.ys = dy * s_;
            r.yc = dy * c_;
            r.ysd = static_cast<double>(r.ys);
            r.ycd = static_cast<double>(r.yc);
            // A margin of two pixels keeps every boundary pixel in the stretch.
            double lo = 0, hi = width_ - 1;
            const auto narrow = [&](double slope, double at0, double lowest, double highest) {
                if (std::fabs(slope) < 1e-3) return;  // nearly flat: keep the whole row
                double a = (lowest - at0) / slope, b = (highest - at0) / slope;
                if (a > b) std::swap(a, b);
                lo = std::max(lo, a - 2);
                hi = std::min(hi, b + 2);
            };
            const double c = static_cast<double>(c_), s = static_cast<double>(s_);
            narrow(c, -cx_out_ * c - r.ysd, -cx_ - 0.5, w - 1 - cx_ + 0.5);
            narrow(s, -cx_out_ * s + r.ycd, -cy_ - 0.5, h - 1 - cy_ + 0.5);
            r.first = lo > hi ? 0 : static_cast<int>(std::floor(lo));
            r.end = lo > hi ? 0 : static_cast<int>(std::ceil(hi)) + 1;
            std::uint8_t* const line = rows[k0 + k];
            FillBackground(line, r.first, bg_);
            FillBackground(line + 3 * static_cast<std::size_t>(std::max(r.end, r.first)), width_ - std::max(r.end, r.first), bg_);
        }
        // The covered stretches in small tiles, so the slanted walk through
        // the source stays within a few kilobytes of cache.
        constexpr int kTileRows = 64, kTileColumns = 32;
        for (int t0 = 0; t0 < n; t0 += kTileRows) {
            const int t1 = std::min(n, t0 + kTileRows);
            for (int bx = 0; bx < width_; bx += kTileColumns) {
                for (int k = t0; k < t1; ++k) {
                    const Row& r = band[k];
                    const int xa = std::max(r.first, bx), xb = std::min(r.end, bx + kTileColumns);
                    std::uint8_t* d = rows[k0 + k] + 3 * static_cast<std::size_t>(xa);
                    // The same row's stretch in the next tile is needed
                    // after this whole tile: ask for its source lines now.
                    const int ahead = std::min(r.end, bx + 2 * kTileColumns) - kTileColumns;
                    for (int x = xa; x < ahead; ++x) {
                        const long long px = RoundEven(xcd[x + kTileColumns] - r.ysd) + cx_;
                        const long long py = RoundEven(xsd[x + kTileColumns] + r.ycd) + cy_;
                        if (static_cast<unsigned long long>(px) < static_cast<unsigned long long>(w) &&
                            static_cast<unsigned long long>(py) < static_cast<unsigned long long>(h))
                            __builtin_prefetch(base + stride * static_cast<std::size_t>(py) + 3 * static_cast<std::size_t>(px));
                    }
                    for (int x = xa; x < xb; ++x, d += 3) {
                        const double u = xcd[x] - r.ysd, v = xsd[x] + r.ycd;
                        long long sx = RoundEven(u), sy = RoundEven(v);
                        if (NearTie(u, sx)) [[unlikely]]
                            sx = Nearest(xc[x] - r.ys);
                        if (NearTie(v, sy)) [[unlikely]]
                            sy = Nearest(xs[x] + r.yc);
                        sx += cx_;
                        sy += cy_;
                        if (static_cast<unsigned long long>(sx) < static_cast<unsigned long long>(w) &&
                            static_cast<unsigned long long>(sy) < static_cast<unsigned long long>(h))
                            Copy3(d, base + stride * static_cast<std::size_t>(sy) + 3 * static_cast<std::size_t>(sx));
                        else
                            Put(d, bg_);
                    }
                }
            }
        }
    }
}

RotatedSize RotatedSizeFor(int width, int height, double angle) {
    const Geometry g = MakeGeometry(width, height, angle);
    return {g.width, g.height};
}

TBitmap CreateRotatedBitmap(const TBitmap& source, double angle, TColor background) {
    const TurnedRows turned(source, angle, background);
    TBitmap out(turned.Width(), turned.Height());
    constexpr int kBand = 64;  // 192 bytes of each source row: whole cache lines
    std::uint8_t* rows[kBand];
    for (int y = 0; y < out.Height(); y += kBand) {
        const int n = std::min(kBand, out.Height() - y);
        for (int k = 0; k < n; ++k) rows[k] = out.ScanLine(y + k);
        turned.Fill(y, n, rows);
    }
    return out;
}

namespace detail {
TBitmap CreateRotatedBitmapByFormula(const TBitmap& source, double angle, TColor background) {
    if (source.Empty()) return {};
    return ByFormula(source, MakeGeometry(source.Width(), source.Height(), angle), background);
}
}  // namespace detail

}  // namespace tolvenor
