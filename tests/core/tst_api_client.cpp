/*
 * Drives the API client against a scripted HTTP service on the local machine and checks both ends:
 * what the service recorded and what the caller got back. Requests go out through callbacks, and
 * small helpers wait for those callbacks so that a test can read the outcome in a straight line.
 * Header, origin and redirect rules that need no traffic are checked on the built request or on
 * the endpoint alone. The remaining tests follow an answer through status mapping, redirects, the
 * session signal and logging, and keep apart two failures: an answer with an error status and no
 * answer at all.
 */
#include "api/APIClient.h"
#include "api/CookieStorage.h"
#include "api/StagingAPI.h"

#include "Await.h"
#include "FakeService.h"
#include "Fixtures.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace VorlaCore;
using namespace VorlaCore::literals;
using namespace VorlaTest;
using namespace Qt::StringLiterals;
using Kind = APIError::Kind;

// QtTest keeps table cells as QVariant, so the enum must be a known metatype before statusMapping
// can use it as a column and fetch it back.
Q_DECLARE_METATYPE(APIError::Kind)

namespace {

// Runs send to its end and hands back two layers. The outer optional tells whether the callback
// delivered anything; the inner result tells success from error. That is why tests write `result
// && !*result` for an expected failure: an empty outer value must not pass as one.
std::optional<ServiceResult<QByteArray>> call(APIClient& client, const APIRequest& request)
{
    return await<ServiceResult<QByteArray>>(
        [&](auto done) { return client.send(request, std::move(done)); });
}

// Same waiting as call, but through performUnmapped, whose success value is the whole Response and
// not just the body bytes.
std::optional<ServiceResult<Response>> unmapped(APIClient& client, const APIRequest& request)
{
    return await<ServiceResult<Response>>(
        [&](auto done) { return client.performUnmapped(request, std::move(done)); });
}

// Expected text for Kind::Unavailable. The status is part of the message, so 503 and 500 give
// different strings.
QString unavailableText(int status)
{
    return QStringLiteral("Vorla could not complete the request (%1). Please try again.")
        .arg(status);
}

// Collects what the client logs while it lives.
struct LogCapture {
    // Static because a Qt message handler is a plain function pointer: the lambda below cannot
    // capture an instance. Both fields are therefore shared, and only one capture may live at a
    // time.
    static inline QStringList lines;
    static inline QtMessageHandler previous = nullptr;

    LogCapture()
    {
        // The static list outlives each capture, so lines from an earlier one would otherwise show
        // up in this one.
        lines.clear();
        // Lines of the HTTP category are kept and not printed; the rest goes on to the earlier
        // handler, so test output still appears. The null check also covers a message that arrives
        // after the handler is installed but before `previous` has been assigned.
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                if (QLatin1StringView(context.category) == "ai.vorla.desktop.http")
                    lines.append(text);
                else if (previous)
                    previous(type, context, text);
            });
    }
    // Puts the earlier handler back, so a capture must be destroyed before anything else expects
    // normal logging.
    ~LogCapture() { qInstallMessageHandler(previous); }
};

} // namespace

