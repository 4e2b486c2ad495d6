// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/rotate_file.h"

#include "batch/memory_gate.h"
#include "batch/words.h"

namespace tolvenor {

bool Rotate(const std::string& source, const std::string& destination, const TTurnRequest& request,
            IInformationBox& box) {
    TMemoryGate alone;
    const TTurnedPhoto turned = TurnPhoto(source, request, alone);
    TellNotMade(source, turned, TellingBox(box));
    if (!WriteTurnedPhoto(destination, turned)) return false;
    TellWritten(source, turned, TellingBox(box));
    return true;
}

}  // namespace tolvenor
