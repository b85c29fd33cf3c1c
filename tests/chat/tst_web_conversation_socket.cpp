/*
 * Drives WebConversationSocket over real loopback connections and checks what its callers rely on:
 * the handshake request, message order, the size limit, close codes, pings, cancelling and the
 * handshake timeout. Most tests open the socket with a request from chatRequest(), fetch the
 * service's end with serverSide(), and then act on one end and watch the other. Callbacks arrive
 * on later turns of the event loop, so tests store results in an outer optional, which stays empty
 * until the callback has run, and spin the loop until it fills. The handshake limit runs on
 * TestClock, while the waits themselves use real time.
 */
#include "socket/WebConversationSocket.h"

#include "FakeService.h"
#include "TestClock.h"

#include "api/APIClient.h"
#include "api/StagingAPI.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <chrono>

using namespace std::chrono_literals;
using namespace RorUdad;
using VorlaTest::FakeService;
using VorlaTest::TestClock;

// Specialises a Qt template, so it has to stand at global scope, outside the unnamed namespace
// below, and it needs the complete type.
Q_DECLARE_METATYPE(SocketMessage)

namespace {

// Both constants must name the same agent: chatRequest() builds its path from the id, and the
// handshake test compares what arrived with webchatPath, character for character.
const QString agentId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QByteArray webchatPath = "/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e/webchat";

using Received = std::expected<SocketMessage, SocketError>;

// The chat request as the client builds it for the fake service, on ws:// in place of wss://.
QNetworkRequest chatRequest(const FakeService& service, const QByteArray& cookie = {})
{
    // The client is needed only to build the request. The returned QNetworkRequest is a value and
    // outlives it.
    VorlaCore::APIClient client(service.endpoint());
    QNetworkRequest request = client.networkRequest(
        {.path = VorlaCore::StagingAPI::webchatPath(QUuid::fromString(agentId))});
    // url() returns a copy, so the new scheme and query take effect only through setUrl() below.
    QUrl url = request.url();
    url.setScheme(QStringLiteral("ws"));
    url.setQuery(QStringLiteral("include_todos=true"));
    request.setUrl(url);
    // An empty cookie means no header at all rather than a blank one; the "without cookies" row
    // checks exactly that.
    if (!cookie.isEmpty())
        request.setRawHeader("Cookie", cookie);
    return request;
}

// A bare request for the tests that have no FakeService, where the port is closed or the peer
// stays silent. The literal address matches the LocalHost listeners used there.
QNetworkRequest requestTo(quint16 port)
{
    return QNetworkRequest(QUrl(QStringLiteral("ws://127.0.0.1:%1/webchat").arg(port)));
}

// A port on the loopback address where nothing listens.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    // Has to be read before close(), because serverPort() is 0 for a server that is not listening.
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Waits up to five seconds for the service to hold a web socket and returns the newest one, or
// null on timeout, so callers check it first. The service keeps ownership. The client may still be
// reading the handshake reply at this point, which is why some tests go on to call
// waitUntilOpen().
QWebSocket* serverSide(FakeService& service)
{
    if (!QTest::qWaitFor([&] { return !service.webSockets().empty(); }, 5000))
        return nullptr;
    QWebSocket* socket = service.webSockets().back().get();
    // Frames as large as a test needs go out whole, not split into continuation frames.
    socket->setOutgoingFrameSize(4 * 1024 * 1024);
    return socket;
}

// The result has two layers: the outer optional is empty if no callback came within five seconds,
// and the inner value is a message or an error. So "received && !*received" reads as "a callback
// came, and it carried an error".
std::optional<Received> receiveOne(ConversationSocket& socket)
{
    std::optional<Received> result;
    socket.receive([&](Received received) { result = std::move(received); });
    (void)QTest::qWaitFor([&] { return result.has_value(); }, 5000);
    return result;
}

// Waits until the client side has finished its handshake: a ping comes back.
bool waitUntilOpen(ConversationSocket& socket)
{
    // The outer optional tells whether the callback ran and the inner one carries its error.
    // Success is therefore outer set and inner empty.
    std::optional<std::optional<SocketError>> pong;
    socket.sendPing([&](std::optional<SocketError> error) { pong = std::move(error); });
    return QTest::qWaitFor([&] { return pong.has_value(); }, 5000) && !pong->has_value();
}

// A socket opened on the fake service, with the service's end of it.
struct Connection {
    // Members are destroyed in reverse order, so the socket reference is let go before the clock
    // and the service it was opened on. Tests unpack this struct by position, so a new or moved
    // member changes every structured binding below.
    FakeService service;
    TestClock clock;
    std::shared_ptr<WebConversationSocket> socket;
    // Borrowed from the service, which owns it; null until open() has found it.
    QWebSocket* server = nullptr;

