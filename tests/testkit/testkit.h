// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixtures the tests share: pictures with known pixels, JPEG files written
// by libjpeg in every flavour the program must read, temporary folders.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/information_box.h"
#include "imaging/bitmap.h"

namespace testkit {

// A bitmap whose every pixel is distinct: handy to follow pixels through a
// rotation.
tolvenor::TBitmap NumberedBitmap(int width, int height);

// A smooth photo-like picture (gradients and a few edges) that compresses
// like a real photograph.
tolvenor::TBitmap PhotoLikeBitmap(int width, int height, unsigned seed = 1);

enum class JpegKind { Baseline, Progressive, Gray, Cmyk, AdobeCmyk, Restarts, Arithmetic };

struct JpegOptions {
    JpegKind kind = JpegKind::Baseline;
    int quality = 90;
    // Extra segments written after the header: an EXIF block and a comment.
    bool with_metadata = false;
    // An EXIF block (the APP1 payload after "Exif\0\0") and an ICC profile,
    // written after the header when not empty.
    std::vector<std::uint8_t> exif = {};
    std::vector<std::uint8_t> icc_profile = {};
    // An XMP packet, written after them in an APP1 segment of its own when
    // not empty.
    std::string xmp = {};
    // The first component's sampling factors, 0 for libjpeg's defaults
    // (2 x 2 in colour, 1 x 1 in gray): in colour 2 x 2 halves the colour
    // both ways (4:2:0), 2 x 1 across (4:2:2), 1 x 1 keeps it whole.
    int sampling_h = 0, sampling_v = 0;
};

// Encodes `bitmap` with libjpeg directly (not through the code under test).
std::vector<std::uint8_t> WriteJpegBytes(const tolvenor::TBitmap& bitmap, const JpegOptions& options = {});
void WriteJpegFile(const std::string& path, const tolvenor::TBitmap& bitmap, const JpegOptions& options = {});
// A picture of one colour, written a row at a time: no bitmap of its size is
// ever held, so it may be as large as JPEG allows.
std::vector<std::uint8_t> WriteFlatJpegBytes(int width, int height, tolvenor::TColor colour,
                                             const JpegOptions& options = {});

// Where the entropy-coded data of the first scan begins: just after its
// header. Cutting there leaves a header without pixels; bytes put there are
// read as scan data.
std::size_t ScanDataOffset(const std::vector<std::uint8_t>& jpeg);

// What a JPEG file holds before any inverse DCT: every component's blocks
// of quantised coefficients (the blocks inside the picture, row after row,
// 64 coefficients each in natural order) and quantisation table, and how
// the file is coded.
struct JpegCoefficients {
    struct Component {
        int h_samp, v_samp;
        int width_in_blocks, height_in_blocks;
        std::vector<std::uint16_t> quant;
        std::vector<std::int16_t> blocks;
        friend bool operator==(const Component&, const Component&) = default;
    };
    int width, height;
    bool progressive, arithmetic;
    unsigned restart_interval;
    std::vector<Component> components;
    friend bool operator==(const JpegCoefficients&, const JpegCoefficients&) = default;
};
JpegCoefficients ReadCoefficients(const std::vector<std::uint8_t>& jpeg);

// The entropy-coded data of a JPEG stream with the tables and scan headers
// that read it: everything from the first DHT, DAC or SOS marker on.
std::vector<std::uint8_t> CodedData(const std::vector<std::uint8_t>& jpeg);

std::vector<std::uint8_t> ReadBytes(const std::string& path);
// A whole file as a string of its bytes; throws when it cannot be read.
std::string ReadText(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// A folder under the system's temporary folder, removed with everything in
// it when the object goes.
// The threads of this process. A sanitizer may start a thread of its own
// with the first thread of a process: one is started and joined first, so
// that it is there before and after what a test counts.
int ThreadCount();
// Whether the count comes down to `count` within a few seconds: a joined
// thread can stay listed a moment after its join returns.
bool ThreadCountSettlesAt(int count);

// Sets an environment variable for the life of the object, then puts back
// what was there (TZ taking effect at once both ways).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

class TempDir {
public:
    // Below `base`, which must be a folder.
    explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path());
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Every marker of a JPEG stream in order (0xD8 for SOI and so on), with the
// payload of each segment that has one.
struct JpegSegment {
    int marker;
    std::vector<std::uint8_t> payload;
};
std::vector<JpegSegment> JpegSegments(const std::vector<std::uint8_t>& bytes);

// A camera's EXIF block made with Exiv2: make, model, date taken, exposure,
// the given orientation and pixel dimensions, and `thumbnail` (a JPEG) when
// it is not empty.
std::vector<std::uint8_t> CameraExif(int width, int height, int orientation,
                                     const std::vector<std::uint8_t>& thumbnail = {});

// A well-formed RGB display profile with Display P3 primaries, described as
// kIccDescription, padded with a private tag to at least `at_least` bytes
// so that it needs more than one APP2 chunk when asked.
inline constexpr const char* kIccDescription = "Display P3 (Tolvenor test)";
std::vector<std::uint8_t> DisplayP3Profile(std::size_t at_least = 0);

// Runs a shell command and returns what it wrote to standard output;
// `status` gets its exit status.
std::string RunCommand(const std::string& command, int* status = nullptr);
// True when a program of this name is on the PATH.
bool HaveCommand(const std::string& name);
// The tags' values as exiftool prints them with -n (numbers as stored), "-"
// for a tag the file does not have; `tags` like "EXIF:Make".
std::vector<std::string> ExifToolTags(const std::string& path, const std::vector<std::string>& tags);
// Binary tags' bytes, e.g. "ICC_Profile" or "EXIF:ThumbnailImage"; empty
// for a tag the file does not have.
std::vector<std::vector<std::uint8_t>> ExifToolBinaries(const std::string& path, const std::vector<std::string>& tags);
// A path quoted for the shell.
std::string Quoted(const std::string& path);

// Open file descriptors of this process.
int OpenDescriptorCount();

// The folder of real-world JPEG files, or empty when this machine has none.
std::string CorpusDir();

// What a turn or a run told its box: each kind of message on its own list,
// and all of them in order as "info ...", "warning ..." and "note ..." lines.
class RecordingBox : public tolvenor::IInformationBox {
public:
    void ShowInformation(const std::string& text) override { Record(infos, "info ", text); }
    void ShowWarning(const std::string& text) override { Record(warnings, "warning ", text); }
    void ShowNote(const std::string& text) override { Record(notes, "note ", text); }
    std::vector<std::string> infos, warnings, notes;
    std::vector<std::string> said;

private:
    void Record(std::vector<std::string>& kind, const char* label, const std::string& text) {
        kind.push_back(text);
        said.push_back(label + text);
    }
};

// The mean absolute difference of two equally sized bitmaps, per channel
// value: how far a re-encoded picture strays from the one it should be.
double MeanDifference(const tolvenor::TBitmap& a, const tolvenor::TBitmap& b);

}  // namespace testkit
