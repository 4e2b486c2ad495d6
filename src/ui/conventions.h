#pragma once
// The rules every window of the program follows: how a failure in an event
// handler is shown, how setting a control from code raises its events, the
// windows' font, and labels that size themselves to their text.
#include <functional>
#include <string>

#include "base/errors.h"

class QLabel;
class QString;
class QWidget;

namespace tolvenor {

// Runs the body of one event handler; no exception ever leaves it towards
// Qt. When the handler runs because the program set a control (inside
// FromCode), its exception is held and comes out of FromCode, to stop the
// code that set the control; otherwise the standard error box shows it and
// the program goes on waiting for input.
void RunHandler(const std::function<void()>& body);

// Sets a control from code. The control's change event runs inside, as for
// a user's change, and an exception of that event is thrown from here.
void FromCode(const std::function<void()>& set);

// The windows' font: the desktop's sans font, 11 pixels high.
void ApplyWindowFont(QWidget* window);

// A label's text on one line, the label as wide as the text.
void SetLabelText(QLabel* label, const QString& text);

// Every label of the window sized to its text.
void AutoSizeLabels(QWidget* window);

}  // namespace tolvenor