// QtTest runs the private slots one by one. A slot ending in _data fills a table, and the slot of
// the same name without that ending then runs once per row. Tests that send requests build their
// own service and client inside the slot, so recorded requests and cookies do not carry over
// between rows.
class TestAPIClient : public QObject {
    Q_OBJECT
private slots:
    // networkRequest builds the request without sending it, so the exact header list can be
    // compared before the network stack adds headers of its own.
    void requestCarriesTheHeadersInOrder()
    {
        APIClient client(Endpoint::service());
        const QNetworkRequest get = client.networkRequest({.path = StagingAPI::mePath});
        QCOMPARE(get.rawHeaderList(), (QList<QByteArray>{"Origin", "Accept"}));
        QCOMPARE(get.rawHeader("Origin"), configuredServiceOrigin().toUtf8());
        QCOMPARE(get.rawHeader("Accept"), QByteArray("application/json"));
        QCOMPARE(get.url().toString(), configuredServiceOrigin() + "/api/v1/me");
        // Milliseconds; this is the limit used when the request names no timeout.
        QCOMPARE(get.transferTimeout(), 60'000);

        // A body that is present but empty still brings a Content-Type. The GET above leaves the
        // body out altogether and gets none.
        const QNetworkRequest post =
            client.networkRequest({.method = "POST", .path = "/x"_path, .body = QByteArray()});
        QCOMPARE(post.rawHeaderList(), (QList<QByteArray>{"Origin", "Accept", "Content-Type"}));
        QCOMPARE(post.rawHeader("Content-Type"), QByteArray("application/json"));
    }

    // Both rows keep the origin text as typed while the URL may be normalised: QUrl lowercases the
    // host, so the first row differs between the two columns and the IPv6 row does not.
    void originIsSentAsConfigured_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("url");
        QTest::newRow("host in mixed case") << "https://App.Vorla.AI"
                                            << "https://app.vorla.ai/api/v1/me";
        QTest::newRow("IPv6 host") << "https://[2001:db8::1]"
                                   << "https://[2001:db8::1]/api/v1/me";
    }
    void originIsSentAsConfigured()
    {
        QFETCH(QString, origin);
        QFETCH(QString, url);
        const std::optional<Endpoint> endpoint = Endpoint::fromOrigin(origin);
        QVERIFY(endpoint);
        QCOMPARE(endpoint->originText(), origin);
        APIClient client(*endpoint);
        const QNetworkRequest request = client.networkRequest({.path = StagingAPI::mePath});
        QCOMPARE(request.rawHeader("Origin"), origin.toUtf8());
        QCOMPARE(request.url().toString(), url);
        // An origin has no path, so even a single trailing slash makes parsing fail; it is not
        // trimmed away.
        QVERIFY(!Endpoint::fromOrigin(origin + "/"));
    }

    // Extra headers match the common ones without regard to case. A match replaces the value in
    // place, and a name with no match goes to the end.
    void extraHeadersReplaceOrFollowTheCommonOnes()
    {
        FakeService service;
        service.route("POST", "/media", ScriptedResponse::json(201, "{}"));
        service.route("GET", "/media/m1", ScriptedResponse{200, {}, "bytes", {}});
        APIClient client(service.endpoint());

        const APIRequest upload{.method = "POST",
                                .path = "/media"_path,
                                .body = QByteArray("RIFF"),
                                .headers = {{"x-channel-media-type", "audio/wav"},
                                            {"content-type", "application/octet-stream"}}};
        // "content-type" takes over the third position under its usual spelling, while
        // "x-channel-media-type" follows as the fourth although it was listed first. Appending
        // both would leave two content types on the request.
        QCOMPARE(client.networkRequest(upload).rawHeaderList(),
                 (QList<QByteArray>{"Origin", "Accept", "Content-Type", "x-channel-media-type"}));
        QVERIFY(call(client, upload).value());
        QCOMPARE(service.requests().last().header("Content-Type"),
                 QByteArray("application/octet-stream"));
        QCOMPARE(service.requests().last().header("x-channel-media-type"), QByteArray("audio/wav"));

        const APIRequest download{
            .path = "/media"_path, .segments = {"m1"}, .headers = {{"Accept", "*/*"}}};
        QCOMPARE(client.networkRequest(download).rawHeaderList(),
                 (QList<QByteArray>{"Origin", "Accept"}));
        QCOMPARE(call(client, download).value().value(), QByteArray("bytes"));
        QCOMPARE(service.requests().last().header("Accept"), QByteArray("*/*"));
    }

