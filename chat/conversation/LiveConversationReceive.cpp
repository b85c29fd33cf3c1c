#include "conversation/LiveConversation.h"

#include "api/StagingAPI.h"
#include "text/StrictText.h"
#include "webchat/WebChatCalls.h"
#include "wire/Identity.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>

#include <algorithm>
#include <limits>

namespace RorUdad {

using VorlaCore::APIError;
using VorlaCore::ChatEvent;
using VorlaCore::ChatHistory;
using VorlaCore::ChatMessage;

namespace {

Q_LOGGING_CATEGORY(lcConversation, "ai.vorla.desktop.conversation")

// A frame or page that never decodes drops every connection the same way: say what failed and
// where, never the value (the detail may quote it), once for each connection it drops.
void warnUndecodable(const char* what, VorlaCore::DecodeError error, qint64 attempt)
{
    error.detail.clear();
    qCWarning(lcConversation, "Chat %s did not decode (%s); dropping the connection (attempt %lld)",
              what, qPrintable(error.description()), attempt + 1);
}

bool isSignedOut(const VorlaCore::ServiceError& error)
{
    const auto* apiError = std::get_if<APIError>(&error);
    return apiError && apiError->kind() == APIError::Kind::SignedOut;
}

// Stands in for a socket the factory could not make: every receive fails, so the attempt
// takes the ordinary failure road with its probe and back-off.
class UnopenedSocket final : public ConversationSocket {
public:
    int closeCode() const override { return 0; }
    void receive(ReceiveCallback done) override { later(std::move(done)); }
    void send(const QString&, SendCallback done) override
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done = std::move(done)] { done(std::unexpected(unopened())); }, Qt::QueuedConnection);
    }
    void sendPing(PongHandler pongHandler) override
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(pongHandler)] { done(unopened()); },
            Qt::QueuedConnection);
    }
    void cancel(int, const std::optional<QByteArray>&) override {}

private:
    static SocketError unopened()
    {
        return SocketError{SocketError::Kind::Failed, QAbstractSocket::UnknownSocketError,
                           QStringLiteral("No socket could be made.")};
    }
    static void later(ReceiveCallback done)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done = std::move(done)] { done(std::unexpected(unopened())); }, Qt::QueuedConnection);
    }
};

// A history cursor read as a decimal integer; `unreadable` stands for anything else.
qint64 cursorValue(const QString& cursor, qint64 unreadable)
{
    return VorlaCore::parseInteger(cursor).value_or(unreadable);
}

// Whether a page holds a message at or below `oldest`; a message without a sequence counts
// as the largest integer.
bool reachesBack(const QList<ChatMessage>& page, qint64 oldest)
{
    return std::any_of(page.cbegin(), page.cend(), [oldest](const ChatMessage& message) {
        return message.sequence.value_or(std::numeric_limits<qint64>::max()) <= oldest;
    });
}

std::optional<qint64> extremeSequence(const QList<ChatMessage>& messages, bool smallest)
{
    std::optional<qint64> result;
    for (const ChatMessage& message : messages) {
        if (!message.sequence)
            continue;
        if (!result || (smallest ? *message.sequence < *result : *message.sequence > *result))
            result = message.sequence;
    }
    return result;
}

bool sameMessage(const ChatMessage& listed, const ChatMessage& incoming)
{
    if (listed.matchesLocalSend(incoming.id))
        return true;
    return listed.conversation && incoming.conversation && listed.conversation->sourceId &&
           incoming.conversation->sourceId &&
           *listed.conversation->sourceId == *incoming.conversation->sourceId;
}

} // namespace

// The values of one history catch-up, kept across its page requests.
struct LiveConversation::Catchup {
    std::shared_ptr<ConversationSocket> socket;
    QString watermark;
    std::optional<qint64> oldest;
    std::optional<QString> before; // the cursor sent with the request in flight
    QList<ChatMessage> collected;  // older pages in front
    std::optional<QString> cursor;
};

bool LiveConversation::isNewerReply(const ChatMessage& message,
                                    std::optional<qint64> latestSequence)
{
    return !message.isInbound() && !message.isDeleted() && latestSequence && message.sequence &&
           *message.sequence > *latestSequence;
}

VorlaCore::Clock::Duration LiveConversation::backoffDelay(qint64 attempt)
{
    // Capped before shifting: after any number of failures the wait stays 15 s.
    const qint64 exponent = std::clamp<qint64>(attempt, 0, 3) + 1;
    return std::chrono::seconds(std::min<qint64>(qint64(1) << exponent, 15));
}

void LiveConversation::start()
{
    if (m_receiver)
        return;
    m_receiver = true;
    m_attempt = 0;
    connectAttempt();
}

bool LiveConversation::isCurrent(const std::shared_ptr<ConversationSocket>& socket) const
{
    return m_receiver && socket && m_socket == socket;
}

