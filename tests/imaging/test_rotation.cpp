// SPDX-License-Identifier: GPL-3.0-or-later
// Turning bitmaps: the pixel tables of the quarter, half and free turns, the
// angle normalisation, and the turned-picture component.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/orientation.h"
#include "imaging/rotate_image.h"
#include "imaging/rotation.h"
#include "testkit/testkit.h"

using namespace tolvenor;

namespace {

constexpr TColor kBackground{255, 255, 255};

// Pixels named by letters; '.' is the background.
TColor LetterColor(char letter) {
    if (letter == '.') return kBackground;
    const auto n = static_cast<std::uint8_t>(letter - 'a' + 1);
    return {n, static_cast<std::uint8_t>(n * 7), static_cast<std::uint8_t>(n * 13)};
}

TBitmap FromRows(const std::vector<std::string>& rows) {
    TBitmap b(static_cast<int>(rows.front().size()), static_cast<int>(rows.size()));
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) b.SetPixel(x, y, LetterColor(rows[y][x]));
    return b;
}

std::string ToRows(const TBitmap& b) {
    std::map<std::uint32_t, char> names;
    for (char c = 'a'; c <= 'z'; ++c) {
        const TColor col = LetterColor(c);
        names[(col.r << 16) | (col.g << 8) | col.b] = c;
    }
    names[0xFFFFFF] = '.';
    std::ostringstream out;
    for (int y = 0; y < b.Height(); ++y) {
        if (y) out << '/';
        for (int x = 0; x < b.Width(); ++x) {
            const TColor c = b.Pixel(x, y);
            const auto it = names.find((c.r << 16) | (c.g << 8) | c.b);
            out << (it == names.end() ? '?' : it->second);
        }
    }
    return out.str();
}

struct TurnCase {
    std::vector<std::string> source;
    double angle;
    std::string expected;  // rows joined by '/'
};

class PixelTable : public ::testing::TestWithParam<TurnCase> {};

TEST_P(PixelTable, TurnsAsTheTableSays) {
    const TurnCase& c = GetParam();
    const TBitmap result = CreateRotatedBitmap(FromRows(c.source), c.angle, kBackground);
    EXPECT_EQ(ToRows(result), c.expected);
}

const std::vector<std::string> k3x2{"abc", "def"};
const std::vector<std::string> k4x2{"abcd", "efgh"};
const std::vector<std::string> k2x3{"ab", "cd", "ef"};
const std::vector<std::string> k1x1{"a"};

INSTANTIATE_TEST_SUITE_P(Turns, PixelTable,
                         ::testing::Values(
                             // 3 x 2: an odd width loses no column and gains no background line.
                             TurnCase{k3x2, 0, "abc/def"}, TurnCase{k3x2, 90, "cf/be/ad"},
                             TurnCase{k3x2, 180, "fed/cba"}, TurnCase{k3x2, 270, "da/eb/fc"},
                             // 4 x 2: even sides turn as exact permutations.
                             TurnCase{k4x2, 0, "abcd/efgh"}, TurnCase{k4x2, 90, "dh/cg/bf/ae"},
                             TurnCase{k4x2, 180, "hgfe/dcba"}, TurnCase{k4x2, 270, "ea/fb/gc/hd"},
                             // 2 x 3: nor does an odd height.
                             TurnCase{k2x3, 0, "ab/cd/ef"}, TurnCase{k2x3, 90, "bdf/ace"},
                             TurnCase{k2x3, 270, "eca/fdb"}, TurnCase{k2x3, 180, "fe/dc/ba"},
                             // A free angle: nearest-neighbour sampling duplicates and skips pixels.
                             TurnCase{k4x2, 45, "..d./.cdh/bbg./af.."},
                             // 1 x 1.
                             TurnCase{k1x1, 0, "a"}, TurnCase{k1x1, 90, "a"}, TurnCase{k1x1, 180, "a"},
                             TurnCase{k1x1, 270, "a"}, TurnCase{k1x1, 360, "a"},
                             // Whole turns and negative angles normalise.
                             TurnCase{k4x2, 360, "abcd/efgh"}, TurnCase{k4x2, 720, "abcd/efgh"},
                             TurnCase{k4x2, -360, "abcd/efgh"}, TurnCase{k4x2, -90, "ea/fb/gc/hd"},
                             TurnCase{k4x2, 450, "dh/cg/bf/ae"}, TurnCase{k4x2, -270, "dh/cg/bf/ae"}));

