// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/tally.h"

#include <set>

#include "batch/words.h"

namespace tolvenor {

std::string SummaryLine(int turned, int reported, int left, bool interrupted, std::optional<int> reencoded) {
    const std::string made =
        reencoded ? std::to_string(turned) + " turned losslessly, " + std::to_string(*reencoded) + " re-encoded, "
                  : std::to_string(turned) + " turned, ";
    return std::string(interrupted ? "Interrupted: " : "") + made + std::to_string(reported) + " reported, " +
           std::to_string(left) + " left.";
}

void TRunTally::Begin(int total) {
    began_ = true;
    total_ = total;
}

void TRunTally::BeforeFile(const std::string& source) {
    in_file_ = true;
    file_reported_ = false;
    file_reencoded_ = false;
    current_ = source;
}

void TRunTally::AfterFile() {
    if (in_file_) ++(file_reported_ ? reported_ : file_reencoded_ ? reencoded_ : turned_);
    in_file_ = false;
}

void TRunTally::Information(const std::string& text) {
    if (in_file_) file_reported_ = true;
    Add(TTallyEntry::TKind::Information, text);
}

void TRunTally::Warning(const std::string& text) {
    if (in_file_) file_reported_ = true;
    ++warnings_;
    Add(TTallyEntry::TKind::Warning, text);
}

void TRunTally::Note(const std::string& text) {
    if (in_file_ && text.starts_with(kReencodedNote)) file_reencoded_ = true;
    Add(TTallyEntry::TKind::Note, text);
}

void TRunTally::Add(TTallyEntry::TKind kind, const std::string& text) {
    entries_.push_back({kind, text, in_file_ ? current_ : std::string()});
}

int TRunTally::NeedingALook() const {
    std::set<std::string> files;
    int outside = 0;
    for (const TTallyEntry& entry : entries_) {
        if (entry.File.empty())
            ++outside;
        else
            files.insert(entry.File);
    }
    return outside + static_cast<int>(files.size());
}

std::string TRunTally::Summary(bool interrupted) const {
    if (lossless_) return SummaryLine(turned_, reported_, Left(), interrupted, reencoded_);
    return SummaryLine(Turned(), reported_, Left(), interrupted);
}

}  // namespace tolvenor
