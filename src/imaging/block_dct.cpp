// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/block_dct.h"

#include <cmath>

namespace tolvenor {

namespace {

// basis[u][x] = C(u) / 2 * cos((2x + 1) u pi / 16), C(0) = 1 / sqrt(2):
// the orthonormal basis JPEG's transform is written in, so that the
// forward transform is basis * block * basis^T and the inverse its
// transpose.
struct Basis {
    double v[DCTSIZE][DCTSIZE];
    Basis() {
        for (int u = 0; u < DCTSIZE; ++u)
            for (int x = 0; x < DCTSIZE; ++x)
                v[u][x] = (u == 0 ? std::sqrt(0.5) : 1.0) / 2.0 * std::cos((2 * x + 1) * u * M_PI / 16.0);
    }
};

const Basis& TheBasis() {
    static const Basis basis;
    return basis;
}

}  // namespace

void InverseDct(const JCOEF* coefficients, const UINT16* table, std::uint8_t* samples, std::size_t stride) {
    const auto& b = TheBasis().v;
    double f[DCTSIZE][DCTSIZE], rows[DCTSIZE][DCTSIZE];
    for (int k = 0; k < DCTSIZE2; ++k) f[k / DCTSIZE][k % DCTSIZE] = static_cast<double>(coefficients[k]) * table[k];
    // Along each row of frequencies first, then down the columns.
    for (int v = 0; v < DCTSIZE; ++v)
        for (int x = 0; x < DCTSIZE; ++x) {
            double s = 0;
            for (int u = 0; u < DCTSIZE; ++u) s += b[u][x] * f[v][u];
            rows[v][x] = s;
        }
    for (int y = 0; y < DCTSIZE; ++y)
        for (int x = 0; x < DCTSIZE; ++x) {
            double s = 0;
            for (int v = 0; v < DCTSIZE; ++v) s += b[v][y] * rows[v][x];
            const long level = std::lround(s) + 128;
            samples[y * stride + x] = static_cast<std::uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
        }
}

void ForwardDct(const std::uint8_t* samples, std::size_t stride, const UINT16* table, JCOEF* coefficients) {
    const auto& b = TheBasis().v;
    double rows[DCTSIZE][DCTSIZE];
    for (int y = 0; y < DCTSIZE; ++y)
        for (int u = 0; u < DCTSIZE; ++u) {
            double s = 0;
            for (int x = 0; x < DCTSIZE; ++x) s += b[u][x] * (samples[y * stride + x] - 128.0);
            rows[y][u] = s;
        }
    for (int v = 0; v < DCTSIZE; ++v)
        for (int u = 0; u < DCTSIZE; ++u) {
            double s = 0;
            for (int y = 0; y < DCTSIZE; ++y) s += b[v][y] * rows[y][u];
            coefficients[v * DCTSIZE + u] = static_cast<JCOEF>(std::lround(s / table[v * DCTSIZE + u]));
        }
}

}  // namespace tolvenor