    // Each segment is encoded by itself and then joined with "/". A slash inside a segment must
    // become %2F, or "a/b" would turn into two path levels.
    void segmentsAreEncoded_data()
    {
        QTest::addColumn<QStringList>("segments");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("slash") << QStringList{"a/b"} << QByteArray("/files/a%2Fb");
        QTest::newRow("query and fragment marks")
            << QStringList{"a?b#c"} << QByteArray("/files/a%3Fb%23c");
        // A literal percent sign is encoded as %25, so input that looks already encoded is not
        // taken as such.
        QTest::newRow("percent") << QStringList{"100%"} << QByteArray("/files/100%25");
        QTest::newRow("space and semicolon")
            << QStringList{"a b;c"} << QByteArray("/files/a%20b%3Bc");
        // These characters may stand in a path segment as they are. The semicolon is missing from
        // the list because the row above expects it as %3B.
        QTest::newRow("kept literally")
            << QStringList{"aZ9-._~:@!$&'()*+,="} << QByteArray("/files/aZ9-._~:@!$&'()*+,=");
        // Encoding works on UTF-8 bytes: é gives the two bytes C3 A9 and the emoji gives the four
        // bytes F0 9F 98 80.
        QTest::newRow("non-ascii") << QStringList{QString::fromUtf8("caf\u00e9 \U0001F600")}
                                   << QByteArray("/files/caf%C3%A9%20%F0%9F%98%80");
        QTest::newRow("two segments") << QStringList{"x", "y z"} << QByteArray("/files/x/y%20z");
        // An empty segment still adds its separator, so the path ends in a slash and differs from
        // "/files".
        QTest::newRow("empty segment") << QStringList{""} << QByteArray("/files/");
    }
    // No route is set up for these paths, so the test checks that an answer came, whatever its
    // status, and then compares the raw path the service recorded.
    void segmentsAreEncoded()
    {
        QFETCH(QStringList, segments);
        QFETCH(QByteArray, path);
        FakeService service;
        APIClient client(service.endpoint());
        const APIRequest request{.path = "/files"_path, .segments = segments};
        // A question mark left unencoded in "a?b#c" would start a query here and cut the path
        // short.
        QVERIFY(!client.networkRequest(request).url().hasQuery());
        QVERIFY(call(client, request));
        QCOMPARE(service.requests().last().path, path);
    }

    // Items go out in the order given: b, a, c, not sorted. An item whose value is nullopt is
    // written as the bare name "a", without an equals sign.
    void queryItemsKeepOrderAndEncodePlus()
    {
        FakeService service;
        service.route("GET", "/q", ScriptedResponse{});
        APIClient client(service.endpoint());
        const APIRequest request{
            .path = "/q"_path,
            .query = {{"b", QStringLiteral("1+1 = 2&3")}, {"a", std::nullopt}, {"c", "/?"}}};
        QVERIFY(call(client, request).value());
        // The value "1+1 = 2&3" becomes 1%2B1%20%3D%202%263. The plus needs encoding because many
        // servers read a bare "+" in a query as a space, and a bare "&" would start a new item.
        QCOMPARE(service.requests().last().rawQuery,
                 QByteArray("b=1%2B1%20%3D%202%263&a&c=%2F%3F"));
        // Decoding on the service side gives the starting text back, so nothing was encoded twice.
        QCOMPARE(service.requests().last().query.queryItemValue("b", QUrl::FullyDecoded),
                 QStringLiteral("1+1 = 2&3"));
    }

    // Checks the headers as the service received them, which the tests on the built request cannot
    // show.
    void headersOnTheWire()
    {
        FakeService service;
        service.route("POST", "/p", ScriptedResponse{204, {}, {}, {}});
        service.route("GET", "/g", ScriptedResponse{200, {}, "{}", {}});
        APIClient client(service.endpoint());

        // A 204 has no content and still counts as success, with an empty byte array as its value.
        const auto posted =
            call(client, {.method = "POST", .path = "/p"_path, .body = R"({"a":1})"});
        QVERIFY(posted && *posted);
        QVERIFY(posted->value().isEmpty());
        const RecordedRequest& post = service.requests().last();
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.header("Origin"), service.origin().toUtf8());
        QCOMPARE(post.header("Accept"), QByteArray("application/json"));
        QCOMPARE(post.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(post.body, QByteArray(R"({"a":1})"));
        // Positions are compared with each other and not with fixed numbers, because the network
        // stack puts headers of its own, such as Host, among these.
        const QList<QByteArray> names = post.headerNames();
        QVERIFY(names.indexOf("Origin") < names.indexOf("Accept"));
        QVERIFY(names.indexOf("Accept") < names.indexOf("Content-Type"));

        // With no body set, neither a Content-Type nor any bytes may reach the service.
        QVERIFY(call(client, {.path = "/g"_path}));
        QVERIFY(!service.requests().last().hasHeader("Content-Type"));
        QVERIFY(service.requests().last().body.isEmpty());
    }

