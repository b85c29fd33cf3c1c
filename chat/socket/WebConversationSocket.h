#pragma once

#include "socket/ConversationSocket.h"
#include "time/Clock.h"

#include <QMetaObject>
#include <QNetworkRequest>

#include <chrono>
#include <deque>
#include <map>
#include <vector>

class QWebSocket;

namespace RorUdad {

// The chat WebSocket over QWebSocket, turned from Qt's pushed signals into the pull
// operations of ConversationSocket: incoming messages wait in a queue until a receive takes
// them, and a failure goes to the waiting receive or to the next one.
class WebConversationSocket final : public ConversationSocket,
                                    public std::enable_shared_from_this<WebConversationSocket> {
    struct Passkey {};

public:
    static constexpr quint64 maxIncomingMessageSize = 1'048'576;
    static constexpr VorlaCore::Clock::Duration handshakeTimeout = std::chrono::seconds(60);

    // Opens `request` (a ws or wss URL with its headers, "Origin" among them) at once.
    static std::shared_ptr<WebConversationSocket> open(const QNetworkRequest& request,
                                                       VorlaCore::Clock& clock);

    WebConversationSocket(Passkey, VorlaCore::Clock& clock);
    ~WebConversationSocket() override;

    int closeCode() const override { return m_closeCode; }
    void receive(ReceiveCallback done) override;
    void send(const QString& text, SendCallback done) override;
    void sendPing(PongHandler pongHandler) override;
    void cancel(int closeCode, const std::optional<QByteArray>& reason = std::nullopt) override;

private:
    void start(const QNetworkRequest& request);
    void handleConnected();
    void handleMessage(SocketMessage message);
    void handlePong(const QByteArray& payload);
    void handleAboutToClose();
    void fail(SocketError error);
    void failClosed();
    void write(const QString& text, SendCallback done);
    void schedulePump();
    void pump();
    // Runs `call` on a later turn of the event loop, unless this socket is gone by then.
    void post(std::function<void()> call);

    VorlaCore::Clock& m_clock;
    QWebSocket* m_socket = nullptr; // deleted later: it may be emitting when its owner goes
    std::vector<QMetaObject::Connection> m_connections;
    VorlaCore::TimerHandle m_handshakeDeadline;

    bool m_connected = false;
    bool m_closedByUs = false;
    int m_closeCode = 0;
    std::optional<SocketError> m_failure;

    std::deque<SocketMessage> m_messages;
    std::deque<ReceiveCallback> m_receivers;
    bool m_pumpScheduled = false;

    std::vector<std::pair<QString, SendCallback>> m_unsent; // until the handshake is done
    std::vector<QByteArray> m_unsentPings;
    std::map<QByteArray, PongHandler> m_pings; // by payload
};

} // namespace RorUdad
