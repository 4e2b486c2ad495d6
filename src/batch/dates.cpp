// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/dates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/text.h"

namespace tolvenor {

namespace {

const char* const kDateEncodeError = "Invalid argument to date encode";
const char* const kTimeEncodeError = "Invalid argument to time encode";

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second) {
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

std::string Number(int value, int digits) {
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < digits) text.insert(0, digits - text.size(), '0');
    return text;
}

// The zone's view of this moment: the offset that every conversion uses and
// the current year that short years are placed by. tzset() first, because
// localtime_r need not notice a changed TZ.
std::tm Now() {
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::optional<TLocalDateTime> UtcToLocal(std::time_t utc, long offset) {
    std::time_t shifted;
    if (__builtin_add_overflow(utc, offset, &shifted)) return std::nullopt;
    std::tm t{};
    if (!gmtime_r(&shifted, &t)) return std::nullopt;
    return TLocalDateTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

std::time_t LocalToUtc(const TLocalDateTime& value, long offset) {
    std::tm t{};
    t.tm_year = value.Year - 1900;
    t.tm_mon = value.Month - 1;
    t.tm_mday = value.Day;
    t.tm_hour = value.Hour;
    t.tm_min = value.Minute;
    t.tm_sec = value.Second;
    return timegm(&t) - offset;
}

// The order of day, month and year ('d', 'm', 'y') and the padding that a
// short date form asks for.
struct DateForm {
    char order[3] = {};
    bool padDay = false;
    bool padMonth = false;
};

DateForm ReadDateForm(const std::string& pattern) {
    DateForm form;
    int count = 0;
    auto seen = [&](char c) {
        for (int i = 0; i < count; ++i)
            if (form.order[i] == c) return true;
        return false;
    };
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = AsciiLowerCase(pattern[i]);
        std::size_t end = i;
        while (end < pattern.size() && AsciiLowerCase(pattern[end]) == c) ++end;
        if ((c == 'd' || c == 'm' || c == 'y') && !seen(c)) {
            form.order[count++] = c;
            if (c == 'd') form.padDay = end - i >= 2;
            if (c == 'm') form.padMonth = end - i >= 2;
        }
        i = end;
    }
    // A form that lacks a field still gives a readable text: month, day, year.
    for (char c : {'m', 'd', 'y'})
        if (!seen(c)) form.order[count++] = c;
    return form;
}

struct TimeForm {
    bool twelveHour = false;
    bool padHour = false;
    bool markerFirst = false;
};

TimeForm ReadTimeForm(const std::string& pattern) {
    std::string lower;
    for (char c : pattern) lower += AsciiLowerCase(c);
    std::size_t marker = lower.find("ampm");
    if (marker == std::string::npos) marker = lower.find("am/pm");
    const std::size_t hour = lower.find('h');
    TimeForm form;
    form.twelveHour = marker != std::string::npos;
    form.padHour = hour != std::string::npos && hour + 1 < lower.size() && lower[hour + 1] == 'h';
    form.markerFirst = form.twelveHour && hour != std::string::npos && marker < hour;
    return form;
}

// Reads a date text the forgiving way: blanks may stand before every number,
// separator and marker.
class Scanner {
public:
    explicit Scanner(const std::string& text) : text_(text) {}

    bool AtEnd() const { return pos_ >= text_.size(); }

    // Returns whether any blank was skipped.
    bool SkipBlanks() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
        return pos_ > start;
    }

    // One to four digits.
    bool Number(int& value, int& digits) {
        const std::size_t start = pos_;
        SkipBlanks();
        const std::size_t first = pos_;
        value = 0;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
            value = value * 10 + (text_[pos_++] - '0');
        digits = static_cast<int>(pos_ - first);
        if (digits >= 1 && digits <= 4) return true;
        pos_ = start;
        return false;
    }

    bool Char(char c) {
        const std::size_t start = pos_;
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        pos_ = start;
        return false;
    }

    // `word` in any letter case; an empty word never matches.
    bool Word(const std::string& word) {
        const std::size_t start = pos_;
        SkipBlanks();
        if (!word.empty() && text_.size() - pos_ >= word.size()) {
            bool same = true;
            for (std::size_t i = 0; i < word.size() && same; ++i)
                same = AsciiLowerCase(text_[pos_ + i]) == AsciiLowerCase(word[i]);
            if (same) {
                pos_ += word.size();
                return true;
            }
        }
        pos_ = start;
        return false;
    }

private:
    const std::string& text_;
    std::size_t pos_ = 0;
};

bool ScanDate(Scanner& in, const TFormatSettings& format, int currentYear, TLocalDateTime& value) {
    const DateForm form = ReadDateForm(format.ShortDateFormat);
    int numbers[3] = {}, digits[3] = {};
    if (!(in.Number(numbers[0], digits[0]) && in.Char(format.DateSeparator) && in.Number(numbers[1], digits[1])))
        return false;
    if (in.Char(format.DateSeparator)) {
        if (!in.Number(numbers[2], digits[2])) return false;
        for (int i = 0; i < 3; ++i) {
            if (form.order[i] == 'd') value.Day = numbers[i];
            if (form.order[i] == 'm') value.Month = numbers[i];
            if (form.order[i] != 'y') continue;
            value.Year = numbers[i];
            if (digits[i] <= 2) {
                // The hundred years that begin 50 years before this one.
                const int base = currentYear - 50;
                value.Year += base / 100 * 100;
                if (value.Year < base) value.Year += 100;
            }
        }
    } else {
        value.Year = currentYear;
        int next = 0;
        for (char field : form.order) {
            if (field == 'd') value.Day = numbers[next++];
            if (field == 'm') value.Month = numbers[next++];
        }
    }
    in.Char(format.DateSeparator);  // a trailing one, as some forms end in it
    return IsValidDate(value.Year, value.Month, value.Day);
}

bool ScanMarker(Scanner& in, const TFormatSettings& format, int& baseHour) {
    if (in.Word(format.TimeAMString) || in.Word("AM")) {
        baseHour = 0;
        return true;
    }
    if (in.Word(format.TimePMString) || in.Word("PM")) {
        baseHour = 12;
        return true;
    }
    return false;
}

bool ScanTime(Scanner& in, const TFormatSettings& format, TLocalDateTime& value) {
    int baseHour = -1, digits = 0;
    ScanMarker(in, format, baseHour);
    if (!in.Number(value.Hour, digits)) return false;
    if (in.Char(format.TimeSeparator)) {
        if (!in.Number(value.Minute, digits)) return false;
        if (in.Char(format.TimeSeparator) && !in.Number(value.Second, digits)) return false;
    }
    if (baseHour < 0) ScanMarker(in, format, baseHour);
    if (baseHour >= 0) {
        if (value.Hour < 1 || value.Hour > 12) return false;
        value.Hour = value.Hour % 12 + baseHour;
    }
    in.SkipBlanks();
    return in.AtEnd() && IsValidTime(value.Hour, value.Minute, value.Second);
}

}  // namespace

