#pragma once
// The failures of a batch run beyond those of the imaging core (including
// EConvertError). Like those, each carries the exact message that the front
// ends show.
#include <string>

#include "imaging/errors.h"

namespace tolvenor {

// A folder that cannot be created because its path runs out of parents.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace tolvenor
