#include "conversation/LiveConversation.h"

namespace RorUdad {

void LiveConversation::start() {}
void LiveConversation::stop() {}
void LiveConversation::restart() {}
void LiveConversation::checkHealth() {}
void LiveConversation::loadOlder() {}
std::optional<QString> LiveConversation::statusText(double) const
{
    return std::nullopt;
}
bool LiveConversation::isNewerReply(const VorlaCore::ChatMessage&, std::optional<qint64>)
{
    return false;
}
VorlaCore::Clock::Duration LiveConversation::backoffDelay(qint64)
{
    return {};
}

} // namespace RorUdad
