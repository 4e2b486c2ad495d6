// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/platform.h"

#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QByteArray>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "settings/locations.h"

namespace tolvenor {

namespace {

// Supplies the program's dialogs, message boxes, URL opening and screen areas through Qt, behind
// interfaces that callers reach by Platform(). It also converts between path bytes and QString:
// PathText decodes UTF-8 and keeps each undecodable byte as a lone surrogate, and PathBytes turns
// it back, so file names of arbitrary bytes survive a trip through the controls. Utf8Sequence and
// AppendUtf8 do the decoding and encoding for that pair. UrlOfPath works on the bytes directly.
class QtFolderPicker : public IFolderPicker {
public:
    std::optional<QString> PickFolder(const QString& title, const QString& start) override {
        const QString chosen =
            QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, start, QFileDialog::ShowDirsOnly);
        // Qt returns an empty string when the dialog is cancelled; callers get nullopt for it
        // instead.
        if (chosen.isEmpty()) return std::nullopt;
        return chosen;
    }
};

class QtSaveFilePicker : public ISaveFilePicker {
public:
    std::optional<QString> PickFileToSave(const QString& title, const QString& start, const QString& filter) override {
        const QString chosen = QFileDialog::getSaveFileName(QApplication::activeWindow(), title, start, filter);
        if (chosen.isEmpty()) return std::nullopt;
        return chosen;
    }
};

class QtShellOpen : public IShellOpen {
public:
    void Open(const QUrl& target) override { QDesktopServices::openUrl(target); }
};

class QtMessageBoxes : public IMessageBoxes {
public:
    void ShowError(const QString& text) override {
        QMessageBox box(QMessageBox::Critical, kApplicationTitle, text, QMessageBox::Ok, QApplication::activeWindow());
        // By default QMessageBox guesses the format, and a folder name containing markup
        // characters could then be shown as rich text.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    void ShowInformation(const QString& text) override {
        // No parent: the box centres itself on the screen.
        QMessageBox box(QMessageBox::NoIcon, kApplicationTitle, text, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    TUnfinishedRunChoice AskAboutUnfinishedRun(const QString& text) override {
        QMessageBox box(QMessageBox::Warning, kApplicationTitle, text, QMessageBox::NoButton,
                        QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QPushButton* resume = box.addButton("Resume", QMessageBox::AcceptRole);
        QPushButton* undo = box.addButton("Undo", QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton("Cancel", QMessageBox::RejectRole);
        box.setDefaultButton(resume);
        // Escape and the box's close button count as Cancel, so leaving the box without a decision
        // neither resumes nor undoes.
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == resume) return TUnfinishedRunChoice::Resume;
        if (box.clickedButton() == undo) return TUnfinishedRunChoice::Undo;
        return TUnfinishedRunChoice::Cancel;
    }
};

class QtScreens : public IScreens {
public:
    std::vector<QRect> AvailableAreas() override {
        std::vector<QRect> areas;
        const QScreen* primary = QGuiApplication::primaryScreen();
        // The primary screen comes first in the result, and the loop skips it so that it is not
        // listed twice. Without any screen the list is empty.
        if (primary) areas.push_back(primary->availableGeometry());
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (screen != primary) areas.push_back(screen->availableGeometry());
        }
        return areas;
    }
};

// The length of the UTF-8 sequence that starts at `at`, or 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF
// included).
std::size_t Utf8Sequence(const std::string& bytes, std::size_t at, char32_t& code) {
    // char may be signed, and a byte such as 0xC3 would then turn negative and upset the
    // comparisons below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char first = byte(at);
    std::size_t length;
    char32_t min;
    if (first < 0x80) {
        code = first;
        return 1;
    } else if ((first & 0xE0) == 0xC0) {
        // min is the smallest value that needs this length. The bytes C0 80 decode to 0, which is
        // below 0x80, and are refused as overlong at the end.
        length = 2, code = first & 0x1F, min = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, code = first & 0x0F, min = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, code = first & 0x07, min = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF) cannot start a sequence, and neither can 0xF8 and
        // above.
        return 0;
    }
    if (at + length > bytes.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits. For C3 A9, the first byte leaves 3, and 3 * 64 +
        // 0x29 = 233, which is U+00E9.
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Expects a code point that is neither a surrogate nor above U+10FFFF and does not check it.
// U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

// The objects are made at the first call and last until the program ends, so the pointers in the
// struct stay valid. Callers share one modifiable TPlatform, and a member changed through the
// reference is changed for all of them. The two paths are worked out once, at that first call.
TPlatform& Platform() {
    static QtFolderPicker picker;
    static QtShellOpen shell;
    static QtMessageBoxes boxes;
    static QtScreens screens;
    static QtSaveFilePicker save_picker;
    static TPlatform platform{&picker, &shell, &boxes, &screens, SettingsFilePath(), HelpPagePath(), &save_picker};
    return platform;
}

bool BrowseForFolder(const QString& title, QString& path) {
    const auto chosen = Platform().picker->PickFolder(title, path);
    // path is written only on success, so after a cancel the caller still has its start folder in
    // it.
    if (!chosen || chosen->isEmpty()) return false;
    path = *chosen;
    return true;
}

QString PathText(const std::string& bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t code;
        const std::size_t length = Utf8Sequence(bytes, at, code);
        if (length == 0) {
            // An ASCII byte always decodes, so a byte that fails is 0x80 or above and lands in
            // U+DC80 to U+DCFF: 0xE9 becomes U+DCE9. Encoded surrogates are refused by
            // Utf8Sequence, so valid input cannot produce such a lone unit. Only one byte is
            // skipped, and a good sequence right after it is still read.
            text += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[at])));
            ++at;
            continue;
        }
        if (code >= 0x10000) {
            // A QChar holds 16 bits, so code points from U+10000 up need a surrogate pair, which
            // fromUcs4 makes.
            const char32_t units[] = {code};
            text += QString::fromUcs4(units, 1);
        } else {
            text += QChar(static_cast<char16_t>(code));
        }
        at += length;
    }
    return text;
}

std::string PathBytes(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // Pairs must be tested before the kept bytes, because the second half of a pair can fall
        // in the same range: U+1F4E9 is D83D DCE9, and its DCE9 alone would be taken for the byte
        // 0xE9.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            bytes += static_cast<char>(unit - 0xDC00);
        } else if (QChar::isSurrogate(unit)) {
            // A lone surrogate outside the range PathText uses stands for no byte, so it becomes
            // the replacement character.
            AppendUtf8(bytes, 0xFFFD);
        } else {
            AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}

QUrl UrlOfPath(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute.front() != '/') {
        std::error_code error;
        const std::string here = std::filesystem::current_path(error).string();
        // The slash is added only where the current folder does not end in one: /home and x give
        // /home/x, while / and x give /x.
        absolute = (here.empty() || here.back() == '/' ? here : here + "/") + path;
    }
    // Encodes the raw bytes, leaving slashes alone, so that characters with a meaning in a URL
    // stay part of the name: /a b#1 becomes /a%20b%231. Unescaped, the # would start a fragment.
    const QByteArray encoded = QByteArray::fromStdString(absolute).toPercentEncoding("/");
    return QUrl::fromEncoded("file://" + encoded, QUrl::StrictMode);
}

}  // namespace tolvenor
