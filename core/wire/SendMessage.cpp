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
