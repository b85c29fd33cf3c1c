#pragma once

#include "socket/ConversationSocket.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace VorlaTest {

// One chat socket as the scripted service holds it. It behaves as the real one does: every
// callback runs on a later turn of the event loop, messages wait in order until a receive
// takes them, and once the connection has ended every receive fails.
class ScriptedSocket final : public RorUdad::ConversationSocket,
                             public std::enable_shared_from_this<ScriptedSocket> {
public:
    int closeCode() const override { return m_closeCode; }
    void receive(ReceiveCallback done) override;
    void send(const QString& text, SendCallback done) override;
    void sendPing(PongHandler pongHandler) override;
    void cancel(int closeCode, const std::optional<QByteArray>& reason) override;

    // What the conversation did with this socket.
    const QStringList& sentFrames() const { return m_sent; }
    std::optional<int> cancelledWith() const { return m_cancelledWith; }
    int pingCount() const { return m_pings; }
    bool isWaitingForMessage() const { return static_cast<bool>(m_receiver); }
    qsizetype queuedCount() const { return static_cast<qsizetype>(m_queue.size()); }

    // The service's side.
    void push(RorUdad::SocketMessage message);
    void end(RorUdad::SocketError error, int closeCode);
    bool answersPings = true;
    bool refusesSends = false;
    bool losesPings = false; // an unanswered ping is not failed when the connection ends

private:
    void deliver();
    void later(std::function<void()> call);

    std::deque<RorUdad::SocketMessage> m_queue;
    ReceiveCallback m_receiver;
    std::optional<RorUdad::SocketError> m_failure;
    int m_closeCode = 0;
    std::optional<int> m_cancelledWith;
    QStringList m_sent;
    int m_pings = 0;
    std::vector<PongHandler> m_unansweredPings;
};

// The chat service behind the conversation's socket factory, in the words of its events:
// "the service sends ready", "the service accepts", "the socket fails". Every step acts on
// the newest socket, the one the conversation is using.
class ScriptedChat {
public:
    // Hands the conversation a new socket for each connection attempt.
    RorUdad::SocketFactory factory();

    int socketCount() const { return static_cast<int>(m_sockets.size()); }
    ScriptedSocket& socket() const { return *m_sockets.back(); }
    ScriptedSocket& socket(int index) const { return *m_sockets.at(size_t(index)); }

    void sendsReady(const QString& watermark = QStringLiteral("wm_1"));
    void sendsMessage(const QJsonObject& message);
    void accepts(const QString& id);
    void rejects(const QString& id, const QString& detail);
    void reportsActivity(bool running, double expiresAt);
    void sendsTodos(const QJsonObject& snapshot);
    void asksForResnapshot();
    void sendsText(const QString& frame);
    void sendsData(const QByteArray& frame);
    // The connection is lost (no close code) or closed by the service with `code`.
    void dropsConnection();
    void closesWith(int code);
    // Whether newly made sockets answer pings; the current one too.
    void stopsAnsweringPings();

    // The frames the conversation wrote, on every socket in turn.
    QStringList sentFrames() const;

private:
    std::vector<std::shared_ptr<ScriptedSocket>> m_sockets;
    bool m_answersPings = true;
};

// A chat message as the service writes it; `sequence` < 0 leaves the sequence out.
QJsonObject chatMessageJson(const QString& id, const QString& direction, const QString& text,
                            qint64 sequence = -1, bool deleted = false,
                            const std::optional<QString>& sourceId = std::nullopt);

} // namespace VorlaTest
