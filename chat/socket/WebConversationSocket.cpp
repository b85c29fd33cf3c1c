#include "socket/WebConversationSocket.h"

#include <QCoreApplication>
#include <QUuid>
#include <QWebSocket>

namespace RorUdad {

namespace {

// Qt closes the connection itself, with 1009 and one of these texts, when an incoming frame
// or message is over the limit; that close looks like the peer's unless told apart here.
bool isOwnRefusal(QWebSocketProtocol::CloseCode code, const QString& reason)
{
    return code == QWebSocketProtocol::CloseCodeTooMuchData &&
           (reason ==
                QCoreApplication::translate("QWebSocketFrame", "Maximum framesize exceeded.") ||
            reason == QCoreApplication::translate("QWebSocketDataProcessor",
                                                  "Received message is too big."));
}

} // namespace

std::shared_ptr<WebConversationSocket> WebConversationSocket::open(const QNetworkRequest& request,
                                                                   VorlaCore::Clock& clock)
{
    auto socket = std::make_shared<WebConversationSocket>(Passkey{}, clock);
    socket->start(request);
    return socket;
}

WebConversationSocket::WebConversationSocket(Passkey, VorlaCore::Clock& clock)
    // No origin here: the request's own "Origin" header is the one that is sent. Giving it
    // both ways would send the header twice.
    : m_clock(clock), m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest))
{
    m_socket->setMaxAllowedIncomingMessageSize(maxIncomingMessageSize);
    // A single frame over the limit is refused from its header, before it is buffered.
    m_socket->setMaxAllowedIncomingFrameSize(maxIncomingMessageSize);
}

WebConversationSocket::~WebConversationSocket()
{
    for (const auto& connection : m_connections)
        QObject::disconnect(connection);
    // The owner may let go of us inside one of the socket's own signals: close and delete
    // the socket on a later turn instead.
    QWebSocket* socket = m_socket;
    QMetaObject::invokeMethod(
        socket,
        [socket] {
            socket->abort();
            socket->deleteLater();
        },
        Qt::QueuedConnection);
}

void WebConversationSocket::start(const QNetworkRequest& request)
{
    std::weak_ptr<WebConversationSocket> weak = weak_from_this();
    m_connections = {
        QObject::connect(m_socket, &QWebSocket::connected, m_socket,
                         [weak] {
                             if (const auto self = weak.lock())
                                 self->handleConnected();
                         }),
        QObject::connect(m_socket, &QWebSocket::textMessageReceived, m_socket,
                         [weak](const QString& text) {
                             if (const auto self = weak.lock())
                                 self->handleMessage(text);
                         }),
        QObject::connect(m_socket, &QWebSocket::binaryMessageReceived, m_socket,
                         [weak](const QByteArray& data) {
                             if (const auto self = weak.lock())
                                 self->handleMessage(data);
                         }),
        QObject::connect(m_socket, &QWebSocket::pong, m_socket,
                         [weak](quint64, const QByteArray& payload) {
                             if (const auto self = weak.lock())
                                 self->handlePong(payload);
                         }),
        QObject::connect(m_socket, &QWebSocket::aboutToClose, m_socket,
                         [weak] {
                             if (const auto self = weak.lock())
                                 self->handleAboutToClose();
                         }),
        QObject::connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         m_socket,
                         [weak](QAbstractSocket::SocketError code) {
                             if (const auto self = weak.lock()) {
                                 self->fail(SocketError{SocketError::Kind::Failed, code,
                                                        self->m_socket->errorString()});
                             }
                         }),
        QObject::connect(m_socket, &QWebSocket::disconnected, m_socket,
                         [weak] {
                             // Qt emits disconnected before the error that explains it.
                             if (const auto self = weak.lock())
                                 self->post([self = self.get()] { self->failClosed(); });
                         }),
    };

    // Qt has no limit on the opening handshake.
    m_handshakeDeadline = m_clock.schedule(handshakeTimeout, [weak] {
        const auto self = weak.lock();
        if (!self || self->m_connected)
            return;
        self->fail(SocketError{SocketError::Kind::TimedOut, QAbstractSocket::SocketTimeoutError,
                               QStringLiteral("The WebSocket handshake timed out.")});
        self->m_closedByUs = true;
        self->m_socket->abort();
    });

    m_socket->open(request);
}

void WebConversationSocket::receive(ReceiveCallback done)
{
    m_receivers.push_back(std::move(done));
    schedulePump();
}

void WebConversationSocket::send(const QString& text, SendCallback done)
{
    if (m_failure) {
        post([done = std::move(done), error = *m_failure] { done(std::unexpected(error)); });
        return;
    }
    if (!m_connected) {
        m_unsent.emplace_back(text, std::move(done));
        return;
    }
    write(text, std::move(done));
}

void WebConversationSocket::write(const QString& text, SendCallback done)
{
    const qint64 expected = text.toUtf8().size();
    const qint64 written = m_socket->sendTextMessage(text);
    if (written != expected) {
        post([done = std::move(done)] {
            done(std::unexpected(SocketError{SocketError::Kind::Failed,
                                             QAbstractSocket::UnknownSocketError,
                                             QStringLiteral("The message could not be sent.")}));
        });
        return;
    }
    // Qt reports no completion for a message; it is on its way once written. The caller
    // still resumes on a later turn, never inside its own call.
    post([done = std::move(done)] { done({}); });
}

