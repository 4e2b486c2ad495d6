#pragma once
// Where a condition the program checks itself is reported: the front end's
// information box, a terminal line, a test's recorder.
#include <string>

namespace tolvenor {

class IInformationBox {
public:
    virtual ~IInformationBox() = default;
    virtual void ShowInformation(const std::string& text) = 0;
    // Something the user may want to know that is no failure: the file was
    // still written. Front ends without a place for it ignore it.
    virtual void ShowWarning([[maybe_unused]] const std::string& text) {}
};

}  // namespace tolvenor
