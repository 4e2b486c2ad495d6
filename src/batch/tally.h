// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a run came to, counted as its front end hears it: the files turned,
// re-encoded and reported, those left, and every message in its order. The
// terminal prints its last line from it, the progress window its counts,
// its list and its end, so both tell a run in the same words.
#include <optional>
#include <string>
#include <vector>

namespace tolvenor {

// "12 turned, 1 reported, 0 left." or, for a run that was stopped,
// "Interrupted: 5 turned, 0 reported, 35 left." With a count of files
// `reencoded`, for a lossless run: "9 turned losslessly, 3 re-encoded,
// 1 reported, 0 left."
std::string SummaryLine(int turned, int reported, int left, bool interrupted,
                        std::optional<int> reencoded = std::nullopt);

// One message a run told, with the file the run was at (empty outside a
// file: a folder that could not be read, a stale temporary file removed).
struct TTallyEntry {
    enum class TKind { Information, Warning, Note };
    TKind Kind;
    std::string Text;
    std::string File;
};

class TRunTally {
public:
    // `lossless`: the run makes lossless turns, and the photos re-encoded
    // instead (those with a note saying so) are counted apart.
    explicit TRunTally(bool lossless = false) : lossless_(lossless) {}

    void Begin(int total);
    void BeforeFile(const std::string& source);
    void AfterFile();
    // A file with information or a warning is reported; a note leaves it
    // turned (re-encoded, when the note says so).
    void Information(const std::string& text);
    void Warning(const std::string& text);
    void Note(const std::string& text);
    void Stop() { stopped_ = true; }

    bool Began() const { return began_; }
    bool Stopped() const { return stopped_; }
    int Total() const { return total_; }
    int Turned() const { return turned_ + reencoded_; }
    int Reencoded() const { return reencoded_; }
    int Reported() const { return reported_; }
    // Not reached, or the one an error ended the run at.
    int Left() const { return total_ - Turned() - reported_; }
    int Warnings() const { return warnings_; }
    // The file the run is at or was at last.
    const std::string& Current() const { return current_; }
    const std::vector<TTallyEntry>& Entries() const { return entries_; }
    // The files with a message, and each message told outside a file.
    int NeedingALook() const;

    // The run's last line (SummaryLine), as the terminal prints it.
    std::string Summary(bool interrupted) const;

private:
    void Add(TTallyEntry::TKind kind, const std::string& text);

    bool lossless_;
    bool began_ = false;
    bool stopped_ = false;
    bool in_file_ = false;
    bool file_reported_ = false;
    bool file_reencoded_ = false;
    std::string current_;
    std::vector<TTallyEntry> entries_;
    int total_ = 0, turned_ = 0, reencoded_ = 0, reported_ = 0, warnings_ = 0;
};

}  // namespace tolvenor
