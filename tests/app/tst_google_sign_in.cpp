#include "google/GoogleSignIn.h"

#include "FakeService.h"
#include "TestClock.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using VorlaShell::GoogleSignIn;
using VorlaShell::GoogleSignInClient;
using VorlaTest::FakeService;
using VorlaTest::ScriptedResponse;
using Outcome = std::expected<GoogleSignInClient::Result, GoogleSignInClient::Error>;

namespace {

const QByteArray tokenPath = "/token";
const QString clientId = QStringLiteral("desktop-client.apps.example.test");
const QString clientSecret = QStringLiteral("test-client-secret-9f1c");
const QString authorizationCode = QStringLiteral("4/0AcodeFromGoogle-7b2e");
const QByteArray idToken = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiIxMjMifQ.c2lnbmF0dXJl";
const QByteArray accessToken = "ya29.access-token-5d0a";

QString describe(const Outcome& outcome)
{
    if (!outcome)
        return QStringLiteral("code %1").arg(outcome.error().code);
    if (!outcome->idToken)
        return QStringLiteral("no id token");
    return QStringLiteral("id token ") + *outcome->idToken;
}

// What a browser (or any local process) got back from the loopback port.
struct Visit {
    bool connected = false;
    QByteArray response;

    QByteArray statusLine() const { return response.left(response.indexOf("\r\n")); }
};

// Plays one browser request on a raw socket and reads until the listener closes.
Visit visit(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(2000))
        return {};
    Visit result{true, {}};
    socket.write(request);
    (void)QTest::qWaitFor(
        [&] {
            result.response += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    result.response += socket.readAll();
    return result;
}

QByteArray getRequest(const QByteArray& target, quint16 port)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           "\r\nUser-Agent: Mozilla/5.0\r\nAccept: text/html\r\n\r\n";
}

QByteArray percentEncoded(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

// Messages of every category, kept while a test runs, to look for secrets in.
QStringList capturedLog;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    capturedLog.append(QString::fromLatin1(context.category ? context.category : "") +
                       QStringLiteral(": ") + message);
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

class TestGoogleSignIn : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void authorizationAndTokenRequestsCarryPkce();
    void outcomes_data();
    void outcomes();
    void strangersOnThePortLeaveTheSignInWaiting_data();
    void strangersOnThePortLeaveTheSignInWaiting();
    void onlyOneRedirectIsTaken();
    void cancellations_data();
    void cancellations();
    void cancellingDuringTheExchangeDropsTheLateAnswer();
    void fiveMinutesOnTheClockCancel();
    void failuresBeforeTheBrowser_data();
    void failuresBeforeTheBrowser();
    void clientSecretIsOptional();
    void eachSignInHasItsOwnSecrets();
    void nothingSecretIsLogged();

private:
    std::unique_ptr<GoogleSignIn> makeClient(std::optional<QString> secret = clientSecret);
    // Starts a sign-in whose outcomes are recorded; answers false when the browser was not asked.
    bool start(GoogleSignIn& client);
    QByteArray redirectTarget(const QByteArray& query) const;
    bool awaitOutcome();

    std::unique_ptr<FakeService> m_google;
    std::unique_ptr<VorlaTest::TestClock> m_clock;
    QList<QUrl> m_opened;
    bool m_browserOpens = true;
    qint64 m_clickToBrowserNs = -1;
    QElapsedTimer m_click;
    QList<Outcome> m_outcomes;
};

void TestGoogleSignIn::initTestCase()
{
    FakeService::trustTestCertificate();
    QLoggingCategory::setFilterRules(QStringLiteral("ai.vorla.desktop.*=true"));
}

void TestGoogleSignIn::init()
{
    m_google = std::make_unique<FakeService>();
    m_google->serveTls();
    m_clock = std::make_unique<VorlaTest::TestClock>();
    m_opened.clear();
    m_outcomes.clear();
    m_browserOpens = true;
    m_clickToBrowserNs = -1;
}

void TestGoogleSignIn::cleanup()
{
    m_google.reset();
    m_clock.reset();
}

std::unique_ptr<GoogleSignIn> TestGoogleSignIn::makeClient(std::optional<QString> secret)
{
    auto client = std::make_unique<GoogleSignIn>(GoogleSignIn::Settings{
        .authorizationEndpoint = QUrl(QStringLiteral("https://accounts.example.test/o/auth")),
        .tokenEndpoint = QUrl(m_google->origin() + QString::fromLatin1(tokenPath)),
        .clientSecret = std::move(secret),
        .openUrl =
            [this](const QUrl& url) {
                m_clickToBrowserNs = m_click.nsecsElapsed();
                m_opened.append(url);
                return m_browserOpens;
            },
        .clock = m_clock.get(),
    });
    client->configure(clientId, QStringLiteral("server-client.apps.example.test"));
    return client;
}

bool TestGoogleSignIn::start(GoogleSignIn& client)
{
    const qsizetype before = m_opened.size();
    m_click.start();
    client.signIn(nullptr, [this](Outcome outcome) { m_outcomes.append(std::move(outcome)); });
    return m_opened.size() == before + 1;
}

QByteArray TestGoogleSignIn::redirectTarget(const QByteArray& query) const
{
    const QUrlQuery sent(m_opened.constLast());
    QByteArray filled = query;
    filled.replace("{state}", percentEncoded(sent.queryItemValue(u"state"_s, QUrl::FullyDecoded)));
    filled.replace("{code}", percentEncoded(authorizationCode));
    return "/?" + filled;
}

bool TestGoogleSignIn::awaitOutcome()
{
    return QTest::qWaitFor([&] { return !m_outcomes.isEmpty(); }, 5000);
}

void TestGoogleSignIn::authorizationAndTokenRequestsCarryPkce()
{
    m_google->route("POST", tokenPath,
                    ScriptedResponse::json(200, R"({"id_token":")" + idToken + R"("})"));
    auto client = makeClient();
    QVERIFY(start(*client));
    qInfo("Google click to browser: %.2f ms", double(m_clickToBrowserNs) / 1e6);

    const QUrl opened = m_opened.constLast();
    QCOMPARE(opened.host(), u"accounts.example.test"_s);
    QCOMPARE(opened.path(), u"/o/auth"_s);
    const QUrlQuery query(opened);
    const auto value = [&](const QString& key) {
        const QStringList values = query.allQueryItemValues(key, QUrl::FullyDecoded);
        return values.size() == 1 ? values.front()
                                  : QStringLiteral("<%1 values>").arg(values.size());
    };
    const QString redirectUri = QStringLiteral("http://127.0.0.1:%1").arg(client->redirectPort());
    QCOMPARE(value(u"client_id"_s), clientId);
    QCOMPARE(value(u"redirect_uri"_s), redirectUri);
    QCOMPARE(value(u"response_type"_s), u"code"_s);
    QCOMPARE(value(u"scope"_s), u"openid email profile"_s);
    QCOMPARE(value(u"code_challenge_method"_s), u"S256"_s);
    // base64url of 32 random bytes and of a SHA-256 digest: 43 characters each, no padding.
    QCOMPARE(value(u"state"_s).size(), 43);
    QCOMPARE(value(u"code_challenge"_s).size(), 43);

    const Visit browser =
        visit(client->redirectPort(),
              getRequest(redirectTarget("state={state}&code={code}"), client->redirectPort()));
    QVERIFY(awaitOutcome());
    QCOMPARE(browser.statusLine(), QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(browser.response.endsWith(VorlaShell::LoopbackRedirect::donePage()));
    QCOMPARE(describe(m_outcomes.constFirst()), u"id token "_s + QString::fromLatin1(idToken));

    const QList<VorlaTest::RecordedRequest> exchanges = m_google->requestsTo(tokenPath);
    QCOMPARE(exchanges.size(), 1);
    QCOMPARE(exchanges[0].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    const QUrlQuery form(QString::fromLatin1(exchanges[0].body));
    QCOMPARE(form.queryItems(QUrl::FullyDecoded).size(), 6);
    QCOMPARE(form.queryItemValue(u"grant_type"_s, QUrl::FullyDecoded), u"authorization_code"_s);
    QCOMPARE(form.queryItemValue(u"code"_s, QUrl::FullyDecoded), authorizationCode);
    QCOMPARE(form.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded), redirectUri);
    QCOMPARE(form.queryItemValue(u"client_id"_s, QUrl::FullyDecoded), clientId);
    QCOMPARE(form.queryItemValue(u"client_secret"_s, QUrl::FullyDecoded), clientSecret);
    const QByteArray verifier =
        form.queryItemValue(u"code_verifier"_s, QUrl::FullyDecoded).toLatin1();
    QCOMPARE(verifier.size(), 43);
    QCOMPARE(GoogleSignIn::codeChallenge(verifier), value(u"code_challenge"_s).toLatin1());
    QVERIFY(!client->isSigningIn());
}

void TestGoogleSignIn::outcomes_data()
{
    QTest::addColumn<QByteArray>("redirectQuery");
    QTest::addColumn<int>("tokenStatus");
    QTest::addColumn<QByteArray>("tokenBody");
    QTest::addColumn<bool>("exchanged");
    QTest::addColumn<QString>("expected");

    const QByteArray good = "state={state}&code={code}";
    const QByteArray token = R"({"id_token":")" + idToken + R"(","access_token":")" + accessToken +
                             R"(","expires_in":3599})";
    const QString success = u"id token "_s + QString::fromLatin1(idToken);

    QTest::newRow("success") << good << 200 << token << true << success;
    QTest::newRow("parameters in another order")
        << QByteArray("code={code}&scope=openid&state={state}&authuser=0") << 200 << token << true
        << success;
    QTest::newRow("access_denied")
        << QByteArray("error=access_denied&state={state}") << 200 << token << false << u"code -5"_s;
    QTest::newRow("another authorization error")
        << QByteArray("error=invalid_scope&state={state}") << 200 << token << false << u"code -6"_s;
    QTest::newRow("access_denied without state")
        << QByteArray("error=access_denied") << 200 << token << false << u"code -4"_s;
    QTest::newRow("wrong state") << QByteArray("state=AAAA{state}&code={code}") << 200 << token
                                 << false << u"code -4"_s;
    QTest::newRow("state cut short")
        << QByteArray("state=abc&code={code}") << 200 << token << false << u"code -4"_s;
    QTest::newRow("missing state")
        << QByteArray("code={code}") << 200 << token << false << u"code -4"_s;
    QTest::newRow("no query at all") << QByteArray() << 200 << token << false << u"code -4"_s;
    QTest::newRow("state twice") << QByteArray("state={state}&state=other&code={code}") << 200
                                 << token << false << u"code -4"_s;
    QTest::newRow("no code") << QByteArray("state={state}") << 200 << token << false
                             << u"code -4"_s;
    QTest::newRow("empty code") << QByteArray("state={state}&code=") << 200 << token << false
                                << u"code -4"_s;
    QTest::newRow("token error")
        << good << 400
        << QByteArray(R"({"error":"invalid_grant","error_description":"Bad Request"})") << true
        << u"code -8"_s;
    QTest::newRow("token server error")
        << good << 503 << QByteArray("Service Unavailable") << true << u"code -8"_s;
    QTest::newRow("non-JSON") << good << 200 << QByteArray("<html>ok</html>") << true
                              << u"code -9"_s;
    QTest::newRow("JSON array") << good << 200 << QByteArray("[]") << true << u"code -9"_s;
    QTest::newRow("empty body") << good << 200 << QByteArray() << true << u"code -9"_s;
    QTest::newRow("huge body") << good << 200
                               << QByteArray(R"({"id_token":")" + QByteArray(1 << 20, 'a') + "\"}")
                               << true << u"code -9"_s;
    QTest::newRow("id_token not text")
        << good << 200 << QByteArray(R"({"id_token":42})") << true << u"code -9"_s;
    QTest::newRow("no id_token") << good << 200
                                 << QByteArray(R"({"access_token":")" + accessToken + "\"}") << true
                                 << u"no id token"_s;
    QTest::newRow("null id_token")
        << good << 200 << QByteArray(R"({"id_token":null})") << true << u"no id token"_s;
    QTest::newRow("empty id_token")
        << good << 200 << QByteArray(R"({"id_token":""})") << true << u"no id token"_s;
}

