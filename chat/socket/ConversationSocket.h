#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace RorUdad {

// Why a socket operation ended without its result.
struct SocketError {
    enum class Kind {
        Failed,    // the connection could not be opened or was lost
        Closed,    // the connection was closed by the peer
        Cancelled, // the socket was cancelled by its owner
        TimedOut,  // the opening handshake did not finish in time
    };
    Kind kind = Kind::Failed;
    QAbstractSocket::SocketError code = QAbstractSocket::UnknownSocketError;
    QString detail; // for developers

    bool operator==(const SocketError&) const = default;
};

// One whole WebSocket message: a text message or a data message.
using SocketMessage = std::variant<QString, QByteArray>;

// The narrow interface the live conversation uses for its WebSocket, so that a scripted
// socket can stand in for the real one. Sockets are handed out as shared references: the
// conversation recognises its current socket by identity.
//
// Every callback runs later on the main thread, never inside the call that was given it.
class ConversationSocket {
public:
    using ReceiveCallback = std::function<void(std::expected<SocketMessage, SocketError>)>;
    using SendCallback = std::function<void(std::expected<void, SocketError>)>;
    using PongHandler = std::function<void(std::optional<SocketError>)>;

    virtual ~ConversationSocket() = default;

    // The close code the peer sent (RFC 6455); 0 while none is known.
    virtual int closeCode() const = 0;
    // Hands the next whole message to `done`, or the failure that ended the connection.
    virtual void receive(ReceiveCallback done) = 0;
    // Sends one text message; `done` runs once it has been handed to the connection.
    virtual void send(const QString& text, SendCallback done) = 0;
    // Sends a ping; `pongHandler` runs once: with no error when its pong arrives, or with the
    // error that ended the connection first.
    virtual void sendPing(PongHandler pongHandler) = 0;
    // Closes the connection with `closeCode` and an optional reason.
    virtual void cancel(int closeCode, const std::optional<QByteArray>& reason = std::nullopt) = 0;

protected:
    ConversationSocket() = default;
    ConversationSocket(const ConversationSocket&) = delete;
    ConversationSocket& operator=(const ConversationSocket&) = delete;
};

// Opens a new connection for each attempt.
using SocketFactory = std::function<std::shared_ptr<ConversationSocket>()>;

} // namespace RorUdad
