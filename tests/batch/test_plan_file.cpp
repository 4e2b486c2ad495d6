// SPDX-License-Identifier: GPL-3.0-or-later
// The plan file: its lines read into moves, its wrong lines refused with
// their numbers, and what the writer writes read back the same.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "batch/plan_file.h"
#include "imaging/orientation.h"
#include "testkit/testkit.h"

namespace {

using namespace tolvenor;

// Reference moves, pixel by pixel, as a person would do them by hand.
TBitmap FlipLeftRight(const TBitmap& b) {
    TBitmap out(b.Width(), b.Height());
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) out.SetPixel(b.Width() - 1 - x, y, b.Pixel(x, y));
    return out;
}

TBitmap FlipTopBottom(const TBitmap& b) {
    TBitmap out(b.Width(), b.Height());
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) out.SetPixel(x, b.Height() - 1 - y, b.Pixel(x, y));
    return out;
}

// A quarter turn clockwise: the top row becomes the right column.
TBitmap QuarterClockwise(const TBitmap& b) {
    TBitmap out(b.Height(), b.Width());
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) out.SetPixel(b.Height() - 1 - y, x, b.Pixel(x, y));
    return out;
}

TBitmap ByHand(const TBitmap& b, const std::string& flip, int clockwise) {
    TBitmap out = flip == "horizontal" ? FlipLeftRight(b) : flip == "vertical" ? FlipTopBottom(b) : b;
    for (int k = ((clockwise % 360) + 360) % 360 / 90; k > 0; --k) out = QuarterClockwise(out);
    return out;
}

TEST(PlanFile, EachFlipAndTurnIsTheFlipThenTheTurn) {
    const TBitmap b = testkit::NumberedBitmap(5, 3);
    for (const char* flip : {"none", "horizontal", "vertical"})
        for (int clockwise : {0, 90, 180, 270, -90, 450, -720}) {
            SCOPED_TRACE(std::string(flip) + " " + std::to_string(clockwise));
            const std::string line = "{\"path\": \"a.jpg\", \"rotate\": " + std::to_string(clockwise) +
                                     ", \"flip\": \"" + flip + "\"}";
            const std::vector<TPlanEntry> plan = ReadPlan(line);
            ASSERT_EQ(plan.size(), 1u);
            EXPECT_FALSE(plan[0].AsCamera);
            EXPECT_FALSE(plan[0].FreeAngle);
            EXPECT_EQ(MovePixels(b, plan[0].Move), ByHand(b, flip, clockwise));
        }
}

TEST(PlanFile, GoodLinesAndTheirMoves) {
    struct Case {
        const char* line;
        const char* path;
        bool camera;
        TPixelMove move;
        std::optional<int> free_angle;
    };
    const Case cases[] = {
        {R"({"path": "a.jpg"})", "a.jpg", false, {}, {}},
        {R"({"path": "./trip//b.JPG", "rotate": 0, "flip": "none"})", "trip/b.JPG", false, {}, {}},
        {R"({"flip": "horizontal", "path": "x/../c.jpg"})", "c.jpg", false, {false, true, false}, {}},
        {R"({"path": "d.jpg", "rotate": 90})", "d.jpg", false, TPixelMove::Turn(-90), {}},
        {R"({"path": "e.jpg", "orient": "camera"})", "e.jpg", true, {}, {}},
        {R"({"path": "f.jpg", "rotate": 37})", "f.jpg", false, {}, 37},
        {R"({"path": "g.jpg", "rotate": -100, "flip": "vertical"})", "g.jpg", false, {false, false, true}, -100},
        {R"({"path": "h.jpg", "rotate": 2147483647})", "h.jpg", false, {}, 2147483647},
        {R"({"path": "\u00e9t\u00e9 #1.jpg", "rotate": 180})", "\xc3\xa9t\xc3\xa9 #1.jpg", false,
         TPixelMove::Turn(180), {}},
        // A line of --suggest that decided a turn, as it is printed.
        {R"({"path": "s.jpg", "turn": 90, "confidence": 0.97, "cue": "faces"})", "s.jpg", false,
         TPixelMove::Turn(-90), {}},
        {R"({"path": "t.jpg", "turn": 0, "confidence": 0.5, "cue": "text", "tags": "EXIF orientation 6, XMP orientation 1"})",
         "t.jpg", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<TPlanEntry> plan = ReadPlan(c.line);
        ASSERT_EQ(plan.size(), 1u);
        EXPECT_EQ(plan[0].Path, c.path);
        EXPECT_EQ(plan[0].AsCamera, c.camera);
        EXPECT_EQ(plan[0].Move, c.move);
        EXPECT_EQ(plan[0].FreeAngle, c.free_angle);
    }
}

TEST(PlanFile, EntriesComeInFileOrderAndBlankLinesAreSkipped) {
    const std::vector<TPlanEntry> plan =
        ReadPlan("\n{\"path\": \"z.jpg\"}\r\n  \t\n{\"path\": \"a.jpg\", \"rotate\": 270}\n\n");
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].Path, "z.jpg");
    EXPECT_EQ(plan[1].Path, "a.jpg");
    EXPECT_EQ(plan[1].Move, TPixelMove::Turn(90));
    EXPECT_TRUE(ReadPlan("").empty());
}

