#include "notify/ReplyNotifications.h"

#include "DesktopSession.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QSet>
#include <QTest>

#include <limits>

using VorlaCore::ChatMessage;
using VorlaShell::ReplyNotifications;

namespace {

const QString serverName = QStringLiteral("org.freedesktop.Notifications");
const QString serverPath = QStringLiteral("/org/freedesktop/Notifications");

struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
};

// A notification server on a connection of its own, as a desktop's would be: it records what
// it is asked and answers, refuses or stays silent as the test says.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    enum class Answer { Reply, Error, Silence };

    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    Answer capabilitiesAnswer = Answer::Reply;
    Answer notifyAnswer = Answer::Reply;
    int capabilityCalls = 0;
    QList<NotifyCall> calls;
    QList<uint> ids; // the id answered to each call
    QString client;

    explicit FakeNotificationServer(const QString& connectionName)
        : m_connectionName(connectionName),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    {
    }
    ~FakeNotificationServer() override
    {
        m_bus.unregisterService(serverName);
        m_bus.unregisterObject(serverPath);
        QDBusConnection::disconnectFromBus(m_connectionName);
    }

    bool start()
    {
        return m_bus.registerObject(serverPath, this, QDBusConnection::ExportAllSlots) &&
               m_bus.registerService(serverName);
    }

    // Sent to the client alone, as servers do.
    void emitSignal(const QString& name, const QVariantList& arguments)
    {
        QDBusMessage signal =
            QDBusMessage::createTargetedSignal(client, serverPath, serverName, name);
        signal.setArguments(arguments);
        m_bus.send(signal);
    }

public slots:
    QStringList GetCapabilities()
    {
        ++capabilityCalls;
        if (!answer(capabilitiesAnswer))
            return {};
        return capabilities;
    }

    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout)
    {
        calls.append({appName, replacesId, icon, summary, body, actions, hints, timeout});
        client = message().service();
        if (!answer(notifyAnswer)) {
            ids.append(0);
            return 0;
        }
        // An id it does not show any more gets a new notification.
        const uint id = m_shown.contains(replacesId) ? replacesId : m_nextId++;
        m_shown.insert(id);
        ids.append(id);
        return id;
    }

private:
    bool answer(Answer how)
    {
        if (how == Answer::Error)
            sendErrorReply(QDBusError::Failed, QStringLiteral("refused"));
        else if (how == Answer::Silence)
            setDelayedReply(true); // and never answered
        return how == Answer::Reply;
    }

    QString m_connectionName;
    QDBusConnection m_bus;
    uint m_nextId = 41;
    QSet<uint> m_shown;
};

ChatMessage reply(const QString& id, const QString& text = QStringLiteral("Hello there"),
                  const QString& direction = QStringLiteral("out"))
{
    ChatMessage message;
    message.id = id;
    message.direction = direction;
    message.text = text;
    return message;
}

qsizetype pendingCalls(const ReplyNotifications& notifier)
{
    return notifier.findChildren<QDBusPendingCallWatcher*>().size();
}

const QUuid agent = QUuid::fromString(u"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b");
const QUuid otherAgent = QUuid::fromString(u"0a0b0c0d-1111-4222-8333-444455556666");

} // namespace

Q_DECLARE_METATYPE(FakeNotificationServer::Answer)

