#pragma once

#include "text/CanonicalText.h"

#include <QJsonArray>
#include <QList>
#include <QStringList>

namespace VorlaCore {

// The encoding of a list of wire values, each written by its own toJson().
template <typename T>
QJsonArray toJsonArray(const QList<T>& values)
{
    QJsonArray array;
    for (const T& value : values)
        array.append(value.toJson());
    return array;
}

inline QJsonArray toJsonArray(const QStringList& values)
{
    return QJsonArray::fromStringList(values);
}

inline QJsonArray toJsonArray(const CanonicalTextList& values)
{
    QJsonArray array;
    for (const CanonicalText& value : values)
        array.append(value.text());
    return array;
}

} // namespace VorlaCore
