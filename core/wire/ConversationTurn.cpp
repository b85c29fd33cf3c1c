#include "wire/ConversationTurn.h"

namespace VorlaCore {

Decoded<ConversationTurn::Input> ConversationTurn::Input::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    Input input;
    input.messageId = r.optional<QString>(u"messageId");
    return r.finish(std::move(input));
}

Decoded<ConversationTurn> ConversationTurn::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    ConversationTurn turn;
    turn.state = r.required<QString>(u"state");
    turn.startedAt = r.optional<double>(u"startedAt");
    turn.inputs = r.listOrEmpty<Input>(u"inputs");
    return r.finish(std::move(turn));
}

} // namespace VorlaCore
