#include "ScriptedChat.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>

namespace VorlaTest {

using RorUdad::SocketError;
using RorUdad::SocketMessage;

void ScriptedSocket::later(std::function<void()> call)
{
    std::weak_ptr<ScriptedSocket> weak = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, call = std::move(call)] {
            if (weak.lock())
                call();
        },
        Qt::QueuedConnection);
}

void ScriptedSocket::receive(ReceiveCallback done)
{
    m_receiver = std::move(done);
    deliver();
}

void ScriptedSocket::deliver()
{
    if (!m_receiver)
        return;
    if (!m_queue.empty()) {
        SocketMessage message = std::move(m_queue.front());
        m_queue.pop_front();
        later([done = std::exchange(m_receiver, nullptr), message = std::move(message)] {
            done(message);
        });
    } else if (m_failure) {
        later([done = std::exchange(m_receiver, nullptr), failure = *m_failure] {
            done(std::unexpected(failure));
        });
    }
}

void ScriptedSocket::send(const QString& text, SendCallback done)
{
    if (m_failure || refusesSends) {
        const SocketError error = m_failure.value_or(
            SocketError{SocketError::Kind::Failed, QAbstractSocket::RemoteHostClosedError, {}});
        later([done = std::move(done), error] { done(std::unexpected(error)); });
        return;
    }
    m_sent.append(text);
    later([done = std::move(done)] { done({}); });
}

void ScriptedSocket::sendPing(PongHandler pongHandler)
{
    ++m_pings;
    if (m_failure) {
        later([done = std::move(pongHandler), failure = *m_failure] { done(failure); });
    } else if (answersPings) {
        later([done = std::move(pongHandler)] { done(std::nullopt); });
    } else {
        m_unansweredPings.push_back(std::move(pongHandler));
    }
}

void ScriptedSocket::cancel(int closeCode, const std::optional<QByteArray>&)
{
    if (!m_cancelledWith)
        m_cancelledWith = closeCode;
    m_queue.clear();
    end(SocketError{SocketError::Kind::Cancelled, QAbstractSocket::OperationError, {}},
        m_closeCode);
}

void ScriptedSocket::push(SocketMessage message)
{
    if (m_failure)
        return;
    m_queue.push_back(std::move(message));
    deliver();
}

void ScriptedSocket::end(SocketError error, int closeCode)
{
    if (m_failure)
        return;
    m_failure = std::move(error);
    m_closeCode = closeCode;
    if (losesPings)
        return deliver();
    for (PongHandler& pong : std::exchange(m_unansweredPings, {}))
        later([done = std::move(pong), failure = *m_failure] { done(failure); });
    deliver();
}

RorUdad::SocketFactory ScriptedChat::factory()
{
    return [this] {
        auto socket = std::make_shared<ScriptedSocket>();
        socket->answersPings = m_answersPings;
        m_sockets.push_back(socket);
        return std::shared_ptr<RorUdad::ConversationSocket>(socket);
    };
}

namespace {
QString text(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
} // namespace

void ScriptedChat::sendsReady(const QString& watermark)
{
    sendsText(text({{"type", "ready"}, {"watermark", watermark}}));
}

void ScriptedChat::sendsMessage(const QJsonObject& message)
{
    sendsText(text({{"type", "message"}, {"message", message}}));
}

void ScriptedChat::accepts(const QString& id)
{
    sendsText(text({{"type", "accepted"}, {"id", id}}));
}

void ScriptedChat::rejects(const QString& id, const QString& detail)
{
    sendsText(text({{"type", "rejected"}, {"id", id}, {"detail", detail}}));
}

void ScriptedChat::reportsActivity(bool running, double expiresAt)
{
    const QJsonObject turn{{"state", running ? "running" : "completed"}, {"inputs", QJsonArray()}};
    sendsText(
        text({{"type", "activity"},
              {"activity", QJsonObject{{"expiresAt", expiresAt}, {"turns", QJsonArray{turn}}}}}));
}

void ScriptedChat::sendsTodos(const QJsonObject& snapshot)
{
    sendsText(text({{"type", "todo_activity"}, {"activity", snapshot}}));
}

void ScriptedChat::asksForResnapshot()
{
    sendsText(text({{"type", "resnapshot"}}));
}

void ScriptedChat::sendsText(const QString& frame)
{
    socket().push(frame);
}

void ScriptedChat::sendsData(const QByteArray& frame)
{
    socket().push(frame);
}

void ScriptedChat::dropsConnection()
{
    socket().end(SocketError{SocketError::Kind::Failed, QAbstractSocket::RemoteHostClosedError,
                             QStringLiteral("connection lost")},
                 0);
}

void ScriptedChat::closesWith(int code)
{
    socket().end(SocketError{SocketError::Kind::Closed, QAbstractSocket::RemoteHostClosedError,
                             QStringLiteral("closed by the service")},
                 code);
}

void ScriptedChat::stopsAnsweringPings()
{
    m_answersPings = false;
    if (!m_sockets.empty())
        socket().answersPings = false;
}

QStringList ScriptedChat::sentFrames() const
{
    QStringList frames;
    for (const auto& socket : m_sockets)
        frames += socket->sentFrames();
    return frames;
}

QJsonObject chatMessageJson(const QString& id, const QString& direction, const QString& text,
                            qint64 sequence, bool deleted, const std::optional<QString>& sourceId)
{
    QJsonObject conversation{
        {"channel", "webchat"}, {"revision", 0}, {"deleted", deleted}, {"media", QJsonArray()}};
    if (sourceId)
        conversation.insert("sourceId", *sourceId);
    QJsonObject message{{"id", id},
                        {"direction", direction},
                        {"text", text},
                        {"createdAt", "2026-01-01T12:00:00Z"},
                        {"conversation", conversation}};
    if (sequence >= 0)
        message.insert("sequence", sequence);
    return message;
}

} // namespace VorlaTest
