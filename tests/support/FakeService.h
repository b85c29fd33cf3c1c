#pragma once

#include "api/APIClient.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace VorlaTest {

using VorlaCore::HeaderList;

// One request as the fake service received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray path; // as sent, percent-encoding kept
    QUrlQuery query;
    QByteArray rawQuery; // as sent
    HeaderList headers;  // in the order received
    QByteArray body;
    QMap<QByteArray, QByteArray> cookies; // from the "Cookie" header

    QByteArray header(QByteArrayView name) const; // case-insensitive; empty when absent
    bool hasHeader(QByteArrayView name) const;
    QList<QByteArray> headerNames() const; // in order
};

// One scripted answer. Each header is written on a line of its own, so several
// "Set-Cookie" headers may be given.
struct ScriptedResponse {
    int status = 200;
    HeaderList headers;
    QByteArray body;
    std::chrono::milliseconds delay{0};

    static ScriptedResponse json(int status, const QByteArray& body, HeaderList headers = {});
    static ScriptedResponse redirect(int status, const QByteArray& location);
    // A page: 200, UTF-8 HTML.
    static ScriptedResponse html(const QByteArray& body);
};

// The service, faked on 127.0.0.1 with a free port: routes record every request and answer
// scripted responses; WebSocket upgrades are accepted on any path.
// QHttpServer refuses upgrades on paths it has no route for, so this routes by itself.
class FakeService final : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    explicit FakeService(QObject* parent = nullptr);
    ~FakeService() override;

    quint16 port() const { return m_port; }
    // "http" or, once serveTls() has run, "https".
    QString origin() const;
    // The endpoint an APIClient uses to reach this service.
    VorlaCore::Endpoint endpoint() const;

    // Answers every request of `method` on `path` (the path as sent, without the query).
    void route(const QByteArray& method, const QByteArray& path, ScriptedResponse response);
    // Answers successive requests in turn; the last answer repeats.
    void routeSequence(const QByteArray& method, const QByteArray& path,
                       QList<ScriptedResponse> responses);
    void route(const QByteArray& method, const QByteArray& path, Handler handler);
    // Answers with the status, the headers and the Content-Length of the whole body, but
    // sends only the first `sent` bytes of the body; then hangs up, or, without `hangUp`, holds
    // the connection open and sends nothing more.
    void routeCut(const QByteArray& method, const QByteArray& path, ScriptedResponse response,
                  qsizetype sent, bool hangUp);
    // Closes every connection that asks for `method` on `path` without answering it, ahead
    // of any route. Qt sends a request again when a connection closes before any answer, so
    // every attempt is dropped.
    void dropConnections(const QByteArray& method, const QByteArray& path);
    // Ends dropConnections for `method` on `path`: its route answers again.
    void stopDropping(const QByteArray& method, const QByteArray& path);
    // Keeps requests for `method` on `path` unanswered, so a test can act while they wait;
    // release() answers the held ones with the route's answers and ends the hold.
    void hold(const QByteArray& method, const QByteArray& path);
    void release(const QByteArray& method, const QByteArray& path);
    // How many requests for `method` on `path` wait unanswered.
    qsizetype held(const QByteArray& method, const QByteArray& path) const;

    // Serves https and wss from now on, with the test certificate of 127.0.0.1. Clients
    // accept it once trustTestCertificate() has run in the test process.
    void serveTls();
    // As serveTls(), with another certificate, such as one for a host name that a browser
    // resolves to 127.0.0.1.
    void serveTls(const QSslCertificate& certificate, const QSslKey& key);
    // The contents of a file of tests/fixtures/tls.
    static QByteArray tlsFixture(const char* name);
    // Adds the test certificate to the default TLS configuration of this process, so that
    // code that checks certificates as production does reaches a TLS fake service.
    static void trustTestCertificate();

    const QList<RecordedRequest>& requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QByteArray& path) const;
    void clearRequests() { m_requests.clear(); }

    // The WebSocket connections accepted so far, with the requests that opened them.
    const std::vector<std::unique_ptr<QWebSocket>>& webSockets() const { return m_webSockets; }
    // Lets go of all but the newest `keep` connections, for long runs that would otherwise
    // hold every one.
    void releaseWebSockets(std::size_t keep);

signals:
    void webSocketConnected(QWebSocket* socket);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Cut {
        qsizetype sent = 0;
        bool hangUp = true;
    };

    struct Route {
        QList<ScriptedResponse> sequence;
        qsizetype next = 0;
        Handler handler;
        std::optional<Cut> cut;
    };

    void respond(const RecordedRequest& recorded, QTcpSocket* socket);
    void answer(QTcpSocket* socket, const ScriptedResponse& response,
                std::optional<Cut> cut = std::nullopt);
    static QByteArray routeKey(const QByteArray& method, const QByteArray& path)
    {
        return method + ' ' + path;
    }

    quint16 m_port = 0;
    bool m_tls = false;
    QHash<QByteArray, Route> m_routes;
    QSet<QByteArray> m_drops;
    struct Held {
        RecordedRequest request;
        QPointer<QTcpSocket> socket;
    };
    QHash<QByteArray, QList<Held>> m_holds;
    QList<RecordedRequest> m_requests;
    std::vector<std::unique_ptr<QWebSocket>> m_webSockets;
};

} // namespace VorlaTest
