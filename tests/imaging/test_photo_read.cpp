// SPDX-License-Identifier: GPL-3.0-or-later
// Each photo is read once: libjpeg parses its header one time, and the
// decode or the coefficient read goes on from that parse, whether the photo
// is turned the usual way or on its coefficients, kept, stood upright or
// stripped; a phone photo's pictures are each parsed once more, and a dry
// run parses the photo once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/jpeg_session.h"
#include "imaging/rotate.h"
#include "testkit/phone_photo.h"
#include "testkit/testkit.h"

using namespace tolvenor;

namespace {

class OpenGate : public IMemoryGate {
public:
    bool Enter(std::size_t) override { return true; }
    void Leave(std::size_t) override {}
};

// The header parses `work` costs.
template <class Work>
unsigned long long ParsesOf(Work work) {
    const unsigned long long before = detail::JpegHeaderParses();
    work();
    return detail::JpegHeaderParses() - before;
}

TEST(PhotoRead, EachPhotosHeaderIsParsedOnceOnEveryPath) {
    testkit::TempDir dir;
    OpenGate gate;
    for (const int orientation : {1, 6}) {
        const std::string source = dir / ("photo" + std::to_string(orientation) + ".jpg");
        testkit::JpegOptions options;
        options.exif = testkit::CameraExif(64, 48, orientation);
        testkit::WriteJpegFile(source, testkit::PhotoLikeBitmap(64, 48), options);
        for (const int angle : {90, 37})
            for (const bool lossless : {false, true})
                for (const bool keep : {true, false})
                    for (const bool upright : {false, true}) {
                        SCOPED_TRACE("orientation " + std::to_string(orientation) + ", angle " +
                                     std::to_string(angle) + (lossless ? ", lossless" : "") +
                                     (keep ? ", kept" : ", stripped") + (upright ? ", upright" : ""));
                        const TTurnRequest request{
                            angle, {.KeepMetadata = keep, .AutoOrient = upright, .Lossless = lossless}};
                        TTurnedPhoto turned;
                        EXPECT_EQ(ParsesOf([&] { turned = TurnPhoto(source, request, gate); }), 1u);
                        EXPECT_TRUE(turned.Made);
                        EXPECT_EQ(turned.Orientation, orientation);
                        // Made on the coefficients wherever it could be.
                        EXPECT_EQ(turned.Reencoded.has_value(), angle % 90 != 0 && lossless);
                        TTurnPreview preview;
                        EXPECT_EQ(ParsesOf([&] { preview = PreviewTurn(source, request); }), 1u);
                        EXPECT_EQ(preview.Orientation, orientation);
                    }
    }
}

TEST(PhotoRead, APhonePhotosPicturesAreEachParsedOnce) {
    testkit::TempDir dir;
    OpenGate gate;
    const std::string source = dir / "phone.jpg";
    testkit::WriteBytes(source, testkit::MakePhonePhoto({.video = true, .orientation = 6}).bytes);
    for (const bool lossless : {false, true})
        for (const bool upright : {false, true}) {
            SCOPED_TRACE(std::string(lossless ? "lossless" : "re-encoded") + (upright ? ", upright" : ""));
            TTurnedPhoto turned;
            // The primary and its gain map.
            EXPECT_EQ(ParsesOf([&] {
                          turned = TurnPhoto(source, {90, {.AutoOrient = upright, .Lossless = lossless}}, gate);
                      }),
                      2u);
            EXPECT_TRUE(turned.Made);
            EXPECT_TRUE(turned.LeftOutPictures.empty());
        }
}

}  // namespace
