#pragma once

#include "wire/ChatMessage.h"
#include "json/JsonReader.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace VorlaCore {

// The body of a reaction call: set (or, without emoji, clear) the reaction on a message
// believed to be at `expectedRevision`. Encoded only.
struct MessageReactionMutation {
    QString operationId;
    qint64 expectedRevision = 0;
    std::optional<QString> emoji;

    // "operationId", "expectedRevision", "kind" = "message.reaction" and "emoji", which is
    // written as null when absent rather than left out.
    QJsonObject toJson() const;
    bool operator==(const MessageReactionMutation&) const = default;
};

// The answer of a reaction call: `message` on success, `current` on a conflict. Decoded only.
struct ReactionResponse {
    struct Message {
        QString id;
        QString direction;
        std::optional<QString> text;
        double occurredAt = 0; // seconds since 1970, UTC
        qint64 position = 0;
        // Read from the message object itself: its members stand next to "id".
        ChatMessage::Conversation conversation;

        static Decoded<Message> fromJson(const QJsonObject& object);
        bool operator==(const Message&) const = default;
    };

    std::optional<Message> message;
    std::optional<Message> current;

    static Decoded<ReactionResponse> fromJson(const QJsonObject& object);
    bool operator==(const ReactionResponse&) const = default;
};

// The reaction message as an ordinary chat message: `position` becomes the sequence and
// `occurredAt` the ISO 8601 creation text in whole UTC seconds.
ChatMessage chatMessageFromReaction(const ReactionResponse::Message& message);

} // namespace VorlaCore
