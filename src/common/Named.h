#pragma once
// Gives a newly made widget or object the name that tests and style sheets
// find it by, and hands it back, so building a window stays one line each.
#include <QLatin1String>

template <typename T>
T *Named(T *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}
