#include "wire/MessageReference.h"

#include "text/CanonicalText.h"

#include <QJsonValue>

namespace VorlaCore {

MessageReference MessageReference::file(const QString& fileId, const QString& label)
{
    return {fileId, std::nullopt, std::nullopt, label};
}

MessageReference MessageReference::app(const QString& appKey,
                                       const std::optional<QString>& accountId,
                                       const QString& label)
{
    return {std::nullopt, appKey, accountId, label};
}

QString MessageReference::id() const
{
    if (fileId)
        return QStringLiteral("file:") + *fileId;
    return QStringLiteral("app:") + appKey.value_or(QString()) + u':' +
           accountId.value_or(QString());
}

QJsonObject MessageReference::toJson() const
{
    QJsonObject o;
    if (fileId) {
        o.insert(u"type", QStringLiteral("file_reference"));
        o.insert(u"fileId", *fileId);
        o.insert(u"label", label);
        return o;
    }
    o.insert(u"type", QStringLiteral("app_reference"));
    // The service tells an app reference by its key, so an absent key is sent as null.
    o.insert(u"appKey", appKey ? QJsonValue(*appKey) : QJsonValue(QJsonValue::Null));
    if (accountId)
        o.insert(u"accountId", *accountId);
    return o;
}

ChatMessage::Conversation::Part MessageReference::toPart() const
{
    ChatMessage::Conversation::Part part;
    part.type = fileId ? QStringLiteral("file_reference") : QStringLiteral("app_reference");
    part.fileId = fileId;
    part.label = label;
    part.appKey = appKey;
    part.accountId = accountId;
    return part;
}

bool MessageReference::operator==(const MessageReference& other) const
{
    return canonicallyEqual(fileId, other.fileId) && canonicallyEqual(appKey, other.appKey) &&
           canonicallyEqual(accountId, other.accountId) && canonicallyEqual(label, other.label);
}

} // namespace VorlaCore
