/*
 * Chooses the bytes a request sends and refuses JSON that would silently change when written. The
 * number check runs over the whole object before anything is serialised.
 */
#include "api/RequestBody.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace VorlaCore {

namespace {

// Walks objects and arrays recursively, stopping at the first bad number: {"a":[1,{"b":NaN}]}
// fails at "b". Strings, booleans, null and empty containers pass.
bool holdsOnlyJsonNumbers(const QJsonValue& value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble());
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (!holdsOnlyJsonNumbers(it.value()))
                return false;
        }
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array) {
            if (!holdsOnlyJsonNumbers(element))
                return false;
        }
    }
    return true;
}

} // namespace

std::expected<std::optional<QByteArray>, SerializationError>
requestBody(const std::optional<QJsonObject>& json, const std::optional<QByteArray>& body)
{
    // The raw body is returned as given, so an absent body stays distinct from a present but empty
    // one.
    if (!json)
        return body;
    if (!holdsOnlyJsonNumbers(*json))
        return std::unexpected(
            SerializationError{QStringLiteral("a number in the JSON body is not finite")});
    return QJsonDocument(*json).toJson(QJsonDocument::Compact);
}

} // namespace VorlaCore
