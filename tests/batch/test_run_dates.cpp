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
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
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

TEST(RunKeepingDates, OutputCarriesTheSourceDateToTwoSeconds) {
    struct Case {
        const char* name;
        TFormatSettings format;
        TFileOption file_option;
        Stamp source, expected;
    };
    const Case cases[] = {
        {"odd second", kDotted, OtherFolder, Local(2004, 12, 3, 10, 15, 37, 900000000), Local(2004, 12, 3, 10, 15, 36)},
        {"midnight", kDotted, OtherFolder, Local(2004, 12, 3, 0, 0, 0), Local(2004, 12, 3, 0, 0, 0)},
        {"afternoon, 12-hour clock", kUs, OtherFolder, Local(2021, 7, 4, 14, 5, 59, 1), Local(2021, 7, 4, 14, 5, 58)},
        {"noon, 12-hour clock", kUs, RenameBeside, Local(2021, 7, 4, 12, 0, 1), Local(2021, 7, 4, 12, 0, 0)},
        {"first packable day", kDotted, Replace, Local(1980, 1, 1, 14, 0, 1), Local(1980, 1, 1, 14, 0, 0)},
        {"replace", kUs, Replace, Local(2019, 2, 28, 23, 59, 59, 999999999), Local(2019, 2, 28, 23, 59, 58)},
        // Far enough from 1980 and 1970 that no change of zone offset since
        // moves them across.
        {"before 1980", kDotted, OtherFolder, Local(1979, 6, 15, 12, 0, 1), Local(1979, 6, 15, 12, 0, 0)},
        {"before 1970", kDotted, Replace, Local(1969, 7, 20, 20, 17, 41), Local(1969, 7, 20, 20, 17, 40)},
        {"after 2107", kUs, RenameBeside, Local(2150, 1, 1, 0, 0, 0), Local(2150, 1, 1, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir tmp;
        const std::string source = tmp / "src/a.jpg";
        runtest::WriteJpeg(source);
        SetModified(source, c.source);
        const Bytes before = testkit::ReadBytes(source);
        Recorder rec;
        const TBatchOptions o = KeepingDates(tmp / "src", c.file_option, tmp / "out");
        EXPECT_EQ(TBatchRun(rec, c.format).Start(o), TRunOutcome::Completed);
        const std::string output = MakeOutputPath(source, tmp / "src/", o);
        ExpectStamped(output, c.expected);  // before reading it, which may move its access time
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

TEST(RunKeepingDates, UnreadableFileStillGetsTheRestore) {
    // No output for it is made, so there is nothing to stamp; in replace
    // mode the untouched source gets its own date, to two seconds.
    for (const TFileOption option : {OtherFolder, Replace}) {
        SCOPED_TRACE(static_cast<int>(option));
        testkit::TempDir tmp;
        runtest::WriteText(tmp.path() / "src/bad.jpg", "not a picture");
        SetModified(tmp / "src/bad.jpg", Local(2012, 3, 4, 5, 6, 7, 500));
        Recorder rec;
        EXPECT_EQ(TBatchRun(rec, kDotted).Start(KeepingDates(tmp / "src", option, tmp / "out")),
                  TRunOutcome::CompletedWithMessages);
        EXPECT_EQ(rec.events.back(), "end completed");
        if (option == OtherFolder) {
            EXPECT_TRUE(runtest::FilesBelow(tmp.path() / "out").empty());
            EXPECT_TRUE(TimesOf(tmp / "src/bad.jpg").modified == ToTimespec(Local(2012, 3, 4, 5, 6, 7, 500)));
        } else {
            ExpectStamped(tmp / "src/bad.jpg", Local(2012, 3, 4, 5, 6, 6));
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
