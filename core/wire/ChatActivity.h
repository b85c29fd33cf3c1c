#pragma once

#include "wire/AgentActivitySnapshot.h"
#include "wire/ChatMessage.h"
#include "wire/ConversationTurn.h"
#include "json/RawEnum.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace VorlaCore {

// The receipt shown under a member's message.
enum class MessageReceipt { Saved, Received, Working };

template <>
struct RawValues<MessageReceipt> {
    static constexpr std::array table{
        std::pair{MessageReceipt::Saved, std::u16string_view(u"saved")},
        std::pair{MessageReceipt::Received, std::u16string_view(u"received")},
        std::pair{MessageReceipt::Working, std::u16string_view(u"working")},
    };
};

// "Sent", "Received" or "Vorla is on it".
QString label(MessageReceipt receipt);

// The compact status of the assistant for a small status display.
struct IslandState {
    struct Reasoning {
        QString summary;
        bool operator==(const Reasoning& other) const;
    };
    struct Working {
        QString step;
        double progress = 0; // from 0 to 1
        bool operator==(const Working& other) const;
    };
    struct Browsing {
        QString site;
        QString step;
        bool operator==(const Browsing& other) const;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Thinking {
        bool operator==(const Thinking&) const = default;
    };

    std::variant<Reasoning, Working, Browsing, Idle, Thinking> value = Idle{};

    bool operator==(const IslandState&) const = default;
};

// Derivations of the island state and of the receipts; not a value of its own.
struct ChatActivity final {
    ChatActivity() = delete;

    // From the snapshot's current entry when it has one; otherwise thinking while the main
    // run goes on and the member spoke last, else idle. `message`, when given, is judged in
    // place of the last message of `messages`.
    static IslandState islandState(const std::optional<AgentActivitySnapshot>& snapshot,
                                   const QList<ChatMessage>& messages,
                                   const std::optional<ChatMessage>& message = std::nullopt);

    // The receipt a turn gives every message it names: working once started, received
    // while queued, else saved.
    static MessageReceipt turnReceipt(QStringView state, bool started);

    // A turn reduced to what receipts read: its receipt and the message ids of its inputs
    // in order, an input without an id being absent.
    struct TurnReceipt {
        MessageReceipt receipt = MessageReceipt::Saved;
        QList<std::optional<QString>> messageIds;
    };

    // The receipt of every member message with a sequence, by message id: the latest turn
    // naming it decides; without one, working when the assistant has already answered
    // past it, else saved.
    static QHash<QString, MessageReceipt> messageReceipts(const QList<TurnReceipt>& turns,
                                                          const QList<ChatMessage>& messages);

    // The same for the turns of the "activity" chat event.
    static QHash<QString, MessageReceipt> messageReceipts(const QList<ConversationTurn>& turns,
                                                          const QList<ChatMessage>& messages);
};

} // namespace VorlaCore