std::uint32_t DateTimeToFileDate(const TLocalDateTime& value) {
    if (value.Year < 1980 || value.Year > 2107 || !IsValidDate(value.Year, value.Month, value.Day) ||
        !IsValidTime(value.Hour, value.Minute, value.Second))
        return kInvalidFileDate;
    const std::uint32_t date = static_cast<std::uint32_t>((value.Year - 1980) << 9 | value.Month << 5 | value.Day);
    const std::uint32_t time = static_cast<std::uint32_t>(value.Hour << 11 | value.Minute << 5 | value.Second / 2);
    return date << 16 | time;
}

TLocalDateTime FileDateToDateTime(std::uint32_t packed) {
    const std::uint32_t date = packed >> 16, time = packed & 0xFFFF;
    TLocalDateTime value;
    value.Year = 1980 + static_cast<int>(date >> 9);
    value.Month = static_cast<int>(date >> 5 & 15);
    value.Day = static_cast<int>(date & 31);
    value.Hour = static_cast<int>(time >> 11);
    value.Minute = static_cast<int>(time >> 5 & 63);
    value.Second = static_cast<int>(time & 31) * 2;
    if (!IsValidDate(value.Year, value.Month, value.Day)) throw EConvertError(kDateEncodeError);
    if (!IsValidTime(value.Hour, value.Minute, value.Second)) throw EConvertError(kTimeEncodeError);
    return value;
}

