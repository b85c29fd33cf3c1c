#include "socket/ChatSocketFactory.h"

#include "socket/WebConversationSocket.h"
#include "webchat/WebChatCalls.h"

namespace RorUdad {

SocketFactory chatSocketFactory(VorlaCore::APIClient& client, VorlaCore::Agent agent,
                                VorlaCore::Clock& clock)
{
    // The request is built anew for every attempt, so each one carries the cookies the
    // storage holds at that moment.
    return [&client, agent = std::move(agent), &clock]() -> std::shared_ptr<ConversationSocket> {
        return WebConversationSocket::open(
            VorlaCore::WebChatCalls::chatSocketRequest(client, agent), clock);
    };
}

} // namespace RorUdad
