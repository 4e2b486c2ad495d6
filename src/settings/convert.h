#pragma once
// Whole numbers typed or stored as text, read the way the program has
// always read them.
#include <string>

#include "imaging/errors.h"

namespace tolvenor {

// Reads the whole text as a signed 32-bit number, as every number the user
// types or the settings file holds is read (the custom angle, the quality
// field, the stored values): leading blanks, then an optional sign, then
// decimal digits, or hexadecimal digits after "$", "x" or "0x". Anything
// else (trailing blanks, an empty text, a decimal value outside the 32-bit
// range) raises EConvertError "'<text>' is not a valid integer value".
// Hexadecimal takes up to 32 bits and wraps into the signed range, so
// "$FFFFFFFF" is -1.
int StrToInt(const std::string& text);

}  // namespace tolvenor
