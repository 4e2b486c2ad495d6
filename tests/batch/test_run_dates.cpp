// SPDX-License-Identifier: GPL-3.0-or-later
// Runs that keep the sources' last-modified dates.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "batch/output.h"
#include "batch/run.h"
#include "batch/run_fixture.h"
#include "base/errors.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using namespace tolvenor;
using enum TFileOption;
using runtest::Recorder;
using Bytes = std::vector<std::uint8_t>;

namespace {

const TFormatSettings kDotted{"dd.mm.yyyy", '.', "hh:nn:ss", ':', "AM", "PM"};
const TFormatSettings kUs{"m/d/yyyy", '/', "h:nn:ss AMPM", ':', "AM", "PM"};

struct Stamp {
    std::tm local{};  // year, month, day, hour, minute, second
    long nanoseconds = 0;
};

Stamp Local(int year, int month, int day, int hour, int minute, int second, long nanoseconds = 0) {
    Stamp s;
    s.local.tm_year = year - 1900;
    s.local.tm_mon = month - 1;
    s.local.tm_mday = day;
    s.local.tm_hour = hour;
    s.local.tm_min = minute;
    s.local.tm_sec = second;
    s.local.tm_isdst = -1;
    s.nanoseconds = nanoseconds;
    return s;
}

timespec ToTimespec(Stamp s) { return {std::mktime(&s.local), s.nanoseconds}; }

void SetModified(const std::string& path, const Stamp& s) {
    const timespec times[2] = {ToTimespec(s), ToTimespec(s)};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct Times {
    timespec access, modified;
};

Times TimesOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return {st.st_atim, st.st_mtim};
}

bool operator==(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::string Show(const timespec& t) {
    std::tm local{};
    localtime_r(&t.tv_sec, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text) + "." + std::to_string(t.tv_nsec);
}

void ExpectStamped(const std::string& path, const Stamp& expected) {
    const Times t = TimesOf(path);
    const timespec want = ToTimespec(expected);
    EXPECT_TRUE(t.modified == want) << path << " modified " << Show(t.modified) << ", want " << Show(want);
    EXPECT_TRUE(t.access == want) << path << " accessed " << Show(t.access) << ", want " << Show(want);
}

TBatchOptions KeepingDates(const std::string& source, TFileOption file_option, const std::string& output) {
    TBatchOptions o = runtest::Options(source, file_option);
    o.KeepDates = true;
    if (file_option == OtherFolder) o.OutputFolder = output;
    return o;
}

TEST(RunKeepingDates, OutputCarriesTheSourceDatesToTheNanosecond) {
    struct Case {
        const char* name;
        TFormatSettings format;
        TFileOption file_option;
        Stamp source;
    };
    const Case cases[] = {
        {"odd second and a fraction", kDotted, OtherFolder, Local(2004, 12, 3, 10, 15, 37, 900000001)},
        {"midnight", kDotted, OtherFolder, Local(2004, 12, 3, 0, 0, 0)},
        {"a second after midnight", kDotted, RenameBeside, Local(2004, 12, 3, 0, 0, 1, 999999999)},
        {"afternoon, 12-hour clock", kUs, OtherFolder, Local(2021, 7, 4, 14, 5, 59, 1)},
        {"noon, 12-hour clock", kUs, RenameBeside, Local(2021, 7, 4, 12, 0, 1, 123456789)},
        {"first packable day", kDotted, Replace, Local(1980, 1, 1, 14, 0, 1, 7)},
        {"replace", kUs, Replace, Local(2019, 2, 28, 23, 59, 59, 999999999)},
        // Far enough from 1980 and 1970 that no change of zone offset since
        // moves them across.
        {"before 1980", kDotted, OtherFolder, Local(1979, 6, 15, 12, 0, 1, 500)},
        {"before 1970", kDotted, Replace, Local(1969, 7, 20, 20, 17, 41, 3)},
        {"after 2107", kUs, RenameBeside, Local(2150, 1, 1, 0, 0, 0, 999)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir tmp;
        const std::string source = tmp / "src/a.jpg";
        runtest::WriteJpeg(source);
        SetModified(source, c.source);
        const Bytes before = testkit::ReadBytes(source);
        SetModified(source, c.source);  // the read may have moved its access time
        Recorder rec;
        const TBatchOptions o = KeepingDates(tmp / "src", c.file_option, tmp / "out");
        EXPECT_EQ(TBatchRun(rec, c.format).Start(o), TRunOutcome::Completed);
        const std::string output = MakeOutputPath(source, tmp / "src/", o);
        ExpectStamped(output, c.source);  // before reading it, which may move its access time
        EXPECT_EQ(testkit::ReadBytes(output), runtest::RotatedBytes(before, 270));
        if (c.file_option != Replace) {
            EXPECT_TRUE(TimesOf(source).modified == ToTimespec(c.source)) << "source changed";
        }
    }
}

TEST(RunKeepingDates, WithoutItTheOutputHasTheTimeOfWriting) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp.path() / "src/a.jpg");
    SetModified(tmp / "src/a.jpg", Local(2004, 12, 3, 10, 15, 37));
    TBatchOptions o = KeepingDates(tmp / "src", OtherFolder, tmp / "out");
    o.KeepDates = false;
    const std::time_t start = std::time(nullptr);
    Recorder rec;
    EXPECT_EQ(TBatchRun(rec, kDotted).Start(o), TRunOutcome::Completed);
    EXPECT_GE(TimesOf(tmp / "out/a.jpg").modified.tv_sec, start);
}

// Dates go only on what the run wrote: a file it reported or left keeps
// its modification date to the nanosecond and its change time, with the box
// ticked or clear; a written output has the source's date or the time of
// its writing.
TEST(RunKeepingDates, OnlyWrittenOutputsAreStamped) {
    struct Case {
        const char* name;
        TFileOption file_option;
        bool written;
    };
    const Case cases[] = {
        {"a photo, into another folder", OtherFolder, true},
        {"a photo, replaced", Replace, true},
        {"a text named .jpg, replace mode", Replace, false},
        {"a text named .jpg, beside", RenameBeside, false},
        {"a link in place of a photo, replace mode", Replace, false},
    };
    const Stamp stamp = Local(2012, 3, 4, 5, 6, 7, 890123457);
    for (const auto& c : cases)
        for (const bool keep_dates : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (keep_dates ? ", dates kept" : ", dates not kept"));
            testkit::TempDir tmp;
            const std::string source = tmp / "src/a.jpg";
            if (c.written) {
                runtest::WriteJpeg(source);
            } else if (std::string(c.name).find("link") != std::string::npos) {
                runtest::WriteJpeg(tmp / "elsewhere.jpg");
                fs::create_directories(tmp / "src");
                fs::create_symlink(tmp / "elsewhere.jpg", source);
            } else {
                runtest::WriteText(source, "not a picture");
            }
            SetModified(source, stamp);
            struct stat before {};
            ASSERT_EQ(lstat(source.c_str(), &before), 0);
            TBatchOptions o = KeepingDates(tmp / "src", c.file_option, tmp / "out");
            o.KeepDates = keep_dates;
            const std::string output = MakeOutputPath(source, tmp / "src/", o);
            const std::time_t start = std::time(nullptr);
            Recorder rec;
            EXPECT_EQ(TBatchRun(rec, kDotted).Start(o),
                      c.written ? TRunOutcome::Completed : TRunOutcome::CompletedWithMessages);
            if (c.written && keep_dates) {
                ExpectStamped(output, stamp);
            } else if (c.written) {
                EXPECT_GE(TimesOf(output).modified.tv_sec, start);
            } else {
                struct stat after {};
                ASSERT_EQ(lstat(source.c_str(), &after), 0);
                EXPECT_TRUE(after.st_mtim == before.st_mtim) << "modified " << Show(after.st_mtim);
                EXPECT_TRUE(after.st_ctim == before.st_ctim) << "changed " << Show(after.st_ctim);
                EXPECT_TRUE(after.st_mtim == ToTimespec(stamp));
                if (c.file_option != Replace) {
                    EXPECT_FALSE(fs::exists(fs::symlink_status(output)));
                }
            }
        }
}

TEST(RunKeepingDates, OutputThatCannotBeWrittenLeavesTheSourceAlone) {
    testkit::TempDir tmp;
    runtest::WriteJpeg(tmp.path() / "src/a.jpg");
    SetModified(tmp / "src/a.jpg", Local(2015, 8, 9, 10, 11, 13, 7));
    runtest::WriteText(tmp.path() / "plain", "x");
    Recorder rec;
    EXPECT_THROW(TBatchRun(rec, kDotted).Start(KeepingDates(tmp / "src", OtherFolder, tmp / "plain/out")),
                 EFCreateError);
    EXPECT_TRUE(TimesOf(tmp / "src/a.jpg").modified == ToTimespec(Local(2015, 8, 9, 10, 11, 13, 7)));
    EXPECT_EQ(rec.events.back(), "end");
}

}  // namespace
