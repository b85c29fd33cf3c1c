#pragma once

#include "wire/AgentActivitySnapshot.h"
#include "wire/ChatMessage.h"
#include "wire/ConversationTurn.h"
#include "json/JsonReader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <variant>

namespace VorlaCore {

// One frame received on the chat socket. An unknown "type" is a value (`Unknown`), so a
// service that adds event kinds does not break the stream; a missing or non-text "type",
// or a known type without its members, is a decode failure.
struct ChatEvent {
    // The members the decoder reads; every other member of the frame is ignored.
    struct Keys {
        static constexpr QStringView type = u"type";
        static constexpr QStringView watermark = u"watermark";
        static constexpr QStringView message = u"message";
        static constexpr QStringView id = u"id";
        static constexpr QStringView detail = u"detail";
        static constexpr QStringView activity = u"activity";
    };

    struct Ready {
        QString watermark;
        bool operator==(const Ready&) const = default;
    };
    // A message arrived or changed.
    struct Message {
        ChatMessage message;
        bool operator==(const Message&) const = default;
    };
    // The outgoing message with this id was stored.
    struct Accepted {
        QString id;
        bool operator==(const Accepted&) const = default;
    };
    struct Rejected {
        QString id;
        QString detail;
        bool operator==(const Rejected&) const = default;
    };
    // The conversation's turns changed. Decoded from the "activity" object, which carries
    // "turns" and "expiresAt"; `active` is derived from the turns' states.
    struct Activity {
        bool active = false;
        double expiresAt = 0; // seconds since 1970-01-01 UTC
        QList<ConversationTurn> turns;

        static Decoded<Activity> fromJson(const QJsonObject& object);
        bool operator==(const Activity&) const = default;
    };
    // The assistant's to-do activity, only in the contract version this client speaks.
    struct Todos {
        AgentActivitySnapshot snapshot;
        bool operator==(const Todos&) const = default;
    };
    // The service asks the client to resynchronise.
    struct Resnapshot {
        bool operator==(const Resnapshot&) const = default;
    };
    struct Unknown {
        bool operator==(const Unknown&) const = default;
    };

    using Payload =
        std::variant<Ready, Message, Accepted, Rejected, Activity, Todos, Resnapshot, Unknown>;

    // Turn states that keep the conversation active.
    static const QStringList activeTurnStates; // "queued", "running"

    Payload payload;

    template <typename Case>
    bool is() const
    {
        return std::holds_alternative<Case>(payload);
    }
    template <typename Case>
    const Case* as() const
    {
        return std::get_if<Case>(&payload);
    }

    static Decoded<ChatEvent> fromJson(const QJsonObject& object);
    // One frame of the socket, as bytes or as the text of a text frame.
    static Decoded<ChatEvent> fromFrame(const QByteArray& bytes);
    static Decoded<ChatEvent> fromFrame(const QString& text);

    bool operator==(const ChatEvent&) const = default;
};

} // namespace VorlaCore