// A turn by a multiple of 90 degrees, counter-clockwise, done by index
// arithmetic alone: the permutation that the quarter and half turns owe at
// every size.
TBitmap TurnedByIndex(const TBitmap& src, int angle) {
    const int w = src.Width(), h = src.Height();
    const int a = (angle % 360 + 360) % 360;
    const bool quarter = a == 90 || a == 270;
    TBitmap out(quarter ? h : w, quarter ? w : h);
    for (int y = 0; y < out.Height(); ++y)
        for (int x = 0; x < out.Width(); ++x)
            out.SetPixel(x, y,
                         a == 0     ? src.Pixel(x, y)
                         : a == 90  ? src.Pixel(w - 1 - y, x)
                         : a == 180 ? src.Pixel(w - 1 - x, h - 1 - y)
                                    : src.Pixel(y, h - 1 - x));
    return out;
}

// The vector kernels, where the processor has them, and the plain loops
// are each held to the permutation and to the formula.
class EveryKernel : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { detail::UsePortableTurn(GetParam()); }
    void TearDown() override { detail::UsePortableTurn(false); }
};

INSTANTIATE_TEST_SUITE_P(Rotation, EveryKernel, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Portable" : "Vector"; });

TEST_P(EveryKernel, QuarterAndHalfTurnsArePermutationsAtEverySmallSize) {
    for (int w = 1; w <= 9; ++w)
        for (int h = 1; h <= 9; ++h) {
            const TBitmap src = testkit::NumberedBitmap(w, h);
            for (int angle : {90, 180, 270, -90}) {
                const TBitmap turned = CreateRotatedBitmap(src, angle, kBackground);
                ASSERT_EQ(turned, TurnedByIndex(src, angle)) << w << " x " << h << " at " << angle;
                // Where no side is odd the formula has no half pixel to lose,
                // and these turns give what they always gave.
                if (w % 2 == 0 && h % 2 == 0) {
                    ASSERT_EQ(turned, detail::CreateRotatedBitmapByFormula(src, angle, kBackground))
                        << w << " x " << h << " at " << angle;
                }
            }
        }
}

TEST_P(EveryKernel, LargeQuarterTurnsCrossTileBordersExactly) {
    // Sizes that are not multiples of the copy blocks or of four, odd sides
    // on either axis, more than one band of rows.
    for (auto [w, h] : {std::pair{401, 233}, {131, 70}, {70, 131}, {257, 129}}) {
        const TBitmap src = testkit::NumberedBitmap(w, h);
        for (int angle : {90, 180, 270})
            EXPECT_EQ(CreateRotatedBitmap(src, angle, kBackground), TurnedByIndex(src, angle))
                << w << " x " << h << " at " << angle;
    }
}

TEST_P(EveryKernel, EveryExactMoveFollowsItsPixelRuleAcrossTileBorders) {
    // The eight moves an EXIF orientation and a turn make between them, on
    // sides below, at and past the kernels' blocks, odd on either axis:
    // result (x, y) is source (u', v') as TPixelMove defines it.
    for (auto [w, h] : {std::pair{1, 1}, {2, 7}, {7, 2}, {5, 3}, {131, 70}, {70, 131}, {257, 129}})
        for (int bits = 0; bits < 8; ++bits) {
            const TPixelMove move{(bits & 4) != 0, (bits & 2) != 0, (bits & 1) != 0};
            const TBitmap src = testkit::NumberedBitmap(w, h);
            TBitmap want(move.transpose ? h : w, move.transpose ? w : h);
            for (int y = 0; y < want.Height(); ++y)
                for (int x = 0; x < want.Width(); ++x) {
                    const int u = move.transpose ? y : x, v = move.transpose ? x : y;
                    want.SetPixel(x, y, src.Pixel(move.flip_x ? w - 1 - u : u, move.flip_y ? h - 1 - v : v));
                }
            ASSERT_EQ(MovePixels(src, move), want) << w << " x " << h << ", move " << bits;
        }
}

TEST_P(EveryKernel, FreeAnglesMatchTheLongDoubleFormulaPixelForPixel) {
    // Every whole degree, ties at multiples of 30 included, on sides odd and
    // even, small and large enough for the covered stretch of a row to matter.
    // The quarter and half turns among them owe the permutation instead.
    for (auto [w, h] : {std::pair{7, 5}, {40, 25}, {64, 64}, {301, 97}})
        for (int angle = -359; angle <= 359; angle += (w > 100 ? 7 : 1)) {
            const TBitmap src = testkit::NumberedBitmap(w, h);
            ASSERT_EQ(CreateRotatedBitmap(src, angle, kBackground),
                      angle % 90 == 0 ? TurnedByIndex(src, angle)
                                      : detail::CreateRotatedBitmapByFormula(src, angle, kBackground))
                << w << " x " << h << " at " << angle;
        }
    const TBitmap src = testkit::NumberedBitmap(31, 17);
    for (double angle : {0.5, 29.999999, 30.000001, 44.75, 89.9999, 1e-7, 359.99999})
        ASSERT_EQ(CreateRotatedBitmap(src, angle, kBackground),
                  detail::CreateRotatedBitmapByFormula(src, angle, kBackground))
            << angle;
}

// --- forcing the plain loops from outside the process ----------------------

constexpr const char* kPortableVariable = "TOLVENOR_PORTABLE_TURN";
constexpr int kPlainLoops = 3, kVectorAllowed = 4;

struct VariableCase {
    const char* value;  // nullptr: not set at all
    bool set_after_first_turn;
    bool plain_loops;
};

// Runs in a child process of its own, so that its first turn is the first
// of the process and the variable is read there.
[[noreturn]] void TurnAndReport(const VariableCase& c) {
    const auto apply = [&] {
        if (c.value)
            setenv(kPortableVariable, c.value, 1);
        else
            unsetenv(kPortableVariable);
    };
    unsetenv(kPortableVariable);
    if (!c.set_after_first_turn) apply();
    const TBitmap src = testkit::NumberedBitmap(8, 8);
    if (CreateRotatedBitmap(src, 90, kBackground) != TurnedByIndex(src, 90)) std::exit(1);
    if (c.set_after_first_turn) apply();
    std::exit(detail::PortableTurnInForce() ? kPlainLoops : kVectorAllowed);
}

TEST(PortableTurnVariableDeathTest, OneForcesThePlainLoopsForTheWholeRun) {
    // The threadsafe style starts the child afresh, with nothing read yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const VariableCase& c : std::vector<VariableCase>{{nullptr, false, false},
                                                           {"1", false, true},
                                                           {"0", false, false},
                                                           {"", false, false},
                                                           // read once: too late
                                                           {"1", true, false}}) {
        SCOPED_TRACE(std::string(c.value ? c.value : "(not set)") +
                     (c.set_after_first_turn ? " after the first turn" : ""));
        EXPECT_EXIT(TurnAndReport(c), ::testing::ExitedWithCode(c.plain_loops ? kPlainLoops : kVectorAllowed), "");
    }
}

