#pragma once

#include "wire/ChatMessage.h"
#include "wire/MessageReference.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace VorlaCore {

// One outgoing chat message, written as one text frame on the chat socket. Never holds an
// empty list: an empty media or parts list is kept as absent, so the frame omits it.
class SendMessage {
public:
    using Media = ChatMessage::Conversation::Media;

    using Reference = MessageReference;

    SendMessage(QString id, QString text, std::optional<QString> replyToId = std::nullopt,
                const QList<Media>& media = {}, const QList<Reference>& parts = {});

    static const QString sendType; // "send"

    const QString& type() const { return sendType; }
    const QString& id() const { return m_id; }
    const QString& text() const { return m_text; }
    const std::optional<QString>& replyToId() const { return m_replyToId; }
    const std::optional<QList<Media>>& media() const { return m_media; }
    const std::optional<QList<Reference>>& parts() const { return m_parts; }

    // Whether a new send repeats this one: absent lists read as empty, an absent reply
    // target differs from every present one.
    bool matches(const QString& text, const std::optional<QString>& replyToId,
                 const QList<Media>& media, const QList<Reference>& parts) const;

    // Absent members are left out, never written as null.
    QJsonObject toJson() const;
    // The UTF-8 JSON text of the frame.
    QByteArray frame() const;

private:
    QString m_id;
    QString m_text;
    std::optional<QString> m_replyToId;
    std::optional<QList<Media>> m_media;
    std::optional<QList<Reference>> m_parts;
};

} // namespace VorlaCore
