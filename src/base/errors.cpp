// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/errors.h"

#include <cstring>

namespace tolvenor {

EFOpenError::EFOpenError(const std::string& path, const std::string& reason)
    : Exception("Cannot open file \"" + path + "\". " + reason) {}

EFCreateError::EFCreateError(const std::string& path, const std::string& reason)
    : Exception("Cannot create file \"" + path + "\". " + reason) {}

EJPEG::EJPEG(int code) : Exception("JPEG error #" + std::to_string(code)), code_(code) {}

EInvalidGraphic::EInvalidGraphic(const std::string& extension)
    : Exception("Unknown picture file extension (." + extension.substr(extension.empty() ? 0 : 1) + ")") {}

EOutOfMemory::EOutOfMemory(const std::string& path, long long width, long long height)
    : Exception("Not enough memory to rotate \"" + path + "\" (" + std::to_string(width) + " x " +
                std::to_string(height) + " pixels)") {}

std::string ErrorBoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

std::string SystemReason(int err) {
    char buf[256];
    // The GNU strerror_r may return a static text instead of filling buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    return text;
}

}  // namespace tolvenor
