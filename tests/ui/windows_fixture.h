// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding a window's controls by the names the forms give them.
#include <QWidget>
#include <QtTest>

namespace uitest {

template <class T>
T* Control(const QWidget* window, const char* name) {
    T* control = window->findChild<T*>(name);
    if (!control) qFatal("no control %s", name);
    return control;
}

// The names of the controls that the Tab key reaches, in its order,
// starting at `first`.
inline QStringList TabChain(QWidget* first) {
    QStringList chain;
    QWidget* widget = first;
    do {
        if (widget->focusPolicy() & Qt::TabFocus) chain << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != first);
    return chain;
}

}  // namespace uitest
