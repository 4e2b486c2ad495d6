// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ini_file.h"

#include <filesystem>
#include <system_error>

#include "base/file_io.h"

namespace tolvenor {

EIniFileException::EIniFileException(const std::string& path) : Exception("Unable to write to " + path) {}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The name inside "[...]", or false for a line that opens no section.
bool SectionName(const std::string& line, std::string& name) {
    const std::string text = Trimmed(line);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
    name = Trimmed(text.substr(1, text.size() - 2));
    return true;
}

std::string OneLine(const std::string& value) {
    const auto end = value.find_first_of("\r\n");
    return end == std::string::npos ? value : value.substr(0, end);
}

}  // namespace

TIniFile::TIniFile(std::string file_name) : file_name_(std::move(file_name)) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = ReadWholeFile(file_name_);
    } catch (const Exception&) {
        return;
    }
    std::string text(bytes.begin(), bytes.end());
    // A text editor may put a UTF-8 byte order mark in front of "[Main]".
    // It is read past and not written back: the file is UTF-8 either way.
    std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            if (lines_.empty()) crlf_ = true;
        }
        lines_.push_back(std::move(line));
        start = end + 1;
    }
}

bool TIniFile::FindSection(const std::string& section, Span& span) const {
    std::string name;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (!SectionName(lines_[i], name) || !SameName(name, section)) continue;
        std::size_t end = i + 1;
        while (end < lines_.size() && !SectionName(lines_[end], name)) ++end;
        span = {i, end};
        return true;
    }
    return false;
}

bool TIniFile::FindKey(const Span& span, const std::string& key, std::size_t& line) const {
    for (std::size_t i = span.header + 1; i < span.end; ++i) {
        const auto eq = lines_[i].find('=');
        if (eq == std::string::npos) continue;
        if (SameName(Trimmed(lines_[i].substr(0, eq)), key)) {
            line = i;
            return true;
        }
    }
    return false;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    Span span;
    std::size_t line;
    return FindSection(section, span) && FindKey(span, key, line);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& fallback) const {
    Span span;
    std::size_t line;
    if (!FindSection(section, span) || !FindKey(span, key, line)) return fallback;
    return lines_[line].substr(lines_[line].find('=') + 1);
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    const std::string entry = key + "=" + OneLine(value);
    Span span;
    if (!FindSection(section, span)) {
        lines_.push_back("[" + section + "]");
        lines_.push_back(entry);
        return;
    }
    std::size_t line;
    if (FindKey(span, key, line)) {
        lines_[line] = entry;
        return;
    }
    // After the section's last line that holds anything, so that blank lines
    // before the next section stay where they are.
    std::size_t at = span.end;
    while (at > span.header + 1 && Trimmed(lines_[at - 1]).empty()) --at;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), entry);
}

void TIniFile::UpdateFile() const {
    std::string text;
    const char* newline = crlf_ ? "\r\n" : "\n";
    for (const auto& line : lines_) text += line + newline;

    const std::filesystem::path folder = std::filesystem::path(file_name_).parent_path();
    std::error_code error;
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    if (error) throw EIniFileException(file_name_);
    try {
        ReplaceFile(file_name_, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    } catch (const Exception&) {
        throw EIniFileException(file_name_);
    }
}

}  // namespace tolvenor
