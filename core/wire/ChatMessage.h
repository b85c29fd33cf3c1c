#pragma once

#include "calendar/CalendarEventPart.h"
#include "email/EmailDraftPart.h"
#include "wire/ConversationFailure.h"
#include "json/JsonReader.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace VorlaCore {

// The type of the part that names a job whose webhook key the member can manage.
inline const QString webhookKeyPartType = QStringLiteral("webhook_key");

// One message of an agent's web chat, as the service sends it in chat events and history.
struct ChatMessage {
    // The message's conversation record.
    struct Conversation {
        // One stored attachment. Also the answer of a media upload and an element of an
        // outgoing message, so its encoding is part of the send format.
        struct Media {
            QString id;
            std::optional<QString> filename;
            QString mimeType;
            qint64 sizeBytes = 0;
            QString expiresAt;

            static Decoded<Media> fromJson(const QJsonObject& object);
            QJsonObject toJson() const;
            bool operator==(const Media&) const = default;
        };

        struct Reaction {
            struct Author {
                QString kind;

                static Decoded<Author> fromJson(const QJsonObject& object);
                QJsonObject toJson() const;
                bool operator==(const Author&) const = default;
            };

            Author author;
            QString emoji;

            static Decoded<Reaction> fromJson(const QJsonObject& object);
            QJsonObject toJson() const;
            bool operator==(const Reaction&) const = default;
        };

        // One typed element of a message. Unlike every other wire type it is lenient: only
        // a bad "type" fails it, every other problem leaves the field concerned absent.
        struct Part {
            QString type;
            std::optional<QString> fileId{};
            std::optional<QString> label{};
            std::optional<QString> appKey{};
            std::optional<QString> accountId{};
            // Ids of the typed payloads, as lower-case canonical UUID text.
            std::optional<QString> requestId{};
            std::optional<QString> vaultRequestId{};
            std::optional<QString> sessionId{};
            std::optional<EmailDraftPart> email{};
            std::optional<CalendarEventPart> calendar{};
            std::optional<QString> webhookJobId{};
            std::optional<AssistantErrorPart> failure{};

            static Decoded<Part> fromJson(const QJsonObject& object);
            QJsonObject toJson() const;
            bool operator==(const Part&) const = default;
        };

        // An absent list and an empty list are different values.
        std::optional<QList<Part>> parts;
        std::optional<QList<Reaction>> reactions;
        std::optional<QString> sourceId;
        QString channel;
        qint64 revision = 0;
        bool deleted = false;
        QList<Media> media;
        std::optional<QString> replyTo;

        static Decoded<Conversation> fromJson(const QJsonObject& object);
        QJsonObject toJson() const;
        bool operator==(const Conversation&) const = default;
    };

    QString id;
    QString direction;
    QString text;
    // Kept as the service wrote it; never parsed here.
    QString createdAt;
    std::optional<qint64> sequence;
    std::optional<Conversation> conversation;
    std::optional<qint64> changeSequence;

    // Sent to the assistant by the member; any other direction is the assistant's side.
    bool isInbound() const;
    bool isDeleted() const;
    // Whether this is the service's copy of the message this client sent with `id`: the
    // same id, or a web chat message that names it as its source.
    bool matchesLocalSend(const QString& id) const;

    static Decoded<ChatMessage> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const ChatMessage&) const = default;
};

} // namespace VorlaCore
