#pragma once

#include "json/JsonReader.h"

#include <QList>
#include <QString>

#include <optional>

namespace VorlaCore {

// One turn of the chat event "activity": how far the assistant has got with the member
// messages it works on.
struct ConversationTurn {
    struct Input {
        // Absent when the service sent none (or null); such an input names no message.
        std::optional<QString> messageId;

        static Decoded<Input> fromJson(const QJsonObject& object);
        bool operator==(const Input&) const = default;
    };

    QString state; // "queued", "running", or a state this client does not read
    // Only its presence is read; the unit and epoch are the service's.
    std::optional<double> startedAt;
    QList<Input> inputs; // empty when missing or null

    static Decoded<ConversationTurn> fromJson(const QJsonObject& object);
    bool operator==(const ConversationTurn&) const = default;
};

} // namespace VorlaCore
