// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/rotate_file.h"

#include "batch/memory_gate.h"

namespace tolvenor {

bool Rotate(const std::string& source, const std::string& destination, int angle, bool compress, int quality,
            IInformationBox& box, const TRotateOptions& options) {
    TMemoryGate alone;
    return WriteTurnedPhoto(destination, TurnPhoto(source, angle, compress, quality, box, options, alone), box);
}

}  // namespace tolvenor
