// SPDX-License-Identifier: GPL-3.0-or-later
#include "testkit/shown.h"

namespace testkit {

using tolvenor::TBitmap;

TBitmap ShownWithOrientation(const TBitmap& stored, int orientation) {
    const int w = stored.Width(), h = stored.Height();
    const bool sideways = orientation >= 5 && orientation <= 8;
    TBitmap shown(sideways ? h : w, sideways ? w : h);
    for (int y = 0; y < shown.Height(); ++y)
        for (int x = 0; x < shown.Width(); ++x) {
            // Where the stored pixel lies, as the EXIF rules name the side
            // its row 0 and its column 0 are shown at.
            int sx = x, sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x, sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y, sy = x; break;
                case 6: sx = y, sy = h - 1 - x; break;
                case 7: sx = w - 1 - y, sy = h - 1 - x; break;
                case 8: sx = w - 1 - y, sy = x; break;
                default: break;
            }
            shown.SetPixel(x, y, stored.Pixel(sx, sy));
        }
    return shown;
}

TBitmap TurnedQuarters(const TBitmap& picture, int quarters) {
    TBitmap turned = picture;
    for (int k = 0; k < ((quarters % 4) + 4) % 4; ++k) {
        const int w = turned.Width(), h = turned.Height();
        TBitmap next(h, w);
        // A quarter turn counter-clockwise: the right column becomes the top row.
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < h; ++x) next.SetPixel(x, y, turned.Pixel(w - 1 - y, x));
        turned = std::move(next);
    }
    return turned;
}

TBitmap StoredForOrientation(const TBitmap& upright, int orientation) {
    // Found among the eight moves of the upright picture, by the rules above.
    for (int quarters = 0; quarters < 4; ++quarters)
        for (const bool mirror : {false, true}) {
            TBitmap candidate = TurnedQuarters(upright, quarters);
            if (mirror) candidate = ShownWithOrientation(candidate, 2);
            if (ShownWithOrientation(candidate, orientation) == upright) return candidate;
        }
    return upright;
}

TBitmap QuadrantBitmap(int width, int height) {
    static constexpr tolvenor::TColor kColours[] = {{220, 40, 40}, {40, 200, 60}, {40, 60, 220}, {230, 220, 60}};
    TBitmap b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.SetPixel(x, y, kColours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)]);
    return b;
}

}  // namespace testkit
