#pragma once

#include "socket/ConversationSocket.h"

#include "api/APIClient.h"
#include "time/Clock.h"
#include "wire/Agent.h"

namespace RorUdad {

// The factory a conversation uses when it is given none: every call opens a new chat
// WebSocket of `client` for `agent`. The client and the clock must outlive the factory.
SocketFactory chatSocketFactory(VorlaCore::APIClient& client, VorlaCore::Agent agent,
                                VorlaCore::Clock& clock);

} // namespace RorUdad
