// SPDX-License-Identifier: GPL-3.0-or-later
// The user's regional date and time forms, read from the LC_TIME locale.
#include <langinfo.h>

#include <cctype>
#include <string>
#include <vector>

#include "batch/dates.h"

namespace tolvenor {

namespace {

bool IsAsciiPunct(char c) {
    return static_cast<unsigned char>(c) < 0x80 && std::ispunct(static_cast<unsigned char>(c));
}

// Parts of a strftime form: a literal byte (letter 0) or a conversion.
struct FormPart {
    char letter = 0;
    char literal = 0;
    bool unpadded = false;
};

std::vector<FormPart> SplitForm(const std::string& form, const std::string& ampmForm, int depth = 0) {
    std::vector<FormPart> parts;
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (form[i] != '%' || i + 1 >= form.size()) {
            parts.push_back({0, form[i], false});
            continue;
        }
        bool unpadded = false;
        ++i;
        while (i < form.size() && std::string_view("-_0^#").find(form[i]) != std::string_view::npos)
            unpadded |= form[i++] == '-';
        while (i < form.size() &&
               (std::isdigit(static_cast<unsigned char>(form[i])) || form[i] == 'E' || form[i] == 'O'))
            ++i;
        if (i >= form.size()) break;
        const char letter = form[i];
        std::string composite;
        switch (letter) {
            case '%': parts.push_back({0, '%', false}); continue;
            case 'D': composite = "%m/%d/%y"; break;
            case 'F': composite = "%Y-%m-%d"; break;
            case 'T': composite = "%H:%M:%S"; break;
            case 'R': composite = "%H:%M"; break;
            case 'r': composite = ampmForm.empty() ? "%I:%M:%S %p" : ampmForm; break;
            default: parts.push_back({letter, 0, unpadded}); continue;
        }
        if (depth < 2) {
            const auto inner = SplitForm(composite, "%I:%M:%S %p", depth + 1);
            parts.insert(parts.end(), inner.begin(), inner.end());
        }
    }
    return parts;
}

// The first ASCII punctuation among the literals after part `from`, up to
// the next conversion: the separator the locale writes there.
char SeparatorAfter(const std::vector<FormPart>& parts, std::size_t from, char fallback) {
    for (std::size_t i = from + 1; i < parts.size() && parts[i].letter == 0; ++i)
        if (IsAsciiPunct(parts[i].literal)) return parts[i].literal;
    return fallback;
}

}  // namespace

TFormatSettings TFormatSettings::FromLocale() {
    TFormatSettings settings;
    settings.TimeAMString = nl_langinfo(AM_STR);
    settings.TimePMString = nl_langinfo(PM_STR);
    const std::string ampmForm = nl_langinfo(T_FMT_AMPM);

    // Names of months become numbers, so that the text reads back; names of
    // weekdays and eras are left out.
    std::vector<std::string> fields;
    std::size_t first = 0;
    const auto dateParts = SplitForm(nl_langinfo(D_FMT), ampmForm);
    for (std::size_t i = 0; i < dateParts.size(); ++i) {
        const FormPart& part = dateParts[i];
        std::string field;
        switch (part.letter) {
            case 'd': field = part.unpadded ? "d" : "dd"; break;
            case 'e': field = "d"; break;
            case 'm': field = part.unpadded ? "m" : "mm"; break;
            case 'b':
            case 'h':
            case 'B': field = "mm"; break;
            case 'Y':
            case 'G': field = "yyyy"; break;
            case 'y':
            case 'g': field = "yy"; break;
            default: continue;
        }
        bool repeated = false;
        for (const auto& f : fields) repeated |= f[0] == field[0];
        if (repeated) continue;
        if (fields.empty()) first = i;
        fields.push_back(field);
    }
    settings.DateSeparator = fields.empty() ? '/' : SeparatorAfter(dateParts, first, '/');
    if (fields.size() != 3) fields = {"mm", "dd", "yyyy"};
    settings.ShortDateFormat = fields[0] + settings.DateSeparator + fields[1] + settings.DateSeparator + fields[2];

    bool twelveHour = false, padHour = true, markerFirst = false, hourSeen = false;
    const auto timeParts = SplitForm(nl_langinfo(T_FMT), ampmForm);
    for (std::size_t i = 0; i < timeParts.size(); ++i) {
        const FormPart& part = timeParts[i];
        if (part.letter == 'p' || part.letter == 'P') {
            if (!hourSeen) markerFirst = true;
            continue;
        }
        if (hourSeen || part.letter == 0 || std::string_view("HkIl").find(part.letter) == std::string_view::npos)
            continue;
        hourSeen = true;
        twelveHour = part.letter == 'I' || part.letter == 'l';
        padHour = (part.letter == 'H' || part.letter == 'I') && !part.unpadded;
        settings.TimeSeparator = SeparatorAfter(timeParts, i, ':');
    }
    // A 12-hour clock without AM and PM texts could not tell them apart.
    twelveHour = twelveHour && !settings.TimeAMString.empty() && !settings.TimePMString.empty();
    const char sep = settings.TimeSeparator;
    settings.LongTimeFormat = std::string(padHour ? "hh" : "h") + sep + "nn" + sep + "ss";
    if (twelveHour)
        settings.LongTimeFormat = markerFirst ? "AMPM " + settings.LongTimeFormat : settings.LongTimeFormat + " AMPM";
    return settings;
}

}  // namespace tolvenor
