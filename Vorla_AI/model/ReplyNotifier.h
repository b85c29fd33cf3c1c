#pragma once

#include "wire/ChatMessage.h"

#include <QUuid>

#include <functional>

namespace VorlaShell {

// What the panel model uses of the reply notifier. The notifier decides by itself whether a
// notification is shown (permission, the message's direction).
class ReplyNotifier {
public:
    virtual ~ReplyNotifier() = default;

    // Asks once for permission to notify; the answer is the notifier's own.
    virtual void requestAuthorization() = 0;
    // Posts the reply of the conversation with the agent `agentId`.
    virtual void postReply(const QUuid& agentId, const VorlaCore::ChatMessage& reply) = 0;

    // A notification of the agent was clicked.
    std::function<void(const QUuid& agentId)> onOpen;
};

} // namespace VorlaShell
