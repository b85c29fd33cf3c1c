// Frames of the chat socket reach the event decoder unchecked. Whatever decodes must be
// consistent: the activity flag follows the turns' states, and a message survives its own
// encoding.

#include "wire/ChatEvent.h"

#include <cstddef>
#include <cstdint>

using namespace VorlaCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto event = ChatEvent::fromFrame(bytes);
    if (!event)
        return 0;

    if (const auto* activity = event->as<ChatEvent::Activity>()) {
        bool active = false;
        for (const ConversationTurn& turn : activity->turns)
            active = active || turn.state == u"queued" || turn.state == u"running";
        if (active != activity->active)
            __builtin_trap();
    } else if (const auto* message = event->as<ChatEvent::Message>()) {
        const auto again = ChatMessage::fromJson(message->message.toJson());
        if (!again || !(*again == message->message))
            __builtin_trap();
    } else if (const auto* todos = event->as<ChatEvent::Todos>()) {
        if (todos->snapshot.contractVersion != AgentActivitySnapshot::supportedContractVersion)
            __builtin_trap();
    }
    return 0;
}