void TestGoogleSignIn::outcomes()
{
    QFETCH(QByteArray, redirectQuery);
    QFETCH(int, tokenStatus);
    QFETCH(QByteArray, tokenBody);
    QFETCH(bool, exchanged);
    QFETCH(QString, expected);

    m_google->route("POST", tokenPath, ScriptedResponse::json(tokenStatus, tokenBody));
    auto client = makeClient();
    QVERIFY(start(*client));
    const quint16 port = client->redirectPort();

    const Visit browser = visit(port, getRequest(redirectTarget(redirectQuery), port));
    QVERIFY(browser.connected);
    // Whatever the outcome, the browser gets the same page and the port is closed.
    QCOMPARE(browser.statusLine(), QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(awaitOutcome());
    QCOMPARE(m_outcomes.size(), 1);
    QCOMPARE(describe(m_outcomes.constFirst()), expected);
    QCOMPARE(m_google->requestsTo(tokenPath).size(), exchanged ? 1 : 0);
    QVERIFY(!client->isSigningIn());
    QVERIFY(!visit(port, getRequest(redirectTarget(redirectQuery), port)).connected);
    QCOMPARE(m_clock->pendingCount(), 0);
    QTest::qWait(20);
    QCOMPARE(m_outcomes.size(), 1);
}

void TestGoogleSignIn::strangersOnThePortLeaveTheSignInWaiting_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");

    QTest::newRow("favicon") << QByteArray("GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n")
                             << QByteArray("HTTP/1.1 404 Not Found");
    QTest::newRow("another path with the redirect's query")
        << QByteArray("GET /callback?state=x&code=y HTTP/1.1\r\n\r\n")
        << QByteArray("HTTP/1.1 404 Not Found");
    QTest::newRow("POST to the redirect path")
        << QByteArray("POST /?state=x&code=y HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
        << QByteArray("HTTP/1.1 405 Method Not Allowed");
    QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n")
                              << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("absolute target") << QByteArray("GET http://127.0.0.1/?code=y HTTP/1.1\r\n\r\n")
                                     << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("another protocol version")
        << QByteArray("GET /?code=y HTTP/2.0\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("raw bytes in the query")
        << QByteArray("GET /?state=\xc3\xa9&code=y HTTP/1.1\r\n\r\n")
        << QByteArray("HTTP/1.1 400 Bad Request");
    // Too large to be a browser's redirect: closed unanswered.
    QTest::newRow("oversized head")
        << QByteArray("GET /?state=" + QByteArray(64 * 1024, 'x') + " HTTP/1.1\r\n\r\n")
        << QByteArray();
    QTest::newRow("oversized head without an end")
        << QByteArray(VorlaShell::LoopbackRedirect::maxHeadBytes + 1, 'x') << QByteArray();
}

void TestGoogleSignIn::strangersOnThePortLeaveTheSignInWaiting()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);

    m_google->route("POST", tokenPath,
                    ScriptedResponse::json(200, R"({"id_token":")" + idToken + R"("})"));
    auto client = makeClient();
    QVERIFY(start(*client));
    const quint16 port = client->redirectPort();

    // A connection that says nothing, and one that never finishes its head, stay open.
    QTcpSocket silent;
    silent.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    QVERIFY(silent.waitForConnected(2000));
    QTcpSocket slow;
    slow.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    QVERIFY(slow.waitForConnected(2000));
    slow.write("GET /?state=");

    const Visit stranger = visit(port, request);
    QVERIFY(stranger.connected);
    QCOMPARE(stranger.statusLine(), status);
    QVERIFY(client->isSigningIn());
    QVERIFY(m_outcomes.isEmpty());

    const Visit browser =
        visit(port, getRequest(redirectTarget("state={state}&code={code}"), port));
    QCOMPARE(browser.statusLine(), QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(awaitOutcome());
    QCOMPARE(describe(m_outcomes.constFirst()), u"id token "_s + QString::fromLatin1(idToken));
    // Taking the redirect lets go of everyone else on the port.
    QVERIFY(QTest::qWaitFor([&] { return silent.state() == QAbstractSocket::UnconnectedState; }));
    QVERIFY(QTest::qWaitFor([&] { return slow.state() == QAbstractSocket::UnconnectedState; }));
    QVERIFY(silent.readAll().isEmpty());
}

void TestGoogleSignIn::onlyOneRedirectIsTaken()
{
    // The token endpoint takes its time, so later redirects arrive while the first is in use.
    ScriptedResponse slowToken =
        ScriptedResponse::json(200, R"({"id_token":")" + idToken + R"("})");
    slowToken.delay = 200ms;
    m_google->route("POST", tokenPath, slowToken);
    auto client = makeClient();
    QVERIFY(start(*client));
    const quint16 port = client->redirectPort();
    const QByteArray redirect = getRequest(redirectTarget("state={state}&code={code}"), port);

    // A second browser tab already connected when the first redirect arrives.
    QTcpSocket secondTab;
    secondTab.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    QVERIFY(secondTab.waitForConnected(2000));

    QCOMPARE(visit(port, redirect).statusLine(), QByteArray("HTTP/1.1 200 OK"));
    secondTab.write(redirect);
    QVERIFY(!visit(port, redirect).connected);
    QVERIFY(awaitOutcome());
    QVERIFY(
        QTest::qWaitFor([&] { return secondTab.state() == QAbstractSocket::UnconnectedState; }));
    QTest::qWait(50);
    QCOMPARE(m_outcomes.size(), 1);
    QCOMPARE(m_google->requestsTo(tokenPath).size(), 1);
    QCOMPARE(describe(m_outcomes.constFirst()), u"id token "_s + QString::fromLatin1(idToken));
}

void TestGoogleSignIn::cancellations_data()
{
    QTest::addColumn<bool>("byNewSignIn");
    QTest::newRow("a new sign-in") << true;
    QTest::newRow("signing out") << false;
}

void TestGoogleSignIn::cancellations()
{
    QFETCH(bool, byNewSignIn);

    m_google->route("POST", tokenPath,
                    ScriptedResponse::json(200, R"({"id_token":")" + idToken + R"("})"));
    auto client = makeClient();
    QVERIFY(start(*client));
    const quint16 firstPort = client->redirectPort();
    const QByteArray firstRedirect =
        getRequest(redirectTarget("state={state}&code={code}"), firstPort);

    if (byNewSignIn) {
        QVERIFY(start(*client));
    } else {
        client->signOut();
    }
    QCOMPARE(m_outcomes.size(), 1);
    QCOMPARE(describe(m_outcomes.constFirst()), u"code -5"_s);
    // The first sign-in's port is gone with it: its redirect reaches nobody.
    QVERIFY(!visit(firstPort, firstRedirect).connected);
    QCOMPARE(m_google->requestsTo(tokenPath).size(), 0);

    if (byNewSignIn) {
        QVERIFY(client->isSigningIn());
        QCOMPARE(m_clock->pendingCount(), 1);
        const quint16 port = client->redirectPort();
        QCOMPARE(
            visit(port, getRequest(redirectTarget("state={state}&code={code}"), port)).statusLine(),
            QByteArray("HTTP/1.1 200 OK"));
        QVERIFY(QTest::qWaitFor([&] { return m_outcomes.size() == 2; }));
        QCOMPARE(describe(m_outcomes.at(1)), u"id token "_s + QString::fromLatin1(idToken));
    } else {
        QVERIFY(!client->isSigningIn());
        QCOMPARE(m_clock->pendingCount(), 0);
        client->signOut(); // nothing under way: nothing happens
        QTest::qWait(20);
        QCOMPARE(m_outcomes.size(), 1);
    }
}

void TestGoogleSignIn::cancellingDuringTheExchangeDropsTheLateAnswer()
{
    ScriptedResponse slowToken =
        ScriptedResponse::json(200, R"({"id_token":")" + idToken + R"("})");
    slowToken.delay = 300ms;
    m_google->route("POST", tokenPath, slowToken);
    auto client = makeClient();
    QVERIFY(start(*client));
    const quint16 port = client->redirectPort();
    QCOMPARE(
        visit(port, getRequest(redirectTarget("state={state}&code={code}"), port)).statusLine(),
        QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(QTest::qWaitFor([&] { return m_google->requestsTo(tokenPath).size() == 1; }));

    client->signOut();
    QCOMPARE(m_outcomes.size(), 1);
    QCOMPARE(describe(m_outcomes.constFirst()), u"code -5"_s);
    QTest::qWait(500);
    QCOMPARE(m_outcomes.size(), 1);
}

void TestGoogleSignIn::fiveMinutesOnTheClockCancel()
{
    auto client = makeClient();
    QVERIFY(start(*client));
    const quint16 port = client->redirectPort();

    m_clock->advance(std::chrono::milliseconds(5min) - 1ms);
    QVERIFY(client->isSigningIn());
    QVERIFY(m_outcomes.isEmpty());
    m_clock->advance(1ms);
    QCOMPARE(m_outcomes.size(), 1);
    QCOMPARE(describe(m_outcomes.constFirst()), u"code -5"_s);
    QVERIFY(!client->isSigningIn());
    QVERIFY(!visit(port, getRequest(redirectTarget("state={state}&code={code}"), port)).connected);
    QCOMPARE(m_google->requestsTo(tokenPath).size(), 0);
}

void TestGoogleSignIn::failuresBeforeTheBrowser_data()
{
    QTest::addColumn<QString>("configuredClientId");
    QTest::addColumn<bool>("browserOpens");
    QTest::addColumn<bool>("browserAsked");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no client ID") << QString() << true << false << u"code -1"_s;
    QTest::newRow("no browser") << clientId << false << true << u"code -3"_s;
}

void TestGoogleSignIn::failuresBeforeTheBrowser()
{
    QFETCH(QString, configuredClientId);
    QFETCH(bool, browserOpens);
    QFETCH(bool, browserAsked);
    QFETCH(QString, expected);

    m_browserOpens = browserOpens;
    auto client = makeClient();
    client->configure(configuredClientId, QStringLiteral("server"));
    QCOMPARE(start(*client), browserAsked);
    // Reported once the caller's own call has returned.
    QVERIFY(m_outcomes.isEmpty());
    QVERIFY(awaitOutcome());
    QCOMPARE(m_outcomes.size(), 1);
    QCOMPARE(describe(m_outcomes.constFirst()), expected);
    QVERIFY(!client->isSigningIn());
    QCOMPARE(m_clock->pendingCount(), 0);
}

void TestGoogleSignIn::clientSecretIsOptional()
{
    m_google->route("POST", tokenPath,
                    ScriptedResponse::json(200, R"({"id_token":")" + idToken + R"("})"));
    auto client = makeClient(std::nullopt);
    QVERIFY(start(*client));
    const quint16 port = client->redirectPort();
    (void)visit(port, getRequest(redirectTarget("state={state}&code={code}"), port));
    QVERIFY(awaitOutcome());
    QCOMPARE(describe(m_outcomes.constFirst()), u"id token "_s + QString::fromLatin1(idToken));
    const QUrlQuery form(QString::fromLatin1(m_google->requestsTo(tokenPath).at(0).body));
    QVERIFY(!form.hasQueryItem(u"client_secret"_s));
    QVERIFY(form.hasQueryItem(u"code_verifier"_s));
}

void TestGoogleSignIn::eachSignInHasItsOwnSecrets()
{
    auto client = makeClient();
    QVERIFY(start(*client));
    const quint16 firstPort = client->redirectPort();
    QVERIFY(start(*client));
    QCOMPARE(m_opened.size(), 2);
    const QUrlQuery first(m_opened[0]);
    const QUrlQuery second(m_opened[1]);
    QVERIFY(first.queryItemValue(u"state"_s) != second.queryItemValue(u"state"_s));
    QVERIFY(first.queryItemValue(u"code_challenge"_s) !=
            second.queryItemValue(u"code_challenge"_s));
    QVERIFY(client->redirectPort() != firstPort);
    QVERIFY(first.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded) !=
            second.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded));
}