    // The rows fix the order of the decisions. A 401 means signed out whatever the body says. A
    // 403 looks at "type" for the two SSO values and is otherwise forbidden. Other error statuses
    // look up a code in the text table and fall back to Unavailable when none is found.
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

        QTest::newRow("403 home sso")
            << 403 << QByteArray(R"({"type":"urn:vorla:problem:home-sso-required"})")
            << Kind::SsoRequired << sso;
        QTest::newRow("403 organization sso")
            << 403 << QByteArray(R"({"type":"urn:vorla:problem:organization-sso-required"})")
            << Kind::SsoRequired << sso;
        // The type is compared with regard to case, so "Home-sso-required" is an ordinary 403.
        QTest::newRow("403 sso in other case")
            << 403 << QByteArray(R"({"type":"urn:vorla:problem:Home-sso-required"})")
            << Kind::Forbidden << forbidden;
        // file_conflict is in the text table, but a 403 does not consult it; compare the 409 row,
        // where the same body gives the conflict text.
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
        // "code" is read when the body has no "error" member.
        QTest::newRow("500 code") << 500 << QByteArray(R"({"code":"skill_missing"})")
                                  << Kind::Operation
                                  << QStringLiteral("This skill no longer exists.");
        // The presence of "error" decides, not its usefulness: "nope" is unknown, and the known
        // "skill_missing" beside it is still not tried.
        QTest::newRow("500 unknown error hides code")
            << 500 << QByteArray(R"({"error":"nope","code":"skill_missing"})") << Kind::Unavailable
            << unavailableText(500);
        QTest::newRow("500 numeric error")
            << 500 << QByteArray(R"({"error":7})") << Kind::Unavailable << unavailableText(500);
        // A JSON null counts as present too, so it blocks "code" just as an unknown string does.
        QTest::newRow("500 null error hides code")
            << 500 << QByteArray(R"({"error":null,"code":"skill_missing"})") << Kind::Unavailable
            << unavailableText(500);
        // Codes are looked up with regard to case; the table holds "file_missing" in lower case.
        QTest::newRow("400 code not in table") << 400 << QByteArray(R"({"code":"FILE_MISSING"})")
                                               << Kind::Unavailable << unavailableText(400);
        QTest::newRow("502 html") << 502 << QByteArray("<html>Bad gateway</html>")
                                  << Kind::Unavailable << unavailableText(502);
        // Valid JSON, but not an object. A known code standing alone as a string, or inside an
        // array as in the next row, is not picked up.
        QTest::newRow("500 scalar string body")
            << 500 << QByteArray(R"("file_missing")") << Kind::Unavailable << unavailableText(500);
        QTest::newRow("500 array body") << 500 << QByteArray(R"(["file_missing"])")
                                        << Kind::Unavailable << unavailableText(500);
        QTest::newRow("404 empty")
            << 404 << QByteArray() << Kind::Unavailable << unavailableText(404);
        QTest::newRow("approval code")
            << 422 << QByteArray(R"({"error":"approval_action_failed"})") << Kind::Operation
            << QStringLiteral("The approved action failed. Check the conversation for details.");
        // Qt names these with network errors; they are answers all the same.
        QTest::newRow("407") << 407 << QByteArray() << Kind::Unavailable << unavailableText(407);
        // The expected text is read from the table itself; errorCodeTexts checks the wording
        // separately.
        QTest::newRow("407 known code")
            << 407 << QByteArray(R"({"error":"skill_limit"})") << Kind::Operation
            << APIError::errorCodeTexts().value("skill_limit");
        // With no location there is nothing to follow, so the 300 is handled as a final answer.
        QTest::newRow("300 without a location")
            << 300 << QByteArray() << Kind::Unavailable << unavailableText(300);
        QTest::newRow("418") << 418 << QByteArray("{}") << Kind::Unavailable
                             << unavailableText(418);
        QTest::newRow("503") << 503 << QByteArray() << Kind::Unavailable << unavailableText(503);
    }
    // Sends one request per row and follows the answer into the error. The spy is attached before
    // the call so that it sees the signal the answer sets off.
    void statusMapping()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(APIError::Kind, kind);
        QFETCH(QString, text);
        FakeService service;
        service.route("GET", "/s", ScriptedResponse::json(status, body));
        APIClient client(service.endpoint());
        QSignalSpy snapshots(&client, &APIClient::sessionDidChange);
        const auto result = call(client, {.path = "/s"_path});
        QVERIFY(result && !*result);
        const APIError* error = errorAs<APIError>(result->error());
        // QVERIFY2 leaves the slot on failure, so the null pointer is not used below.
        QVERIFY2(error, "an answered status must not be a transport error");
        QCOMPARE(error->kind(), kind);
        QCOMPARE(error->errorDescription(), text);
        // The status is compared for Unavailable alone, the kind whose text also shows it.
        if (kind == Kind::Unavailable)
            QCOMPARE(error->status(), status);
        QCOMPARE(snapshots.size(), 1); // every answer is snapshotted
    }

    // The wording is spelled out here instead of being read from the table, so that a changed text
    // is noticed.
    void errorCodeTexts_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        const QList<std::pair<const char*, QString>> table{
            {"file_missing", u"This file is no longer available."_s},
            {"file_conflict", u"The file changed. Your draft is still here. Reopen the file to "
                              u"compare before saving again."_s},
            {"file_invalid", u"Use a valid file name and destination."_s},
            {"file_unsupported", u"This file or filesystem does not support that operation."_s},
            {"file_limit", u"This file exceeds the supported size or listing limit."_s},
            {"file_refused", u"This file is outside the assistant\u2019s supported files."_s},
            {"file_unavailable",
             u"Files are unavailable. Reconnect the assistant and try again."_s},
            {"skill_conflict", u"The skill changed. Your draft is still here. Reopen it to compare "
                               u"before saving again."_s},
            {"skill_invalid", u"This skill is invalid. Check its Markdown and frontmatter."_s},
            {"skill_missing", u"This skill no longer exists."_s},
            {"skill_limit", u"The skill exceeds the allowed size or library limit."_s},
            {"skill_refused", u"You don\u2019t have permission to change this skill."_s},
            {"skill_unavailable", u"Skills are unavailable. Try again."_s},
            {"approval_missing", u"This action is no longer waiting for approval."_s},
            {"approval_conflict", u"The action changed. Refresh approvals before deciding."_s},
            {"approval_action_failed",
             u"The approved action failed. Check the conversation for details."_s},
            {"approval_unavailable", u"Approvals are temporarily unavailable. Try again."_s},
            {"credential_rejected", u"The key was rejected. Check it and submit again."_s},
            {"credential_unconfirmed", u"The connection is unconfirmed. Check its status before "
                                       u"submitting the key again."_s},
        };
        // Looking up the codes below would not reveal an extra entry. Comparing the sizes makes a
        // code added to the client fail until it gets a row here.
        QCOMPARE(APIError::errorCodeTexts().size(), table.size());
        for (const auto& [code, text] : table)
            QTest::newRow(code) << QString::fromLatin1(code) << text;
    }
    void errorCodeTexts()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QCOMPARE(APIError::errorCodeTexts().value(code), text);
        // An operation error passes its text on unchanged, which is what lets a table entry reach
        // the user word for word.
        QCOMPARE(APIError::operation(text).errorDescription(), text);
    }

    void otherErrorTexts()
    {
        QCOMPARE(APIError::invalidResponse().errorDescription(),
                 QStringLiteral("The server returned an unexpected response. Please try again."));
        QCOMPARE(APIError::unavailable(503).errorDescription(), unavailableText(503));
    }

    // perform delivers the Response on success, where send gives just the body, so a caller can
    // tell 201 from 200 and read headers. The header is stored as "X-Trace" and found as
    // "x-trace": lookup ignores case.
    void performAnswersStatusAndHeaders()
    {
        FakeService service;
        service.route("POST", "/media",
                      ScriptedResponse::json(201, R"({"id":"m"})", {{"X-Trace", "abc"}}));
        APIClient client(service.endpoint());
        const auto result = await<ServiceResult<Response>>([&](auto done) {
            return client.perform({.method = "POST", .path = "/media"_path, .body = "RIFF"},
                                  std::move(done));
        });
        QVERIFY(result && *result);
        QCOMPARE((*result)->status, 201);
        QCOMPARE((*result)->header("x-trace"), QByteArray("abc"));
        QCOMPARE((*result)->body, QByteArray(R"({"id":"m"})"));
    }

    // The 401, 403, 407, 409 and 500 rows would be errors through send. Here they must come back
    // as successes with status and body untouched.
    void unmappedPerformAnswersEveryStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("200") << 200 << QByteArray(R"({"message":null})");
        QTest::newRow("201") << 201 << QByteArray();
        QTest::newRow("401") << 401 << QByteArray(R"({"error":"file_missing"})");
        QTest::newRow("403 sso") << 403
                                 << QByteArray(R"({"type":"urn:vorla:problem:home-sso-required"})");
        QTest::newRow("407") << 407 << QByteArray();
        QTest::newRow("409") << 409 << QByteArray(R"({"current":{}})");
        QTest::newRow("500 known code") << 500 << QByteArray(R"({"error":"skill_missing"})");
    }
    // The answer also carries a Set-Cookie, and sessionDidChange must still fire exactly once: one
    // signal per answer, not one more for the cookie.
    void unmappedPerformAnswersEveryStatus()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        FakeService service;
        service.route(
            "POST", "/r",
            ScriptedResponse::json(status, body,
                                   {{"Set-Cookie", "skelvane.session=renewed; Path=/; Secure"}}));
        APIClient client(service.endpoint());
        QSignalSpy snapshots(&client, &APIClient::sessionDidChange);
        const auto result = unmapped(client, {.method = "POST", .path = "/r"_path, .body = "{}"});
        QVERIFY(result && *result);
        QCOMPARE((*result)->status, status);
        QCOMPARE((*result)->body, body);
        QCOMPARE((*result)->header("content-type"), QByteArray("application/json"));
        QCOMPARE(snapshots.size(), 1);
    }

    // An error from performUnmapped means that no answer came, here because nothing listens on the
    // port.
    void unmappedPerformFailsOnlyWithoutAnAnswer()
    {
        // Listening briefly makes the system pick a free port; closing it leaves a number where a
        // connection is refused at once, without waiting for a timeout.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();

        APIClient client(Endpoint(QStringLiteral("http"), QStringLiteral("127.0.0.1"), port));
        QSignalSpy snapshots(&client, &APIClient::sessionDidChange);
        const auto result = unmapped(client, {.path = StagingAPI::mePath});
        QVERIFY(result && !*result);
        const TransportError* error = errorAs<TransportError>(result->error());
        QVERIFY(error);
        QCOMPARE(error->kind, TransportError::Kind::ConnectionRefused);
        // The session signal is tied to answers, so a refused connection must leave it silent.
        QCOMPARE(snapshots.size(), 0);

        // send reports the same failure as a TransportError too; it does not turn it into an
        // APIError.
        const auto mapped = call(client, {.path = StagingAPI::mePath});
        QVERIFY(mapped && !*mapped);
        QVERIFY(errorAs<TransportError>(mapped->error()));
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
        // The markers are replaced by name because QString::arg fills the lowest number present
        // first. In the "other port" row, which holds just %2, arg would insert this service's
        // port and make the target same-origin.
        const QByteArray location =
            QString(target)
                .replace(QStringLiteral("%1"), QString::number(service.port()))
                .replace(QStringLiteral("%2"), QString::number(other.port()))
                .toUtf8();
        service.route("GET", "/start", ScriptedResponse::redirect(302, location));
        service.route("GET", "/final", ScriptedResponse::json(200, R"({"ok":true})"));
        other.route("GET", "/final", ScriptedResponse::json(200, R"({"ok":true})"));
        APIClient client(service.endpoint());

        const auto result = call(client, {.path = "/start"_path});
        QVERIFY(result);
        if (followed) {
            QVERIFY(*result);
            QCOMPARE(service.requestsTo("/final").size(), 1);
            // The follow-up request must carry the Origin header again, not just the first one.
            QCOMPARE(service.requestsTo("/final").first().header("Origin"),
                     service.origin().toUtf8());
        } else {
            // A refused redirect is no transport failure: the 302 itself becomes the final answer
            // and maps to Unavailable with that status.
            QVERIFY(!*result);
            const APIError* error = errorAs<APIError>(result->error());
            QVERIFY(error);
            QCOMPARE(error->kind(), Kind::Unavailable);
            QCOMPARE(error->status(), 302);
            // Looking at both services shows that the target was not contacted, which the error
            // alone would not prove.
            QVERIFY(service.requestsTo("/final").isEmpty());
            QVERIFY(other.requests().isEmpty());
        }
    }

    // A missing port stands for the scheme's default, so no port and 443 are equal for https.
    // "http on 443" has a matching port and is still refused, since the scheme must match as well.
    // A sub-domain counts as a different host.
    void redirectRuleOfAnHttpsOriginWithoutPort_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("no port") << "https://app.vorla.ai/next" << true;
        QTest::newRow("port 443") << "https://app.vorla.ai:443/next" << true;
        QTest::newRow("host in other case") << "https://APP.vorla.ai/next" << true;
        QTest::newRow("port 8443") << "https://app.vorla.ai:8443/next" << false;
        QTest::newRow("http") << "http://app.vorla.ai/next" << false;
        QTest::newRow("http on 443") << "http://app.vorla.ai:443/next" << false;
        QTest::newRow("other host") << "https://eu.vorla.ai/next" << false;
        QTest::newRow("sub-domain") << "https://x.app.vorla.ai/next" << false;
    }
    // Asks the endpoint directly, because the local service speaks plain http and cannot stand in
    // for an https origin.
    void redirectRuleOfAnHttpsOriginWithoutPort()
    {
        QFETCH(QString, target);
        QFETCH(bool, allowed);
        const std::optional<Endpoint> endpoint =
            Endpoint::fromOrigin(QStringLiteral("https://app.vorla.ai"));
        QVERIFY(endpoint);
        QCOMPARE(endpoint->allowsRedirect(QUrl(target)), allowed);
    }

    // Method and body are what /final should receive, not what is sent: each row starts as a POST
    // with a JSON body. 307 and 308 repeat it unchanged, while 302 and 303 turn it into a GET with
    // no body.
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
        // The route is registered under the expected method, so a redirect sent with the wrong one
        // finds no 204 here.
        service.route(method, "/final", ScriptedResponse{204, {}, {}, {}});
        APIClient client(service.endpoint());
        const auto result =
            call(client, {.method = "POST", .path = "/start"_path, .body = R"({"a":1})"});
        QVERIFY(result && *result);
        const RecordedRequest last = service.requests().last();
        QCOMPARE(last.method, method);
        QCOMPARE(last.body, body);
        // Content-Type must go when the body goes; left over from the POST, it would describe
        // content that is not there.
        QCOMPARE(last.hasHeader("Content-Type"), !body.isEmpty());
    }

    // The route redirects to itself, so the client's own limit is what ends the chain, and it does
    // so with a transport error rather than the last 302.
    void endlessRedirectsStop()
    {
        FakeService service;
        service.route("GET", "/loop", ScriptedResponse::redirect(302, "/loop"));
        APIClient client(service.endpoint());
        const auto result = call(client, {.path = "/loop"_path});
        QVERIFY(result && !*result);
        const TransportError* error = errorAs<TransportError>(result->error());
        QVERIFY(error);
        QCOMPARE(error->kind, TransportError::Kind::TooManyRedirects);
        // The first request is not a redirect, hence the one extra. If the limit were 3, the
        // service would see 4 requests, and the redirect in the fourth answer would not be
        // followed.
        QCOMPARE(service.requests().size(), APIClient::maxRedirects + 1);
    }

    // The service waits 2000 ms and the request allows 50 ms, which leaves a wide margin on a slow
    // machine. A timeout set on the request takes the place of the client's default.
    void timeOutIsATransportError()
    {
        FakeService service;
        service.route("GET", "/slow",
                      ScriptedResponse{200, {}, "{}", std::chrono::milliseconds(2000)});
        APIClient client(service.endpoint());
        QSignalSpy snapshots(&client, &APIClient::sessionDidChange);
        // The client's own 60 s, scaled down.
        const auto result =
            call(client, {.path = "/slow"_path, .timeout = std::chrono::milliseconds(50)});
        QVERIFY(result && !*result);
        const TransportError* error = errorAs<TransportError>(result->error());
        QVERIFY(error);
        QVERIFY(error->isTimeout());
        // The request was sent, but no answer arrived in time, so there is no session snapshot.
        QCOMPARE(snapshots.size(), 0);
    }

    // The handle owns the running request: when it goes out of scope the request is aborted and
    // its callback must not run.
    void abortDropsTheCallback()
    {
        FakeService service;
        service.route("GET", "/slow",
                      ScriptedResponse{200, {}, "{}", std::chrono::milliseconds(200)});
        APIClient client(service.endpoint());
        bool called = false;
        {
            // The handle has to be kept in a variable; as a temporary it would end the request in
            // the same statement.
            RequestHandle handle =
                client.send({.path = "/slow"_path}, [&](auto) { called = true; });
            QVERIFY(handle.isRunning());
            // Waits until the service has the request, so that leaving the scope aborts one that
            // is under way and not one still unsent.
            QTRY_COMPARE(service.requests().size(), 1);
        }
        // 300 ms is longer than the 200 ms delay of the answer, so a callback that survived the
        // abort would have had time to run.
        QTest::qWait(300);
        QVERIFY(!called);
    }

    // Places a distinct marker in the query, the request body, the cookie and the answer, then
    // compares the complete log. A finished request is logged as method, path and status, a failed
    // one with the reason in place of the status.
    void finishedRequestsAreLoggedWithoutSecrets()
    {
        FakeService service;
        service.route("POST", "/api/auth/sign-in/email",
                      ScriptedResponse::json(401, R"({"error":"secret-in-body"})"));
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();

        // Declared before both clients, so it is destroyed after them and also catches what they
        // log on the way out.
        LogCapture log;
        APIClient client(service.endpoint());
        client.cookieStorage()->setCookiesFromUrl(
            {QNetworkCookie("skelvane.session", "cookie-value")}, QUrl(service.origin()));
        QVERIFY(call(client, {.method = "POST",
                              .path = StagingAPI::emailSignInPath,
                              .query = {{"token", "query-secret"}},
                              .body = R"({"password":"pw-secret"})"}));
        // The second client points at the closed port to produce the log line for a request
        // without an answer.
        APIClient unreachable(Endpoint(QStringLiteral("http"), QStringLiteral("127.0.0.1"), port));
        QVERIFY(call(unreachable, {.path = StagingAPI::mePath}));

        // Comparing the whole list, rather than searching it for the markers, also fails on an
        // additional line or on a query string appended to the path.
        QCOMPARE(log.lines, (QStringList{"POST /api/auth/sign-in/email 401",
                                         "GET /api/v1/me failed: connection refused"}));
    }
};

// Supplies main with an application object but no GUI, which is enough for the event loop that
// networking needs. The moc include after it is required because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestAPIClient)
#include "tst_api_client.moc"
