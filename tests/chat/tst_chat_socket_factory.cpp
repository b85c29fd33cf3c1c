#include "socket/ChatSocketFactory.h"

#include "api/APIClient.h"
#include "api/CookieStorage.h"

#include "FakeService.h"
#include "TestClock.h"

#include <QNetworkCookie>
#include <QTest>
#include <QWebSocket>

using namespace RorUdad;
using VorlaTest::FakeService;
using VorlaTest::RecordedRequest;
using VorlaTest::TestClock;

namespace {

const VorlaCore::Agent agent{
    QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")),
    QStringLiteral("Vorla"), QStringLiteral("assistant"), std::nullopt, std::nullopt};
const QByteArray webchatPath = "/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e/webchat";

QNetworkCookie cookie(const QByteArray& name, const QByteArray& value, const QString& domain,
                      const QString& path = QStringLiteral("/"))
{
    QNetworkCookie c(name, value);
    c.setDomain(domain);
    c.setPath(path);
    c.setSecure(true);
    c.setHttpOnly(true);
    return c;
}

qsizetype headerCount(const RecordedRequest& request, QByteArrayView name)
{
    return std::count_if(request.headers.begin(), request.headers.end(), [&](const auto& h) {
        return h.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// The service side of the n-th connection, once its handshake has arrived.
QWebSocket* serverSide(FakeService& service, std::size_t count)
{
    if (!QTest::qWaitFor([&] { return service.webSockets().size() >= count; }, 5000))
        return nullptr;
    return service.webSockets().at(count - 1).get();
}

std::optional<std::expected<SocketMessage, SocketError>> receiveOne(ConversationSocket& socket)
{
    std::optional<std::expected<SocketMessage, SocketError>> result;
    socket.receive([&](auto received) { result = std::move(received); });
    (void)QTest::qWaitFor([&] { return result.has_value(); }, 5000);
    return result;
}

} // namespace

// The factory's sockets go to wss, as production's do, so the fake service serves TLS here
// with a test certificate that this process alone trusts.
class TestChatSocketFactory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { FakeService::trustTestCertificate(); }

    void opensTheChatSocketOverTls_data()
    {
        QTest::addColumn<QList<QNetworkCookie>>("cookies");
        QTest::addColumn<QByteArray>("header"); // empty: no "Cookie" header
        const QString host = QStringLiteral("127.0.0.1");
        QTest::newRow("no cookies") << QList<QNetworkCookie>{} << QByteArray();
        QTest::newRow("session cookies")
            << QList<QNetworkCookie>{cookie("skelvane.session", "s1", host),
                                     cookie("skelvane.csrf", "c%2B1", host)}
            << QByteArray("skelvane.session=s1; skelvane.csrf=c%2B1");
        QTest::newRow("another host's and a path's cookies left out")
            << QList<QNetworkCookie>{cookie("skelvane.session", "s1", host),
                                     cookie("skelvane.other", "x", QStringLiteral("127.0.0.2")),
                                     cookie("skelvane.deep", "y", host, QStringLiteral("/api"))}
            << QByteArray("skelvane.session=s1");
        QTest::newRow("only cookies of other places")
            << QList<QNetworkCookie>{cookie("skelvane.other", "x", QStringLiteral("example.test")),
                                     cookie("skelvane.deep", "y", host, QStringLiteral("/x"))}
            << QByteArray();
    }
    void opensTheChatSocketOverTls()
    {
        QFETCH(QList<QNetworkCookie>, cookies);
        QFETCH(QByteArray, header);
        FakeService service;
        service.serveTls();
        VorlaCore::APIClient client(service.endpoint());
        client.cookieStorage()->setCookies(cookies);
        TestClock clock;

        const SocketFactory factory = chatSocketFactory(client, agent, clock);
        const std::shared_ptr<ConversationSocket> socket = factory();
        QVERIFY(socket);
        QWebSocket* server = serverSide(service, 1);
        QVERIFY(server);

        QCOMPARE(service.requests().size(), 1);
        const RecordedRequest& seen = service.requests().first();
        QCOMPARE(seen.method, QByteArray("GET"));
        QCOMPARE(seen.path, webchatPath);
        QCOMPARE(seen.rawQuery, QByteArray("include_todos=true"));
        QCOMPARE(headerCount(seen, "Origin"), 1);
        QCOMPARE(seen.header("Origin"), service.origin().toUtf8());
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        if (header.isEmpty()) {
            QVERIFY(!seen.hasHeader("Cookie"));
        } else {
            QCOMPARE(headerCount(seen, "Cookie"), 1);
            QCOMPARE(seen.header("Cookie"), header);
        }

        // The socket is live both ways.
        server->sendTextMessage(QStringLiteral("{\"type\":\"ready\"}"));
        const auto received = receiveOne(*socket);
        QVERIFY(received && *received);
        QCOMPARE(**received, SocketMessage(QStringLiteral("{\"type\":\"ready\"}")));
        QString heard;
        connect(server, &QWebSocket::textMessageReceived, this,
                [&](const QString& text) { heard = text; });
        std::optional<std::expected<void, SocketError>> sent;
        socket->send(QStringLiteral("{\"type\":\"ping\"}"), [&](auto result) { sent = result; });
        QVERIFY(QTest::qWaitFor([&] { return sent.has_value() && !heard.isEmpty(); }, 5000));
        QVERIFY(*sent);
        QCOMPARE(heard, QStringLiteral("{\"type\":\"ping\"}"));
        socket->cancel(1001);
    }

    void everyAttemptIsANewConnectionWithTheCurrentCookies()
    {
        FakeService service;
        service.serveTls();
        VorlaCore::APIClient client(service.endpoint());
        const QString host = QStringLiteral("127.0.0.1");
        client.cookieStorage()->setCookies({cookie("skelvane.session", "old", host)});
        TestClock clock;
        const SocketFactory factory = chatSocketFactory(client, agent, clock);

        const auto first = factory();
        QVERIFY(serverSide(service, 1));
        // A renewed session between attempts: the next handshake carries the new token.
        client.cookieStorage()->setCookies({cookie("skelvane.session", "new", host)});
        const auto second = factory();
        QVERIFY(serverSide(service, 2));

        QVERIFY(first != second);
        QCOMPARE(service.requests().size(), 2);
        QCOMPARE(service.requests().at(0).header("Cookie"), QByteArray("skelvane.session=old"));
        QCOMPARE(service.requests().at(1).header("Cookie"), QByteArray("skelvane.session=new"));
        client.cookieStorage()->deleteAll();
        const auto third = factory();
        QVERIFY(serverSide(service, 3));
        QVERIFY(!service.requests().at(2).hasHeader("Cookie"));
    }
};

QTEST_GUILESS_MAIN(TestChatSocketFactory)
#include "tst_chat_socket_factory.moc"