    // Gives false if either end is not up in time. A null server skips the ping, so a failed start
    // costs one timeout and not two. Tests must check the result before they use server.
    bool open()
    {
        socket = WebConversationSocket::open(chatRequest(service), clock);
        server = serverSide(service);
        return server && waitUntilOpen(*socket);
    }
};

// Counts repeats, which a lookup by name would hide. QWebSocket writes an Origin line of its own,
// so an Origin also set on the request could otherwise go out twice unnoticed.
qsizetype headerCount(const VorlaTest::RecordedRequest& request, QByteArrayView name)
{
    return std::count_if(request.headers.begin(), request.headers.end(), [&](const auto& h) {
        return h.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

// Qt runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. The class has no data members, so the tests share nothing and do not depend on their
// order.
class TestWebConversationSocket : public QObject {
    Q_OBJECT

private slots:
    void handshakeCarriesPathQueryAndHeaders_data()
    {
        QTest::addColumn<QByteArray>("cookie");
        QTest::newRow("with cookies") << QByteArray("session=abc123; csrftoken=x%2By");
        QTest::newRow("without cookies") << QByteArray();
    }
    void handshakeCarriesPathQueryAndHeaders()
    {
        QFETCH(QByteArray, cookie);
        FakeService service;
        TestClock clock;
        auto socket = WebConversationSocket::open(chatRequest(service, cookie), clock);
        // Runs the event loop until the service has accepted the upgrade; before that, requests()
        // may still be empty.
        QVERIFY(serverSide(service));

        QCOMPARE(service.requests().size(), 1);
        const auto& seen = service.requests().front();
        QCOMPARE(seen.method, QByteArray("GET"));
        QCOMPARE(seen.path, webchatPath);
        QCOMPARE(seen.rawQuery, QByteArray("include_todos=true"));
        QCOMPARE(headerCount(seen, "Origin"), 1);
        QCOMPARE(seen.header("Origin"), service.origin().toUtf8());
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        // Lower-cased first, because the case of this token carries no meaning in the handshake.
        QCOMPARE(seen.header("Upgrade").toLower(), QByteArray("websocket"));
        if (cookie.isEmpty()) {
            QVERIFY(!seen.hasHeader("Cookie"));
        } else {
            QCOMPARE(headerCount(seen, "Cookie"), 1);
            QCOMPARE(seen.cookies.value("session"), QByteArray("abc123"));
            // The escape must arrive untouched: a client that decoded cookie values would send
            // "+y" here.
            QCOMPARE(seen.cookies.value("csrftoken"), QByteArray("x%2By"));
        }
        // The origin as the server's own QWebSocket parsed it, in addition to the raw header
        // checked above.
        QCOMPARE(service.webSockets().back()->origin(), service.origin());
    }

    void messagesArriveWholeAndInOrder()
    {
        FakeService service;
        TestClock clock;
        auto socket = WebConversationSocket::open(chatRequest(service), clock);

        // A receive that waits before anything arrives gets the first message.
        std::optional<Received> first;
        socket->receive([&](Received received) { first = std::move(received); });

        QWebSocket* server = serverSide(service);
        QVERIFY(server);
        server->sendTextMessage(QStringLiteral("{\"type\":\"ready\"}"));
        // The length is given because the data starts with a zero byte, and without it the array
        // would end there. The 0xff byte is not valid UTF-8, so this content could not pass as
        // text.
        server->sendBinaryMessage(QByteArray("\x00\x01\xff", 3));
        // One character of two UTF-8 bytes and one of four, which QString holds as a surrogate
        // pair, to show that text survives the conversion both ways.
        server->sendTextMessage(QString::fromUtf8("caf\u00e9 \U0001F600"));

        QVERIFY(QTest::qWaitFor([&] { return first.has_value(); }, 5000));
        QVERIFY(*first);
        // The first star opens the optional and the second the expected. The comparison covers the
        // kind as well as the content, so a text frame has to arrive as a QString and a binary one
        // as a QByteArray.
        QCOMPARE(**first, SocketMessage(QStringLiteral("{\"type\":\"ready\"}")));

        // Let the rest arrive and queue up before they are asked for.
        QTest::qWait(50);
        const auto second = receiveOne(*socket);
        QVERIFY(second && *second);
        QCOMPARE(**second, SocketMessage(QByteArray("\x00\x01\xff", 3)));
        const auto third = receiveOne(*socket);
        QVERIFY(third && *third);
        QCOMPARE(**third, SocketMessage(QString::fromUtf8("caf\u00e9 \U0001F600")));
        // 0 stands for "the peer has sent no close code", which also holds while the connection is
        // open.
        QCOMPARE(socket->closeCode(), 0);
    }

    void queuedMessagesGoOutOneAtATime()
    {
        FakeService service;
        TestClock clock;
        auto socket = WebConversationSocket::open(chatRequest(service), clock);
        QWebSocket* server = serverSide(service);
        QVERIFY(server);
        server->sendTextMessage(QStringLiteral("a"));
        server->sendTextMessage(QStringLiteral("b"));
        QVERIFY(waitUntilOpen(*socket));
        // Both messages should be queued by now, so a receive could be answered on the spot. That
        // gives the check that nothing arrives inside the call its meaning.
        QTest::qWait(50);

        // Two receives asked for together are served in order, each on its own turn and
        // never inside the call that asked.
        QStringList got;
        socket->receive([&](Received r) { got << std::get<QString>(*r); });
        socket->receive([&](Received r) { got << std::get<QString>(*r); });
        QVERIFY(got.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return got.size() == 2; }, 5000));
        QCOMPARE(got, (QStringList{"a", "b"}));
    }

    // The limit is 1,048,576 bytes, that is 1024 * 1024, and is inclusive: that size passes and
    // one more is refused. The text rows use only 'x', one byte each in UTF-8, so characters and
    // bytes count the same.
    void incomingSizeLimit_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("binary at the limit") << true << 1'048'576 << true;
        QTest::newRow("binary one over") << true << 1'048'577 << false;
        QTest::newRow("text at the limit") << false << 1'048'576 << true;
        QTest::newRow("text one over") << false << 1'048'577 << false;
    }
    void incomingSizeLimit()
    {
        QFETCH(bool, binary);
        QFETCH(int, size);
        QFETCH(bool, accepted);
        FakeService service;
        TestClock clock;
        auto socket = WebConversationSocket::open(chatRequest(service), clock);
        QWebSocket* server = serverSide(service);
        QVERIFY(server);
        // Attached before anything is sent, since a refused message can close the connection while
        // receiveOne() is still waiting.
        QSignalSpy serverClosed(server, &QWebSocket::disconnected);

        if (binary)
            server->sendBinaryMessage(QByteArray(size, 'x'));
        else
            server->sendTextMessage(QString(size, u'x'));
        // Follows the large message in all rows. It must come through after an accepted one and
        // must never come through after a refused one.
        server->sendTextMessage(QStringLiteral("after"));

        const auto received = receiveOne(*socket);
        QVERIFY(received);
        if (accepted) {
            QVERIFY(*received);
            if (binary)
                QCOMPARE(std::get<QByteArray>(**received).size(), size);
            else
                QCOMPARE(std::get<QString>(**received).size(), size);
            const auto after = receiveOne(*socket);
            QVERIFY(after && *after);
            QCOMPARE(**after, SocketMessage(QStringLiteral("after")));
        } else {
            QVERIFY(!*received);
            // Failed and not Closed, because the client ended the connection and the peer sent no
            // close of its own.
            QCOMPARE(received->error().kind, SocketError::Kind::Failed);
            // Nothing after the refused message is handed out.
            const auto after = receiveOne(*socket);
            QVERIFY(after && !*after);
            // The client closes with a code that tells the service why, and the service's end sees
            // it only after the closing handshake, hence the wait.
            QTRY_COMPARE_WITH_TIMEOUT(serverClosed.size(), 1, 5000);
            QCOMPARE(server->closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
            // We closed it, not the service.
            QCOMPARE(socket->closeCode(), 0);
        }
    }

    void serviceCloseCodeIsKept()
    {
        Connection connection;
        QVERIFY(connection.open());
        // The names bind by position, in the order in which Connection declares its members.
        auto& [service, clock, socket, server] = connection;
        QCOMPARE(socket->closeCode(), 0); // Qt would say 1000 here

        server->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("expired"));
        const auto received = receiveOne(*socket);
        QVERIFY(received && !*received);
        QCOMPARE(received->error().kind, SocketError::Kind::Closed);
        // 1008 is the number behind CloseCodePolicyViolated, sent by the service above.
        QCOMPARE(socket->closeCode(), 1008);

        // The conversation closes the socket itself and then asks for the code.
        socket->cancel(1001);
        QCOMPARE(socket->closeCode(), 1008);
        // Asking again after the end still completes with an error instead of hanging. Which kind
        // it is stays unchecked here.
        const auto again = receiveOne(*socket);
        QVERIFY(again && !*again);
    }

    void normalCloseFromTheServiceIsACloseCodeToo()
    {
        Connection connection;
        QVERIFY(connection.open());
        auto& [service, clock, socket, server] = connection;
        server->close(QWebSocketProtocol::CloseCodeNormal);
        const auto received = receiveOne(*socket);
        QVERIFY(received && !*received);
        QCOMPARE(received->error().kind, SocketError::Kind::Closed);
        // This 1000 comes from the peer's close frame. It equals the value Qt reports when no
        // frame came at all, so only together with the dropped connection below, which must give
        // 0, does it show that the two are told apart.
        QCOMPARE(socket->closeCode(), 1000);
    }

    void droppedConnectionHasNoCloseCode()
    {
        Connection connection;
        QVERIFY(connection.open());
        auto& [service, clock, socket, server] = connection;
        // abort() drops the connection without a close frame, so the client has no code to keep
        // and must report a failure rather than a close.
        server->abort();
        const auto received = receiveOne(*socket);
        QVERIFY(received && !*received);
        QCOMPARE(received->error().kind, SocketError::Kind::Failed);
        QCOMPARE(socket->closeCode(), 0);
    }

    void refusedConnectionFailsEverythingPending()
    {
        TestClock clock;
        auto socket = WebConversationSocket::open(requestTo(closedPort()), clock);
        std::optional<Received> received;
        std::optional<std::expected<void, SocketError>> sent;
        std::optional<std::optional<SocketError>> pong;
        // All three are asked for before the refusal is known, so the socket has to hold them and
        // complete each one when the connection fails.
        socket->receive([&](Received r) { received = std::move(r); });
        socket->send(QStringLiteral("hello"), [&](auto r) { sent = std::move(r); });
        socket->sendPing([&](std::optional<SocketError> e) { pong = std::move(e); });

        QVERIFY(QTest::qWaitFor([&] { return received && sent && pong; }, 5000));
        QVERIFY(!*received);
        QCOMPARE(received->error().kind, SocketError::Kind::Failed);
        // The error code passes on Qt's own socket error value.
        QCOMPARE(received->error().code, QAbstractSocket::ConnectionRefusedError);
        QVERIFY(!*sent);
        // For a ping, a value in the inner optional is the error, so this expects failure.
        QVERIFY(pong->has_value());
        QCOMPARE(socket->closeCode(), 0); // Qt would say 1000 here

        // A later receive gets the same failure.
        const auto again = receiveOne(*socket);
        QVERIFY(again && !*again);
        // Compares the whole error, so the socket has to remember the first failure and not make
        // up a new one for late callers.
        QCOMPARE(again->error(), received->error());
    }

    void pongsMatchTheirPings()
    {
        Connection connection;
        QVERIFY(connection.open());
        auto& [service, clock, socket, server] = connection;

        int firstPongs = 0;
        int secondPongs = 0;
        // A good pong adds 1 and an error adds 100, so the final 1 means exactly one success. Two
        // pongs would give 2, and a pong followed by an error 101.
        socket->sendPing([&](std::optional<SocketError> e) { firstPongs += e ? 100 : 1; });
        socket->sendPing([&](std::optional<SocketError> e) { secondPongs += e ? 100 : 1; });
        QCOMPARE(firstPongs + secondPongs, 0); // never inside the call
        QVERIFY(QTest::qWaitFor([&] { return firstPongs && secondPongs; }, 5000));
        // Leaves time for a stray extra callback, which would push a counter past 1.
        QTest::qWait(50);
        QCOMPARE(firstPongs, 1);
        QCOMPARE(secondPongs, 1);
    }

    void pingOutstandingWhenTheSocketFailsGetsTheError()
    {
        Connection connection;
        QVERIFY(connection.open());
        auto& [service, clock, socket, server] = connection;

        // The service goes away before the ping can be answered.
        server->abort();
        std::optional<std::optional<SocketError>> pong;
        int calls = 0;
        // The event loop has not run since abort(), so the client has not noticed the drop yet and
        // takes the ping as if the connection were open.
        socket->sendPing([&](std::optional<SocketError> e) {
            ++calls;
            pong = std::move(e);
        });
        QVERIFY(QTest::qWaitFor([&] { return pong.has_value(); }, 5000));
        QVERIFY(pong->has_value());
        QCOMPARE((*pong)->kind, SocketError::Kind::Failed);
        // The failure could reach the ping by more than one path; the extra wait would expose a
        // second call.
        QTest::qWait(50);
        QCOMPARE(calls, 1);

        // A ping on a failed socket reports at once, on a later turn.
        std::optional<std::optional<SocketError>> late;
        socket->sendPing([&](std::optional<SocketError> e) { late = std::move(e); });
        QVERIFY(!late);
        QVERIFY(QTest::qWaitFor([&] { return late.has_value(); }, 5000));
        QVERIFY(late->has_value());
    }

    void sendCompletesOnALaterTurn()
    {
        FakeService service;
        TestClock clock;
        auto socket = WebConversationSocket::open(chatRequest(service), clock);
        QWebSocket* server = serverSide(service);
        QVERIFY(server);
        QStringList arrived;
        // Connected before the client sends anything, so no text can slip past the list.
        connect(server, &QWebSocket::textMessageReceived, this,
                [&](const QString& text) { arrived << text; });

        // Sent before the handshake is done: it goes once the connection is open.
        std::optional<std::expected<void, SocketError>> early;
        socket->send(QStringLiteral("first"), [&](auto r) { early = std::move(r); });
        QVERIFY(QTest::qWaitFor([&] { return early.has_value(); }, 5000));
        QVERIFY(*early);

        // True until send() has returned, so a callback run from within the call fails the check
        // inside the lambda.
        bool inside = true;
        std::optional<std::expected<void, SocketError>> done;
        socket->send(QString::fromUtf8("{\"text\":\"caf\u00e9\"}"), [&](auto r) {
            QVERIFY(!inside);
            done = std::move(r);
        });
        inside = false;
        QVERIFY(!done);
        QVERIFY(QTest::qWaitFor([&] { return done.has_value(); }, 5000));
        QVERIFY(*done);
        // Completion on the client does not mean the service has read the text, so its arrival is
        // awaited separately.
        QVERIFY(QTest::qWaitFor([&] { return arrived.size() == 2; }, 5000));
        QCOMPARE(arrived, (QStringList{"first", QString::fromUtf8("{\"text\":\"caf\u00e9\"}")}));
    }

    void cancelClosesWithTheGivenCode()
    {
        Connection connection;
        QVERIFY(connection.open());
        auto& [service, clock, socket, server] = connection;
        QSignalSpy serverClosed(server, &QWebSocket::disconnected);
        // Reaches the client during the wait below and stays queued there, as nobody has asked for
        // it yet.
        server->sendTextMessage(QStringLiteral("unread"));
        QTest::qWait(50);

        std::optional<Received> waiting;
        // A message is ready, but a receive completes only on a later turn, so the cancel on the
        // next line gets in first and the callback has to report Cancelled instead of "unread".
        socket->receive([&](Received r) { waiting = std::move(r); });
        socket->cancel(1001, QByteArray("going away"));
        socket->cancel(1001); // a second cancel does nothing

        QTRY_COMPARE_WITH_TIMEOUT(serverClosed.size(), 1, 5000);
        // 1001 is CloseCodeGoingAway. The reason must also be the one from the first cancel, since
        // the second passed none.
        QCOMPARE(server->closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
        QCOMPARE(server->closeReason(), QStringLiteral("going away"));

        // Nothing is handed out after a cancel, not even what was already queued.
        QVERIFY(QTest::qWaitFor([&] { return waiting.has_value(); }, 5000));
        QVERIFY(!*waiting);
        QCOMPARE(waiting->error().kind, SocketError::Kind::Cancelled);
        QCOMPARE(socket->closeCode(), 0); // our own code is not the peer's

        // A send after the cancel still calls back, with an error, so a caller waiting for it is
        // not left hanging.
        std::optional<std::expected<void, SocketError>> sent;
        socket->send(QStringLiteral("late"), [&](auto r) { sent = std::move(r); });
        QVERIFY(QTest::qWaitFor([&] { return sent.has_value(); }, 5000));
        QVERIFY(!*sent);
    }

    void handshakeTimesOutOnTheClock()
    {
        // Accepts the connection and never answers the upgrade.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        TestClock clock;
        auto socket = WebConversationSocket::open(requestTo(silent.serverPort()), clock);
        QVERIFY(silent.waitForNewConnection(5000));
        // The server owns this socket as its child, so the test does not delete it.
        QTcpSocket* peer = silent.nextPendingConnection();
        QVERIFY(QTest::qWaitFor([&] { return peer->bytesAvailable() > 0; }, 5000)); // the upgrade

        std::optional<Received> received;
        std::optional<std::optional<SocketError>> pong;
        socket->receive([&](Received r) { received = std::move(r); });
        socket->sendPing([&](std::optional<SocketError> e) { pong = std::move(e); });

        // The limit is 60 seconds: 59,999 ms must leave the receive waiting, and the 1 ms added
        // below reaches 60,000 and ends it.
        clock.advance(59'999ms);
        // Real time for a callback already posted to run; without it the next check could pass
        // merely because the event loop had no turn.
        QTest::qWait(20);
        QVERIFY(!received);
        clock.advance(1ms);
        QVERIFY(QTest::qWaitFor([&] { return received.has_value() && pong.has_value(); }, 5000));
        QVERIFY(!*received);
        QCOMPARE(received->error().kind, SocketError::Kind::TimedOut);
        QVERIFY(pong->has_value());
        QCOMPARE(socket->closeCode(), 0);
        // The connection itself is given up.
        QVERIFY(peer->state() == QAbstractSocket::UnconnectedState ||
                peer->waitForDisconnected(5000));
    }

    void noTimeOutOnceConnected()
    {
        FakeService service;
        TestClock clock;
        auto socket = WebConversationSocket::open(chatRequest(service), clock);
        QVERIFY(serverSide(service));
        QVERIFY(waitUntilOpen(*socket));
        // The handshake timer has to be gone once the socket is open, not just ignored when it
        // fires.
        QCOMPARE(clock.pendingCount(), 0);
        // Twice the handshake limit. The ping after it shows that the connection still works in
        // both directions.
        clock.advance(120s);
        QVERIFY(waitUntilOpen(*socket));
    }

    void ownerMayLetGoInsideACallback()
    {
        FakeService service;
        TestClock clock;
        // The only reference the test holds, so the reset() below lets go of the socket while it
        // is still delivering a message.
        std::shared_ptr<ConversationSocket> socket =
            WebConversationSocket::open(chatRequest(service), clock);
        QWebSocket* server = serverSide(service);
        QVERIFY(server);
        QVERIFY(waitUntilOpen(*socket));
        QSignalSpy serverClosed(server, &QWebSocket::disconnected);

        bool called = false;
        socket->receive([&](Received) {
            called = true;
            socket.reset(); // the last reference, dropped inside its own callback
        });
        server->sendTextMessage(QStringLiteral("bye"));
        QVERIFY(QTest::qWaitFor([&] { return called; }, 5000));
        QVERIFY(!socket);
        // The abandoned connection is closed, not leaked.
        QTRY_COMPARE_WITH_TIMEOUT(serverClosed.size(), 1, 5000);
    }
};

QTEST_GUILESS_MAIN(TestWebConversationSocket)
#include "tst_web_conversation_socket.moc"
