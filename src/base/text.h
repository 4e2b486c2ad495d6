// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text helpers: ASCII letter case, and whole numbers typed or stored as
// text, read the way the program has always read them.
#include <string>

#include "base/errors.h"

namespace tolvenor {

// Reads the whole text as a signed 32-bit number, as every number the user
// types or the settings file holds is read (the custom angle, the quality
// field, the stored values): leading blanks, then an optional sign, then
// decimal digits, or hexadecimal digits after "$", "x" or "0x". Anything
// else (trailing blanks, an empty text, a decimal value outside the 32-bit
// range) raises EConvertError "'<text>' is not a valid integer value".
// Hexadecimal takes up to 32 bits and wraps into the signed range, so
// "$FFFFFFFF" is -1. Hexadecimal is accepted because the program always read
// numbers this way and settings files and users' habits may rely on it.
int StrToInt(const std::string& text);

// A-Z made a-z; every other byte (UTF-8 sequences included) stays, whatever
// the locale, so file names and settings compare the same everywhere.
char AsciiLowerCase(char c);
std::string AsciiLowerCase(std::string text);

// The value of a hexadecimal digit of either case, or -1.
int HexDigit(char c);

}  // namespace tolvenor