void WebConversationSocket::sendPing(PongHandler pongHandler)
{
    if (m_failure) {
        post([handler = std::move(pongHandler), error = *m_failure] { handler(error); });
        return;
    }
    // Pongs carry no reference to their ping but echo its payload: make it unique.
    const QByteArray payload = QUuid::createUuid().toRfc4122();
    m_pings.emplace(payload, std::move(pongHandler));
    if (m_connected)
        m_socket->ping(payload);
    else
        m_unsentPings.push_back(payload);
}

void WebConversationSocket::cancel(int closeCode, const std::optional<QByteArray>& reason)
{
    if (m_closedByUs)
        return;
    m_closedByUs = true;
    m_messages.clear();
    fail(SocketError{SocketError::Kind::Cancelled, QAbstractSocket::OperationError,
                     QStringLiteral("The connection was cancelled.")});
    // close() may emit disconnected before it returns; the handlers above only record it.
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->close(static_cast<QWebSocketProtocol::CloseCode>(closeCode),
                        reason ? QString::fromUtf8(*reason) : QString());
    } else {
        m_socket->abort();
    }
}

void WebConversationSocket::handleConnected()
{
    if (m_failure)
        return;
    m_connected = true;
    m_handshakeDeadline.cancel();
    for (const QByteArray& payload : std::exchange(m_unsentPings, {}))
        m_socket->ping(payload);
    for (auto& [text, done] : std::exchange(m_unsent, {}))
        write(text, std::move(done));
}

void WebConversationSocket::handleMessage(SocketMessage message)
{
    if (m_closedByUs)
        return;
    m_messages.push_back(std::move(message));
    schedulePump();
}

void WebConversationSocket::handlePong(const QByteArray& payload)
{
    const auto it = m_pings.find(payload);
    if (it == m_pings.end())
        return;
    post([handler = std::move(it->second)] { handler(std::nullopt); });
    m_pings.erase(it);
}

void WebConversationSocket::handleAboutToClose()
{
    // Qt reads 1000 before any close and keeps the code we sent ourselves, so only a close
    // that reaches an open connection without our asking counts as the peer's.
    if (m_closedByUs || m_closeCode != 0 || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (isOwnRefusal(m_socket->closeCode(), m_socket->closeReason())) {
        fail(SocketError{SocketError::Kind::Failed, QAbstractSocket::DatagramTooLargeError,
                         QStringLiteral("An incoming message was larger than %1 bytes.")
                             .arg(maxIncomingMessageSize)});
        return;
    }
    m_closeCode = m_socket->closeCode();
}

void WebConversationSocket::failClosed()
{
    if (m_closeCode != 0) {
        fail(SocketError{
            SocketError::Kind::Closed, QAbstractSocket::RemoteHostClosedError,
            QStringLiteral("The service closed the connection (%1).").arg(m_closeCode)});
    } else {
        fail(SocketError{SocketError::Kind::Failed, QAbstractSocket::RemoteHostClosedError,
                         QStringLiteral("The connection was lost.")});
    }
}

void WebConversationSocket::fail(SocketError error)
{
    if (m_failure)
        return;
    m_failure = error;
    m_handshakeDeadline.cancel();
    for (auto& [text, done] : std::exchange(m_unsent, {}))
        post([done = std::move(done), error] { done(std::unexpected(error)); });
    m_unsentPings.clear();
    for (auto& [payload, handler] : std::exchange(m_pings, {}))
        post([handler = std::move(handler), error] { handler(error); });
    schedulePump();
}

void WebConversationSocket::schedulePump()
{
    if (m_pumpScheduled || m_receivers.empty() || (m_messages.empty() && !m_failure))
        return;
    m_pumpScheduled = true;
    std::weak_ptr<WebConversationSocket> weak = weak_from_this();
    QMetaObject::invokeMethod(
        m_socket,
        [weak] {
            if (const auto self = weak.lock())
                self->pump();
        },
        Qt::QueuedConnection);
}

void WebConversationSocket::pump()
{
    m_pumpScheduled = false;
    if (m_receivers.empty())
        return;
    std::expected<SocketMessage, SocketError> result;
    if (!m_messages.empty()) {
        result = std::move(m_messages.front());
        m_messages.pop_front();
    } else if (m_failure) {
        result = std::unexpected(*m_failure);
    } else {
        return;
    }
    ReceiveCallback done = std::move(m_receivers.front());
    m_receivers.pop_front();
    // One message per turn: the next waiting receive is served later.
    schedulePump();
    done(std::move(result));
}

void WebConversationSocket::post(std::function<void()> call)
{
    std::weak_ptr<WebConversationSocket> weak = weak_from_this();
    QMetaObject::invokeMethod(
        m_socket,
        [weak, call = std::move(call)] {
            // The socket is held for the call, so a callback may drop the last reference.
            if (const auto self = weak.lock())
                call();
        },
        Qt::QueuedConnection);
}

} // namespace RorUdad
