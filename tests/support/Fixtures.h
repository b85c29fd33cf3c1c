#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace VorlaTest {

// Reads a file of tests/fixtures; warns and answers nothing when it is missing.
QByteArray fixtureBytes(const QString& name);
QJsonObject fixtureObject(const QString& name);
// Parses JSON text given inline in a test; an unparsable text fails the test.
QJsonObject jsonObject(const QByteArray& text);

} // namespace VorlaTest
