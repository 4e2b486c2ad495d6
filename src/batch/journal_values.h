// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The numbers of a journal's lines, read within their bounds: a value read
// into a narrower type would otherwise come out as another number.
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "imaging/pixel_move.h"

namespace tolvenor {

// The whole number at `key` of `object`, which must lie in least..most;
// EJournalError naming the key and the value otherwise.
int JournalInteger(const nlohmann::ordered_json& object, const char* key, int least, int most);

// The move named by `value` (MoveName's names); EJournalError for any
// other value.
TPixelMove JournalMove(const nlohmann::ordered_json& value);

// "K/N" with 1 <= K <= N, in decimal digits; EJournalError otherwise.
std::pair<int, int> JournalShard(const std::string& text);

}  // namespace tolvenor
