// SPDX-License-Identifier: GPL-3.0-or-later
// Capturing a file's last-modified date as regional text and stamping it
// back: the text forms, the two-second packed form, the file time stamps and
// the locale's forms.
#include "batch/dates.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>

#include "base/errors.h"
#include "testkit/testkit.h"

namespace tolvenor {

// Readable failures.
void PrintTo(const TLocalDateTime& v, std::ostream* os) {
    *os << v.Year << '-' << v.Month << '-' << v.Day << ' ' << v.Hour << ':' << v.Minute << ':' << v.Second;
}
void PrintTo(const TFormatSettings& f, std::ostream* os) {
    *os << '{' << f.ShortDateFormat << " '" << f.DateSeparator << "' " << f.LongTimeFormat << " '" << f.TimeSeparator
        << "' " << f.TimeAMString << '/' << f.TimePMString << '}';
}

}  // namespace tolvenor

namespace {

using tolvenor::TFormatSettings;
using tolvenor::TLocalDateTime;

const TFormatSettings kDotted{"dd.mm.yyyy", '.', "hh:nn:ss", ':', "AM", "PM"};
const TFormatSettings kUs{"m/d/yyyy", '/', "h:nn:ss AMPM", ':', "AM", "PM"};
const TFormatSettings kIso{"yyyy-mm-dd", '-', "hh:nn:ss", ':', "AM", "PM"};
const TFormatSettings kShortYear{"dd/mm/yy", '/', "hh:nn:ss", ':', "AM", "PM"};
const TFormatSettings kMarkerFirst{"yyyy/mm/dd", '/', "AMPM hh.nn.ss", '.', "vorm.", "nachm."};

// The message of the EConvertError that `action` raises, or "" when it
// raises none.
std::string ConvertErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const tolvenor::EConvertError& e) {
        return e.what();
    }
    return "";
}

// TZ set for the life of the object, so results do not hang on the machine's
// zone.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::optional<std::string> old_;
};

std::time_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
}

// A file whose modification time is the given instant and whose access time
// is a day earlier, so that a restore visibly sets both.
std::string FileModifiedAt(const testkit::TempDir& dir, const std::string& name, std::time_t when, long nanos = 0) {
    const std::string path = dir / name;
    testkit::WriteBytes(path, {1, 2, 3});
    const timespec times[2] = {{when - 86400, 0}, {when, nanos}};
    EXPECT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
    return path;
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(0, stat(path.c_str(), &st));
    return st;
}

void ExpectStampedAt(const std::string& path, std::time_t when) {
    const struct stat st = StatOf(path);
    EXPECT_EQ(when, st.st_mtim.tv_sec) << path;
    EXPECT_EQ(0, st.st_mtim.tv_nsec) << path;
    EXPECT_EQ(when, st.st_atim.tv_sec) << path;
    EXPECT_EQ(0, st.st_atim.tv_nsec) << path;
}

// ---------------------------------------------------------------- text forms

struct FormatCase {
    TLocalDateTime value;
    const TFormatSettings* format;
    const char* text;
};

