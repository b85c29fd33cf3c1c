/*
 * Runs the browser session calls against a FakeService and checks both directions: the exact
 * requests that go out and how answers become values or errors. Each test routes a scripted answer
 * to the method and path it expects, starts the call through await, then reads the recorded
 * request. The builders for the session, its JSON and the frame answer agree with each other on
 * their defaults, so one can be compared with the other. The last test covers calls that must end
 * before anything is sent.
 */
#include "browser/BrowserCalls.h"

#include "Await.h"
#include "FakeService.h"
#include "Fixtures.h"

#include <QJsonDocument>
#include <QTest>

using namespace VorlaCore;
using namespace VorlaTest;

// Lets a scripted answer travel as a table column, since test data goes through QVariant.
Q_DECLARE_METATYPE(ScriptedResponse)

namespace {

// Read in upper case; every path must carry them in lower case.
const QUuid agent = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
const QUuid sessionID = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
// Written out in lower case instead of being built from the agent id, so that a path with the id
// in upper case would not match.
const QByteArray sessions =
    "/a/0f8fad5b-d9cb-469f-a165-70867728950e/_skelvane/host/v1/browser/sessions";
const QByteArray sessionPath = sessions + "/6f9619ff-8b86-d011-b42d-00c04fc964ff";

// With its defaults this is the JSON form of session() below, and the two must be changed
// together, or sessionRequests fails. The id is in upper case and still has to be read as the same
// QUuid. The parameters let sessionFailures_data spoil control or generation alone.
QByteArray sessionBody(const QString& control = QStringLiteral("human"), qint64 generation = 4)
{
    return QJsonDocument(QJsonObject{{"contract", "skelvane.browser/1"},
                                     {"id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                                     {"chatSessionId", "chat-1"},
                                     {"control", control},
                                     {"controlGeneration", generation},
                                     {"viewport", QJsonObject{{"width", 1280}, {"height", 720}}},
                                     {"expiresAt", "2026-01-01T12:00:00Z"}})
        .toJson(QJsonDocument::Compact);
}

// The members are filled by position: contract, id, chat session, control, generation, viewport
// and expiry. Tests pass another chat session id to see how it is treated as a header value.
BrowserSession session(const QString& chatSessionId = QStringLiteral("chat-1"))
{
    return BrowserSession{QStringLiteral("skelvane.browser/1"),  sessionID, chatSessionId,
                          BrowserSession::Control::Human,        4,         {1280, 720},
                          QStringLiteral("2026-01-01T12:00:00Z")};
}

// Everything about the picture except its bytes travels in headers: sequence 118, generation 4 and
// the size 1280 by 720. Content-Type has to stay first in the list, because the png row replaces
// headers[0].
ScriptedResponse frameAnswer(const QByteArray& body)
{
    return ScriptedResponse{200,
                            {{"Content-Type", "image/jpeg"},
                             {"x-skelvane-browser-frame-sequence", "118"},
                             {"x-skelvane-browser-control-generation", "4"},
                             {"x-skelvane-browser-frame-width", "1280"},
                             {"x-skelvane-browser-frame-height", "720"}},
                            body,
                            {}};
}

// Header names do not depend on case in HTTP, so "accept" and "Accept" count as the same header
// here.
qsizetype headerCount(const RecordedRequest& request, QByteArrayView name)
{
    return std::count_if(request.headers.begin(), request.headers.end(), [&](const auto& h) {
        return h.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// errorAs gives a null pointer when the error is of another type, so a decode error yields false
// here instead of being dereferenced.
bool isInvalidResponse(const ServiceError& error)
{
    const auto* api = errorAs<APIError>(error);
    return api && api->kind() == APIError::Kind::InvalidResponse;
}

} // namespace

class BrowserCallsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so no routes or recorded
    // requests carry over. The service must exist first, because the client is built with its
    // endpoint.
    void init()
    {
        m_service = std::make_unique<FakeService>();
        m_client = std::make_unique<APIClient>(m_service->endpoint());
    }

    void cleanup()
    {
        // The client goes before the service whose endpoint it uses.
        m_client.reset();
        m_service.reset();
    }

    void listRequest()
    {
        m_service->route("GET", sessions,
                         ScriptedResponse::json(200, R"({"items":[],"canControl":true})"));
        const auto listing = await<ServiceResult<BrowserListing>>(
            [&](auto done) { return listBrowserSessions(*m_client, agent, done); });
        // The outer value tells whether a result came at all, the inner one whether the call
        // succeeded; both are needed before the listing is read.
        QVERIFY(listing && *listing);
        QVERIFY((*listing)->canControl);

        const RecordedRequest& request = m_service->requests().constLast();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, sessions);
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QVERIFY(request.hasHeader("Origin"));
        // The listing belongs to an agent, not to one chat, so it must not carry the chat header
        // that the session calls send.
        QVERIFY(!request.hasHeader("x-skelvane-chat-session-id"));
    }

    // The status is 200, but canControl is missing and has no default. The caller gets a decode
    // error naming that member, not a listing without control.
    void listingThatDoesNotDecode()
    {
        m_service->route("GET", sessions, ScriptedResponse::json(200, R"({"items":[]})"));
        const auto listing = await<ServiceResult<BrowserListing>>(
            [&](auto done) { return listBrowserSessions(*m_client, agent, done); });
        QVERIFY(listing && !*listing);
        const auto* decode = errorAs<DecodeError>(listing->error());
        QVERIFY(decode);
        QCOMPARE(decode->path, QStringLiteral("canControl"));
    }

    // The four forms of the session request: path, method, body and headers.
    void sessionRequests_data()
    {
        QTest::addColumn<bool>("withId");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        // Two choices span the rows. An id selects the path of that session with /control, no id
        // selects /current; a wanted control turns the GET into a POST with a JSON body. An empty
        // control text in the table stands for none wanted.
        QTest::newRow("current") << false << QString() << QByteArray("GET") << sessions + "/current"
                                 << QByteArray();
        QTest::newRow("by id") << true << QString() << QByteArray("GET") << sessionPath + "/control"
                               << QByteArray();
        QTest::newRow("take control")
            << true << "human" << QByteArray("POST") << sessionPath + "/control"
            << QByteArray(R"({"control":"human"})");
        QTest::newRow("control without id")
            << false << "agent" << QByteArray("POST") << sessions + "/current"
            << QByteArray(R"({"control":"agent"})");
    }

    void sessionRequests()
    {
        QFETCH(bool, withId);
        QFETCH(QString, control);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        // The answer is routed to the expected method and path alone, so a call to another target
        // does not receive it.
        m_service->route(method, path, ScriptedResponse::json(200, sessionBody()));
        std::optional<BrowserSession::Control> asked;
        // Without a control text the request stays a plain read; the optional is left empty
        // instead of holding a default control.
        if (!control.isEmpty())
            asked = fromRaw<BrowserSession::Control>(control);
        const auto answer = await<ServiceResult<BrowserSession>>([&](auto done) {
            return fetchBrowserSession(*m_client, agent, QStringLiteral("chat-1"),
                                       withId ? std::optional(sessionID) : std::nullopt, asked,
                                       done);
        });
        QVERIFY(answer && *answer);
        // The answer is the same for every row, also where the agent was asked to take control:
        // what is returned comes from the body, not from the request.
        QCOMPARE(**answer, session());

        const RecordedRequest& request = m_service->requests().constLast();
        QCOMPARE(request.method, method);
        QCOMPARE(request.path, path);
        QCOMPARE(request.body, body);
        QCOMPARE(request.header("x-skelvane-chat-session-id"), QByteArray("chat-1"));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        // The content type is sent exactly when there is a body, so the two GET rows must not have
        // the header.
        QCOMPARE(request.hasHeader("Content-Type"), !body.isEmpty());
        if (!body.isEmpty())
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    }

    void sessionFailures_data()
    {
        QTest::addColumn<ScriptedResponse>("answer");
        QTest::addColumn<QString>("outcome");
        // An unknown control word already fails while decoding. The generation of -1 in the next
        // row is a proper number, so it decodes and is then refused as an invalid response; the
        // two reach the caller as different errors.
        QTest::newRow("unknown control")
            << ScriptedResponse::json(200, sessionBody(QStringLiteral("driving"))) << "decode";
        QTest::newRow("negative generation")
            << ScriptedResponse::json(200, sessionBody(QStringLiteral("agent"), -1))
            << "invalid response";
        QTest::newRow("401") << ScriptedResponse::json(401, "{}") << "signed out";
        QTest::newRow("404") << ScriptedResponse::json(404, "{}") << "unavailable 404";
    }

    void sessionFailures()
    {
        QFETCH(ScriptedResponse, answer);
        QFETCH(QString, outcome);
        m_service->route("GET", sessions + "/current", answer);
        const auto result = await<ServiceResult<BrowserSession>>([&](auto done) {
            return fetchBrowserSession(*m_client, agent, QStringLiteral("chat-1"), std::nullopt,
                                       std::nullopt, done);
        });
        QVERIFY(result && !*result);
        const ServiceError& error = result->error();
        // The error is turned into a short text to compare with the table. It starts as "other",
        // so an unforeseen kind of error shows up as a readable mismatch, and the status is added
        // to tell 404 from other unavailable answers.
        QString got = QStringLiteral("other");
        if (errorAs<DecodeError>(error))
            got = QStringLiteral("decode");
        else if (const auto* api = errorAs<APIError>(error)) {
            if (api->kind() == APIError::Kind::InvalidResponse)
                got = QStringLiteral("invalid response");
            else if (api->kind() == APIError::Kind::SignedOut)
                got = QStringLiteral("signed out");
            else if (api->kind() == APIError::Kind::Unavailable)
                got = QStringLiteral("unavailable %1").arg(api->status());
        }
        QCOMPARE(got, outcome);
    }

    void frameRequest()
    {
        m_service->route("GET", sessionPath + "/frame", frameAnswer("jpeg bytes"));
        const auto frame = await<ServiceResult<BrowserFrame>>(
            [&](auto done) { return fetchBrowserFrame(*m_client, agent, session(), done); });
        QVERIFY(frame && *frame);
        QCOMPARE((*frame)->data, QByteArray("jpeg bytes"));
        // The sequence is not in the body; it is the 118 from the answer's header, turned into a
        // number.
        QCOMPARE((*frame)->sequence, 118);

        const RecordedRequest& request = m_service->requests().constLast();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, sessionPath + "/frame");
        // The client's JSON Accept is replaced, not joined by a second one.
        QCOMPARE(headerCount(request, "Accept"), 1);
        QCOMPARE(request.header("Accept"), QByteArray("image/jpeg"));
        QCOMPARE(request.header("x-skelvane-chat-session-id"), QByteArray("chat-1"));
        QVERIFY(request.hasHeader("Origin"));
    }

    void frameAnswersThatFail_data()
    {
        QTest::addColumn<ScriptedResponse>("answer");
        // A 204 fails even though it announces a JPEG, since it brings no picture.
        QTest::newRow("204") << ScriptedResponse{204, {{"Content-Type", "image/jpeg"}}, {}, {}};
        // One byte over the limit. largestFrameArrives sends exactly 1,000,000 bytes and must
        // succeed, so the two tests together pin the limit from both sides.
        QTest::newRow("1,000,001 bytes") << frameAnswer(QByteArray(1'000'001, 'j'));
        // Nothing but the content type differs from a good answer, so this row fails for that
        // reason alone.
        ScriptedResponse png = frameAnswer("x");
        png.headers[0].second = "image/png";
        QTest::newRow("png") << png;
    }

    void frameAnswersThatFail()
    {
        QFETCH(ScriptedResponse, answer);
        m_service->route("GET", sessionPath + "/frame", answer);
        const auto frame = await<ServiceResult<BrowserFrame>>(
            [&](auto done) { return fetchBrowserFrame(*m_client, agent, session(), done); });
        QVERIFY(frame && !*frame);
        // All of these answers end in the same error kind, so the caller need not tell an empty,
        // an oversized and a mistyped answer apart.
        QVERIFY(isInvalidResponse(frame->error()));
    }

    void largestFrameArrives()
    {
        m_service->route("GET", sessionPath + "/frame", frameAnswer(QByteArray(1'000'000, 'j')));
        const auto frame = await<ServiceResult<BrowserFrame>>(
            [&](auto done) { return fetchBrowserFrame(*m_client, agent, session(), done); });
        QVERIFY(frame && *frame);
        QCOMPARE((*frame)->data.size(), 1'000'000);
    }

    void inputRequest()
    {
        m_service->route("POST", sessionPath + "/input", ScriptedResponse::json(202, "{}"));
        // By position: data, sequence, generation, width and height. The 118 goes out as
        // frameSequence, while the separate argument 7 below becomes the input's own sequence.
        // Frame and session share generation 4.
        BrowserFrame frame{"j", 118, 4, 1280, 720};
        const auto done = await<ServiceResult<void>>([&](auto callback) {
            return sendBrowserInput(*m_client, agent, session(), frame, 7,
                                    BrowserInput::pointer(640, 360), callback);
        });
        QVERIFY(done && *done);

        const RecordedRequest& request = m_service->requests().constLast();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, sessionPath + "/input");
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("x-skelvane-chat-session-id"), QByteArray("chat-1"));
        // Both sides are parsed before they are compared, so the order of keys does not matter.
        // The left button is not given in the call; pointer() supplies it.
        QCOMPARE(jsonObject(request.body),
                 jsonObject(R"({"controlGeneration":4,"frameSequence":118,"sequence":7,)"
                            R"("input":{"kind":"pointer","x":640,"y":360,"button":"left"}})"));
    }

    // A chat session id from an answer must not add header lines: nothing is sent.
    void chatSessionIdWithLineBreak()
    {
        const QString broken = QStringLiteral("chat-1\r\nX-Injected: yes");
        std::optional<ServiceResult<BrowserSession>> read;
        RequestHandle handle =
            fetchBrowserSession(*m_client, agent, broken, std::nullopt, std::nullopt,
                                [&](auto result) { read = std::move(result); });
        // The result is checked straight after the call, without await, so the callback has to run
        // before the function returns. The handle must then be idle, as there is no request to
        // cancel.
        QVERIFY(read && !*read && isInvalidResponse(read->error()));
        QVERIFY(!handle.isRunning());

        std::optional<ServiceResult<BrowserFrame>> frame;
        RequestHandle frameHandle = fetchBrowserFrame(
            *m_client, agent, session(broken), [&](auto result) { frame = std::move(result); });
        QVERIFY(frame && !*frame && isInvalidResponse(frame->error()));

        std::optional<ServiceResult<void>> input;
        RequestHandle inputHandle = sendBrowserInput(
            *m_client, agent, session(QStringLiteral("a\nb")), BrowserFrame{"j", 1, 4, 1280, 720},
            1, BrowserInput::key("a"), [&](auto result) { input = std::move(result); });
        QVERIFY(input && !*input && isInvalidResponse(input->error()));

        // A request sent afterwards is the first and only one the service sees.
        m_service->route("GET", sessions,
                         ScriptedResponse::json(200, R"({"items":[],"canControl":false})"));
        const auto listing = await<ServiceResult<BrowserListing>>(
            [&](auto done) { return listBrowserSessions(*m_client, agent, done); });
        QVERIFY(listing && *listing);
        // A refused call that had still gone out would be counted here, since the service keeps
        // each request it gets.
        QCOMPARE(m_service->requests().size(), 1);
    }

private:
    // Members are destroyed in reverse order, so the client would go first here too, as in
    // cleanup().
    std::unique_ptr<FakeService> m_service;
    std::unique_ptr<APIClient> m_client;
};

QTEST_GUILESS_MAIN(BrowserCallsTest)
#include "tst_browser_calls.moc"
