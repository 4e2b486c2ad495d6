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

}  // namespace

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

TTerminalObserver::TTerminalObserver(std::FILE* out, bool progress, int width)
    : out_(out), progress_(progress), width_(width) {}

void TTerminalObserver::ShowInformation(const std::string& text) { Line(text); }

void TTerminalObserver::ShowWarning(const std::string& text) { Line(text); }

void TTerminalObserver::ShowError(const std::string& message) { Line(ErrorBoxText(message)); }

void TTerminalObserver::BeforeFile(const TFileProgress& progress) { Draw(progress); }

void TTerminalObserver::AfterFile(const TFileProgress& progress) { Draw(progress); }

void TTerminalObserver::RunFinished(const TRunEnd& end) {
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
    std::fprintf(out_, "\r\033[K%s", ProgressLine(progress, width_ - 1).c_str());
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
