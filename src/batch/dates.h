#pragma once
// Keeping a file's last-modified date across its rewrite: the date is
// captured from the source as local date-and-time text in the user's
// regional form and stamped back onto the output.
#include <string>

namespace tolvenor {

// The regional date and time forms, as the LC_TIME locale gives them or as a
// test sets them.
struct TFormatSettings {
    std::string ShortDateFormat = "dd.mm.yyyy";  // order and padding of day, month, year
    char DateSeparator = '.';
    std::string LongTimeFormat = "hh:nn:ss";     // hour form; "am/pm" present for a 12-hour clock
    char TimeSeparator = ':';
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";

    // The forms of the LC_TIME locale in force.
    static TFormatSettings FromLocale();
};

// Last-write time of `path` as the captured date text. Raises
// "Invalid argument to date encode" when the date cannot be taken.
std::string GetFileDateText(const std::string& path, const TFormatSettings& format);

// Sets the access and modification time of `path` to the instant `text`
// names. Raises "'<text>' is not a valid date and time" for a text that does
// not read back; a path that cannot be stamped is left alone silently.
void SetFileDateText(const std::string& path, const std::string& text, const TFormatSettings& format);

}  // namespace tolvenor
