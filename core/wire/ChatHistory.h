#pragma once

#include "wire/ChatMessage.h"
#include "json/JsonReader.h"

#include <QList>
#include <QString>

#include <optional>

namespace VorlaCore {

// One page of an agent's web chat history, newest page first.
struct ChatHistory {
    QList<ChatMessage> messages;
    // Opaque: handed back to the history call for the next, older page.
    std::optional<QString> nextCursor;

    static Decoded<ChatHistory> fromJson(const QJsonObject& object);
    bool operator==(const ChatHistory&) const = default;
};

// Folds `incoming` (in the order received) into `current` (any order) and returns the
// result in display order: messages with a sequence by sequence, then the rest by creation
// text, ties by id. Per id the held copy wins over a stale one (deleted, lower revision or
// change sequence, or without a sequence), and the service's copy of a message this client
// sent replaces the optimistic one it names as source.
QList<ChatMessage> mergeChatHistory(const QList<ChatMessage>& current,
                                    const QList<ChatMessage>& incoming);

} // namespace VorlaCore
