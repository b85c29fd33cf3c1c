#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

namespace VorlaTest {

// Reads a file of tests/fixtures; a missing file fails the running test.
QByteArray fixtureBytes(const QString& name);
QJsonObject fixtureObject(const QString& name);
// Parses JSON text given inline in a test; an unparsable text fails the running test.
QJsonObject jsonObject(const QByteArray& text);

// A copy of `object` with the member at `path` set to `value`, or removed when `value` is
// undefined. The path is written as decode errors write theirs, "day.events[1].kind"; a
// numeric step after a point ("activities.0.id") addresses an array element as well.
QJsonObject withMember(QJsonObject object, QStringView path, const QJsonValue& value);

// The origin the build sends as "Origin": the configured one when it passes the origin
// rule, the built-in default otherwise.
QString configuredServiceOrigin();

} // namespace VorlaTest
