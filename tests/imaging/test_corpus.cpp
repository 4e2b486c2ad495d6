// SPDX-License-Identifier: GPL-3.0-or-later
// Files written by other programs and cameras: every one is either turned,
// reported as unreadable, or refused with a message; nothing crashes, leaks
// or hangs.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/paths.h"
#include "batch/rotate_file.h"
#include "imaging/jpeg_codec.h"
#include "imaging/metadata.h"
#include "imaging/rotate.h"
#include "testkit/testkit.h"

using namespace tolvenor;

namespace {

struct CorpusFile {
    std::string path;
    bool djpeg_decodes;     // libjpeg's own tool decodes it, perhaps with warnings
    bool djpeg_ends_early;  // and says its data ended early
    int width = 0, height = 0;
};

std::vector<CorpusFile> ReadManifest(const std::string& dir) {
    std::vector<CorpusFile> files;
    std::ifstream in(dir + "/MANIFEST.tsv");
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) cols.push_back(col);
        if (cols.size() < 9) continue;
        CorpusFile f;
        f.path = dir + "/" + cols[0];
        f.djpeg_decodes = cols[8].rfind("ok", 0) == 0 || cols[8].rfind("warn", 0) == 0;
        f.djpeg_ends_early = f.djpeg_decodes && cols[9].find("Premature end of JPEG file") != std::string::npos;
        if (f.djpeg_decodes) {
            f.width = std::atoi(cols[3].c_str());
            f.height = std::atoi(cols[4].c_str());
        }
        files.push_back(f);
    }
    return files;
}

TEST(Corpus, EveryFileIsTurnedReportedOrRefused) {
    const std::string dir = testkit::CorpusDir();
    if (dir.empty())
        GTEST_SKIP() << "no JPEG corpus at " << TOLVENOR_CORPUS_DIR
                     << " (configure with -DTOLVENOR_CORPUS_DIR=<folder> to run against one)";
    const std::vector<CorpusFile> files = ReadManifest(dir);
    ASSERT_GT(files.size(), 50u);

    testkit::TempDir out;
    const int descriptors = testkit::OpenDescriptorCount();
    std::map<std::string, int> outcomes;
    for (const CorpusFile& f : files) {
        SCOPED_TRACE(f.path);
        const std::string dst = out / "turned.jpg";
        std::filesystem::remove(dst);
        testkit::RecordingBox box;
        // A photo whose index or directory tells of parts its bytes do not
        // hold is left as it is, however well its primary decodes.
        bool parts_disagree = false;
        try {
            if (Rotate(f.path, dst, {90, {.Quality = 75}}, box)) {
                ++outcomes["written"];
                // Data ending early is warned about; metadata that cannot
                // be read, and what follows the picture, are left out and
                // told, by name, in a note.
                std::size_t ends_early = 0, left_out = 0, parts_left_out = 0;
                for (const std::string& w : box.warnings) {
                    if (w.rfind("Data of \"" + f.path + "\" ends early", 0) == 0)
                        ++ends_early;
                    else
                        ADD_FAILURE() << w;
                }
                for (const std::string& n : box.notes) {
                    if (n.rfind("Metadata left out of \"" + f.path + "\": ", 0) == 0)
                        ++left_out;
                    else if (n.rfind("Left out of \"" + f.path + "\": ", 0) == 0)
                        ++parts_left_out;
                    else
                        ADD_FAILURE() << n;
                }
                if (ends_early) ++outcomes["written, ends early"];
                if (left_out) ++outcomes["written, metadata left out"];
                if (parts_left_out) ++outcomes["written, parts left out"];
                EXPECT_LE(parts_left_out, 1u);
                EXPECT_TRUE(box.infos.empty());
                EXPECT_EQ(ends_early, f.djpeg_ends_early ? 1u : 0u);
                const auto bytes = testkit::ReadBytes(dst);
                if (std::filesystem::file_size(f.path) == 0) {
                    EXPECT_TRUE(bytes.empty());
                    continue;
                }
                const JpegHeader h = ReadJpegHeader(bytes.data(), bytes.size());
                if (f.djpeg_decodes) {
                    EXPECT_EQ(h.width, f.height);
                    EXPECT_EQ(h.height, f.width);
                }
            } else {
                ++outcomes["reported"];
                ASSERT_EQ(box.infos.size(), 1u);
                parts_disagree = box.infos[0].rfind("Left \"" + f.path + "\": its parts do not agree (", 0) == 0;
                if (!parts_disagree) {
                    EXPECT_EQ(box.infos, std::vector<std::string>{"Error in reading file \"" + f.path + "\"."});
                }
                EXPECT_FALSE(std::filesystem::exists(dst));
            }
        } catch (const EJPEG& e) {
            ++outcomes["jpeg error"];
            EXPECT_FALSE(f.djpeg_decodes) << e.what();
            EXPECT_FALSE(std::filesystem::exists(dst));
        } catch (const EInvalidGraphic& e) {
            ++outcomes["not named as JPEG"];
            EXPECT_FALSE(IsJpegPath(f.path)) << e.what();
        }
        // A file that libjpeg's own tool decodes, named as a JPEG, is turned.
        if (f.djpeg_decodes && IsJpegPath(f.path) && !parts_disagree) {
            EXPECT_TRUE(std::filesystem::exists(dst));
        }
    }
    EXPECT_EQ(testkit::OpenDescriptorCount(), descriptors);
    for (const auto& [outcome, count] : outcomes) std::printf("%-20s %d\n", outcome.c_str(), count);
    EXPECT_GT(outcomes["written"], 0);
    EXPECT_GT(outcomes["reported"], 0);
}

