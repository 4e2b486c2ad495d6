// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts of the journal's lines: a path or a text is a string when it is
// UTF-8 and its bytes in hex otherwise, so that no name is lost or changed.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tolvenor::journal_text {

// In the order written, "type" first, for the people who read journals too.
using json = nlohmann::ordered_json;

json Text(const std::string& text);
json TextOrNull(const std::optional<std::string>& text);
// EJournalError (or a json exception) for a value that is neither.
std::string ReadText(const json& value);
std::optional<std::string> ReadTextOrNull(const json& object, const char* key);

}  // namespace tolvenor::journal_text
