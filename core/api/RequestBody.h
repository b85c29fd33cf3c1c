#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <expected>
#include <optional>

namespace VorlaCore {

// The JSON body of a request could not be written (a number that JSON cannot hold); nothing
// was sent.
struct SerializationError {
    QString detail; // for developers

    bool operator==(const SerializationError&) const = default;
};

// The body a request sends: the JSON object, compact, when one is given (a raw body given as
// well is ignored), else the raw body, which may be absent. QJsonDocument writes a number
// JSON cannot hold (NaN, infinity) as null without a word; that is a failure here instead.
std::expected<std::optional<QByteArray>, SerializationError>
requestBody(const std::optional<QJsonObject>& json, const std::optional<QByteArray>& body);

} // namespace VorlaCore
