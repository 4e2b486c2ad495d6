// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The error manager every libjpeg object of the program is made with, by
// its session (jpeg_session.h), which calls setjmp on `jump`.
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
