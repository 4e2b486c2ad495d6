// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/jpeg_errors.h"

#include <jerror.h>

namespace tolvenor::jpeg_errors {

namespace {

[[noreturn]] void OnErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// The user should hear that a result whose data ran out is not the whole
// photo.
void OnEmitMessage(j_common_ptr cinfo, int msg_level) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (msg_level < 0 && err->pub.msg_code == JWRN_JPEG_EOF) err->data_ended_early = true;
}
void OnOutputMessage(j_common_ptr) {}

}  // namespace

void Install(ErrorManager* err) {
    err->data_ended_early = false;
    jpeg_std_error(&err->pub);
    err->pub.error_exit = OnErrorExit;
    err->pub.emit_message = OnEmitMessage;
    err->pub.output_message = OnOutputMessage;
}

}  // namespace tolvenor::jpeg_errors
