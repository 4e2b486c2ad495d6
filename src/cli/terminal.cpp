// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/terminal.h"

#include <algorithm>

#include "base/errors.h"

namespace tolvenor::cli {

namespace {

constexpr int kBarWidth = 20;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Columns a UTF-8 text takes, counting one for each character.
int Columns(const std::string& text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuationByte(c); }));
}

// The last `columns` characters of `text`, never starting inside one.
std::string Tail(const std::string& text, int columns) {
    std::size_t start = text.size();
    for (int taken = 0; start > 0 && taken < columns;) {
        --start;
        if (!IsContinuationByte(text[start])) ++taken;
    }
    return text.substr(start);
}

// The length of the valid UTF-8 sequence that starts `text` (a lead byte
// of 0xC2 or more), or 0 for none: no stray, overlong or surrogate forms,
// nothing beyond U+10FFFF.
std::size_t Utf8Length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned lead = byte(0);
    std::size_t length;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    return length;
}

void AppendOctal(std::string& out, unsigned char c) {
    out += '\\';
    out += static_cast<char>('0' + (c >> 6));
    out += static_cast<char>('0' + ((c >> 3) & 7));
    out += static_cast<char>('0' + (c & 7));
}

}  // namespace

std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = Utf8Length(text.substr(i));
            // U+0080..U+009F (C2 80..C2 9F) are controls as well: 8-bit CSI and the like.
            if (length != 0 && !(c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
                out.append(text.substr(i, length));
                i += length;
            } else {
                AppendOctal(out, c);  // a C1 character's second byte then follows as a stray one
                ++i;
            }
            continue;
        }
        switch (c) {
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\v': out += "\\v"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20 || c == 0x7F)
                    AppendOctal(out, c);
                else
                    out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

int RunExitStatus(std::optional<TRunOutcome> outcome, int signal) {
    if (signal != 0) return kSignalBase + signal;
    if (!outcome) return kFailed;
    switch (*outcome) {
        case TRunOutcome::Completed:
        case TRunOutcome::NoFiles: return kAllDone;
        case TRunOutcome::CompletedWithMessages: return kSomeReported;
        default: return kFailed;
    }
}

std::string ProgressLine(const TFileProgress& p, int width) {
    const int total = std::max(p.Total, 1);
    const int filled = std::clamp(p.Bar, 0, total) * kBarWidth / total;
    std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " +
                       std::to_string(p.Done) + "/" + std::to_string(p.Total) + " " +
                       std::to_string(p.Done * 100 / total) + "%";
    const int room = width - Columns(line) - 2;
    if (room <= 3 || p.Current.empty()) return line;
    line += "  ";
    if (Columns(p.Current) <= room) return line + p.Current;
    return line + "..." + Tail(p.Current, room - 3);
}

TTerminalObserver::TTerminalObserver(std::FILE* out, bool progress, int width, const volatile std::sig_atomic_t* stop)
    : out_(out), progress_(progress), width_(width), stop_(stop) {}

std::string UnfinishedRunText(const std::string& message, const std::string& journal) {
    return message + " Finish it with tolvenor-cli --resume \"" + journal + "\" or take it back with tolvenor-cli --undo \"" +
           journal + "\".";
}

void TTerminalObserver::ShowUnfinishedRun(const std::string& message, const std::string& journal) {
    ShowInformation(UnfinishedRunText(message, journal));
}

void TTerminalObserver::ShowInformation(const std::string& text) { Line(Escaped(text)); }

void TTerminalObserver::ShowWarning(const std::string& text) { Line(Escaped(text)); }

void TTerminalObserver::ShowNote(const std::string& text) { Line(Escaped(text)); }

void TTerminalObserver::ShowError(const std::string& message) {
    // The core's errors about a file name it in quotes; those that do not
    // (a libjpeg code, a date that does not convert) get the file the run
    // was at, so that a log says which photo to look at.
    const bool names_a_file = message.find('"') != std::string::npos;
    const std::string text = ErrorBoxText(message);
    const std::string& current = tally_.Began() ? tally_.Current() : std::string();
    Line(Escaped(names_a_file || current.empty() ? text : "Error at file \"" + current + "\": " + text));
}

void TTerminalObserver::ShowSummary(bool interrupted) {
    if (tally_.Began()) {
        Line(tally_.Summary(interrupted));
    } else if (stopped_) {
        Line(kInterruptedWhileCollecting);
    }
}

void TTerminalObserver::BeginProgress(int) {}

void TTerminalObserver::BeforeFile(const TFileProgress& progress) { Draw(progress); }

void TTerminalObserver::AfterFile(const TFileProgress& progress) { Draw(progress); }

bool TTerminalObserver::StopRequested() {
    if (stop_ && *stop_ != 0) stopped_ = true;
    return stopped_;
}

void TTerminalObserver::RunFinished(const TRunEnd& end) {
    tally_ = end.Tally;
    if (!drawn_) return;
    if (end.Completed) {
        last_.Current = kDoneText;
        Draw(last_);
    }
    std::fputc('\n', out_);
    std::fflush(out_);
    drawn_ = false;
}

void TTerminalObserver::Draw(const TFileProgress& progress) {
    last_ = progress;
    if (!progress_) return;
    // Columns minus one, so that the line never wraps.
    TFileProgress shown = progress;
    shown.Current = Escaped(progress.Current);
    std::fprintf(out_, "\r\033[K%s", ProgressLine(shown, width_ - 1).c_str());
    std::fflush(out_);
    drawn_ = true;
}

void TTerminalObserver::ClearLine() {
    if (drawn_) std::fputs("\r\033[K", out_);
}

void TTerminalObserver::Line(const std::string& text) {
    ClearLine();
    std::fprintf(out_, "%s\n", text.c_str());
    if (drawn_) Draw(last_);
    std::fflush(out_);
}

}  // namespace tolvenor::cli
