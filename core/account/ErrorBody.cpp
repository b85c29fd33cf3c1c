/*
 * Turns a raw error body into an object and picks one text from it, with mismatches giving an
 * empty result.
 */
#include "account/ErrorBody.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace VorlaCore {

QJsonObject errorBodyObject(const QByteArray& body)
{
    // Bad JSON gives a null document, whose object() is empty.
    return QJsonDocument::fromJson(body).object();
}

std::optional<QString> errorBodyText(const QJsonObject& object, QStringView key,
                                     QStringView otherKey)
{
    auto it = object.constFind(key);
    if (it == object.constEnd() && !otherKey.isEmpty())
        it = object.constFind(otherKey);
    if (it == object.constEnd() || !it.value().isString())
        return std::nullopt;
    return it.value().toString();
}

} // namespace VorlaCore