std::string DateTimeToStr(const TLocalDateTime& value, const TFormatSettings& format) {
    const DateForm date = ReadDateForm(format.ShortDateFormat);
    std::string text;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) text += format.DateSeparator;
        switch (date.order[i]) {
            case 'd': text += Number(value.Day, date.padDay ? 2 : 1); break;
            case 'm': text += Number(value.Month, date.padMonth ? 2 : 1); break;
            default: text += Number(value.Year, 4); break;
        }
    }
    if (value.Hour == 0 && value.Minute == 0 && value.Second == 0) return text;

    const TimeForm form = ReadTimeForm(format.LongTimeFormat);
    int hour = value.Hour;
    std::string marker;
    if (form.twelveHour) {
        marker = hour < 12 ? format.TimeAMString : format.TimePMString;
        // Without its marker a 12-hour time would not read back.
        if (marker.empty()) marker = hour < 12 ? "AM" : "PM";
        hour = hour % 12 == 0 ? 12 : hour % 12;
    }
    const std::string time = Number(hour, form.padHour ? 2 : 1) + format.TimeSeparator + Number(value.Minute, 2) +
                             format.TimeSeparator + Number(value.Second, 2);
    text += ' ';
    if (marker.empty())
        text += time;
    else if (form.markerFirst)
        text += marker + ' ' + time;
    else
        text += time + ' ' + marker;
    return text;
}

TLocalDateTime StrToDateTime(const std::string& text, const TFormatSettings& format, int currentYear) {
    Scanner in(text);
    TLocalDateTime value;
    bool ok = ScanDate(in, format, currentYear, value);
    if (ok && !in.AtEnd()) {
        // The time stands apart from the date by at least one blank.
        ok = in.SkipBlanks() && (in.AtEnd() || ScanTime(in, format, value));
    }
    if (!ok) throw EConvertError("'" + text + "' is not a valid date and time");
    return value;
}

std::optional<TFileDate> TryGetFileDate(const std::string& path, const TFormatSettings& format) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    const bool file = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    close(fd);
    if (!file) return std::nullopt;
    std::optional<TLocalDateTime> local = UtcToLocal(st.st_mtim.tv_sec, Now().tm_gmtoff);
    if (!local || !IsValidDate(local->Year, local->Month, local->Day)) throw EConvertError(kDateEncodeError);
    return TFileDate{DateTimeToStr(*local, format), st.st_atim, st.st_mtim};
}

std::optional<std::string> TryGetFileDateText(const std::string& path, const TFormatSettings& format) {
    if (std::optional<TFileDate> date = TryGetFileDate(path, format)) return std::move(date->Text);
    return std::nullopt;
}

std::string GetFileDateText(const std::string& path, const TFormatSettings& format) {
    if (std::optional<std::string> text = TryGetFileDateText(path, format)) return *text;
    throw EConvertError(kDateEncodeError);
}

namespace {

void Stamp(const std::string& path, const timespec& accessed, const timespec& modified) {
    const timespec times[2] = {accessed, modified};
    // A refused stamp leaves the output with the time of its writing. A
    // name swapped for a link after the write gets the stamp itself: the
    // file it names, perhaps outside the tree, keeps its own.
    (void)utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

void SetFileDate(const std::string& path, const TFileDate& date) { Stamp(path, date.Accessed, date.Modified); }

void SetFileDateText(const std::string& path, const std::string& text, const TFormatSettings& format) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return;
    const std::tm now = Now();
    const TLocalDateTime local = StrToDateTime(text, format, now.tm_year + 1900);
    const timespec stamp{LocalToUtc(local, now.tm_gmtoff), 0};
    Stamp(path, stamp, stamp);
}

}  // namespace tolvenor
