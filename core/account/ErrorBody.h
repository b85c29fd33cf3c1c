#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <optional>

namespace VorlaCore {

// Error bodies are read leniently: whatever the service sent, the error is still reported,
// only with fewer texts.

// The body as a JSON object; an empty object for any other body (HTML, a scalar, bad JSON).
QJsonObject errorBodyObject(const QByteArray& body);

// The text under `key` when that key is present, else the text under `otherKey` (when
// given). The key is chosen before the type is looked at: a present `key` whose value is
// not a text, null included, gives nothing, and `otherKey` is not read.
std::optional<QString> errorBodyText(const QJsonObject& object, QStringView key,
                                     QStringView otherKey = {});

} // namespace VorlaCore