TEST(PlanFile, WrongLinesAreRefusedWithTheirNumbers) {
    struct Case {
        std::string text;
        std::size_t line;
        const char* why;
    };
    const std::string good = "{\"path\": \"ok.jpg\"}\n";
    const std::vector<Case> cases = {
        {"{\"path\": \"/etc/a.jpg\"}", 1, "absolute"},
        {good + "{\"path\": \"../a.jpg\"}", 2, "leads out"},
        {good + "\n{\"path\": \"x/../../a.jpg\"}", 3, "leads out"},
        {"{\"path\": \"a\\u0000.jpg\"}", 1, "NUL"},
        {"{\"path\": \"\"}", 1, "empty"},
        {"{\"path\": \"x/..\"}", 1, "folder itself"},
        {good + "{\"path\": \"./ok.jpg\", \"rotate\": 90}", 2, "same photo as line 1"},
        {"{\"path\": \"a.jpg\", \"rotation\": 90}", 1, "unknown key \"rotation\""},
        {R"({"path": "a.jpg", "turn": null, "abstain": "no cue"})", 1, "unknown key \"abstain\""},
        {R"({"path": "a.jpg", "turn": null})", 1, "\"turn\" is null"},
        {R"({"path": "a.jpg", "turn": 90, "rotate": 90})", 1, "\"turn\" cannot stand beside \"rotate\""},
        {R"({"path": "a.jpg", "turn": 90.5})", 1, "\"turn\" must be a whole number"},
        {R"({"path": "a.jpg", "turn": 90, "orient": "camera"})", 1, "beside"},
        {R"({"path": "a.jpg", "turn": 90, "confidence": "high"})", 1, "\"confidence\" must be a number"},
        {R"({"path": "a.jpg", "turn": 90, "cue": 3})", 1, "\"cue\" must be a text"},
        {"{\"path\": \"a.jpg\", \"path\": \"b.jpg\"}", 1, "\"path\" is given twice"},
        {"{\"path\": \"a.jpg\", \"rotate\": 90.5}", 1, "whole number"},
        {"{\"path\": \"a.jpg\", \"rotate\": 90.0}", 1, "whole number"},
        {"{\"path\": \"a.jpg\", \"rotate\": \"90\"}", 1, "whole number"},
        {"{\"path\": \"a.jpg\", \"rotate\": 2147483648}", 1, "beyond"},
        {"{\"path\": \"a.jpg\", \"rotate\": -2147483648}", 1, "beyond"},
        {"{\"path\": \"a.jpg\", \"rotate\": 99999999999999999999}", 1, "whole number"},
        {"{\"path\": \"a.jpg\", \"flip\": \"diagonal\"}", 1, "\"flip\" must be"},
        {"{\"path\": \"a.jpg\", \"flip\": true}", 1, "\"flip\" must be"},
        {"{\"path\": \"a.jpg\", \"orient\": \"camera\", \"rotate\": 0}", 1, "beside"},
        {"{\"path\": \"a.jpg\", \"orient\": \"camera\", \"flip\": \"none\"}", 1, "beside"},
        {"{\"path\": \"a.jpg\", \"orient\": \"upright\"}", 1, "\"orient\" must be \"camera\""},
        {"{\"rotate\": 90}", 1, "no \"path\""},
        {"{\"path\": 7}", 1, "must be a text"},
        {good + "{\"path\": \"b.jpg\"}\n[\"a.jpg\"]", 3, "not a JSON object"},
        {"{\"path\": \"a.jpg\", \"rotate\": -21e47483647}", 1, "not a JSON object"},
        {"{\"path\": \"a.jpg\"} {\"path\": \"b.jpg\"}", 1, "not a JSON object"},
        {"{\"path\": \"a.jpg\"", 1, "not a JSON object"},
        {"{\"path\": \"\xff.jpg\"}", 1, "not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ReadPlan(c.text);
            ADD_FAILURE() << "taken";
        } catch (const EPlanFileError& e) {
            EXPECT_EQ(e.Line(), c.line);
            EXPECT_NE(e.Why().find(c.why), std::string::npos) << e.Why();
            EXPECT_EQ(std::string(e.what()), "line " + std::to_string(c.line) + ": " + e.Why());
        }
    }
}