TEST(Rotation, ResultSizes) {
    struct Case {
        int w, h;
        double angle;
        int rw, rh;
    };
    for (const Case& c : std::vector<Case>{{4000, 3000, 90, 3000, 4000},
                                           {4000, 3000, 180, 4000, 3000},
                                           {4000, 3000, 0, 4000, 3000},
                                           {4, 2, 45, 4, 4},
                                           {3, 2, 270, 2, 3},
                                           // |c|*W + |s|*H at 30 degrees: 866.03 + 250 and 500 + 433.01
                                           {1000, 500, 30, 1116, 933}}) {
        const RotatedSize s = RotatedSizeFor(c.w, c.h, c.angle);
        EXPECT_EQ(s.width, c.rw) << c.w << "x" << c.h << "@" << c.angle;
        EXPECT_EQ(s.height, c.rh) << c.w << "x" << c.h << "@" << c.angle;
    }
}

TEST(Rotation, FreeAngleKeepsEverySourcePixelItMapsAndBackgroundElsewhere) {
    // At 37 degrees every result pixel is either white or a copy of some
    // source pixel; numbered pixels make a copy recognisable.
    const TBitmap src = testkit::NumberedBitmap(40, 25);
    const TBitmap out = CreateRotatedBitmap(src, 37, kBackground);
    ASSERT_EQ(out.Width(), RotatedSizeFor(40, 25, 37).width);
    int copied = 0, background = 0;
    for (int y = 0; y < out.Height(); ++y)
        for (int x = 0; x < out.Width(); ++x) {
            const TColor c = out.Pixel(x, y);
            if (c == kBackground) {
                ++background;
                continue;
            }
            const unsigned n = c.r | (c.g << 8) | (c.b << 16);
            ASSERT_GE(n, 1u);
            ASSERT_LE(n, 40u * 25u);
            ++copied;
        }
    EXPECT_EQ(out.Pixel(0, 0), kBackground);
    EXPECT_EQ(out.Pixel(out.Width() - 1, out.Height() - 1), kBackground);
    EXPECT_GT(copied, 40 * 25 * 9 / 10);
    EXPECT_GT(background, 0);
}

// --- the turned-picture component -----------------------------------------

class RotateImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_ / "four-by-two.jpg";
        testkit::WriteJpegFile(path_, testkit::PhotoLikeBitmap(4, 2));
        odd_path_ = dir_ / "five-by-three.jpg";
        testkit::WriteJpegFile(odd_path_, testkit::PhotoLikeBitmap(5, 3));
    }
    testkit::TempDir dir_;
    std::string path_, odd_path_;
};

// The square holds `turned` with its top-left corner at (left, top) and the
// colour everywhere else.
void ExpectSquareHolds(const TBitmap& square, const TBitmap& turned, int left, int top) {
    for (int y = 0; y < square.Height(); ++y)
        for (int x = 0; x < square.Width(); ++x) {
            const bool inside = x >= left && x < left + turned.Width() && y >= top && y < top + turned.Height();
            EXPECT_EQ(square.Pixel(x, y), inside ? turned.Pixel(x - left, y - top) : clWindow)
                << "at " << x << "," << y;
        }
}

TEST_F(RotateImageTest, UniqueSizeGivesTheSquareWithTheTurnInItsTopLeftCorner) {
    struct Case {
        std::string path;
        int side;
    };
    // nearest(sqrt(6*6 + 4*4)) = nearest(7.21); nearest(sqrt(7*7 + 5*5)) = nearest(8.60)
    for (const Case& c : {Case{path_, 7}, Case{odd_path_, 9}})
        for (int angle : {0, 90, 45, 180, 270}) {
            SCOPED_TRACE(c.path + " at " + std::to_string(angle));
            TRotateImage image;
            image.Picture().LoadFromFile(c.path);
            image.SetAngle(angle);
            const TBitmap& square = image.RotatedBitmap();
            ASSERT_EQ(square.Width(), c.side);
            ASSERT_EQ(square.Height(), c.side);
            const TBitmap& picture = image.Picture().Graphic()->Bitmap();
            ExpectSquareHolds(
                square, angle % 90 == 0 ? TurnedByIndex(picture, angle) : CreateRotatedBitmap(picture, angle, clWindow),
                0, 0);
        }
}

TEST_F(RotateImageTest, CenterPlacesTheTurnInTheMiddleUnlessStretched) {
    TRotateImage image;
    image.Picture().LoadFromFile(path_);
    image.SetCenter(true);
    const TBitmap& picture = image.Picture().Graphic()->Bitmap();
    // 4 x 2 in a 7 x 7 square: offset (1, 2).
    EXPECT_EQ(image.RotatedBitmap().Pixel(1, 2), picture.Pixel(0, 0));
    EXPECT_EQ(image.RotatedBitmap().Pixel(0, 0), clWindow);
    image.SetStretch(true);
    EXPECT_EQ(image.RotatedBitmap().Pixel(0, 0), picture.Pixel(0, 0));

    // 5 x 3 turned to 3 x 5 in a 9 x 9 square: offset (3, 2), the whole
    // picture and nothing of the background inside.
    TRotateImage odd;
    odd.Picture().LoadFromFile(odd_path_);
    odd.SetCenter(true);
    odd.SetAngle(90);
    ExpectSquareHolds(odd.RotatedBitmap(), TurnedByIndex(odd.Picture().Graphic()->Bitmap(), 90), 3, 2);
}

TEST_F(RotateImageTest, RebuildsOnlyWhenAValueReallyChanges) {
    TRotateImage image;
    EXPECT_EQ(image.RotatedBitmap().Width(), 0);  // empty picture: 0 x 0
    image.Picture().LoadFromFile(path_);
    const int after_load = image.RebuildCount();
    EXPECT_EQ(after_load, 1);
    image.SetAngle(0);  // already 0: the load's own rebuild stands
    image.SetUniqueSize(true);
    image.SetCenter(false);
    image.SetStretch(false);
    image.SetTransparent(false);
    EXPECT_EQ(image.RebuildCount(), after_load);
    EXPECT_EQ(image.RotatedBitmap().Width(), 7);

    image.SetAngle(90);
    image.SetUniqueSize(false);
    EXPECT_EQ(image.RebuildCount(), after_load + 2);
    EXPECT_EQ(image.RotatedBitmap().Width(), 2);
    EXPECT_EQ(image.RotatedBitmap().Height(), 4);
    image.SetColor(TColor{0, 0, 0});  // a colour change always rebuilds
    EXPECT_EQ(image.RebuildCount(), after_load + 3);
}

TEST(RotateImage, SquareSideForLargePicturesDoesNotOverflow) {
    EXPECT_EQ(UniqueSquareSide(4, 2), 7);
    EXPECT_EQ(UniqueSquareSide(40000, 40000), 56571);
}

}  // namespace
