// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/journal_values.h"

#include <climits>
#include <cstdint>
#include <optional>

#include "batch/journal.h"

namespace tolvenor {

using json = nlohmann::ordered_json;

int JournalInteger(const json& object, const char* key, int least, int most) {
    const json& value = object.at(key);
    if (!value.is_number_integer()) throw EJournalError(std::string(key) + " is no whole number");
    const bool huge = value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(most);
    if (huge || value.get<std::int64_t>() < least || value.get<std::int64_t>() > most)
        throw EJournalError(std::string(key) + " " + value.dump() + " is out of range " + std::to_string(least) +
                            ".." + std::to_string(most));
    return static_cast<int>(value.get<std::int64_t>());
}

TPixelMove JournalMove(const json& value) {
    const std::optional<TPixelMove> move = value.is_string() ? MoveNamed(value.get<std::string>()) : std::nullopt;
    if (!move) throw EJournalError("move " + value.dump() + " is none of the eight");
    return *move;
}

std::pair<int, int> JournalShard(const std::string& text) {
    const std::size_t slash = text.find('/');
    const auto number = [](const std::string& digits) -> long long {
        if (digits.empty() || digits.size() > 10 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        return std::stoll(digits);
    };
    const long long k = slash == std::string::npos ? 0 : number(text.substr(0, slash));
    const long long n = slash == std::string::npos ? 0 : number(text.substr(slash + 1));
    if (k < 1 || k > n || n > INT_MAX) throw EJournalError("shard \"" + text + "\" is no K/N");
    return {static_cast<int>(k), static_cast<int>(n)};
}

void CheckFileLine(const std::string& text) {
    const json line = json::parse(text, nullptr, false);
    if (line.is_discarded() || !line.is_object() || line.value("type", "") != "file") return;
    try {
        // The run's angle negated must be a whole number too.
        if (line.contains("angle")) JournalInteger(line, "angle", -INT_MAX, INT_MAX);
        if (line.contains("orientation")) JournalInteger(line, "orientation", 1, 8);
    } catch (const json::exception& e) {
        throw EJournalError(e.what());
    }
}

}  // namespace tolvenor
