// SPDX-License-Identifier: GPL-3.0-or-later

// Photos with XMP in whole runs: however many jobs read them at once and
// whatever namespaces one photo binds, every photo's packet comes out as
// its own, with only the turned picture's values changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "batch/run.h"
#include "batch/run_fixture.h"
#include "batch/scan.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using namespace tolvenor;
using Bytes = std::vector<std::uint8_t>;

namespace {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kPhotos = 24, kRuns = 2;  // the sanitizers are many times slower
#else
constexpr int kPhotos = 300, kRuns = 5;
#endif

constexpr const char* kDc = "http://purl.org/dc/elements/1.1/";

// An editor's packet in several namespaces for a 64 x 48 photo stored
// turned, or, with `width` 48 and orientation 1, as it must be written
// after a quarter turn. `dc` is the URI the dc prefix is bound to.
std::string Packet(unsigned seed, int orientation, int width, int height, const std::string& dc = kDc) {
    const std::string n = std::to_string(seed);
    return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
           "<rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/'"
           " xmlns:exif='http://ns.adobe.com/exif/1.0/' xmlns:xmp='http://ns.adobe.com/xap/1.0/'"
           " xmlns:dc='" +
           dc +
           "' xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'"
           " xmlns:Iptc4xmpCore='http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/'"
           " xmlns:crs='http://ns.adobe.com/camera-raw-settings/1.0/'"
           " tiff:Orientation='" +
           std::to_string(orientation) + "' exif:PixelXDimension='" + std::to_string(width) +
           "' exif:PixelYDimension='" + std::to_string(height) + "' xmp:Rating='" + std::to_string(seed % 6) +
           "' photoshop:City='Town " + n + "' Iptc4xmpCore:Location='Place " + n + "' crs:Exposure2012='+0." + n +
           "'>\n"
           "<dc:creator><rdf:Seq><rdf:li>Person " +
           n + "</rdf:li></rdf:Seq></dc:creator>\n<dc:rights><rdf:Alt><rdf:li xml:lang='x-default'>Rights " + n +
           "</rdf:li></rdf:Alt></dc:rights>\n</rdf:Description></rdf:RDF></x:xmpmeta>\n" + std::string(100, ' ') +
           "<?xpacket end='w'?>";
}

void WritePhoto(const fs::path& path, unsigned seed, const std::string& xmp) {
    testkit::JpegOptions options;
    options.xmp = xmp;
    fs::create_directories(path.parent_path());
    testkit::WriteJpegFile(path.string(), testkit::PhotoLikeBitmap(64, 48, seed), options);
}

// The packet of a JPEG file's XMP segment, empty when it has none.
std::string XmpOf(const fs::path& path) {
    const std::string signature("http://ns.adobe.com/xap/1.0/", 29);
    for (const testkit::JpegSegment& s : testkit::JpegSegments(testkit::ReadBytes(path.string()))) {
        const std::string payload(s.payload.begin(), s.payload.end());
        if (s.marker == 0xE1 && payload.rfind(signature, 0) == 0) return payload.substr(signature.size());
    }
    return {};
}

// The photo's seed, from its name "p<seed>.jpg".
unsigned SeedOf(const fs::path& path) { return static_cast<unsigned>(std::stoul(path.stem().string().substr(1))); }

TEST(BatchRunXmp, APhotoThatRebindsDcSpoilsNoneOfTheOthers) {
    testkit::TempDir tmp;
    const fs::path src = tmp.path() / "src";
    for (unsigned seed = 1; seed <= 6; ++seed) WritePhoto(src / ("p" + std::to_string(seed) + ".jpg"), seed, "");
    // The photo the run takes first is the one that binds dc elsewhere.
    TPathList entries, folders, files;
    ScanDir(src.string(), "*.*", entries);
    SelectJpegFiles(entries, folders, files);
    ASSERT_EQ(files.size(), 6u);
    const std::string foreign = "http://example.com/not-dublin-core/";
    for (const fs::path file : files)
        WritePhoto(file, SeedOf(file), Packet(SeedOf(file), 6, 64, 48, file == files.front() ? foreign : kDc));

    runtest::Recorder rec;
    TBatchOptions o = runtest::Options(src.string());
    o.Jobs = 2;
    runtest::MakeRun(rec).Start(o);
    ASSERT_EQ(rec.Sources().size(), 6u);
    ASSERT_EQ(rec.Sources().front(), files.front());

    for (const fs::path file : files) {
        SCOPED_TRACE(file);
        const unsigned seed = SeedOf(file);
        EXPECT_EQ(XmpOf(file), Packet(seed, 1, 48, 64, file == files.front() ? foreign : kDc));
        if (file != files.front() && testkit::HaveCommand("exiftool")) {
            EXPECT_EQ(
                testkit::ExifToolTags(file, {"XMP-dc:Creator", "XMP-dc:Rights", "XMP-tiff:Orientation"}),
                (std::vector<std::string>{"Person " + std::to_string(seed), "Rights " + std::to_string(seed), "1"}));
        }
    }
}

// Every photo carries a packet of its own; runs on one to four jobs, a few
// each, must all write the same files, each with its packet made true.
TEST(BatchRunXmp, EveryNumberOfJobsKeepsEveryPhotosXmp) {
    testkit::TempDir tmp(fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path());
    const fs::path src = tmp.path() / "src";
    for (unsigned seed = 1; seed <= kPhotos; ++seed)
        WritePhoto(src / (seed % 2 ? "a" : "b") / ("p" + std::to_string(seed) + ".jpg"), seed,
                   Packet(seed, 6, 64, 48, seed % 7 == 0 ? "http://example.com/elsewhere/" : kDc));

    std::map<std::string, Bytes> first;
    for (int jobs = 1; jobs <= 4; ++jobs) {
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE(testing::Message() << jobs << " jobs, run " << run);
            const fs::path out = tmp.path() / ("out" + std::to_string(jobs) + "_" + std::to_string(run));
            runtest::Recorder rec;
            TBatchOptions o = runtest::Options(src.string(), TFileOption::OtherFolder);
            o.OutputFolder = out.string();
            o.Jobs = jobs;
            runtest::MakeRun(rec).Start(o);
            std::map<std::string, Bytes> written;
            for (const std::string& name : runtest::FilesBelow(out)) {
                written[name] = testkit::ReadBytes((out / name).string());
                if (first.empty()) {
                    const unsigned seed = SeedOf(name);
                    EXPECT_EQ(XmpOf(out / name),
                              Packet(seed, 1, 48, 64, seed % 7 == 0 ? "http://example.com/elsewhere/" : kDc))
                        << name;
                }
            }
            ASSERT_EQ(written.size(), static_cast<std::size_t>(kPhotos));
            if (first.empty())
                first = std::move(written);
            else
                EXPECT_TRUE(written == first);
            fs::remove_all(out);
        }
    }
}

}  // namespace
