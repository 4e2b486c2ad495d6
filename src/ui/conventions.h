// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules every window of the program follows: how a failure in an event
// handler is shown, how setting a control from code raises its events, the
// windows' font, labels that size themselves to their text or cut it to
// fit, a window's place on the screens, and the keyboard.
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "settings/settings_file.h"

class QLabel;
class QMimeData;
class QShowEvent;
class QRadioButton;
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

// A label's text on one line within `width` pixels, cut in the middle when
// it is longer, so that both its start and its end (a file's name) show;
// the whole text in the label's tooltip.
void SetElidedLabelText(QLabel* label, const QString& text, int width);

// Where a window whose frame is `window` goes so that it lies within
// `area`: where it is when it fits, otherwise moved the shortest way in.
// Along a side where the window is larger than the area it starts at the
// area's start.
QPoint PlaceWithin(const QRect& window, const QRect& area);

// Of the screens' available areas (the primary screen's first), the one
// that holds most of `window`; the first when none holds any of it, an
// empty rectangle when there is no screen.
QRect AreaHolding(const QRect& window, const std::vector<QRect>& areas);

// Moves a top-level window, not resizing it, onto the available area of the
// screen it is on, when it does not lie within it already. A maximised or
// full-screen window stays as it is.
void KeepOnScreen(QWidget* window);

// KeepOnScreen at the window's first showing by the program; later
// showings keep where the user put it. `placed` is the window's own flag.
void KeepOnScreenAtFirstShow(QWidget* window, const QShowEvent* event, bool& placed);

// A top-level window's place and size as a close finds them, and the same
// given back before it is shown (a maximised one opens maximised).
TWindowPlacement PlacementOf(const QWidget* window);
void PlaceWindow(QWidget* window, const TWindowPlacement& placement);

// The local folder a drag carries, when it carries exactly one.
std::optional<QString> DraggedFolder(const QMimeData* data);

// Only the checked item of a group of radio buttons takes Tab, or the first
// when none is checked, so that Tab enters the group at the choice made.
void TabEntersAtCheckedItem(const std::vector<QRadioButton*>& items);

// Return and the keypad's Enter press the window's focused push or tool
// button, as Space does.
void PressButtonsWithEnter(QWidget* window);

}  // namespace tolvenor