void LiveConversation::connectAttempt()
{
    setConnection(m_historyLoaded ? Connection::Reconnecting : Connection::Connecting);
    std::shared_ptr<ConversationSocket> socket = m_socketFactory();
    if (!socket)
        socket = std::make_shared<UnopenedSocket>();
    m_socket = std::move(socket);
    receiveNext();
}

void LiveConversation::receiveNext()
{
    QPointer<LiveConversation> self(this);
    // The socket keeps its callback: hold the socket weakly there, so the two do not keep
    // each other alive after the conversation has let the socket go.
    std::weak_ptr<ConversationSocket> weak = m_socket;
    m_socket->receive([self, weak](std::expected<SocketMessage, SocketError> received) {
        const std::shared_ptr<ConversationSocket> socket = weak.lock();
        if (!self || !self->isCurrent(socket))
            return; // stopped or replaced: whatever this socket still had is dropped
        if (!received)
            return self->failConnection(socket, false);
        self->handleFrame(socket, *received);
    });
}

void LiveConversation::handleFrame(const std::shared_ptr<ConversationSocket>& socket,
                                   const SocketMessage& message)
{
    const VorlaCore::Decoded<ChatEvent> event =
        std::visit([](const auto& frame) { return ChatEvent::fromFrame(frame); }, message);
    if (!event) {
        warnUndecodable("frame", event.error(), m_attempt);
        return failConnection(socket, false);
    }
    handle(socket, *event);
}

void LiveConversation::handle(const std::shared_ptr<ConversationSocket>& socket,
                              const ChatEvent& event)
{
    QPointer<LiveConversation> self(this);
    if (const auto* ready = event.as<ChatEvent::Ready>())
        return catchUp(socket, ready->watermark); // holds later frames until it is done
    if (const auto* message = event.as<ChatEvent::Message>()) {
        handleMessage(message->message);
    } else if (const auto* accepted = event.as<ChatEvent::Accepted>()) {
        if (m_pending && m_pending->id == accepted->id)
            merge({*m_pending});
    } else if (const auto* rejected = event.as<ChatEvent::Rejected>()) {
        if (m_pending && m_pending->id == rejected->id)
            restore(rejected->detail);
    } else if (const auto* activity = event.as<ChatEvent::Activity>()) {
        setActivityExpiresAt(activity->active ? activity->expiresAt : 0);
        setAwaitingReply(false);
    } else if (const auto* todos = event.as<ChatEvent::Todos>()) {
        setActivity(todos->snapshot);
        setAwaitingReply(false);
    } else if (event.is<ChatEvent::Resnapshot>()) {
        // The service wants a fresh start: reconnect, which catches up on history.
        return failConnection(socket, false);
    }
    // A callback above may have stopped or released the conversation.
    if (self && isCurrent(socket))
        handled(socket);
}

void LiveConversation::handled(const std::shared_ptr<ConversationSocket>& socket)
{
    if (m_connection == Connection::Connected)
        m_attempt = 0;
    if (isCurrent(socket))
        receiveNext();
}

void LiveConversation::handleMessage(const ChatMessage& message)
{
    const bool candidate =
        m_historyLoaded && m_connection == Connection::Connected && !message.isInbound() &&
        !message.isDeleted() &&
        std::none_of(m_messages.cbegin(), m_messages.cend(), [&message](const ChatMessage& listed) {
            return sameMessage(listed, message);
        });
    merge({message});
    if (candidate) {
        setAwaitingReply(false);
        setReplyCandidate(message);
        startReplyWatcher();
    } else if (m_replyCandidate && m_replyCandidate->id == message.id) {
        // The watched reply follows its newest version.
        setReplyCandidate(message.isDeleted() ? std::nullopt : std::optional(message));
    }
}

void LiveConversation::merge(const QList<ChatMessage>& received)
{
    setMessages(VorlaCore::mergeChatHistory(m_messages, received));

    const auto anyMatches = [&received](const QString& id) {
        return std::any_of(received.cbegin(), received.cend(), [&id](const ChatMessage& message) {
            return message.matchesLocalSend(id);
        });
    };

    if (m_pending && anyMatches(m_pending->id)) {
        setPending(std::nullopt);
        setPendingRequest(std::nullopt);
        setPendingVoice(std::nullopt);
        m_acknowledgement.cancel();
    }

    if (m_retry && anyMatches(m_retry->id())) {
        // The message given back did arrive after all: clear the inputs that still hold
        // exactly it. A recording that was never uploaded is not it.
        bool cleared = false;
        if (!m_voice || m_voice->media()) {
            QList<Media> media;
            if (m_voice)
                media.append(*m_voice->media());
            if (m_retry->matches(m_draft, std::nullopt, media, {})) {
                setDraft(QString());
                setVoice(std::nullopt);
                cleared = true;
            }
        }
        if (!cleared && m_voice && m_voice->media() &&
            m_retry->matches(QString(), std::nullopt, {*m_voice->media()}, {}))
            setVoice(std::nullopt);
        setRetry(std::nullopt);
        setError(std::nullopt);
    }
}

