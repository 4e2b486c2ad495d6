// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every failure the core raises. Each carries the exact message that the
// front ends show, so callers never build texts of their own.
#include <stdexcept>
#include <string>

namespace tolvenor {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened for reading.
class EFOpenError : public Exception {
public:
    EFOpenError(const std::string& path, const std::string& reason);
};

// A file that cannot be created or replaced.
class EFCreateError : public Exception {
public:
    EFCreateError(const std::string& path, const std::string& reason);
};

// Any fatal libjpeg error; only its message code is reported.
class EJPEG : public Exception {
public:
    explicit EJPEG(int code);
    int code() const noexcept { return code_; }

private:
    int code_;
};

// A file name whose extension no graphic kind knows; `extension` is as
// ExtractFileExt gives it (dot included, or empty).
class EInvalidGraphic : public Exception {
public:
    explicit EInvalidGraphic(const std::string& extension);
};

// A picture whose bitmaps would not fit into the memory the system has.
class EOutOfMemory : public Exception {
public:
    EOutOfMemory(const std::string& path, long long width, long long height);
};

// A text or number that does not convert: a date, a time, a number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A folder that cannot be created because its path runs out of parents.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

// A failure's message as the front ends show it: a full stop is added when
// the last character has a higher code than "." (so a message ending in "."
// or in a blank stays as it is).
std::string ErrorBoxText(const std::string& message);

// The text of errno as the system words it.
std::string SystemReason(int err);

}  // namespace tolvenor
