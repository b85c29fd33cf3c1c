#include "wire/SendMessage.h"

#include "text/CanonicalText.h"
#include "json/JsonWriter.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>

namespace VorlaCore {

namespace {

template <typename T>
std::optional<QList<T>> presentUnlessEmpty(const QList<T>& list)
{
    if (list.isEmpty())
        return std::nullopt;
    return list;
}

} // namespace

// Reference

SendMessage::Reference SendMessage::Reference::file(QString fileId, QString label)
{
    return Reference{std::move(fileId), std::nullopt, std::nullopt, std::move(label)};
}

SendMessage::Reference SendMessage::Reference::app(QString appKey, std::optional<QString> accountId,
                                                   QString label)
{
    return Reference{std::nullopt, std::move(appKey), std::move(accountId), std::move(label)};
}

QString SendMessage::Reference::id() const
{
    if (fileId)
        return QStringLiteral("file:") + *fileId;
    return QStringLiteral("app:") + appKey.value_or(QString()) + u':' +
           accountId.value_or(QString());
}

QJsonObject SendMessage::Reference::toJson() const
{
    QJsonObject o;
    if (fileId) {
        o.insert(u"type", QStringLiteral("file_reference"));
        o.insert(u"fileId", *fileId);
        o.insert(u"label", label);
        return o;
    }
    o.insert(u"type", QStringLiteral("app_reference"));
    // The service reads a missing app key as null; it is written explicitly.
    o.insert(u"appKey", appKey ? QJsonValue(*appKey) : QJsonValue(QJsonValue::Null));
    if (accountId)
        o.insert(u"accountId", *accountId);
    return o;
}

ChatMessage::Conversation::Part SendMessage::Reference::toPart() const
{
    return ChatMessage::Conversation::Part{
        .type = fileId ? QStringLiteral("file_reference") : QStringLiteral("app_reference"),
        .fileId = fileId,
        .label = label,
        .appKey = appKey,
        .accountId = accountId,
    };
}

bool SendMessage::Reference::operator==(const Reference& other) const
{
    return canonicallyEqual(fileId, other.fileId) && canonicallyEqual(appKey, other.appKey) &&
           canonicallyEqual(accountId, other.accountId) && canonicallyEqual(label, other.label);
}

// SendMessage

const QString SendMessage::sendType = QStringLiteral("send");

SendMessage::SendMessage(QString id, QString text, std::optional<QString> replyToId,
                         const QList<Media>& media, const QList<Reference>& parts)
    : m_id(std::move(id)), m_text(std::move(text)), m_replyToId(std::move(replyToId)),
      m_media(presentUnlessEmpty(media)), m_parts(presentUnlessEmpty(parts))
{
}

bool SendMessage::matches(const QString& text, const std::optional<QString>& replyToId,
                          const QList<Media>& media, const QList<Reference>& parts) const
{
    return canonicallyEqual(m_text, text) && canonicallyEqual(m_replyToId, replyToId) &&
           m_media.value_or(QList<Media>{}) == media &&
           m_parts.value_or(QList<Reference>{}) == parts;
}

QJsonObject SendMessage::toJson() const
{
    QJsonObject o;
    o.insert(u"type", sendType);
    o.insert(u"id", m_id);
    o.insert(u"text", m_text);
    if (m_replyToId)
        o.insert(u"replyToId", *m_replyToId);
    if (m_media)
        o.insert(u"media", toJsonArray(*m_media));
    if (m_parts)
        o.insert(u"parts", toJsonArray(*m_parts));
    return o;
}

QByteArray SendMessage::frame() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

} // namespace VorlaCore
