#include "conversation/LiveConversation.h"

#include "webchat/WebChatCalls.h"

#include <QMetaObject>

namespace RorUdad {

using VorlaCore::APIError;

void LiveConversation::checkHealth()
{
    if (m_connection == Connection::Connected && m_socket) {
        const std::shared_ptr<ConversationSocket> pinged = m_socket;
        std::weak_ptr<ConversationSocket> weakPinged = pinged;
        QPointer<LiveConversation> self(this);
        m_health.startHealthCheck(
            [pinged](VorlaCore::ConnectionHealthCheck::PongHandler pong) {
                pinged->sendPing([pong = std::move(pong)](std::optional<SocketError> error) {
                    pong(error ? std::optional<QString>(error->detail) : std::nullopt);
                });
            },
            [self, weakPinged] {
                // A connection that changed since the ping has its own handling.
                const std::shared_ptr<ConversationSocket> socket = weakPinged.lock();
                if (!self || !socket || self->m_socket != socket)
                    return;
                self->restart();
            });
        return;
    }
    restart();
}

void LiveConversation::restart()
{
    QPointer<LiveConversation> self(this);
    stop();
    if (self)
        start();
}

void LiveConversation::stop()
{
    m_health.cancelHealthCheck();
    setConnection(Connection::Stopped);
    m_completion.cancel();
    setReplyCandidate(std::nullopt);

    if (m_upload.isRunning()) {
        m_upload = {};
        // The cancelled upload reaches its send as a failure, later, as any other would.
        QMetaObject::invokeMethod(
            this, [this] { failUpload(false); }, Qt::QueuedConnection);
    }
    m_upload = {};

    m_receiver = false;
    m_history = {};
    m_probe = {};
    m_backoff.cancel();
    if (const std::shared_ptr<ConversationSocket> socket = std::exchange(m_socket, nullptr))
        socket->cancel(goingAwayCloseCode);

    m_acknowledgement.cancel();
    QPointer<LiveConversation> self(this);
    restore(stoppedRestoreText);
    if (!self)
        return;
    setActivityExpiresAt(0);
    setActivity(std::nullopt);
    setAwaitingReply(false);
}

void LiveConversation::loadOlder()
{
    if (!m_nextCursor || m_loadingOlder)
        return;
    setLoadingOlder(true);
    // Not cancelled by stop(): the page is still merged when it arrives.
    m_older = VorlaCore::WebChatCalls::chatHistory(
        m_api, m_agent, m_nextCursor, std::nullopt, std::nullopt,
        [this](VorlaCore::ServiceResult<VorlaCore::ChatHistory> page) {
            if (page) {
                merge(page->messages);
                setNextCursor(page->nextCursor);
            } else if (const auto* apiError = std::get_if<APIError>(&page.error());
                       apiError && apiError->kind() == APIError::Kind::SignedOut) {
                QPointer<LiveConversation> self(this);
                if (onSessionExpired)
                    onSessionExpired();
                if (!self)
                    return;
            } else {
                setError(olderHistoryFailedText);
            }
            setLoadingOlder(false);
        });
}

} // namespace RorUdad