TEST(DateText, IsWrittenInTheRegionalForm) {
    const FormatCase cases[] = {
        {{2004, 12, 3, 14, 5, 36}, &kDotted, "03.12.2004 14:05:36"},
        {{2004, 12, 3, 14, 5, 36}, &kUs, "12/3/2004 2:05:36 PM"},
        {{2004, 12, 3, 0, 0, 0}, &kDotted, "03.12.2004"},
        {{2004, 12, 3, 0, 0, 0}, &kUs, "12/3/2004"},
        {{2004, 12, 3, 0, 0, 2}, &kUs, "12/3/2004 12:00:02 AM"},
        {{2004, 12, 3, 12, 30, 0}, &kUs, "12/3/2004 12:30:00 PM"},
        {{2004, 12, 3, 9, 7, 8}, &kDotted, "03.12.2004 09:07:08"},
        {{2004, 1, 9, 9, 7, 8}, &kIso, "2004-01-09 09:07:08"},
        {{2080, 1, 9, 23, 59, 58}, &kShortYear, "09/01/2080 23:59:58"},
        {{2004, 12, 3, 9, 7, 8}, &kMarkerFirst, "2004/12/03 vorm. 09.07.08"},
        {{2004, 12, 3, 21, 7, 8}, &kMarkerFirst, "2004/12/03 nachm. 09.07.08"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, tolvenor::DateTimeToStr(c.value, *c.format));
}

struct ReadCase {
    const char* text;
    const TFormatSettings* format;
    int currentYear;
    TLocalDateTime value;
};

TEST(DateText, IsReadBack) {
    const ReadCase cases[] = {
        {"03.12.2004 14:05:36", &kDotted, 2025, {2004, 12, 3, 14, 5, 36}},
        {"03.12.2004", &kDotted, 2025, {2004, 12, 3, 0, 0, 0}},
        {" 3 . 12 . 2004   14 : 5 ", &kDotted, 2025, {2004, 12, 3, 14, 5, 0}},
        {"03.12.2004 14", &kDotted, 2025, {2004, 12, 3, 14, 0, 0}},
        {"03.12.2004. 14:05:36", &kDotted, 2025, {2004, 12, 3, 14, 5, 36}},
        // Two numbers: day and month of the current year.
        {"3.12", &kDotted, 2025, {2025, 12, 3, 0, 0, 0}},
        {"12/3 1:02:03 PM", &kUs, 2031, {2031, 12, 3, 13, 2, 3}},
        {"12-03", &kIso, 2025, {2025, 12, 3, 0, 0, 0}},
        // Short years: the hundred years from 50 years back.
        {"03.12.75", &kDotted, 2025, {1975, 12, 3, 0, 0, 0}},
        {"03.12.74", &kDotted, 2025, {2074, 12, 3, 0, 0, 0}},
        {"03.12.00", &kDotted, 2025, {2000, 12, 3, 0, 0, 0}},
        {"03.12.5", &kDotted, 2025, {2005, 12, 3, 0, 0, 0}},
        {"03.12.10", &kDotted, 2060, {2010, 12, 3, 0, 0, 0}},
        {"03.12.09", &kDotted, 2060, {2109, 12, 3, 0, 0, 0}},
        {"03/12/80", &kShortYear, 2025, {1980, 12, 3, 0, 0, 0}},
        {"03/12/2080", &kShortYear, 2025, {2080, 12, 3, 0, 0, 0}},
        {"2004-12-03 23:59:58", &kIso, 2025, {2004, 12, 3, 23, 59, 58}},
        // Markers: 12 AM is midnight, 12 PM noon; the plain texts and any
        // letter case count, before or after the time.
        {"12/3/2004 12:00:00 AM", &kUs, 2025, {2004, 12, 3, 0, 0, 0}},
        {"12/3/2004 12:00:01 PM", &kUs, 2025, {2004, 12, 3, 12, 0, 1}},
        {"12/3/2004 11:59:59 pm", &kUs, 2025, {2004, 12, 3, 23, 59, 59}},
        {"12/3/2004 PM 2:05:36", &kUs, 2025, {2004, 12, 3, 14, 5, 36}},
        {"12/3/2004 1PM", &kUs, 2025, {2004, 12, 3, 13, 0, 0}},
        {"12/3/2004 14:05:36", &kUs, 2025, {2004, 12, 3, 14, 5, 36}},
        {"2004/12/03 NACHM. 09.07.08", &kMarkerFirst, 2025, {2004, 12, 3, 21, 7, 8}},
        {"2004/12/03 9.07.08 PM", &kMarkerFirst, 2025, {2004, 12, 3, 21, 7, 8}},
        {"2004/12/03 vorm. 12.07.08", &kMarkerFirst, 2025, {2004, 12, 3, 0, 7, 8}},
        {"29.02.2004 00:00:00", &kDotted, 2025, {2004, 2, 29, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, tolvenor::StrToDateTime(c.text, *c.format, c.currentYear)) << c.text;
}

TEST(DateText, ThatDoesNotReadRaisesTheConvertError) {
    const char* const texts[] = {
        "abc",
        "",
        " ",
        "03",
        "03.12.",
        "03.12.2004x",
        "03.12.20045",
        "03.12.2004.14:05",
        "31.02.2004",
        "29.02.2100",
        "03.13.2004",
        "00.12.2004",
        "03.12.0000",
        "03.12.2004 24:00:00",
        "03.12.2004 14:60:00",
        "03.12.2004 14:05:60",
        "03.12.2004 14:",
        "03.12.2004 14:05:36 x",
        "03.12.2004 13:00 PM",
        "03.12.2004 0:30 AM",
        "03.12.2004 AM",
        "03.12.2004 PM 1 PM",
    };
    for (const char* text : texts)
        EXPECT_EQ("'" + std::string(text) + "' is not a valid date and time",
                  ConvertErrorOf([&] { tolvenor::StrToDateTime(text, kDotted, 2025); }))
            << text;
}

TEST(DateText, EveryFormReadsBackWhatItWrites) {
    const TFormatSettings* const formats[] = {&kDotted, &kUs, &kIso, &kShortYear, &kMarkerFirst};
    const TLocalDateTime values[] = {
        {1980, 1, 1, 0, 0, 0},   {1980, 1, 1, 0, 0, 2},    {1999, 6, 30, 11, 59, 58},
        {2000, 2, 29, 12, 0, 0}, {2080, 7, 4, 12, 59, 58}, {2107, 12, 31, 23, 59, 58},
    };
    for (const auto* format : formats)
        for (const auto& value : values) {
            const std::string text = tolvenor::DateTimeToStr(value, *format);
            EXPECT_EQ(value, tolvenor::StrToDateTime(text, *format, 2025)) << text;
        }
}

// ------------------------------------------------------- packed date and time

TEST(PackedDate, HoldsTheFieldsInTheMsDosLayout) {
    // 3 Dec 2004: (24 << 9 | 12 << 5 | 3); 14:05:36: (14 << 11 | 5 << 5 | 18).
    EXPECT_EQ(0x3183'70B2u, tolvenor::DateTimeToFileDate({2004, 12, 3, 14, 5, 37}));
    EXPECT_EQ(0x0021'0000u, tolvenor::DateTimeToFileDate({1980, 1, 1, 0, 0, 0}));
    EXPECT_EQ((TLocalDateTime{2004, 12, 3, 14, 5, 36}), tolvenor::FileDateToDateTime(0x3183'70B2u));
    EXPECT_EQ((TLocalDateTime{2107, 12, 31, 23, 59, 58}),
              tolvenor::FileDateToDateTime(tolvenor::DateTimeToFileDate({2107, 12, 31, 23, 59, 59})));
}

TEST(PackedDate, OutsideItsYearsCannotBePacked) {
    EXPECT_EQ(tolvenor::kInvalidFileDate, tolvenor::DateTimeToFileDate({1979, 12, 31, 23, 59, 59}));
    EXPECT_EQ(tolvenor::kInvalidFileDate, tolvenor::DateTimeToFileDate({2108, 1, 1, 0, 0, 0}));
    EXPECT_EQ(tolvenor::kInvalidFileDate, tolvenor::DateTimeToFileDate({2004, 2, 30, 0, 0, 0}));
}

TEST(PackedDate, ImpossibleValuesRaiseOnUnpacking) {
    struct Case {
        std::uint32_t packed;
        const char* message;
    };
    const Case cases[] = {
        {tolvenor::kInvalidFileDate, "Invalid argument to date encode"},  // month 15
        {0x0000'0000u, "Invalid argument to date encode"},                // month 0, day 0
        {0x305E'0000u, "Invalid argument to date encode"},                // 30 Feb 2004
        {0x3183'C000u, "Invalid argument to time encode"},                // 24 o'clock
        {0x3183'07C0u, "Invalid argument to time encode"},                // minute 62
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, ConvertErrorOf([&] { tolvenor::FileDateToDateTime(c.packed); })) << std::hex << c.packed;
}

// ------------------------------------------------------------- file stamps

class FileDates : public ::testing::Test {
protected:
    ScopedZone zone_{"UTC"};
    testkit::TempDir dir_;
};

struct RoundTripCase {
    std::time_t written;
    long nanos;
    const char* text;
    std::time_t restored;
};

TEST_F(FileDates, RoundTripOfTheTextKeepsTheDateToTheSecond) {
    const RoundTripCase cases[] = {
        {Utc(2004, 12, 3, 10, 15, 37), 900'000'000, "03.12.2004 10:15:37", Utc(2004, 12, 3, 10, 15, 37)},
        {Utc(2004, 12, 3, 14, 5, 36), 0, "03.12.2004 14:05:36", Utc(2004, 12, 3, 14, 5, 36)},
        {Utc(2004, 12, 3), 0, "03.12.2004", Utc(2004, 12, 3)},
        {Utc(2004, 12, 3, 0, 0, 1), 999'999'999, "03.12.2004 00:00:01", Utc(2004, 12, 3, 0, 0, 1)},
        {Utc(2080, 7, 4, 8, 9, 10), 0, "04.07.2080 08:09:10", Utc(2080, 7, 4, 8, 9, 10)},
        {Utc(1980, 1, 1), 0, "01.01.1980", Utc(1980, 1, 1)},
        {Utc(2107, 12, 31, 23, 59, 59), 0, "31.12.2107 23:59:59", Utc(2107, 12, 31, 23, 59, 59)},
        // Outside the years of the packed form: ordinary dates all the same.
        {Utc(1979, 12, 31, 23, 59, 59), 0, "31.12.1979 23:59:59", Utc(1979, 12, 31, 23, 59, 59)},
        {Utc(1970, 1, 2, 3, 4, 5), 0, "02.01.1970 03:04:05", Utc(1970, 1, 2, 3, 4, 5)},
        {Utc(1969, 7, 20, 20, 17, 41), 500'000'000, "20.07.1969 20:17:41", Utc(1969, 7, 20, 20, 17, 41)},
        {Utc(2108, 1, 1), 0, "01.01.2108", Utc(2108, 1, 1)},
        {Utc(2150, 1, 1, 13, 0, 1), 0, "01.01.2150 13:00:01", Utc(2150, 1, 1, 13, 0, 1)},
    };
    for (const auto& c : cases) {
        const std::string path = FileModifiedAt(dir_, "a.jpg", c.written, c.nanos);
        const std::string text = tolvenor::GetFileDateText(path, kDotted);
        EXPECT_EQ(c.text, text);
        tolvenor::SetFileDateText(path, text, kDotted);
        ExpectStampedAt(path, c.restored);
    }
}

// The dates a run carries are the file system's own, to the nanosecond, and
// the text beside them still reads as before.
TEST_F(FileDates, CapturedDatesGoOntoAnotherFileExactly) {
    const timespec cases[][2] = {
        {{Utc(2004, 12, 2, 10, 15, 37), 123'456'789}, {Utc(2004, 12, 3, 10, 15, 37), 900'000'001}},
        {{Utc(1969, 7, 20, 20, 17, 41), 1}, {Utc(1969, 7, 20, 20, 17, 41), 999'999'999}},
        {{Utc(2150, 1, 1), 0}, {Utc(2150, 1, 1, 0, 0, 1), 500}},
    };
    for (const auto& times : cases) {
        const std::string source = dir_ / "source.jpg", output = dir_ / "output.jpg";
        testkit::WriteBytes(source, {1});
        testkit::WriteBytes(output, {2});
        ASSERT_EQ(0, utimensat(AT_FDCWD, source.c_str(), times, 0));
        const std::optional<tolvenor::TFileDate> date = tolvenor::TryGetFileDate(source, kDotted);
        ASSERT_TRUE(date);
        EXPECT_EQ(date->Text, tolvenor::GetFileDateText(source, kDotted));
        tolvenor::SetFileDate(output, *date);
        const struct stat st = StatOf(output);
        EXPECT_EQ(times[0].tv_sec, st.st_atim.tv_sec);
        EXPECT_EQ(times[0].tv_nsec, st.st_atim.tv_nsec);
        EXPECT_EQ(times[1].tv_sec, st.st_mtim.tv_sec);
        EXPECT_EQ(times[1].tv_nsec, st.st_mtim.tv_nsec);
    }
    EXPECT_EQ(std::nullopt, tolvenor::TryGetFileDate(dir_ / "missing.jpg", kDotted));
}

TEST_F(FileDates, TwelveHourTextRoundTrips) {
    const std::string path = FileModifiedAt(dir_, "a.jpg", Utc(2004, 12, 3, 14, 5, 37));
    const std::string text = tolvenor::GetFileDateText(path, kUs);
    EXPECT_EQ("12/3/2004 2:05:37 PM", text);
    tolvenor::SetFileDateText(path, text, kUs);
    ExpectStampedAt(path, Utc(2004, 12, 3, 14, 5, 37));
}

// A file that cannot be opened has no date: the capture raises, the
// trying capture gives nothing.
TEST_F(FileDates, CaptureRaisesWhenTheDateCannotBeTaken) {
    const std::string missing = dir_ / "missing.jpg";
    const std::string folder = dir_.path().string();
    for (const std::string& path : {missing, folder}) {
        EXPECT_EQ("Invalid argument to date encode", ConvertErrorOf([&] { tolvenor::GetFileDateText(path, kDotted); }))
            << path;
        EXPECT_EQ(std::nullopt, tolvenor::TryGetFileDateText(path, kDotted)) << path;
    }
}

TEST_F(FileDates, RestoreLeavesAPathThatCannotBeStampedAlone) {
    const std::string file = FileModifiedAt(dir_, "a.jpg", Utc(2004, 12, 3));
    for (const std::string& path : {dir_ / "missing.jpg", file + "/under-a-file.jpg"}) {
        EXPECT_NO_THROW(tolvenor::SetFileDateText(path, "03.12.2004 14:05:36", kDotted));
        EXPECT_NO_THROW(tolvenor::SetFileDateText(path, "abc", kDotted));
    }
}

// A name that became a link after its photo was written leads elsewhere,
// perhaps out of the tree: the file it names keeps its date.
TEST_F(FileDates, RestoreThroughALinkLeavesTheFileItNamesAlone) {
    const std::string target = FileModifiedAt(dir_, "outside.jpg", Utc(2010, 5, 6));
    const std::string link = dir_ / "a.jpg";
    std::filesystem::create_symlink(target, link);
    tolvenor::SetFileDateText(link, "03.12.2004 14:05:36", kDotted);
    EXPECT_EQ(Utc(2010, 5, 6), StatOf(target).st_mtim.tv_sec);
    EXPECT_EQ(Utc(2010, 5, 5), StatOf(target).st_atim.tv_sec);
}

TEST_F(FileDates, RestoreOfBadTextRaisesAndChangesNothing) {
    const std::string path = FileModifiedAt(dir_, "a.jpg", Utc(2004, 12, 3, 1, 2, 3), 5);
    const struct stat before = StatOf(path);
    EXPECT_EQ("'abc' is not a valid date and time",
              ConvertErrorOf([&] { tolvenor::SetFileDateText(path, "abc", kDotted); }));
    const struct stat after = StatOf(path);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_atim.tv_sec, after.st_atim.tv_sec);
}

TEST_F(FileDates, RestoreStampsAFolder) {
    const std::string folder = dir_ / "sub";
    std::filesystem::create_directory(folder);
    tolvenor::SetFileDateText(folder, "03.12.2004 14:05:36", kDotted);
    ExpectStampedAt(folder, Utc(2004, 12, 3, 14, 5, 36));
}

// Local time is the file's instant moved by the offset in force now, whatever
// the file's own date: a winter and a summer date come out with the same
// shift, and both come back to their instants.
TEST_F(FileDates, EveryDateIsShiftedByTheOffsetOfNow) {
    ScopedZone cet("CET-1CEST,M3.5.0,M10.5.0/3");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const long hour = 12 + local.tm_gmtoff / 3600;  // 13 in winter, 14 in summer
    ASSERT_TRUE(hour == 13 || hour == 14);

    const std::time_t winter = Utc(2004, 1, 15, 12), summer = Utc(2004, 7, 15, 12);
    const std::string winterFile = FileModifiedAt(dir_, "winter.jpg", winter);
    const std::string summerFile = FileModifiedAt(dir_, "summer.jpg", summer);
    const std::string winterText = tolvenor::GetFileDateText(winterFile, kDotted);
    const std::string summerText = tolvenor::GetFileDateText(summerFile, kDotted);
    EXPECT_EQ("15.01.2004 " + std::to_string(hour) + ":00:00", winterText);
    EXPECT_EQ("15.07.2004 " + std::to_string(hour) + ":00:00", summerText);

    tolvenor::SetFileDateText(winterFile, winterText, kDotted);
    tolvenor::SetFileDateText(summerFile, summerText, kDotted);
    ExpectStampedAt(winterFile, winter);
    ExpectStampedAt(summerFile, summer);
}

// The date is the local one: an instant of 1979 in UTC is 1980 an hour
// east.
TEST_F(FileDates, TheDateIsTheLocalOne) {
    ScopedZone east("XXX-1");
    const std::string path = FileModifiedAt(dir_, "a.jpg", Utc(1979, 12, 31, 23, 30, 0));
    EXPECT_EQ("01.01.1980 00:30:00", tolvenor::GetFileDateText(path, kDotted));
}

// ------------------------------------------------------------ locale forms

// The calling thread's LC_TIME for the life of the object; `ok()` is false
// when the machine lacks the locale.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : locale_(newlocale(LC_TIME_MASK, name, nullptr)) {
        if (locale_) old_ = uselocale(locale_);
    }
    ~ScopedLocale() {
        if (!locale_) return;
        uselocale(old_);
        freelocale(locale_);
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    bool ok() const { return locale_ != nullptr; }

private:
    locale_t locale_;
    locale_t old_ = nullptr;
};

struct LocaleCase {
    const char* name;
    TFormatSettings format;
    const char* text;  // of 3 Dec 2004 14:05:36
};
void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.name; }

class LocaleForms : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleForms, FollowTheLocaleAndReadBack) {
    const LocaleCase& c = GetParam();
    ScopedLocale locale(c.name);
    if (!locale.ok()) GTEST_SKIP() << "locale " << c.name << " is not installed";
    const TFormatSettings format = TFormatSettings::FromLocale();
    EXPECT_EQ(c.format, format);
    const TLocalDateTime value{2004, 12, 3, 14, 5, 36};
    const std::string text = tolvenor::DateTimeToStr(value, format);
    EXPECT_EQ(c.text, text);
    EXPECT_EQ(value, tolvenor::StrToDateTime(text, format, 2025));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleForms,
    ::testing::Values(
        LocaleCase{"C", {"mm/dd/yy", '/', "hh:nn:ss", ':', "AM", "PM"}, "12/03/2004 14:05:36"},
        LocaleCase{"de_DE.UTF-8", {"dd.mm.yyyy", '.', "hh:nn:ss", ':', "", ""}, "03.12.2004 14:05:36"},
        LocaleCase{"en_US.UTF-8", {"mm/dd/yyyy", '/', "hh:nn:ss AMPM", ':', "AM", "PM"}, "12/03/2004 02:05:36 PM"},
        // Marker first, month and day words instead of separators.
        LocaleCase{"zh_HK.UTF-8",
                   {"yyyy/mm/dd", '/', "AMPM hh:nn:ss", ':', "\u4E0A\u5348", "\u4E0B\u5348"},
                   "2004/12/03 \u4E0B\u5348 02:05:36"}),
    [](const auto& info) {
        std::string name;
        for (const char* p = info.param.name; *p && *p != '.'; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

}  // namespace
