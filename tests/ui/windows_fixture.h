// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding a window's controls by the names the forms give them.
#include <QRadioButton>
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

// Checks the main window's file option `option` (1 replace, 2 beside,
// 3 other folder; 0 none of them), leaving the others clear.
inline void CheckFileOption(QWidget& form, int option) {
    const char* names[] = {"replaceRadio", "renameBesideRadio", "otherFolderRadio"};
    for (int i = 0; i < 3; ++i) {
        auto* button = Control<QRadioButton>(&form, names[i]);
        button->setAutoExclusive(false);
        button->setChecked(i + 1 == option);
        button->setAutoExclusive(true);
    }
}

}  // namespace uitest
