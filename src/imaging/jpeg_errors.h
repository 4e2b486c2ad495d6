// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The error manager every libjpeg object of the program is made with. The
// functions that drive libjpeg call setjmp on `jump` and hold nothing with a
// destructor, so that error_exit's longjmp skips nothing; each frees what it
// took on one path and hands libjpeg's message code to its C++ caller, which
// throws it as an EJPEG.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace tolvenor::jpeg_errors {

// The longjmp target lives beside libjpeg's error manager so that
// error_exit can reach it through the common struct.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    // The data ran out before the picture was complete; libjpeg then goes on
    // with the missing part made up.
    bool data_ended_early;
};

// Warnings are let pass, as libjpeg goes on after them with what it has,
// save that the data ending early is remembered in `data_ended_early`.
void Install(ErrorManager* err);

}  // namespace tolvenor::jpeg_errors
