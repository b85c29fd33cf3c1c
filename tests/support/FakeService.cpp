/*
 * Plays an HTTP service on the loopback interface. handleRequest records each request, then leaves
 * it to the WebSocket upgrade, aborts it, parks it or answers it, tested in that order. An answer
 * goes through respond, which picks the scripted response, and answer, which writes it to the
 * socket as raw HTTP/1.1 bytes. Routes, drops and holds use the same key of method and path, so
 * one request may appear in all three tables. serveTls changes the port, so it has to run before
 * origin() or endpoint() is handed out.
 */
#include "FakeService.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

namespace VorlaTest {

// The first match in the order received wins when a name occurs twice. A header with an empty
// value looks like an absent one here; hasHeader tells them apart.
QByteArray RecordedRequest::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(QByteArrayView name) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
        return h.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

QList<QByteArray> RecordedRequest::headerNames() const
{
    QList<QByteArray> names;
    for (const auto& h : headers)
        names.append(h.first);
    return names;
}

ScriptedResponse ScriptedResponse::json(int status, const QByteArray& body, HeaderList headers)
{
    // Appended after the caller's headers without replacing any, so a Content-Type passed in is
    // sent as well.
    headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    return ScriptedResponse{status, std::move(headers), body, {}};
}

ScriptedResponse ScriptedResponse::html(const QByteArray& body)
{
    return ScriptedResponse{200, {{"Content-Type", "text/html; charset=utf-8"}}, body, {}};
}

ScriptedResponse ScriptedResponse::redirect(int status, const QByteArray& location)
{
    return ScriptedResponse{status, {{"Location", location}}, {}, {}};
}

FakeService::FakeService(QObject* parent) : QAbstractHttpServer(parent)
{
    // Port 0 lets the system choose a free port, so several services can run side by side;
    // listen() returns the chosen one.
    m_port = listen(QHostAddress::LocalHost, 0);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        // Takes every waiting connection, since more than one may be pending when the signal is
        // handled.
        while (hasPendingWebSocketConnections()) {
            auto socket = nextPendingWebSocketConnection();
            // Taken before the move, which leaves `socket` empty. The socket is stored before the
            // signal goes out, so a slot already finds it in webSockets().
            QWebSocket* raw = socket.get();
            m_webSockets.push_back(std::move(socket));
            emit webSocketConnected(raw);
        }
    });
}

FakeService::~FakeService() = default;

// New connections are added at the back, so the front holds the oldest. With 5 sockets and `keep`
// 2, `end` lies 3 past the beginning and the first 3 go. The size check keeps `end` from falling
// before the beginning.
void FakeService::releaseWebSockets(std::size_t keep)
{
    if (m_webSockets.size() <= keep)
        return;
    const auto end = m_webSockets.end() - std::ptrdiff_t(keep);
    // A socket may be the sender of a signal that is running now.
    for (auto it = m_webSockets.begin(); it != end; ++it)
        it->release()->deleteLater();
    // Only empty pointers are erased here: release() has already given the sockets up to
    // deleteLater().
    m_webSockets.erase(m_webSockets.begin(), end);
}

QString FakeService::origin() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? "https" : "http").arg(m_port);
}

VorlaCore::Endpoint FakeService::endpoint() const
{
    return VorlaCore::Endpoint{m_tls ? QStringLiteral("https") : QStringLiteral("http"),
                               QStringLiteral("127.0.0.1"), m_port};
}

