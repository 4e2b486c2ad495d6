// SPDX-License-Identifier: GPL-3.0-or-later
// Faces: a frontal-face cascade is trained on upright faces, so it finds
// them at the turn that stands the photo upright and hardly at the others;
// a second cascade of another kind confirms each one.
// The picture is searched at all four turns and one turn must stand clearly
// above the rest, in the faces found and in how sure the cascade is of them.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "base/errors.h"
#include "suggest/cue.h"
#include "suggest/per_thread.h"
#include "suggest/picture.h"

namespace tolvenor::suggest {

namespace {

// Faces are searched at this longer side: a face of a tenth of the
// picture's shorter side is then still above the cascade's smallest window,
// and the four searches cost what a reduced picture costs.
constexpr int kFaceSide = 480;
// What the cascade's last stage gives a face it is sure of; weaker ones are
// the textures that pass it by chance.
constexpr double kSureWeight = 1.0;
// How many times the best turn's weight must exceed the next one's.
constexpr double kClearMargin = 3.0;

// A face the second cascade looks at is at least this wide there: the
// crop around it is enlarged to it where the face is smaller.
constexpr int kCheckedFaceSide = 150;

std::unique_ptr<cv::CascadeClassifier> LoadCascade(const std::string& file) {
    auto made = std::make_unique<cv::CascadeClassifier>();
    if (!made->load(file)) throw EFOpenError(file, "It is no face cascade OpenCV can load.");
    return made;
}

// The finder: Haar features, sure of upright faces.
cv::CascadeClassifier& Cascade() {
    return PerThread(
        [] { return LoadCascade(std::string(TOLVENOR_OPENCV_CASCADES) + "/haarcascade_frontalface_default.xml"); });
}

// The checker: local binary patterns, trained apart. Cloudy textures
// (skies, foliage, plaster) pass the finder as sure faces now and then,
// as firmly as real faces; they do not pass both.
cv::CascadeClassifier& Checker() {
    return PerThread([] {
        return LoadCascade(std::string(TOLVENOR_OPENCV_LBP_CASCADES) + "/lbpcascade_frontalface_improved.xml");
    });
}

// Whether the checker finds a face about the size of `face` around it.
bool Confirmed(const cv::Mat& picture, const cv::Rect& face) {
    const int pad = face.width / 4;
    const cv::Rect around =
        cv::Rect(face.x - pad, face.y - pad, face.width + 2 * pad, face.height + 2 * pad) & cv::Rect(0, 0, picture.cols, picture.rows);
    const double up = std::max(1.0, static_cast<double>(kCheckedFaceSide) / face.width);
    cv::Mat crop;
    cv::resize(picture(around), crop, cv::Size(), up, up, cv::INTER_LINEAR);
    const int side = static_cast<int>(face.width * up);
    std::vector<cv::Rect> found;
    Checker().detectMultiScale(crop, found, 1.05, 3, 0, cv::Size(side / 2, side / 2), cv::Size(side * 3 / 2, side * 3 / 2));
    return !found.empty();
}

struct TTurnFaces {
    int count = 0;
    double weight = 0;  // the sure faces' weights added up
};

TTurnFaces FacesAt(const cv::Mat& gray, int turn) {
    cv::Mat turned;
    if (turn == 0)
        turned = gray;
    else
        cv::rotate(gray, turned, turn == 90 ? cv::ROTATE_90_CLOCKWISE
                                 : turn == 180 ? cv::ROTATE_180
                                               : cv::ROTATE_90_COUNTERCLOCKWISE);
    std::vector<cv::Rect> faces;
    std::vector<int> levels;
    std::vector<double> weights;
    const int smallest = std::max(24, std::min(turned.cols, turned.rows) / 12);
    Cascade().detectMultiScale(turned, faces, levels, weights, 1.15, 5, 0, cv::Size(smallest, smallest), cv::Size(),
                               true);
    TTurnFaces found;
    for (std::size_t k = 0; k < faces.size(); ++k) {
        if (weights[k] < kSureWeight || !Confirmed(turned, faces[k])) continue;
        ++found.count;
        found.weight += weights[k];
    }
    return found;
}

}  // namespace

TCueReading ReadFaces(const TBitmap& seen) {
    static std::once_flag once;
    // The workers already keep every core busy, a photo each; OpenCV's own
    // threads would only make the photos wait on each other.
    std::call_once(once, [] { cv::setNumThreads(1); });
    const cv::Mat gray = GrayAtMost(seen, kFaceSide);
    std::array<TTurnFaces, 4> at;
    for (int k = 0; k < 4; ++k) at[k] = FacesAt(gray, 90 * k);
    std::array<int, 4> order{0, 1, 2, 3};
    std::sort(order.begin(), order.end(), [&](int a, int b) { return at[a].weight > at[b].weight; });
    const TTurnFaces& best = at[order[0]];
    const TTurnFaces& next = at[order[1]];
    TCueReading reading;
    reading.seen = best.count > 0;
    if (!reading.seen) return reading;
    reading.confidence = best.weight / (best.weight + next.weight + 1.0);
    if (best.weight >= kClearMargin * next.weight && best.count >= next.count) reading.turn = 90 * order[0];
    return reading;
}

}  // namespace tolvenor::suggest
