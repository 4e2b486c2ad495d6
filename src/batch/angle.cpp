#include "batch/angle.h"

#include <cstdint>

#include "batch/errors.h"

namespace tolvenor {

int StrToInt(const std::string& text) {
    const auto invalid = [&] { return EConvertError("'" + text + "' is not a valid integer value"); };
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) throw invalid();
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') throw invalid();
        value = value * 10 + (text[i] - '0');
        if (value > limit) throw invalid();
    }
    return static_cast<int>(negative ? -value : value);
}

int AngleForChoice(int choice, const std::string& customText) {
    switch (choice) {
        case 0: return 90;
        case 1: return 270;
        case 2: return 180;
        case 3: return StrToInt(customText);
        default: return 0;
    }
}

}  // namespace tolvenor
