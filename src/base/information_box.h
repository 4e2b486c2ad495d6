// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a condition the program checks itself is reported: the front end's
// information box, a terminal line, a test's recorder.
#include <string>

namespace tolvenor {

class IInformationBox {
public:
    virtual ~IInformationBox() = default;
    virtual void ShowInformation(const std::string& text) = 0;
    // A condition worth telling that did not stop the file (its data ended
    // early, say). The windows list it; the terminal tool prints it.
    virtual void ShowWarning([[maybe_unused]] const std::string& text) {}
    // How a file that was written as asked went, where a user may want to
    // know (turned the usual way where another way was asked for, say). No
    // problem: the windows list it, the terminal tool prints it, and the
    // file is counted as turned.
    virtual void ShowNote([[maybe_unused]] const std::string& text) {}
};

}  // namespace tolvenor