void TestGoogleSignIn::nothingSecretIsLogged()
{
    capturedLog.clear();
    previousHandler = qInstallMessageHandler(captureMessage);
    const auto restore = qScopeGuard([] { qInstallMessageHandler(previousHandler); });

    QStringList verifiers;
    QStringList states;
    // A success, and a refusal whose answer echoes the code back.
    m_google->routeSequence(
        "POST", tokenPath,
        {ScriptedResponse::json(200, R"({"id_token":")" + idToken + R"(","access_token":")" +
                                         accessToken + R"("})"),
         ScriptedResponse::json(400, R"({"error":"invalid_grant","code":")" +
                                         authorizationCode.toLatin1() + R"("})")});
    auto client = makeClient();
    for (int round = 0; round < 2; ++round) {
        QVERIFY(start(*client));
        states.append(
            QUrlQuery(m_opened.constLast()).queryItemValue(u"state"_s, QUrl::FullyDecoded));
        const quint16 port = client->redirectPort();
        (void)visit(port, getRequest(redirectTarget("state={state}&code={code}"), port));
        QVERIFY(QTest::qWaitFor([&] { return m_outcomes.size() == round + 1; }));
        verifiers.append(QUrlQuery(QString::fromLatin1(m_google->requests().constLast().body))
                             .queryItemValue(u"code_verifier"_s, QUrl::FullyDecoded));
    }
    QCOMPARE(describe(m_outcomes[0]), u"id token "_s + QString::fromLatin1(idToken));
    QCOMPARE(describe(m_outcomes[1]), u"code -8"_s);

    const QString log = capturedLog.join(u'\n');
    QVERIFY2(log.contains(u"ai.vorla.desktop.google"_s), "the sign-in logged nothing");
    QStringList secrets{authorizationCode, QString::fromLatin1(percentEncoded(authorizationCode)),
                        QString::fromLatin1(idToken), QString::fromLatin1(accessToken),
                        clientSecret};
    secrets += verifiers;
    secrets += states;
    for (const QString& secret : std::as_const(secrets)) {
        QVERIFY(secret.size() > 8);
        QVERIFY2(!log.contains(secret), qPrintable(u"logged: "_s + secret));
    }
}

QTEST_MAIN(TestGoogleSignIn)
#include "tst_google_sign_in.moc"
