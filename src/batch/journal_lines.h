// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The journal's lines as JSON, shared by the journal's reader and writer
// and by the undo, which reads a run's journal and writes its own: one
// reading of a file's line, one clock.
#include <cstddef>
#include <functional>
#include <istream>
#include <string>

#include "batch/journal.h"
#include "batch/journal_text.h"

namespace tolvenor::journal_text {

// Now in UTC to the millisecond, "2026-12-16T18:30:05.123Z"; with "-" for
// ":" to name a file.
std::string JournalTime(bool for_file_name = false);

// Calls `each` with every line of `in` that is a whole JSON object with a
// type, in order, one at a time; returns whether `in` held anything but
// blanks. `at`, when given, follows the line being read (from 1), for
// messages.
bool ForEachLine(std::istream& in, const std::function<void(const json&)>& each, std::size_t* at = nullptr);

// What a "writing" or "file" line tells of its file, but for the outcome
// and the messages. EJournalError (or a json exception) for a value no run
// writes.
TJournalFile ReadFileLine(const json& line);

}  // namespace tolvenor::journal_text
