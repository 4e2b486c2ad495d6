// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small INI file: "[Section]" lines and "key=value" lines. The file is
// read once when the object is made; writes change the text in memory and
// UpdateFile replaces the file in one step, so a reader never sees half of
// it. Lines the program does not know (comments, other sections) are kept.
#include <string>
#include <vector>

#include "base/errors.h"

namespace tolvenor {

// The file cannot be written: "Unable to write to <path>".
class EIniFileException : public Exception {
public:
    explicit EIniFileException(const std::string& path);
};

class TIniFile {
public:
    // A file that is absent or cannot be read holds no key.
    explicit TIniFile(std::string file_name);

    const std::string& FileName() const { return file_name_; }

    // Section and key names match without regard to letter case. The value
    // is everything after the first "=" of the key's line, as it stands.
    bool ValueExists(const std::string& section, const std::string& key) const;
    std::string ReadString(const std::string& section, const std::string& key, const std::string& fallback) const;

    // Rewrites the key's line in place, or appends the key to its section,
    // or appends the section when it is missing. A value holds one line: a
    // line break and whatever follows it are not stored.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);

    // Writes the text to the file, creating its folder when missing, through
    // a temporary file that replaces the old one. EIniFileException when the
    // file cannot be written; the old file then stays as it was.
    void UpdateFile() const;

private:
    struct Span {
        std::size_t header;  // index of the section line
        std::size_t end;     // one past the section's last line
    };
    bool FindSection(const std::string& section, Span& span) const;
    bool FindKey(const Span& span, const std::string& key, std::size_t& line) const;

    std::string file_name_;
    std::vector<std::string> lines_;
    bool crlf_ = false;
};

}  // namespace tolvenor
