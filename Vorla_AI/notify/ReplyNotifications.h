#pragma once

#include "model/ReplyNotifier.h"
#include "platform/Installation.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

namespace VorlaShell {

// Announces the assistant's replies through the desktop's notification server
// (org.freedesktop.Notifications) and reports a click on one back through `onOpen`.
// Every call is asynchronous: without a server, or with one that fails, nothing is posted
// and nothing waits. The installed program names its icon and desktop entry; from a build
// folder, where the desktop knows neither, a notification carries the drawn icon instead.
class ReplyNotifications final : public QObject, public ReplyNotifier {
    Q_OBJECT
public:
    static constexpr int defaultCallTimeoutMs = 5000;
    // The side of the drawn icon a notification carries.
    static constexpr int imageSize = 64;

    explicit ReplyNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                int callTimeoutMs = defaultCallTimeoutMs,
                                InstallKind install = Installation::current(),
                                QObject* parent = nullptr);

    // The server shows what it shows without asking the member; its answer to
    // GetCapabilities is what stands for permission, here and before every post.
    void requestAuthorization() override;
    void postReply(const QUuid& agentId, const VorlaCore::ChatMessage& reply) override;

    // "vorla.reply." + the agent in upper case + "." + the message id: one notification per
    // agent and message, so posting a message again replaces its notification.
    static QString requestIdentifier(const QUuid& agentId, const QString& messageId);
    // The body of a server that reads markup: & < > escaped, so the service's text is shown
    // as written and never read as markup.
    static QString escapedMarkup(const QString& text);

private slots:
    void actionInvoked(uint serverId, const QString& actionKey);
    void notificationClosed(uint serverId, uint reason);

private:
    struct Posted {
        QString identifier;
        QUuid agentId;
    };

    struct Waiting {
        QUuid agentId;
        QString body;
    };

    void notify(const QString& identifier, const QUuid& agentId, const QString& body);
    void remember(const QString& identifier, const QUuid& agentId, uint serverId);

    QDBusConnection m_bus;
    int m_callTimeoutMs;
    InstallKind m_install;
    // Our identifier to the server's id of its notification, and back.
    QHash<QString, uint> m_serverIds;
    QHash<uint, Posted> m_posted;
    // Identifiers with a Notify under way, and the latest post that waits for its answer.
    QSet<QString> m_notifying;
    QHash<QString, Waiting> m_waiting;
};

} // namespace VorlaShell