// Asked for lossless quarter turns, a real-world file that jpegtran turns
// perfectly is turned into the coefficients jpegtran makes; one it cannot
// is turned the usual way and named with the reason.
TEST(Corpus, LosslessTurnsMatchJpegtranOrAreReencodedWithAReason) {
    const std::string dir = testkit::CorpusDir();
    if (dir.empty()) GTEST_SKIP() << "no JPEG corpus at " << TOLVENOR_CORPUS_DIR;
    if (!testkit::HaveCommand("jpegtran")) GTEST_SKIP() << "no jpegtran";
    testkit::TempDir out;
    std::map<std::string, int> outcomes;
    for (const CorpusFile& f : ReadManifest(dir)) {
        if (!f.djpeg_decodes || !IsJpegPath(f.path) || f.djpeg_ends_early) continue;
        SCOPED_TRACE(f.path);
        const std::string dst = out / "turned.jpg", peer = out / "jpegtran.jpg";
        std::filesystem::remove(dst);
        std::filesystem::remove(peer);
        testkit::RecordingBox box;
        if (!Rotate(f.path, dst, {90, {.Quality = 75, .Lossless = true}}, box)) {
            ++outcomes["reported"];
            continue;
        }
        // The orientation is kept: under a mirrored one the stored pixels
        // turn the other way.
        const int orientation = ReadStoredOrientation(f.path);
        const bool mirrored = orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7;
        int status = -1;
        testkit::RunCommand("jpegtran -copy none -perfect -rotate " + std::string(mirrored ? "90" : "270") +
                                " -outfile " + testkit::Quoted(peer) + " " +
                                testkit::Quoted(f.path) + " 2>/dev/null",
                            &status);
        // Metadata that cannot be kept, and what follows the picture, are
        // told in notes of their own.
        std::vector<std::string> reencoded;
        for (const std::string& n : box.notes)
            if (n.rfind("Metadata left out of \"" + f.path + "\": ", 0) != 0 &&
                n.rfind("Left out of \"" + f.path + "\": ", 0) != 0)
                reencoded.push_back(n);
        if (reencoded.empty()) {
            ++outcomes["lossless"];
            // Status 2: jpegtran warned of the data, and turned it all the same.
            ASSERT_TRUE(status == 0 || (status == 2 && std::filesystem::exists(peer))) << status;
            EXPECT_TRUE(testkit::ReadCoefficients(testkit::ReadBytes(dst)).components ==
                        testkit::ReadCoefficients(testkit::ReadBytes(peer)).components);
        } else {
            ++outcomes["re-encoded"];
            ASSERT_EQ(reencoded.size(), 1u);
            // Where only the colour's edge blocks stand in the way, the
            // brightness still moves exactly (the closest form).
            EXPECT_TRUE(reencoded[0].rfind("Re-encoded \"" + f.path + "\": ", 0) == 0 ||
                        reencoded[0].rfind("Turned \"" + f.path + "\": brightness exact, colour re-encoded, as ", 0) == 0)
                << reencoded[0];
            if (reencoded[0].find("is not a whole number of") != std::string::npos) {
                EXPECT_NE(status, 0);
            }
        }
    }
    for (const auto& [outcome, count] : outcomes) std::printf("%-20s %d\n", outcome.c_str(), count);
    EXPECT_GT(outcomes["lossless"], 0);
    EXPECT_GT(outcomes["re-encoded"], 0);
}

}  // namespace
