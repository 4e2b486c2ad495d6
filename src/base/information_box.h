#pragma once
// Where a condition the program checks itself is reported: the front end's
// information box, a terminal line, a test's recorder.
#include <string>

namespace tolvenor {

class IInformationBox {
public:
    virtual ~IInformationBox() = default;
    virtual void ShowInformation(const std::string& text) = 0;
    virtual void ShowWarning(const std::string& text) {}
};

}  // namespace tolvenor