class TestReplyNotifications : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QFAIL("the desktop session has no session bus");
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(serverName));
    }

    void identifierNamesAgentInUpperCaseAndMessage()
    {
        QCOMPARE(ReplyNotifications::requestIdentifier(agent, QStringLiteral("msg-7")),
                 QStringLiteral("vorla.reply.6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B.msg-7"));
    }

    void postsReply_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("body");
        const QStringList plain{QStringLiteral("actions"), QStringLiteral("body")};
        const QStringList markup = plain + QStringList{QStringLiteral("body-markup")};
        const QString text = QStringLiteral("Tom & Jerry: 1 < 2 > 0 <img src=x>");
        QTest::newRow("plain body, text as written")
            << plain << text << QStringLiteral("Tom & Jerry: 1 < 2 > 0 <img src=x>");
        QTest::newRow("markup body, escaped")
            << markup << text
            << QStringLiteral("Tom &amp; Jerry: 1 &lt; 2 &gt; 0 &lt;img src=x&gt;");
        // The preview decodes entities; what they stand for is escaped again.
        QTest::newRow("markup body, decoded entities escaped")
            << markup << QStringLiteral("&lt;b&gt; &amp; x") << QStringLiteral("&lt;b&gt; &amp; x");
    }
    void postsReply()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, text);
        QFETCH(QString, body);
        FakeNotificationServer server(QStringLiteral("posts"));
        server.capabilities = capabilities;
        QVERIFY(server.start());
        ReplyNotifications notifier;

        notifier.postReply(agent, reply(QStringLiteral("m1"), text));
        QTRY_COMPARE(server.calls.size(), 1);
        const NotifyCall& call = server.calls.first();
        QCOMPARE(call.appName, QStringLiteral("Vorla AI"));
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.icon, QString());
        QCOMPARE(call.summary, QStringLiteral("New message from Vorla"));
        QCOMPARE(call.body, body);
        QCOMPARE(call.actions, (QStringList{QStringLiteral("default"), QString()}));
        // The category and sound, and the drawn icon of a program run from its build folder.
        QCOMPARE(call.hints.size(), 3);
        QCOMPARE(call.hints.value(QStringLiteral("category")), QVariant(u"im.received"_qs));
        QCOMPARE(call.hints.value(QStringLiteral("sound-name")),
                 QVariant(u"message-new-instant"_qs));
        QVERIFY(call.hints.contains(QStringLiteral("image-data")));
        QCOMPARE(call.timeout, -1);
    }

    void iconIsNamedOnceInstalled_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("installed: the theme's icon and the desktop entry") << true;
        QTest::newRow("build folder: the drawn icon") << false;
    }
    void iconIsNamedOnceInstalled()
    {
        QFETCH(bool, installed);
        FakeNotificationServer server(QStringLiteral("icon"));
        QVERIFY(server.start());
        ReplyNotifications notifier(QDBusConnection::sessionBus(),
                                    ReplyNotifications::defaultCallTimeoutMs,
                                    installed ? VorlaShell::InstallKind::DebianPackage
                                              : VorlaShell::InstallKind::BuildFolder);
        notifier.postReply(agent, reply(QStringLiteral("m1")));
        QTRY_COMPARE(server.calls.size(), 1);
        const NotifyCall& call = server.calls.first();
        QCOMPARE(call.icon, installed ? u"vorla-ai"_qs : QString());
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")),
                 installed ? QVariant(u"vorla-ai"_qs) : QVariant());
        QCOMPARE(call.hints.contains(QStringLiteral("image-data")), !installed);
        if (installed)
            return;

        // (iiibiiay): width, height, row stride, alpha, bits per sample, channels, RGBA bytes.
        const QDBusArgument image =
            call.hints.value(QStringLiteral("image-data")).value<QDBusArgument>();
        QCOMPARE(image.currentSignature(), u"(iiibiiay)"_qs);
        int width = 0;
        int height = 0;
        int stride = 0;
        bool alpha = false;
        int bits = 0;
        int channels = 0;
        QByteArray bytes;
        image.beginStructure();
        image >> width >> height >> stride >> alpha >> bits >> channels >> bytes;
        image.endStructure();
        QCOMPARE(width, ReplyNotifications::imageSize);
        QCOMPARE(height, ReplyNotifications::imageSize);
        QCOMPARE(stride, width * 4);
        QVERIFY(alpha);
        QCOMPARE(bits, 8);
        QCOMPARE(channels, 4);
        QCOMPARE(bytes.size(), stride * height);
        // Clear in the corner, the opaque tile at the centre.
        const auto pixelAlpha = [&](int x, int y) {
            return quint8(bytes.at(y * stride + x * 4 + 3));
        };
        QCOMPARE(pixelAlpha(0, 0), 0);
        QCOMPARE(pixelAlpha(width / 2, height / 2), 255);
    }

    void sameMessageReplacesItsNotification()
    {
        FakeNotificationServer server(QStringLiteral("replaces"));
        QVERIFY(server.start());
        ReplyNotifications notifier;
        // The replaces_id the post carried, once its answer is in; no call gives a value no
        // server hands out.
        const auto post = [&](const QUuid& agentId, const QString& id) {
            const qsizetype before = server.calls.size();
            notifier.postReply(agentId, reply(id));
            if (!QTest::qWaitFor([&] {
                    return server.calls.size() == before + 1 && pendingCalls(notifier) == 0;
                }))
                return std::numeric_limits<uint>::max();
            return server.calls.last().replacesId;
        };

        QCOMPARE(post(agent, QStringLiteral("m1")), 0u);
        const uint first = server.ids.last();
        QCOMPARE(post(agent, QStringLiteral("m1")), first);
        QCOMPARE(server.ids.last(), first);
        QCOMPARE(post(agent, QStringLiteral("m2")), 0u);
        QCOMPARE(post(otherAgent, QStringLiteral("m1")), 0u);
        const uint other = server.ids.last();
        QVERIFY(other != first);

        // Closed by the member: the next post is a new notification.
        server.emitSignal(QStringLiteral("NotificationClosed"), {first, 2u});
        QCOMPARE(post(agent, QStringLiteral("m1")), 0u);
        QCOMPARE(post(otherAgent, QStringLiteral("m1")), other);
    }

    void quickRepostStillReplaces()
    {
        FakeNotificationServer server(QStringLiteral("repost"));
        QVERIFY(server.start());
        ReplyNotifications notifier;
        // Three posts before any answer: the first is shown, the last replaces it.
        notifier.postReply(agent, reply(QStringLiteral("m1"), QStringLiteral("one")));
        notifier.postReply(agent, reply(QStringLiteral("m1"), QStringLiteral("two")));
        notifier.postReply(agent, reply(QStringLiteral("m1"), QStringLiteral("three")));
        QTRY_COMPARE(pendingCalls(notifier), 0);
        QCOMPARE(server.calls.size(), 2);
        QCOMPARE(server.calls.at(0).body, QStringLiteral("one"));
        QCOMPARE(server.calls.at(1).body, QStringLiteral("three"));
        QCOMPARE(server.calls.at(1).replacesId, server.ids.at(0));
    }

    void skipsMembersAndDeletedMessages()
    {
        FakeNotificationServer server(QStringLiteral("skips"));
        QVERIFY(server.start());
        ReplyNotifications notifier;
        ChatMessage deleted = reply(QStringLiteral("gone"));
        deleted.conversation.emplace();
        deleted.conversation->deleted = true;

        notifier.postReply(
            agent, reply(QStringLiteral("mine"), QStringLiteral("Hi"), QStringLiteral("in")));
        notifier.postReply(agent, deleted);
        notifier.postReply(agent, reply(QStringLiteral("kept"), QStringLiteral("Shown")));
        QTRY_COMPARE(server.calls.size(), 1);
        QTRY_COMPARE(pendingCalls(notifier), 0);
        QCOMPARE(server.calls.size(), 1);
        QCOMPARE(server.calls.first().body, QStringLiteral("Shown"));
        QCOMPARE(server.capabilityCalls, 1);
    }

    void anyActionOpensItsAgent_data()
    {
        QTest::addColumn<QString>("actionKey");
        QTest::newRow("default") << QStringLiteral("default");
        QTest::newRow("another key") << QStringLiteral("inline-reply");
    }
    void anyActionOpensItsAgent()
    {
        QFETCH(QString, actionKey);
        FakeNotificationServer server(QStringLiteral("opens"));
        QVERIFY(server.start());
        ReplyNotifications notifier;
        QList<QUuid> opened;
        notifier.onOpen = [&](const QUuid& id) { opened.append(id); };
        notifier.postReply(agent, reply(QStringLiteral("m1")));
        notifier.postReply(otherAgent, reply(QStringLiteral("m1")));
        QTRY_COMPARE(server.ids.size(), 2);
        QTRY_COMPARE(pendingCalls(notifier), 0);

        // A notification that is not ours, then a click on the second agent's.
        server.emitSignal(QStringLiteral("ActionInvoked"), {server.ids.last() + 100, actionKey});
        server.emitSignal(QStringLiteral("ActionInvoked"), {server.ids.last(), actionKey});
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.first(), otherAgent);
    }

    void clickFromAnotherClientIsIgnored()
    {
        FakeNotificationServer server(QStringLiteral("owner"));
        QVERIFY(server.start());
        ReplyNotifications notifier;
        QList<QUuid> opened;
        notifier.onOpen = [&](const QUuid& id) { opened.append(id); };
        notifier.postReply(agent, reply(QStringLiteral("m1")));
        notifier.postReply(otherAgent, reply(QStringLiteral("m1")));
        QTRY_COMPARE(server.ids.size(), 2);
        QTRY_COMPARE(pendingCalls(notifier), 0);

        QDBusConnection intruder =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("intruder"));
        QDBusMessage forged = QDBusMessage::createTargetedSignal(
            server.client, serverPath, serverName, QStringLiteral("ActionInvoked"));
        forged << server.ids.first() << QStringLiteral("default");
        QVERIFY(intruder.send(forged));
        // A round trip through the bus: the forged signal is delivered before what follows.
        (void)intruder.interface()->isServiceRegistered(serverName);
        QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));

        server.emitSignal(QStringLiteral("ActionInvoked"),
                          {server.ids.last(), QStringLiteral("default")});
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.first(), otherAgent);
    }

    void withoutAnsweringServerNothingIsPosted_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<FakeNotificationServer::Answer>("capabilities");
        QTest::newRow("no server") << false << FakeNotificationServer::Answer::Reply;
        QTest::newRow("capabilities refused") << true << FakeNotificationServer::Answer::Error;
        QTest::newRow("capabilities unanswered") << true << FakeNotificationServer::Answer::Silence;
    }
    void withoutAnsweringServerNothingIsPosted()
    {
        QFETCH(bool, present);
        QFETCH(FakeNotificationServer::Answer, capabilities);
        FakeNotificationServer server(QStringLiteral("absent"));
        server.capabilitiesAnswer = capabilities;
        if (present)
            QVERIFY(server.start());
        ReplyNotifications notifier(QDBusConnection::sessionBus(), 200);

        notifier.requestAuthorization();
        notifier.postReply(agent, reply(QStringLiteral("lost")));
        // Every call ends within its short time-out: nothing waits on the server.
        QTRY_COMPARE_WITH_TIMEOUT(pendingCalls(notifier), 0, 2000);
        QCOMPARE(server.calls.size(), 0);

        // The next reply, once a server answers, is the only one shown.
        server.capabilitiesAnswer = FakeNotificationServer::Answer::Reply;
        if (!present)
            QVERIFY(server.start());
        notifier.postReply(agent, reply(QStringLiteral("next"), QStringLiteral("Later")));
        QTRY_COMPARE(server.calls.size(), 1);
        QCOMPARE(server.calls.first().body, QStringLiteral("Later"));
        QCOMPARE(server.capabilityCalls, present ? 3 : 1);
    }

    void failedPostIsForgotten_data()
    {
        QTest::addColumn<FakeNotificationServer::Answer>("answer");
        QTest::newRow("error") << FakeNotificationServer::Answer::Error;
        QTest::newRow("no answer") << FakeNotificationServer::Answer::Silence;
    }
    void failedPostIsForgotten()
    {
        QFETCH(FakeNotificationServer::Answer, answer);
        FakeNotificationServer server(QStringLiteral("fails"));
        server.notifyAnswer = answer;
        QVERIFY(server.start());
        ReplyNotifications notifier(QDBusConnection::sessionBus(), 200);
        QList<QUuid> opened;
        notifier.onOpen = [&](const QUuid& id) { opened.append(id); };

        notifier.postReply(agent, reply(QStringLiteral("m1")));
        QTRY_COMPARE(server.calls.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(pendingCalls(notifier), 0, 2000);

        server.notifyAnswer = FakeNotificationServer::Answer::Reply;
        notifier.postReply(agent, reply(QStringLiteral("m1")));
        QTRY_COMPARE(server.ids.size(), 2);
        QCOMPARE(server.calls.last().replacesId, 0u);
        QTRY_COMPARE(pendingCalls(notifier), 0);
        server.emitSignal(QStringLiteral("ActionInvoked"),
                          {server.ids.last(), QStringLiteral("default")});
        QTRY_COMPARE(opened, QList<QUuid>{agent});
    }

    void requestAuthorizationAsksForCapabilities()
    {
        FakeNotificationServer server(QStringLiteral("asks"));
        QVERIFY(server.start());
        ReplyNotifications notifier;
        notifier.requestAuthorization();
        QTRY_COMPARE(server.capabilityCalls, 1);
        QTRY_COMPARE(pendingCalls(notifier), 0);
        QCOMPARE(server.calls.size(), 0);
    }
};

VORLA_DESKTOP_TEST_MAIN(TestReplyNotifications, QCoreApplication)
#include "tst_reply_notifications.moc"
