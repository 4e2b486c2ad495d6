// SPDX-License-Identifier: GPL-3.0-or-later
// Text: Tesseract's orientation and script detection reads the shapes of
// the letters at the four turns and says which turn reads, with its own
// confidence. Photos without text give it too few letters, or letters it is
// not sure of; both are nothing to go by.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>

#include "base/errors.h"
#include "suggest/cue.h"
#include "suggest/per_thread.h"
#include "suggest/picture.h"

namespace tolvenor::suggest {

namespace {

// Paper is one tone, give or take this much, over at least this share of
// the picture, with at least this share of darker marks.
constexpr int kPaperSpread = 24;
constexpr double kLeastPaper = 0.5;
constexpr double kLeastInk = 0.005;
// Text in a photo is read at the first longer side, a page at up to the
// second.
constexpr int kTextSide = 1024;
constexpr int kPageSide = 2048;
// The least letter size (LetterSize) a page is read at. On the labelled set
// (bench/suggest_bench.sh) Tesseract read pages whose letters were 6 pixels
// a half turn wrong with confidences up to 10.6, and none from 8 on.
constexpr int kLeastLetter = 8;
// Tesseract's orientation confidence from which its answer is taken. On
// the labelled set (bench/suggest_bench.sh) every wrong answer on a page
// came below 6 and most right ones far above it.
constexpr float kLeastConfidence = 6.5F;
// What counts as sure: the confidence given is its share of this.
constexpr float kFullConfidence = 8.0F;

tesseract::TessBaseAPI& Tesseract() {
    return PerThread([] {
        auto made = std::make_unique<tesseract::TessBaseAPI>();
        if (made->Init(TOLVENOR_TESSDATA, "osd", tesseract::OEM_TESSERACT_ONLY) != 0)
            throw EFOpenError(std::string(TOLVENOR_TESSDATA) + "/osd.traineddata",
                              "Tesseract cannot load its orientation data.");
        made->SetPageSegMode(tesseract::PSM_OSD_ONLY);
        // What it says of each page ("Too few characters") is no message
        // of ours.
        made->SetVariable("debug_file", "/dev/null");
        return made;
    });
}

TCueReading Read(const cv::Mat& gray) {
    // Tesseract keeps some of its parameters in globals that every instance
    // writes as it starts and reads as it works (debug_file among them), so
    // one page is read at a time; the faces and the decode still run side
    // by side.
    static std::mutex one_reader;
    const std::lock_guard<std::mutex> hold(one_reader);
    tesseract::TessBaseAPI& api = Tesseract();
    api.SetImage(gray.data, gray.cols, gray.rows, 1, static_cast<int>(gray.step));
    // A JPEG's density says nothing reliable; the letters' size in pixels is
    // what counts, and this one keeps Tesseract from guessing aloud.
    api.SetSourceResolution(300);
    int degrees = 0;
    float confidence = 0;
    const char* script = nullptr;
    float script_confidence = 0;
    TCueReading reading;
    const bool read = api.DetectOrientationScript(&degrees, &confidence, &script, &script_confidence);
    api.Clear();
    if (!read || confidence <= 0) return reading;
    reading.seen = true;
    reading.confidence = std::clamp(static_cast<double>(confidence) / kFullConfidence, 0.0, 1.0);
    // Tesseract gives the turn the page shows, clockwise; standing it upright
    // takes the same turn back.
    if (confidence >= kLeastConfidence) reading.turn = (360 - degrees) % 360;
    return reading;
}

// The median size of the marks on a page, the smaller of each one's sides
// (about a letter's height without ascenders), in pixels; 0 when none.
int LetterSize(const cv::Mat& gray) {
    cv::Mat ink, labels, stats, centres;
    cv::threshold(gray, ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    const int count = cv::connectedComponentsWithStats(ink, labels, stats, centres, 8);
    std::vector<int> sizes;
    for (int k = 1; k < count; ++k) {
        const int width = stats.at<int>(k, cv::CC_STAT_WIDTH), height = stats.at<int>(k, cv::CC_STAT_HEIGHT);
        // Specks and rules, pictures and frames are no letters.
        if (stats.at<int>(k, cv::CC_STAT_AREA) < 4 || width >= gray.cols / 10 || height >= gray.rows / 10) continue;
        sizes.push_back(std::min(width, height));
    }
    if (sizes.empty()) return 0;
    std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
    return sizes[sizes.size() / 2];
}

}  // namespace

TCueReading ReadText(const TBitmap& seen) { return Read(GrayAtMost(seen, kTextSide)); }

TCueReading ReadPage(const TBitmap& seen) {
    const cv::Mat gray = GrayAtMost(seen, kPageSide);
    TCueReading reading = Read(gray);
    if (reading.turn && LetterSize(gray) < kLeastLetter) reading.turn.reset();
    return reading;
}

bool LooksLikePaper(const TBitmap& seen) {
    // Small enough to count quickly, large enough for the tones to hold.
    const cv::Mat gray = GrayAtMost(seen, 256);
    int histogram[256] = {};
    for (int y = 0; y < gray.rows; ++y)
        for (int x = 0; x < gray.cols; ++x) ++histogram[gray.at<std::uint8_t>(y, x)];
    // The commonest bright tone, and how much of the picture lies within a
    // little of it.
    int paper = 128;
    for (int v = 128; v < 256; ++v)
        if (histogram[v] > histogram[paper]) paper = v;
    int near = 0, darker = 0;
    for (int v = 0; v < 256; ++v) {
        if (std::abs(v - paper) <= kPaperSpread) near += histogram[v];
        else if (v < paper - kPaperSpread) darker += histogram[v];
    }
    const double all = static_cast<double>(gray.total());
    return near >= kLeastPaper * all && darker >= kLeastInk * all;
}

}  // namespace tolvenor::suggest