namespace {

QByteArray tlsFixture(const char* name)
{
    // The macro has to be a string literal, because it is joined to "/tls/" at compile time.
    QFile file(QStringLiteral(VORLA_TEST_FIXTURES "/tls/") + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing TLS fixture %s", name);
    return file.readAll();
}

QSslCertificate testCertificate()
{
    return QSslCertificate(tlsFixture("loopback.crt"), QSsl::Pem);
}

} // namespace

void FakeService::serveTls()
{
    // The key is read as an elliptic-curve key in PEM form, so a replacement for loopback.key has
    // to be of that kind and match the certificate.
    serveTls(testCertificate(), QSslKey(tlsFixture("loopback.key"), QSsl::Ec, QSsl::Pem));
}

QByteArray FakeService::tlsFixture(const char* name)
{
    // The qualified name reaches the free function above; a plain tlsFixture(name) would find this
    // member and recurse without end.
    return VorlaTest::tlsFixture(name);
}

// The list of plain listeners is taken before the new server is bound, so the loop that closes
// them leaves the TLS one open. An origin() read earlier names a port that is closed afterwards.
void FakeService::serveTls(const QSslCertificate& certificate, const QSslKey& key)
{
    // The plain listener of the constructor cannot be switched to TLS: listen anew on a
    // TLS server of our own and close the plain one.
    const QList<QTcpServer*> plain = servers();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    // Clients are not asked for a certificate. Whether they check the server's is up to their own
    // configuration.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto* server = new QSslServer(this);
    server->setSslConfiguration(configuration);
    if (!server->listen(QHostAddress::LocalHost, 0))
        qFatal("the TLS fake service cannot listen");
    // Connects the listener to the HTTP handling; without this its connections would never reach
    // handleRequest.
    bind(server);
    for (QTcpServer* old : plain)
        old->close();
    m_port = server->serverPort();
    m_tls = true;
}

void FakeService::trustTestCertificate()
{
    // The default is copied, extended and set again. Configurations copied from it before this
    // call keep their old list of authorities.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(testCertificate());
    QSslConfiguration::setDefaultConfiguration(configuration);
}

void FakeService::route(const QByteArray& method, const QByteArray& path, ScriptedResponse response)
{
    // Replaces an earlier route of the same key, and a sequence that was under way there is
    // forgotten.
    m_routes.insert(routeKey(method, path), Route{{std::move(response)}, 0, {}, {}});
}

void FakeService::routeSequence(const QByteArray& method, const QByteArray& path,
                                QList<ScriptedResponse> responses)
{
    // respond() falls back on the last answer; with an empty list its index would be qMin(0, -1),
    // which is -1.
    Q_ASSERT(!responses.isEmpty());
    m_routes.insert(routeKey(method, path), Route{std::move(responses), 0, {}, {}});
}

void FakeService::route(const QByteArray& method, const QByteArray& path, Handler handler)
{
    m_routes.insert(routeKey(method, path), Route{{}, 0, std::move(handler), {}});
}

void FakeService::routeCut(const QByteArray& method, const QByteArray& path,
                           ScriptedResponse response, qsizetype sent, bool hangUp)
{
    m_routes.insert(routeKey(method, path), Route{{std::move(response)}, 0, {}, Cut{sent, hangUp}});
}

void FakeService::dropConnections(const QByteArray& method, const QByteArray& path)
{
    m_drops.insert(routeKey(method, path));
}

void FakeService::stopDropping(const QByteArray& method, const QByteArray& path)
{
    m_drops.remove(routeKey(method, path));
}

void FakeService::hold(const QByteArray& method, const QByteArray& path)
{
    // The key's presence alone marks the hold; handleRequest fills the empty list as requests
    // arrive.
    m_holds.insert(routeKey(method, path), {});
}

void FakeService::release(const QByteArray& method, const QByteArray& path)
{
    // take() ends the hold before anything is answered, so a request that arrives from now on is
    // answered directly. The route is looked up at release, not at arrival, so it may be set while
    // requests wait.
    const QList<Held> waiting = m_holds.take(routeKey(method, path));
    for (const Held& held : waiting) {
        // The client may have left meanwhile. Such a request is skipped and uses up no answer of a
        // sequence.
        if (held.socket && held.socket->state() == QAbstractSocket::ConnectedState)
            respond(held.request, held.socket);
    }
}

qsizetype FakeService::held(const QByteArray& method, const QByteArray& path) const
{
    const auto it = m_holds.constFind(routeKey(method, path));
    // Gives 0 both without a hold and for a hold that no request has reached yet.
    return it == m_holds.cend() ? 0 : it->size();
}

QList<RecordedRequest> FakeService::requestsTo(const QByteArray& path) const
{
    QList<RecordedRequest> out;
    for (const auto& r : m_requests) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

// Splits at the first '=' only: "a=1; b=x=y" gives a → "1" and b → "x=y". Parts without a name or
// without '=' are skipped, and a repeated name keeps its last value.
QMap<QByteArray, QByteArray> parseCookies(const QByteArray& header)
{
    QMap<QByteArray, QByteArray> cookies;
    for (const QByteArray& pair : header.split(';')) {
        const QByteArray trimmed = pair.trimmed();
        const qsizetype eq = trimmed.indexOf('=');
        if (eq > 0)
            cookies.insert(trimmed.left(eq), trimmed.mid(eq + 1));
    }
    return cookies;
}

// A status not listed still gets a well-formed status line, such as "500 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

// Returning true tells Qt that the request is dealt with; false would pass it to missingHandler.
bool FakeService::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    RecordedRequest recorded;
    recorded.method = methodName(request.method());
    const QUrl url = request.url();
    // Routes match this encoded form: a request for "/a%20b" finds a route for "/a%20b", not one
    // for "/a b".
    recorded.path = url.path(QUrl::FullyEncoded).toUtf8();
    recorded.rawQuery = url.query(QUrl::FullyEncoded).toUtf8();
    recorded.query = request.query();
    recorded.headers = request.headers();
    recorded.body = request.body();
    // Needs recorded.headers to be filled, since header() searches them.
    recorded.cookies = parseCookies(recorded.header("Cookie"));
    // Recorded ahead of every early return, so upgrades, dropped attempts and held requests show
    // up in requests() too.
    m_requests.append(recorded);

    // Upgrades are left unanswered: the server then hands the socket to newWebSocketConnection.
    if (recorded.header("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
        return true;

    if (m_drops.contains(routeKey(recorded.method, recorded.path))) {
        socket->abort();
        return true;
    }

    if (const auto held = m_holds.find(routeKey(recorded.method, recorded.path));
        held != m_holds.end()) {
        // Holds a copy of the request, because `request` is only valid during this call, and a
        // guarded pointer, because the socket may be deleted during the wait.
        held->append(Held{recorded, socket});
        return true;
    }
    respond(recorded, socket);
    return true;
}

void FakeService::respond(const RecordedRequest& recorded, QTcpSocket* socket)
{
    auto it = m_routes.find(routeKey(recorded.method, recorded.path));
    if (it == m_routes.end()) {
        answer(socket, ScriptedResponse{404, {}, {}, {}});
        return;
    }
    // A reference, so that the step to the next answer is kept in the table.
    Route& route = *it;
    if (route.handler) {
        answer(socket, route.handler(recorded));
    } else {
        // With two answers, `next` runs 0, 1, 2 while the index runs 0, 1, 1: the last one
        // repeats.
        const ScriptedResponse& response =
            route.sequence.at(qMin(route.next, route.sequence.size() - 1));
        ++route.next;
        answer(socket, response, route.cut);
    }
}

void FakeService::missingHandler(const QHttpServerRequest&, QTcpSocket* socket)
{
    answer(socket, ScriptedResponse{404, {}, {}, {}});
}

void FakeService::answer(QTcpSocket* socket, const ScriptedResponse& response,
                         std::optional<Cut> cut)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                       reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        bytes += name + ": " + value + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
    // For a body of 10 bytes and `sent` 4, the header announces 10 and 4 follow, so the client is
    // left expecting 6 more. A cut answer ignores the response's delay.
    if (cut) {
        socket->write(bytes + response.body.left(cut->sent));
        // Closes after the pending bytes are written; abort() would discard them.
        if (cut->hangUp)
            socket->disconnectFromHost();
        return;
    }
    bytes += response.body;

    if (response.delay.count() <= 0) {
        socket->write(bytes);
        return;
    }
    // The bytes are captured by value because `response` may be gone when the timer fires. The
    // timer is dropped if the service is destroyed first, and the guarded pointer covers a socket
    // deleted during the delay.
    QTimer::singleShot(response.delay, this, [socket = QPointer<QTcpSocket>(socket), bytes] {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            socket->write(bytes);
    });
}

} // namespace VorlaTest
