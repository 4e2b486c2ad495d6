// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeping a file's last-modified date across its rewrite: the date is
// captured from the source as local date-and-time text in the user's
// regional form and stamped back onto the output.
//
// Local time means the file's UTC time moved by the zone offset in force at
// the moment of the conversion (daylight saving included), whatever the
// file's own date: capture and restore use the offset of "now", so the
// instant comes back unchanged unless the offset changes between the two.
// The text is to the second, and any year a four-digit text can carry is
// kept: a date before 1980 or after 2107 is an ordinary one on Linux. A run
// carries the exact times beside the text (TFileDate), so its outputs get
// their sources' times to the nanosecond the file system holds.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tolvenor {

// The regional date and time forms, as the LC_TIME locale gives them or as a
// test sets them.
//
// ShortDateFormat: the order of the runs of "d", "m" and "y" gives the order
// of day, month and year; "dd" and "mm" ask for two digits, "d" and "m" for
// as many as needed. The year is always written with four digits, whatever
// the number of "y"s, so that a round trip never moves it by a century.
// Other characters only part the runs: DateSeparator is what is written and
// read between the numbers. Examples: "dd.mm.yyyy", "m/d/yyyy", "yyyy-mm-dd".
//
// LongTimeFormat: "hh" asks for a two-digit hour, "h" for as many digits as
// needed; minutes and seconds always have two digits, joined by
// TimeSeparator. "AMPM" (or "am/pm", in any letter case) marks a 12-hour
// clock; the TimeAMString or TimePMString is written one blank after the
// time, or one blank before it when the marker comes before the "h".
// Examples: "hh:nn:ss", "h:nn:ss AMPM", "AMPM hh:nn:ss".
struct TFormatSettings {
    std::string ShortDateFormat = "dd.mm.yyyy";
    char DateSeparator = '.';
    std::string LongTimeFormat = "hh:nn:ss";
    char TimeSeparator = ':';
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";

    // The forms of the LC_TIME locale of the calling thread (nl_langinfo):
    // a program calls setlocale(LC_TIME, "") first to get the user's forms.
    static TFormatSettings FromLocale();

    bool operator==(const TFormatSettings&) const = default;
};

// Last-write time of `path` as the captured date text. Raises EConvertError
// "Invalid argument to date encode" when the file cannot be opened for
// reading, is a folder, or its local year lies outside 1 to 9999.
std::string GetFileDateText(const std::string& path, const TFormatSettings& format);

// The same, but nothing for a file that cannot be opened for reading (or is
// a folder): such a file has no date to keep. A year that no text can
// carry still raises.
std::optional<std::string> TryGetFileDateText(const std::string& path, const TFormatSettings& format);

// A file's dates as the file system holds them, to the nanosecond, with the
// captured date text of its modification time.
struct TFileDate {
    std::string Text;
    timespec Accessed{}, Modified{};
};

// The dates of `path`, as TryGetFileDateText tells them: nothing for a file
// that cannot be opened for reading or is a folder.
std::optional<TFileDate> TryGetFileDate(const std::string& path, const TFormatSettings& format);

// Gives `path` exactly the access and modification time of `date`, as
// SetFileDateText does with its text: a path that does not exist is left
// alone, a refused stamp goes unnoticed, a link is stamped itself.
void SetFileDate(const std::string& path, const TFileDate& date);

// Sets the access and modification time of `path` (a file or a folder) to
// the instant `text` names; Linux has no settable creation time. A path that
// does not exist is left alone silently, before the text is looked at; a
// refused time stamp goes unnoticed. Raises EConvertError
// "'<text>' is not a valid date and time" for a text that does not read back.
void SetFileDateText(const std::string& path, const std::string& text, const TFormatSettings& format);

// A local calendar date and time of day, to the second.
struct TLocalDateTime {
    int Year = 0, Month = 0, Day = 0;
    int Hour = 0, Minute = 0, Second = 0;
    bool operator==(const TLocalDateTime&) const = default;
};

// The packed value that stands for "cannot be packed".
inline constexpr std::uint32_t kInvalidFileDate = 0xFFFFFFFFu;

// Packs into the MS-DOS date (upper 16 bits: year - 1980, month, day) and
// time (lower 16 bits: hour, minute, second / 2); an odd second is dropped.
// Gives kInvalidFileDate for a year outside 1980 to 2107.
std::uint32_t DateTimeToFileDate(const TLocalDateTime& value);

// Unpacks the MS-DOS form. Raises EConvertError "Invalid argument to date
// encode" for a month or day that does not exist (kInvalidFileDate has month
// 15), "Invalid argument to time encode" for an hour, minute or second out
// of range.
TLocalDateTime FileDateToDateTime(std::uint32_t packed);

// The captured date text of `value`: the date alone at exactly 00:00:00.
std::string DateTimeToStr(const TLocalDateTime& value, const TFormatSettings& format);

// Reads a date text back: two or three numbers in the order of the short
// date form (two take `currentYear`; a one- or two-digit year lies in the
// hundred years that begin 50 years before `currentYear`), then, after
// blanks, an optional time: hour, optional minutes and seconds, with an
// optional AM/PM marker (the format's own or plain "AM"/"PM", any letter
// case) before or after it; with a marker the hour is 1..12 and 12 counts
// as 0. Raises EConvertError "'<text>' is not a valid date and time".
TLocalDateTime StrToDateTime(const std::string& text, const TFormatSettings& format, int currentYear);

}  // namespace tolvenor