void LiveConversation::catchUp(const std::shared_ptr<ConversationSocket>& socket,
                               const QString& watermark)
{
    auto catchup = std::make_shared<Catchup>();
    catchup->socket = socket;
    catchup->watermark = watermark;
    catchup->oldest = extremeSequence(m_messages, true);
    requestPage(catchup);
}

void LiveConversation::requestPage(const std::shared_ptr<Catchup>& catchup)
{
    // The handle is a member: stop() and the destructor drop the page.
    m_history = VorlaCore::WebChatCalls::chatHistory(
        m_api, m_agent, catchup->before, catchup->watermark, std::nullopt,
        [this, catchup](VorlaCore::ServiceResult<ChatHistory> page) {
            if (!isCurrent(catchup->socket))
                return;
            if (!page) {
                if (const auto* decode = std::get_if<VorlaCore::DecodeError>(&page.error()))
                    warnUndecodable("history page", *decode, m_attempt);
                else if (const auto* api = std::get_if<APIError>(&page.error());
                         api && api->kind() == APIError::Kind::InvalidResponse)
                    // The client has turned a rule of the page's type into this, without a path.
                    warnUndecodable("history page",
                                    VorlaCore::DecodeError::invalidResponse(QString()), m_attempt);
                return failConnection(catchup->socket, isSignedOut(page.error()));
            }
            if (catchup->before) {
                // Paging must move backwards, or it would never end.
                if (page->nextCursor &&
                    cursorValue(*page->nextCursor, std::numeric_limits<qint64>::max()) >=
                        cursorValue(*catchup->before, 0))
                    return failConnection(catchup->socket, false);
                catchup->collected = page->messages + catchup->collected;
            } else {
                catchup->collected = page->messages;
            }
            catchup->cursor = page->nextCursor;
            // Only a conversation that lists sequenced messages pages back to them.
            if (catchup->oldest && catchup->cursor &&
                !reachesBack(page->messages, *catchup->oldest)) {
                catchup->before = catchup->cursor;
                return requestPage(catchup);
            }
            applyCatchup(catchup);
        });
}

void LiveConversation::applyCatchup(const std::shared_ptr<Catchup>& catchup)
{
    const std::optional<qint64> latest = extremeSequence(m_messages, false);
    std::optional<ChatMessage> reply;
    if (m_historyLoaded) {
        const auto found = std::find_if(
            catchup->collected.crbegin(), catchup->collected.crend(),
            [&latest](const ChatMessage& message) { return isNewerReply(message, latest); });
        if (found != catchup->collected.crend())
            reply = *found;
    }

    merge(catchup->collected);
    if (!m_historyLoaded)
        setNextCursor(catchup->cursor);
    setHistoryLoaded(true);
    setConnection(Connection::Connected);
    if (!m_retry)
        setError(std::nullopt);

    // While a candidate is watched, the watcher reports instead.
    if (reply && !m_replyCandidate) {
        setAwaitingReply(false);
        if (onReplyReady) {
            QPointer<LiveConversation> self(this);
            onReplyReady(*reply);
            if (!self)
                return;
        }
    }
    handled(catchup->socket);
}

void LiveConversation::failConnection(const std::shared_ptr<ConversationSocket>& socket,
                                      bool signedOut)
{
    QPointer<LiveConversation> self(this);
    // Closed before its close code is read: the code is the peer's, if it sent one.
    socket->cancel(goingAwayCloseCode);
    if (socket->closeCode() == sessionEndedCloseCode || signedOut) {
        // The loop ends here; the owner ends the session and may release this conversation.
        if (onSessionExpired)
            onSessionExpired();
        return;
    }

    restore(connectionLostRestoreText);
    if (!self || !isCurrent(socket))
        return;
    m_completion.cancel();
    setReplyCandidate(std::nullopt);
    setConnection(Connection::Reconnecting);
    setActivityExpiresAt(0);
    setActivity(std::nullopt);
    if (!m_retry)
        setError(disconnectedText);
    probeSession(socket);
}

void LiveConversation::probeSession(const std::shared_ptr<ConversationSocket>& socket)
{
    // The handle is a member: stop() and the destructor drop the answer.
    m_probe = m_api.get<VorlaCore::Identity>(
        {.path = VorlaCore::StagingAPI::mePath},
        [this, socket](VorlaCore::ServiceResult<VorlaCore::Identity> identity) {
            if (!isCurrent(socket))
                return;
            if (!identity && isSignedOut(identity.error())) {
                if (onSessionExpired)
                    onSessionExpired();
                return;
            }
            m_backoff = m_clock.schedule(backoffDelay(m_attempt), [this] {
                if (m_attempt < std::numeric_limits<qint64>::max())
                    ++m_attempt;
                connectAttempt();
            });
        });
}

} // namespace RorUdad
