#include "conversation/LiveConversation.h"

namespace RorUdad {

std::optional<QString> LiveConversation::statusText(double now) const
{
    if (m_uploading || m_pending)
        return sendingStatus;
    if (m_connection != Connection::Connected)
        return std::nullopt;
    if (m_activity) {
        if (const auto entry = m_activity->currentEntry())
            return entry->label();
    }
    // "Thinking" only while the member's own message is the last one listed.
    if (m_messages.isEmpty() || !m_messages.last().isInbound())
        return std::nullopt;
    if (m_awaitingReply || (m_activity && m_activity->mainRunning) || m_activityExpiresAt > now)
        return QStringLiteral("Thinking");
    return std::nullopt;
}

double LiveConversation::nowSeconds() const
{
    return double(m_clock.now().toMSecsSinceEpoch()) / 1000.0;
}

void LiveConversation::startReplyWatcher()
{
    // The handle is a member: replacing it ends the previous watcher.
    m_completion = m_clock.schedule(replyFirstCheck, [this] { watchReply(); });
}

void LiveConversation::watchReply()
{
    if (!m_replyCandidate)
        return;
    // Armed before the check, which cancels it when it hands the reply over.
    m_completion = m_clock.schedule(replyCheckInterval, [this] { watchReply(); });
    checkReply(nowSeconds());
}

void LiveConversation::checkReply(double now)
{
    if (m_connection != Connection::Connected || !m_replyCandidate)
        return;
    if (statusText(now))
        return; // still busy, or the member's own message is on its way
    const VorlaCore::ChatMessage reply = *m_replyCandidate;
    setReplyCandidate(std::nullopt);
    m_completion.cancel();
    if (onReplyReady)
        onReplyReady(reply);
}

} // namespace RorUdad