TEST(PlanFile, WhatIsWrittenReadsBackTheSame) {
    std::vector<TPlanEntry> entries;
    // Every one of the eight moves, each alone and before a free angle
    // where a line can say that, and the camera's.
    const TPixelMove eight[] = {{false, false, false}, {false, true, false}, {false, false, true},
                                {false, true, true},   {true, false, false}, {true, true, false},
                                {true, false, true},   {true, true, true}};
    int n = 0;
    for (const TPixelMove move : eight) entries.push_back({"m/" + std::to_string(n++) + ".jpg", false, move, {}});
    for (const TPixelMove move : {eight[0], eight[1], eight[2]})
        entries.push_back({"free " + std::to_string(n++) + ".jpg", false, move, -37 + n});
    entries.push_back({"camera.jpg", true, {}, {}});
    entries.push_back({"\xc3\xa9t\xc3\xa9/\"quoted\".jpg", false, eight[5], {}});

    const std::string text = PlanText(entries);
    EXPECT_EQ(ReadPlan(text), entries);
    EXPECT_EQ(text.substr(0, text.find('\n')), R"({"path":"m/0.jpg","rotate":0,"flip":"none"})");
    EXPECT_NE(text.find(R"({"path":"camera.jpg","orient":"camera"})"), std::string::npos);
    EXPECT_EQ(PlanText(ReadPlan(text)), text);
}

TEST(PlanFile, EntriesNoLineCanSayAreNotWritten) {
    const std::vector<std::vector<TPlanEntry>> refused = {
        {{"../a.jpg", false, {}, {}}},
        {{"./a.jpg", false, {}, {}}},
        {{"\xff.jpg", false, {}, {}}},
        {{"a.jpg", false, TPixelMove::Turn(90), 37}},
        {{"a.jpg", false, {}, 180}},
    };
    for (const auto& entries : refused) EXPECT_THROW(PlanText(entries), std::invalid_argument) << entries[0].Path;
}

// Mangled lines are refused or taken, never worse: the reader holds up
// under bytes no editor would write.
TEST(PlanFile, MangledLinesNeverBreakTheReader) {
    const std::vector<std::string> seeds = {
        R"({"path": "trip/a.jpg", "rotate": 90, "flip": "horizontal"})",
        R"({"path": "b.jpg", "orient": "camera"})",
        R"({"path": "../c.jpg", "rotate": -2147483647})",
    };
    static constexpr char kAlphabet[] = "{}[]\":,.-0123456789eE/\\u \n\0\xff" "abcdefghijklmnopqrstuvwxyz";
    const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
    std::mt19937 random(7);
    int taken = 0, refused = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string line = seeds[random() % seeds.size()];
        for (int edits = 1 + static_cast<int>(random() % 4); edits > 0 && !line.empty(); --edits) {
            const std::size_t at = random() % line.size();
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
                case 0: line[at] = c; break;
                case 1: line.insert(line.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                default: line.erase(at, 1 + random() % 3); break;
            }
        }
        try {
            for (const TPlanEntry& e : ReadPlan(line)) {
                EXPECT_EQ(NormalPlanPath(e.Path), e.Path);
                ++taken;
            }
        } catch (const EPlanFileError& e) {
            EXPECT_GE(e.Line(), 1u);
            ++refused;
        }
    }
    // Both ways out were walked.
    EXPECT_GT(taken, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
