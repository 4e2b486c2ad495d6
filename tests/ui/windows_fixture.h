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

}  // namespace uitest
