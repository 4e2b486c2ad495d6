#pragma once
// The failures of a batch run that do not come from the imaging core. Like
// those, each carries the exact message that the front ends show.
#include <string>

#include "imaging/errors.h"

namespace tolvenor {

// A folder that cannot be created because its path runs out of parents.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

// A text that does not read as the value asked for.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace tolvenor
