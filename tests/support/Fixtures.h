#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace VorlaTest {

// Reads a file of tests/fixtures; warns and answers nothing when it is missing.
QByteArray fixtureBytes(const QString& name);
QJsonObject fixtureObject(const QString& name);
// Parses JSON text given inline in a test; an unparsable text fails the test.
QJsonObject jsonObject(const QByteArray& text);

// A copy of `object` with the member at `path` set to `value`, or removed when `value` is
// undefined. A numeric step addresses an element of an array: {"activities", "0", "id"}.
QJsonObject withMember(QJsonObject object, const QStringList& path, const QJsonValue& value);

} // namespace VorlaTest
