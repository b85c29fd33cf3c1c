#include "api/APIClient.h"

#include "Await.h"
#include "FakeService.h"

#include <QTcpServer>
#include <QTest>

using namespace VorlaCore;
using namespace VorlaTest;
using Kind = APIError::Kind;

Q_DECLARE_METATYPE(APIError::Kind)

namespace {

std::optional<ServiceResult<QByteArray>> call(APIClient& client, const QString& path,
                                              const QByteArray& method = "GET",
                                              const std::optional<QByteArray>& body = {})
{
    return await<ServiceResult<QByteArray>>(
        [&](auto done) { return client.send(path, method, body, {}, {}, std::move(done)); });
}

} // namespace

class TestAPIClient : public QObject {
    Q_OBJECT
private slots:
    void builtRequestCarriesTheHeadersInOrder()
    {
        APIClient client(Endpoint::service());
        const Request get = client.makeRequest(QStringLiteral("/api/v1/me"), "GET");
        QCOMPARE(get.request.rawHeaderList(), (QList<QByteArray>{"Origin", "Accept"}));
        QCOMPARE(get.request.rawHeader("Origin"), StagingAPI::originText().toUtf8());
        QCOMPARE(get.request.rawHeader("Accept"), QByteArray("application/json"));
        QCOMPARE(get.request.url().toString(), StagingAPI::originText() + "/api/v1/me");
        QCOMPARE(get.request.transferTimeout(), 60'000);
        QVERIFY(!get.body);

        const Request post = client.makeRequest(QStringLiteral("/x"), "POST", QByteArray());
        QCOMPARE(post.request.rawHeaderList(),
                 (QList<QByteArray>{"Origin", "Accept", "Content-Type"}));
        QCOMPARE(post.request.rawHeader("Content-Type"), QByteArray("application/json"));
        QCOMPARE(post.method, QByteArray("POST"));
    }

    void pathWithoutLeadingSlashMakesNoRequest()
    {
        FakeService service;
        APIClient client(service.endpoint());
        const auto result = call(client, QStringLiteral("api/v1/me"));
        QVERIFY(result && !*result);
        QVERIFY(errorAs<TransportError>(result->error()));
        QVERIFY(service.requests().isEmpty());
    }

    void segmentsAndQueryAreEncoded_data()
    {
        QTest::addColumn<QStringList>("segments");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("slash") << QStringList{"a/b"} << QByteArray("/files/a%2Fb");
        QTest::newRow("query and fragment marks")
            << QStringList{"a?b#c"} << QByteArray("/files/a%3Fb%23c");
        QTest::newRow("percent") << QStringList{"100%"} << QByteArray("/files/100%25");
        QTest::newRow("space and semicolon")
            << QStringList{"a b;c"} << QByteArray("/files/a%20b%3Bc");
        QTest::newRow("kept literally")
            << QStringList{"aZ9-._~:@!$&'()*+,="} << QByteArray("/files/aZ9-._~:@!$&'()*+,=");
        QTest::newRow("non-ascii") << QStringList{QString::fromUtf8("caf\u00e9 \U0001F600")}
                                   << QByteArray("/files/caf%C3%A9%20%F0%9F%98%80");
        QTest::newRow("two segments") << QStringList{"x", "y z"} << QByteArray("/files/x/y%20z");
        QTest::newRow("empty segment") << QStringList{""} << QByteArray("/files/");
    }
    void segmentsAndQueryAreEncoded()
    {
        QFETCH(QStringList, segments);
        QFETCH(QByteArray, path);
        FakeService service;
        APIClient client(service.endpoint());
        const Request built = client.makeRequest(QStringLiteral("/files"), "GET", {}, {}, segments);
        QCOMPARE(built.request.url().path(QUrl::FullyEncoded).toUtf8(), path);
        QVERIFY(!built.request.url().hasQuery());

        const auto result = await<ServiceResult<QByteArray>>([&](auto done) {
            return client.send(QStringLiteral("/files"), "GET", {}, {}, segments, std::move(done));
        });
        QVERIFY(result);
        QCOMPARE(service.requests().last().path, path);
    }

    void queryItemsKeepOrderAndEncodePlus()
    {
        FakeService service;
        APIClient client(service.endpoint());
        const QueryItems query{
            {"b", QStringLiteral("1+1 = 2&3")}, {"a", std::nullopt}, {"c", QStringLiteral("/?")}};
        const Request built = client.makeRequest(QStringLiteral("/q"), "GET", {}, query);
        QCOMPARE(built.request.url().query(QUrl::FullyEncoded),
                 QStringLiteral("b=1%2B1%20%3D%202%263&a&c=%2F%3F"));

        service.route("GET", "/q", ScriptedResponse{});
        const auto result = await<ServiceResult<QByteArray>>([&](auto done) {
            return client.send(QStringLiteral("/q"), "GET", {}, query, {}, std::move(done));
        });
        QVERIFY(result && *result);
        QCOMPARE(service.requests().last().rawQuery,
                 QByteArray("b=1%2B1%20%3D%202%263&a&c=%2F%3F"));
        QCOMPARE(service.requests().last().query.queryItemValue("b", QUrl::FullyDecoded),
                 QStringLiteral("1+1 = 2&3"));
    }

    void headersOnTheWire()
    {
        FakeService service;
        service.route("POST", "/p", ScriptedResponse{204, {}, {}, {}});
        service.route("GET", "/g", ScriptedResponse{200, {}, "{}", {}});
        APIClient client(service.endpoint());

        const auto posted = call(client, QStringLiteral("/p"), "POST", QByteArray(R"({"a":1})"));
        QVERIFY(posted && *posted);
        QVERIFY(posted->value().isEmpty());
        const RecordedRequest& post = service.requests().last();
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.header("Origin"), service.origin().toUtf8());
        QCOMPARE(post.header("Accept"), QByteArray("application/json"));
        QCOMPARE(post.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(post.body, QByteArray(R"({"a":1})"));
        const QList<QByteArray> names = post.headerNames();
        QVERIFY(names.indexOf("Origin") < names.indexOf("Accept"));
        QVERIFY(names.indexOf("Accept") < names.indexOf("Content-Type"));

        QVERIFY(call(client, QStringLiteral("/g")));
        QVERIFY(!service.requests().last().hasHeader("Content-Type"));
        QVERIFY(service.requests().last().body.isEmpty());
    }

    void statusMapping_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<APIError::Kind>("kind");
        QTest::addColumn<QString>("text");
        const QString sso = QStringLiteral("Your company requires signing in with SSO.");
        const QString forbidden = QStringLiteral(
            "This account does not have access to this workspace. Check your account.");
        const QString signedOut = QStringLiteral("Your session has expired. Please sign in again.");
        const QString conflict = QStringLiteral("The file changed. Your draft is still here. "
                                                "Reopen the file to compare before saving again.");
        auto unavailable = [](int s) {
            return QStringLiteral("Vorla could not complete the request (%1). Please try again.")
                .arg(s);
        };

        QTest::newRow("403 home sso")
            << 403 << QByteArray(R"({"type":"urn:vorla:problem:home-sso-required"})")
            << Kind::SsoRequired << sso;
        QTest::newRow("403 organization sso")
            << 403 << QByteArray(R"({"type":"urn:vorla:problem:organization-sso-required"})")
            << Kind::SsoRequired << sso;
        QTest::newRow("403 sso in other case")
            << 403 << QByteArray(R"({"type":"urn:vorla:problem:Home-sso-required"})")
            << Kind::Forbidden << forbidden;
        QTest::newRow("403 known code")
            << 403 << QByteArray(R"({"error":"file_conflict"})") << Kind::Forbidden << forbidden;
        QTest::newRow("403 type not a string")
            << 403 << QByteArray(R"({"type":1})") << Kind::Forbidden << forbidden;
        QTest::newRow("403 not json")
            << 403 << QByteArray("denied") << Kind::Forbidden << forbidden;
        QTest::newRow("401 with known code")
            << 401 << QByteArray(R"({"error":"file_conflict"})") << Kind::SignedOut << signedOut;
        QTest::newRow("409 error")
            << 409 << QByteArray(R"({"error":"file_conflict"})") << Kind::Operation << conflict;
        QTest::newRow("500 code") << 500 << QByteArray(R"({"code":"skill_missing"})")
                                  << Kind::Operation
                                  << QStringLiteral("This skill no longer exists.");
        QTest::newRow("500 unknown error hides code")
            << 500 << QByteArray(R"({"error":"nope","code":"skill_missing"})") << Kind::Unavailable
            << unavailable(500);
        QTest::newRow("500 numeric error")
            << 500 << QByteArray(R"({"error":7})") << Kind::Unavailable << unavailable(500);
        QTest::newRow("500 null error hides code")
            << 500 << QByteArray(R"({"error":null,"code":"skill_missing"})") << Kind::Unavailable
            << unavailable(500);
        QTest::newRow("400 code not in table") << 400 << QByteArray(R"({"code":"FILE_MISSING"})")
                                               << Kind::Unavailable << unavailable(400);
        QTest::newRow("502 html") << 502 << QByteArray("<html>Bad gateway</html>")
                                  << Kind::Unavailable << unavailable(502);
        QTest::newRow("500 scalar string body")
            << 500 << QByteArray(R"("file_missing")") << Kind::Unavailable << unavailable(500);
        QTest::newRow("500 array body")
            << 500 << QByteArray(R"(["file_missing"])") << Kind::Unavailable << unavailable(500);
        QTest::newRow("404 empty") << 404 << QByteArray() << Kind::Unavailable << unavailable(404);
        QTest::newRow("approval code")
            << 422 << QByteArray(R"({"error":"approval_action_failed"})") << Kind::Operation
            << QStringLiteral("The approved action failed. Check the conversation for details.");
    }
    void statusMapping()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(APIError::Kind, kind);
        QFETCH(QString, text);
        FakeService service;
        service.route("GET", "/s", ScriptedResponse::json(status, body));
        APIClient client(service.endpoint());
        const auto result = call(client, QStringLiteral("/s"));
        QVERIFY(result && !*result);
        const APIError* error = errorAs<APIError>(result->error());
        QVERIFY(error);
        QCOMPARE(error->kind(), kind);
        QCOMPARE(error->errorDescription(), text);
        if (kind == Kind::Unavailable)
            QCOMPARE(error->status(), status);
    }

    void errorCodeTable()
    {
        const auto& texts = APIError::errorCodeTexts();
        QCOMPARE(texts.size(), 19);
        QCOMPARE(texts.value("file_refused"),
                 QString::fromUtf8("This file is outside the assistant\u2019s supported files."));
        QCOMPARE(texts.value("skill_refused"),
                 QString::fromUtf8("You don\u2019t have permission to change this skill."));
        QCOMPARE(texts.value("credential_unconfirmed"),
                 QStringLiteral("The connection is unconfirmed. Check its status before submitting "
                                "the key again."));
        QCOMPARE(APIError::invalidResponse().errorDescription(),
                 QStringLiteral("The server returned an unexpected response. Please try again."));
        QCOMPARE(APIError::operation(QStringLiteral("Exactly this.")).errorDescription(),
                 QStringLiteral("Exactly this."));
    }

    void performAnswersStatusAndHeaders()
    {
        FakeService service;
        service.route("POST", "/media",
                      ScriptedResponse::json(201, R"({"id":"m"})", {{"X-Trace", "abc"}}));
        APIClient client(service.endpoint());
        Request request = client.makeRequest(QStringLiteral("/media"), "POST", QByteArray("RIFF"));
        request.request.setRawHeader("x-channel-media-type", "audio/wav");
        const auto result = await<ServiceResult<Response>>(
            [&](auto done) { return client.perform(request, std::move(done)); });
        QVERIFY(result && *result);
        QCOMPARE((*result)->status, 201);
        QCOMPARE((*result)->header("x-trace"), QByteArray("abc"));
        QCOMPARE((*result)->body, QByteArray(R"({"id":"m"})"));
        QCOMPARE(service.requests().last().header("x-channel-media-type"), QByteArray("audio/wav"));
    }

    void redirects_data()
    {
        QTest::addColumn<QString>("target"); // %1: this service's port, %2: another service's port
        QTest::addColumn<bool>("followed");
        QTest::newRow("same origin, absolute") << "http://127.0.0.1:%1/final" << true;
        QTest::newRow("same origin, relative") << "/final" << true;
        QTest::newRow("other host") << "http://localhost:%1/final" << false;
        QTest::newRow("other port") << "http://127.0.0.1:%2/final" << false;
        QTest::newRow("other scheme") << "https://127.0.0.1:%1/final" << false;
    }
    void redirects()
    {
        QFETCH(QString, target);
        QFETCH(bool, followed);
        FakeService service;
        FakeService other;
        const QByteArray location =
            QString(target)
                .replace(QStringLiteral("%1"), QString::number(service.port()))
                .replace(QStringLiteral("%2"), QString::number(other.port()))
                .toUtf8();
        service.route("GET", "/start", ScriptedResponse::redirect(302, location));
        service.route("GET", "/final", ScriptedResponse::json(200, R"({"ok":true})"));
        other.route("GET", "/final", ScriptedResponse::json(200, R"({"ok":true})"));
        APIClient client(service.endpoint());

        const auto result = call(client, QStringLiteral("/start"));
        QVERIFY(result);
        if (followed) {
            QVERIFY(*result);
            QCOMPARE(service.requestsTo("/final").size(), 1);
            QCOMPARE(service.requestsTo("/final").first().header("Origin"),
                     service.origin().toUtf8());
        } else {
            QVERIFY(!*result);
            const APIError* error = errorAs<APIError>(result->error());
            QVERIFY(error);
            QCOMPARE(error->kind(), Kind::Unavailable);
            QCOMPARE(error->status(), 302);
            QVERIFY(service.requestsTo("/final").isEmpty());
            QVERIFY(other.requests().isEmpty());
        }
    }

    void redirectKeepsOrDropsTheBody_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("307 keeps the POST")
            << 307 << QByteArray("POST") << QByteArray(R"({"a":1})");
        QTest::newRow("308 keeps the POST")
            << 308 << QByteArray("POST") << QByteArray(R"({"a":1})");
        QTest::newRow("303 becomes GET") << 303 << QByteArray("GET") << QByteArray();
        QTest::newRow("302 POST becomes GET") << 302 << QByteArray("GET") << QByteArray();
    }
    void redirectKeepsOrDropsTheBody()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        FakeService service;
        service.route("POST", "/start", ScriptedResponse::redirect(status, "/final"));
        service.route(method, "/final", ScriptedResponse{204, {}, {}, {}});
        APIClient client(service.endpoint());
        const auto result =
            call(client, QStringLiteral("/start"), "POST", QByteArray(R"({"a":1})"));
        QVERIFY(result && *result);
        const RecordedRequest last = service.requests().last();
        QCOMPARE(last.method, method);
        QCOMPARE(last.body, body);
        QCOMPARE(last.hasHeader("Content-Type"), !body.isEmpty());
    }

    void endlessRedirectsStop()
    {
        FakeService service;
        service.route("GET", "/loop", ScriptedResponse::redirect(302, "/loop"));
        APIClient client(service.endpoint());
        const auto result = call(client, QStringLiteral("/loop"));
        QVERIFY(result && !*result);
        const TransportError* error = errorAs<TransportError>(result->error());
        QVERIFY(error);
        QCOMPARE(error->code, QNetworkReply::TooManyRedirectsError);
        QCOMPARE(service.requests().size(), APIClient::maxRedirects + 1);
    }

    void transportFailureIsNotAnAPIError()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();

        APIClient client(Endpoint{QStringLiteral("http"), QStringLiteral("127.0.0.1"), port});
        int snapshots = 0;
        client.sessionDidChange = [&] { ++snapshots; };
        const auto result = call(client, QStringLiteral("/api/v1/me"));
        QVERIFY(result && !*result);
        const TransportError* error = errorAs<TransportError>(result->error());
        QVERIFY(error);
        QCOMPARE(error->code, QNetworkReply::ConnectionRefusedError);
        QCOMPARE(snapshots, 0);
    }

    void timeOutIsATransportError()
    {
        FakeService service;
        service.route("GET", "/slow",
                      ScriptedResponse{200, {}, "{}", std::chrono::milliseconds(2000)});
        APIClient client(service.endpoint());
        int snapshots = 0;
        client.sessionDidChange = [&] { ++snapshots; };
        Request request = client.makeRequest(QStringLiteral("/slow"), "GET");
        request.request.setTransferTimeout(50); // the client's own 60 s, scaled down
        const auto result = await<ServiceResult<Response>>(
            [&](auto done) { return client.perform(request, std::move(done)); });
        QVERIFY(result && !*result);
        const TransportError* error = errorAs<TransportError>(result->error());
        QVERIFY(error);
        QVERIFY(error->isTimeout());
        QCOMPARE(snapshots, 0);
    }

    void abortDropsTheCallback()
    {
        FakeService service;
        service.route("GET", "/slow",
                      ScriptedResponse{200, {}, "{}", std::chrono::milliseconds(200)});
        APIClient client(service.endpoint());
        bool called = false;
        {
            RequestHandle handle = client.send(QStringLiteral("/slow"), "GET", {}, {}, {},
                                               [&](auto) { called = true; });
            QVERIFY(handle.isRunning());
            QTRY_COMPARE(service.requests().size(), 1);
        }
        QTest::qWait(300);
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(TestAPIClient)
#include "tst_api_client.moc"
