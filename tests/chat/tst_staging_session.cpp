/*
 * Drives a StagingSession against a local FakeService and checks the state, error text, flags,
 * cookies, signals and log lines that opening, signing in, signing out and expiry leave behind.
 * Scripted routes decide how each request ends, so they and the cookies are set up before the
 * operation under test starts. Most tests build a Fixture and use finish to turn the event loop
 * until the session calls its completion callback. Tests that check a state in between call the
 * session directly and wait afterwards. Conversations get a silent socket from SocketRecorder,
 * apart from the end-to-end test, which uses the real one over TLS and moves time by hand with
 * TestClock.
 */
#include "conversation/LiveConversation.h"
#include "session/StagingSession.h"

#include "FakeService.h"
#include "Fixtures.h"
#include "TestClock.h"

#include "api/CookieStorage.h"
#include "preview/ReplyPreview.h"
#include "voice/VoiceClip.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <chrono>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using namespace RorUdad;
using VorlaCore::Agent;
using VorlaTest::FakeService;
using VorlaTest::ScriptedResponse;
using VorlaTest::TestClock;
using State = StagingSession::State;

// Both types are used as data columns and fetched with QFETCH, which needs them known to the
// meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(StagingSession::State)
Q_DECLARE_METATYPE(VorlaTest::ScriptedResponse)

namespace {

const QByteArray mePath = "/api/v1/me";
const QByteArray agentsPath = "/api/v1/agents";
const QByteArray signInPath = "/api/auth/sign-in/social";
const QByteArray signOutPath = "/api/auth/sign-out";
// The cookie value and the Google token are distinctive strings, so a test can search a log line
// for them. The "me undecodable" row repeats the cookie value inside its body, and the two must
// stay equal for that check to mean anything.
const QByteArray cookieValue = "c00kie-s3cret-value";
const QString googleToken = QStringLiteral("google-id-t0ken-s3cret");

// The same id stands in agentsBody and in the webchat path of the end-to-end test, so the three
// have to change together.
const QUuid assistantId = QUuid::fromString(u"0f8fad5b-d9cb-469f-a165-70867728950e");

// The name goes into the JSON as it is, without escaping, so it must hold no quotes or
// backslashes. Tests use a second name, Grace, to see which of two answers reached the session.
QByteArray identityBody(const QString& name = QStringLiteral("Ada"))
{
    return QStringLiteral(R"({"user":{"id":"user_01","name":"%1","email":"ada@example.com"},)"
                          R"("activeOrganization":{"id":"org_01","name":"Engines"}})")
        .arg(name)
        .toUtf8();
}

// The assistant stands second, so a session that simply took the first agent would fail the id
// checks.
const QByteArray agentsBody =
    R"([{"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","name":"Research","runtime":"worker"},)"
    R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"Assistant","runtime":"assistant",)"
    R"("createdByCurrentUser":true}])";
// openOutcomes also compares a row's body with this constant to find the one outcome that leaves
// an identity behind.
const QByteArray noAssistantBody =
    R"([{"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","name":"Research","runtime":"worker"}])";

// The domain is set by hand because the cookie is put straight into the storage and does not
// arrive with an answer it could be taken from.
QNetworkCookie cookie(const QString& domain)
{
    QNetworkCookie c("skelvane.session", cookieValue);
    c.setDomain(domain);
    c.setPath(QStringLiteral("/"));
    return c;
}

// A socket that stays open and silent: enough for a conversation to be started with, and it
// records the close it is given.
class SilentSocket final : public ConversationSocket {
public:
    int closeCode() const override { return 0; }
    // Keeps the callback without calling it, so the conversation goes on waiting for a message
    // that does not come. There is room for one callback, and a further receive replaces the one
    // held.
    void receive(ReceiveCallback done) override { m_held = std::move(done); }
    void send(const QString&, SendCallback done) override
    {
        // The result is delivered on a later turn of the event loop, so the caller is not entered
        // again from inside its own send.
        QTimer::singleShot(0, [done = std::move(done)] { done({}); });
    }
    void sendPing(PongHandler pongHandler) override
    {
        QTimer::singleShot(0, [pong = std::move(pongHandler)] { pong(std::nullopt); });
    }
    void cancel(int code, const std::optional<QByteArray>&) override
    {
        cancelledWith = code;
        // Taking the callback out of m_held first means that a second cancel finds nothing to
        // finish, so a receive is completed at most once.
        if (auto held = std::exchange(m_held, nullptr)) {
            QTimer::singleShot(0, [held = std::move(held)] {
                held(std::unexpected(SocketError{SocketError::Kind::Cancelled, {}, {}}));
            });
        }
    }

    // Empty until cancel is called. Tests rely on that to tell a conversation that was stopped,
    // with 1001, from one that was left running.
    std::optional<int> cancelledWith;

private:
    ReceiveCallback m_held;
};

// The session's socket factory, recording the agents it was asked for and the sockets made.
struct SocketRecorder {
    QList<Agent> agents;
    QList<std::shared_ptr<SilentSocket>> sockets;

    StagingSession::AgentSocketFactory factory()
    {
        return [this](const Agent& agent) {
            agents.append(agent);
            // The list shares ownership of the socket, so a test can still read its close code
            // after the conversation has been deleted.
            sockets.append(std::make_shared<SilentSocket>());
            return sockets.last();
        };
    }
};

// Every line the session logs, with its level.
struct LogLine {
    QtMsgType type;
    QString text;
};
// A Qt message handler is a plain function without user data, so the capture's target is kept in
// globals. That allows one LogCapture at a time.
QList<LogLine>* capturedLines = nullptr;
QtMessageHandler previousHandler = nullptr;

// Lines of the session's category are kept and go no further, while other messages pass on to the
// handler that was there before. Warnings from Qt or the fake service therefore do not disturb the
// line counts.
void captureSessionLines(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The category is compared by its characters, since equal names may lie at different
    // addresses. It can also be null, hence the check before the comparison.
    if (capturedLines && context.category &&
        QByteArrayView(context.category) == "ai.vorla.desktop.session") {
        capturedLines->append({type, text});
        return;
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

class LogCapture {
public:
    LogCapture()
    {
        // The target is set before the handler is installed, and the destructor undoes both in the
        // reverse order, so an installed handler does not point at a list that is gone.
        capturedLines = &lines;
        previousHandler = qInstallMessageHandler(captureSessionLines);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previousHandler);
        capturedLines = nullptr;
    }
    // capturedLines points into this very object, so a copy would leave it on the wrong list and
    // restore the handler twice.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<LogLine> lines;
};

// Runs one operation of the session and the event loop until it reports that it is over.
bool finish(const std::function<void(StagingSession::Done)>& operation)
{
    // The flag is tested before the first wait, so an operation that calls done before it returns
    // works too, such as a restore without cookies. False means that five seconds passed without
    // the callback.
    bool over = false;
    operation([&over] { over = true; });
    return QTest::qWaitFor([&] { return over; }, 5000);
}

// The session is built from the service's endpoint, the clock and the recorder's factory. Declared
// last, it is created after them and destroyed before them, so what it uses is still there while
// it goes down.
struct Fixture {
    FakeService service;
    TestClock clock;
    SocketRecorder sockets;
    std::unique_ptr<StagingSession> session;

    Fixture()
        : session(std::make_unique<StagingSession>(service.endpoint(), clock, sockets.factory()))
    {
    }

    // Scripts both requests of an open to succeed. A test that needs a different ending calls
    // route again for that path afterwards, and the later script is the one served.
    void serveAssistant()
    {
        service.route("GET", mePath, ScriptedResponse::json(200, identityBody()));
        service.route("GET", agentsPath, ScriptedResponse::json(200, agentsBody));
    }
    void storeCookie()
    {
        session->api().cookieStorage()->setCookies({cookie(QStringLiteral("127.0.0.1"))});
    }
    qsizetype cookieCount() const { return session->api().cookieStorage()->cookies().size(); }
    // The paths in the order the service received them, which lets a test check the sequence of
    // requests and not just their number.
    QList<QByteArray> paths() const
    {
        QList<QByteArray> result;
        for (const auto& request : service.requests())
            result.append(request.path);
        return result;
    }
    // The steps run in this order and stop at the first that fails. Waiting for the socket matters
    // because the session is connected before its conversation has asked for one, and tests read
    // sockets.first() right after this call.
    bool connect()
    {
        serveAssistant();
        storeCookie();
        // Connected once the conversation has asked for its first socket.
        return finish([&](auto done) { session->open(done); }) &&
               session->state() == State::Connected &&
               QTest::qWaitFor([&] { return sockets.sockets.size() == 1; }, 5000);
    }
};

} // namespace

class TestStagingSession : public QObject {
    Q_OBJECT
private slots:
    void startsSignedOut()
    {
        Fixture f;
        QCOMPARE(f.session->state(), State::SignedOut);
        QVERIFY(!f.session->identity());
        QVERIFY(!f.session->conversation());
        QVERIFY(!f.session->error());
        QVERIFY(!f.session->needsAssistant());
        QVERIFY(!f.session->needsCompanySignIn());
        QCOMPARE(f.session->api().endpoint(), f.service.endpoint());
        QVERIFY(f.session->socketFactory());
    }

    // Nothing is stored, so restore finishes without opening anything. The unchanged generation
    // and the silent state signal show that no open was begun and dropped again.
    void restoreWithoutCookiesSendsNothing()
    {
        Fixture f;
        f.serveAssistant();
        QSignalSpy state(f.session.get(), &StagingSession::stateChanged);
        const QUuid generation = f.session->generation();
        QVERIFY(finish([&](auto done) { f.session->restore(done); }));
        QCOMPARE(f.session->state(), State::SignedOut);
        QCOMPARE(state.count(), 0);
        QCOMPARE(f.session->generation(), generation);
        QVERIFY(f.service.requests().isEmpty());
    }

    // The road at launch: any stored cookie opens the session, the identity first, then the
    // agents; the assistant's conversation gets its sockets from the session's factory.
    void restoreWithCookiesOpensTheAssistant_data()
    {
        // Restore asks whether there is any cookie, not whether one fits the service, so both rows
        // have to end connected.
        QTest::addColumn<QString>("cookieDomain");
        QTest::newRow("service cookie") << QStringLiteral("127.0.0.1");
        QTest::newRow("cookie of another domain") << QStringLiteral("elsewhere.example");
    }
    void restoreWithCookiesOpensTheAssistant()
    {
        QFETCH(QString, cookieDomain);
        Fixture f;
        f.serveAssistant();
        f.session->api().cookieStorage()->setCookies({cookie(cookieDomain)});
        QList<State> states;
        // The handler reads the property instead of a signal argument, so the new state must
        // already be in place when the signal is sent.
        QObject::connect(f.session.get(), &StagingSession::stateChanged,
                         [&] { states.append(f.session->state()); });
        QSignalSpy conversationChanged(f.session.get(), &StagingSession::conversationChanged);

        f.session->restore();
        // Opening is set before restore returns, without waiting for an answer.
        QCOMPARE(f.session->state(), State::Opening);
        QTRY_COMPARE(f.session->state(), State::Connected);

        QCOMPARE(states, (QList<State>{State::Opening, State::Connected}));
        QCOMPARE(f.paths(), (QList<QByteArray>{mePath, agentsPath}));
        QCOMPARE(f.session->identity()->user.name, QStringLiteral("Ada"));
        QVERIFY(!f.session->error());
        QCOMPARE(conversationChanged.count(), 1);
        LiveConversation* conversation = f.session->conversation();
        QVERIFY(conversation);
        QCOMPARE(conversation->agent().id, assistantId);
        // The addresses are compared: the conversation has to work on the session's own API
        // object, and with it on the same cookies, not on a copy.
        QCOMPARE(&conversation->api(), &f.session->api());
        QVERIFY(conversation->onSessionExpired);
        // Started: its first connection attempt asks the session's factory for the assistant.
        QTRY_COMPARE(f.sockets.agents.size(), 1);
        QCOMPARE(f.sockets.agents.first().id, assistantId);
        QVERIFY(conversation->connection() != LiveConversation::Connection::Stopped);
    }

    // Every outcome of an open that does not reach a conversation, with its text and flags;
    // the generic failures are logged with the error's description and nothing secret.
    void openOutcomes_data()
    {
        QTest::addColumn<QByteArray>("failingPath");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("needsAssistant");
        QTest::addColumn<bool>("needsCompanySignIn");
        QTest::addColumn<bool>("cookiesKept");
        // A null string in the error column stands for no error at all.
        QTest::addColumn<QString>("logged"); // empty: no line

        const QString workspace = QStringLiteral(
            "This account doesn’t have a Vorla workspace yet. Set one up on the web, then try "
            "again.");
        const QString sso =
            QStringLiteral("Your company signs in with SSO. Choose Sign in with SSO below.");
        const QString generic =
            QStringLiteral("Couldn’t open your assistant. Check your connection and try again.");
        const QString failed = QStringLiteral("Opening the assistant failed: ");

        QTest::newRow("me 401") << mePath << 401 << QByteArray() << State::SignedOut << QString()
                                << false << false << false << QString();
        QTest::newRow("agents 401") << agentsPath << 401 << QByteArray() << State::SignedOut
                                    << QString() << false << false << false << QString();
        QTest::newRow("me 403") << mePath << 403 << QByteArray() << State::Recovery << workspace
                                << true << false << true << QString();
        // A type that is not one of the SSO problems is treated like an empty body, so the member
        // is told about the workspace.
        QTest::newRow("agents 403")
            << agentsPath << 403 << QByteArray(R"({"type":"other"})") << State::Recovery
            << workspace << true << false << true << QString();
        QTest::newRow("me 403 home sso")
            << mePath << 403 << QByteArray(R"({"type":"urn:vorla:problem:home-sso-required"})")
            << State::Recovery << sso << false << true << true << QString();
        QTest::newRow("agents 403 organization sso")
            << agentsPath << 403
            << QByteArray(R"({"type":"urn:vorla:problem:organization-sso-required"})")
            << State::Recovery << sso << false << true << true << QString();
        QTest::newRow("me 500")
            << mePath << 500 << QByteArray() << State::Recovery << generic << false << false << true
            << failed + "Vorla could not complete the request (500). Please try again.";
        QTest::newRow("agents 503")
            << agentsPath << 503 << QByteArray() << State::Recovery << generic << false << false
            << true << failed + "Vorla could not complete the request (503). Please try again.";
        // The error code in the body decides the logged sentence here, where the two rows above
        // get one built from the status.
        QTest::newRow("me with an error code")
            << mePath << 409 << QByteArray(R"({"error":"file_missing"})") << State::Recovery
            << generic << false << false << true << failed + "This file is no longer available.";
        // The body quotes a value; the log names only what failed and where.
        QTest::newRow("me undecodable")
            << mePath << 200
            << QByteArray(R"({"user":{"id":"c00kie-s3cret-value"},"activeOrganization":{}})")
            << State::Recovery << generic << false << false << true
            << failed + "missing member at user.name";
        // The JSON is well formed, but an object stands where a list is expected. The fault is at
        // the top level, so the message names no member.
        QTest::newRow("agents not a list")
            << agentsPath << 200 << QByteArray(R"({"agents":[]})") << State::Recovery << generic
            << false << false << true << failed + "wrong type";
        // Both requests succeed and nothing failed, so there is neither an error text nor a log
        // line. The flag alone tells that the account has no assistant.
        QTest::newRow("no assistant") << agentsPath << 200 << noAssistantBody << State::Recovery
                                      << QString() << true << false << true << QString();
    }
    void openOutcomes()
    {
        QFETCH(QByteArray, failingPath);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(State, state);
        QFETCH(QString, error);
        QFETCH(bool, needsAssistant);
        QFETCH(bool, needsCompanySignIn);
        QFETCH(bool, cookiesKept);
        QFETCH(QString, logged);

        Fixture f;
        f.serveAssistant();
        // Replaces one of the two scripts set just above. The other still answers 200, so the
        // row's failure is the only one.
        f.service.route("GET", failingPath, ScriptedResponse::json(status, body));
        f.storeCookie();
        LogCapture log;

        QVERIFY(finish([&](auto done) { f.session->restore(done); }));

        QCOMPARE(f.session->state(), state);
        // QString() in the table is null and maps to an empty optional, so an error that is set
        // but blank would not pass for no error.
        QCOMPARE(f.session->error(), error.isNull() ? std::nullopt : std::optional<QString>(error));
        QCOMPARE(f.session->needsAssistant(), needsAssistant);
        QCOMPARE(f.session->needsCompanySignIn(), needsCompanySignIn);
        QCOMPARE(f.cookieCount(), cookiesKept ? 1 : 0);
        QVERIFY(!f.session->conversation());
        QVERIFY(f.sockets.agents.isEmpty());
        // The identity is the new one only where both answers came in.
        const bool bothAnswered =
            failingPath == agentsPath && status == 200 && body == noAssistantBody;
        // With "agents 503" the identity request itself succeeded, and the session must still hold
        // no identity: it is taken over once the agents have been read too.
        QCOMPARE(f.session->identity().has_value(), bothAnswered);
        // The failing request is the last one made, so when the identity fails the agents are not
        // asked for.
        QCOMPARE(f.paths().last(), failingPath);

        if (logged.isEmpty()) {
            QCOMPARE(log.lines.size(), 0);
        } else {
            QCOMPARE(log.lines.size(), 1);
            QCOMPARE(log.lines.first().type, QtCriticalMsg);
            QCOMPARE(log.lines.first().text, logged);
            QVERIFY(!log.lines.first().text.contains(QString::fromLatin1(cookieValue)));
        }
    }

    void transportFailureIsLoggedAndGeneric()
    {
        TestClock clock;
        quint16 port = 0;
        {
            // The inner service takes a free port and releases it at the end of the block. The
            // session then knocks at a port where nothing listens and gets a transport error
            // instead of an HTTP answer.
            FakeService gone;
            port = gone.port();
        }
        StagingSession session(
            VorlaCore::Endpoint(QStringLiteral("http"), QStringLiteral("127.0.0.1"), port), clock);
        LogCapture log;
        // No cookie is stored, yet the request goes out: the check for cookies belongs to restore,
        // not to open.
        QVERIFY(finish([&](auto done) { session.open(done); }));
        QCOMPARE(session.state(), State::Recovery);
        QCOMPARE(session.error(), StagingSession::openFailedText);
        QCOMPARE(log.lines.size(), 1);
        // What follows the prefix comes from the network layer and can differ between platforms,
        // so it is not compared.
        QVERIFY(log.lines.first().text.startsWith(u"Opening the assistant failed: "));
    }

    // An open while connected stops the running conversation before anything else, keeps
    // the identity until the new one arrives, and keeps it when the new open fails.
    void openWhileConnectedStopsTheConversation()
    {
        Fixture f;
        QVERIFY(f.connect());
        const auto identity = f.session->identity();
        // A QPointer turns null when its object is deleted, which lets the test tell a
        // conversation that is stopped from one that is gone.
        QPointer<LiveConversation> first = f.session->conversation();
        f.service.route("GET", mePath, ScriptedResponse::json(200, identityBody("Grace")));
        f.service.route("GET", agentsPath, ScriptedResponse::json(403, {}));

        bool over = false;
        // Called without finish, because the checks below are about the moment before the first
        // answer comes in.
        f.session->open([&over] { over = true; });
        QCOMPARE(f.session->state(), State::Opening);
        QVERIFY(!f.session->conversation());
        // The session has already let go of the conversation, but the object must still exist
        // here. It is deleted on a later turn of the event loop.
        QVERIFY(first);
        QCOMPARE(first->connection(), LiveConversation::Connection::Stopped);
        QCOMPARE(f.session->identity(), identity);

        QTRY_VERIFY(over);
        QCOMPARE(f.session->state(), State::Recovery);
        QVERIFY(f.session->needsAssistant());
        QCOMPARE(f.session->identity(), identity); // the agents failed: Ada still
        QTRY_VERIFY(!first);                       // dropped once the event loop came round
    }

    // Two opens in quick succession: only the second one's outcome reaches the properties,
    // also when the first one's answer (an answer or a failure) comes in last.
    void newerOpenWins_data()
    {
        QTest::addColumn<ScriptedResponse>("firstAnswer");
        QTest::newRow("first fails last")
            << ScriptedResponse{500, {}, {}, std::chrono::milliseconds(300)};
        QTest::newRow("first signed out last")
            << ScriptedResponse{401, {}, {}, std::chrono::milliseconds(300)};
        // If this late answer got through, the name would read Grace instead of Ada. The two rows
        // above would show up as an error or as a loss of the cookie.
        QTest::newRow("first succeeds last")
            << ScriptedResponse{200, {}, identityBody("Grace"), std::chrono::milliseconds(300)};
    }
    void newerOpenWins()
    {
        QFETCH(ScriptedResponse, firstAnswer);
        Fixture f;
        // The answers are handed out by order of request: the first open gets the one delayed by
        // 300 ms, the second one is answered at once.
        f.service.routeSequence("GET", mePath,
                                {firstAnswer, ScriptedResponse::json(200, identityBody())});
        f.service.route("GET", agentsPath, ScriptedResponse::json(200, agentsBody));
        f.storeCookie();
        LogCapture log;

        bool firstOver = false;
        f.session->open([&firstOver] { firstOver = true; });
        QVERIFY(finish([&](auto done) { f.session->open(done); }));
        QCOMPARE(f.session->state(), State::Connected);
        LiveConversation* conversation = f.session->conversation();
        // Makes sure the order really was the intended one. Had the first open ended already, the
        // checks below would prove nothing.
        QVERIFY(!firstOver);

        // The spies are created after the second open has finished, so whatever they count can
        // only come from the first one's late answer.
        QSignalSpy anyChange(f.session.get(), &StagingSession::stateChanged);
        QSignalSpy identityChanged(f.session.get(), &StagingSession::identityChanged);
        QSignalSpy conversationChanged(f.session.get(), &StagingSession::conversationChanged);
        // The older open still reports that it is over, although its outcome is dropped. A caller
        // waiting for its callback is not left hanging.
        QTRY_VERIFY_WITH_TIMEOUT(firstOver, 5000);

        QCOMPARE(f.session->state(), State::Connected);
        QCOMPARE(f.session->identity()->user.name, QStringLiteral("Ada"));
        QCOMPARE(f.session->conversation(), conversation);
        QVERIFY(!f.session->error());
        QCOMPARE(f.cookieCount(), 1);
        QCOMPARE(anyChange.count(), 0);
        QCOMPARE(identityChanged.count(), 0);
        QCOMPARE(conversationChanged.count(), 0);
        QCOMPARE(log.lines.size(), 0);
    }

    // The end of the session renews the generation too: an open still under way then lands
    // nowhere.
    void endOfSessionDropsAnOpenUnderWay()
    {
        Fixture f;
        // The delay of 200 ms keeps the identity request under way while endSession runs.
        f.service.route("GET", mePath,
                        ScriptedResponse{200, {}, identityBody(), std::chrono::milliseconds(200)});
        f.service.route("GET", agentsPath, ScriptedResponse::json(200, agentsBody));
        f.storeCookie();
        bool over = false;
        f.session->open([&over] { over = true; });
        f.session->endSession();
        QCOMPARE(f.session->state(), State::SignedOut);
        // The callback still comes after the session has ended. The checks are repeated behind it
        // because a late identity could have revived the session by then.
        QTRY_VERIFY(over);
        QCOMPARE(f.session->state(), State::SignedOut);
        QVERIFY(!f.session->identity());
        QVERIFY(!f.session->conversation());
    }

    void signInWithGoogleOpens()
    {
        Fixture f;
        f.serveAssistant();
        // The cookie arrives with the sign-in answer and none was stored before, so the requests
        // that follow can only have it from here.
        f.service.route("POST", signInPath,
                        ScriptedResponse::json(200, "{}",
                                               {{"Set-Cookie", "skelvane.session=" + cookieValue +
                                                                   "; Path=/; HttpOnly"}}));
        LogCapture log;
        QVERIFY(finish([&](auto done) { f.session->signInWithGoogle(googleToken, done); }));

        QCOMPARE(f.paths(), (QList<QByteArray>{signInPath, mePath, agentsPath}));
        QVERIFY(f.service.requests().first().body.contains(googleToken.toUtf8()));
        // Index 1 is the identity request, the first to go out after the sign-in. It has to carry
        // the cookie that was just set.
        QCOMPARE(f.service.requests().at(1).cookies.value("skelvane.session"), cookieValue);
        QCOMPARE(f.session->state(), State::Connected);
        QVERIFY(f.session->conversation());
        QCOMPARE(log.lines.size(), 0);
    }

    void signInWithGoogleWhileOpeningIsIgnored()
    {
        Fixture f;
        f.service.route("GET", mePath,
                        ScriptedResponse{200, {}, identityBody(), std::chrono::milliseconds(100)});
        f.service.route("GET", agentsPath, ScriptedResponse::json(200, agentsBody));
        bool over = false;
        f.session->open([&over] { over = true; });
        // Read after the open has started, so the comparison below shows that the ignored sign-in
        // does not disturb the open under way.
        const QUuid generation = f.session->generation();
        QSignalSpy errorChanged(f.session.get(), &StagingSession::errorChanged);

        bool ignored = false;
        f.session->signInWithGoogle(googleToken, [&ignored] { ignored = true; });
        // There is no wait in between: an ignored sign-in calls done before it returns.
        QVERIFY(ignored);
        QCOMPARE(f.session->state(), State::Opening);
        QCOMPARE(f.session->generation(), generation);
        QTRY_VERIFY(over);
        QCOMPARE(f.session->state(), State::Connected);
        QVERIFY(f.service.requestsTo(signInPath).isEmpty());
        QCOMPARE(errorChanged.count(), 0);
    }

    // A refused token ends the session: no cookies, signed out, the sign-in sentence, and a
    // log line that names the failure but never the token.
    void signInWithGoogleFails_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("logged");
        // The member reads the same sentence for both statuses, and the cause shows in the log
        // alone.
        QTest::newRow("401") << 401
                             << QStringLiteral(
                                    "Sign-in failed: Your session has expired. Please sign in "
                                    "again.");
        QTest::newRow("500") << 500
                             << QStringLiteral("Sign-in failed: Vorla could not complete the "
                                               "request (500). Please try again.");
    }
    void signInWithGoogleFails()
    {
        QFETCH(int, status);
        QFETCH(QString, logged);
        Fixture f;
        // Starting from a connected session shows that a refused token takes down what was there
        // before: cookies, identity and conversation.
        QVERIFY(f.connect());
        QPointer<LiveConversation> conversation = f.session->conversation();
        f.service.route("POST", signInPath, ScriptedResponse::json(status, {}));
        LogCapture log;

        QVERIFY(finish([&](auto done) { f.session->signInWithGoogle(googleToken, done); }));

        QCOMPARE(f.session->state(), State::SignedOut);
        QCOMPARE(f.session->error(),
                 QStringLiteral("Sign-in could not complete. Please try again."));
        QCOMPARE(f.cookieCount(), 0);
        QVERIFY(!f.session->identity());
        QVERIFY(!f.session->conversation());
        // 1001 is the WebSocket close code for an endpoint that is going away. The conversation is
        // deleted by now, and the socket can be read because the recorder still holds it.
        QCOMPARE(f.sockets.sockets.first()->cancelledWith, 1001); // stopped before it went
        QVERIFY(!conversation);
        QCOMPARE(log.lines.size(), 1);
        QCOMPARE(log.lines.first().type, QtCriticalMsg);
        QCOMPARE(log.lines.first().text, logged);
        QVERIFY(!log.lines.first().text.contains(googleToken));
    }

    // 2xx ends the session; so does 401, since the service holds no session any more and the
    // member could never sign out of it; any other failure keeps everything and says so.
    void signOut_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ended");
        QTest::newRow("204") << 204 << true;
        QTest::newRow("200") << 200 << true;
        QTest::newRow("401") << 401 << true;
        // A 403 is not taken for the end of the session, unlike a 401, so the member stays
        // connected.
        QTest::newRow("403") << 403 << false;
        QTest::newRow("500") << 500 << false;
    }
    void signOut()
    {
        QFETCH(int, status);
        QFETCH(bool, ended);
        Fixture f;
        QVERIFY(f.connect());
        LiveConversation* conversation = f.session->conversation();
        const auto identity = f.session->identity();
        f.service.route("POST", signOutPath, ScriptedResponse::json(status, {}));
        QSignalSpy errorChanged(f.session.get(), &StagingSession::errorChanged);
        LogCapture log;

        QVERIFY(finish([&](auto done) { f.session->signOut(done); }));
        QCOMPARE(f.service.requestsTo(signOutPath).size(), 1);

        if (ended) {
            QCOMPARE(f.session->state(), State::SignedOut);
            QVERIFY(!f.session->error());
            // Signing out cleanly must not touch the error property, not even to clear a value
            // that is already empty.
            QCOMPARE(errorChanged.count(), 0);
            QCOMPARE(f.cookieCount(), 0);
            QVERIFY(!f.session->conversation());
            QCOMPARE(f.sockets.sockets.first()->cancelledWith, 1001);
            QVERIFY(!f.session->identity());
        } else {
            QCOMPARE(f.session->state(), State::Connected);
            QCOMPARE(f.session->error(), QStringLiteral("Couldn’t sign out. Please try again."));
            QCOMPARE(f.cookieCount(), 1);
            QCOMPARE(f.session->conversation(), conversation);
            QVERIFY(conversation->connection() != LiveConversation::Connection::Stopped);
            // No close code was recorded, so the running conversation was not stopped and started
            // again behind the failed attempt.
            QVERIFY(!f.sockets.sockets.first()->cancelledWith);
            QCOMPARE(f.session->identity(), identity);

            // Failing again writes the same sentence: no news.
            QVERIFY(finish([&](auto done) { f.session->signOut(done); }));
            // Two failed attempts and one signal: the first sets the sentence, the second finds it
            // already there.
            QCOMPARE(errorChanged.count(), 1);
        }
        // This holds for the failing rows too: a refused sign-out is shown to the member but not
        // logged.
        QCOMPARE(log.lines.size(), 0);
    }

    // The conversation reports the end of the session from inside its own handling: the
    // session ends, and the conversation lives until that call has returned.
    void expiredSessionEndsItWithoutDeletingTheCaller()
    {
        Fixture f;
        QVERIFY(f.connect());
        QPointer<LiveConversation> conversation = f.session->conversation();
        QSignalSpy conversationChanged(f.session.get(), &StagingSession::conversationChanged);
        const QUuid generation = f.session->generation();

        // Called through the member, as the conversation does it. Deleting the conversation at
        // once would destroy this function object while it is still running.
        conversation->onSessionExpired();

        QVERIFY(conversation); // still alive for the rest of its handler
        QCOMPARE(conversation->connection(), LiveConversation::Connection::Stopped);
        QCOMPARE(f.session->state(), State::SignedOut);
        QVERIFY(!f.session->conversation());
        QCOMPARE(conversationChanged.count(), 1);
        QVERIFY(!f.session->identity());
        QCOMPARE(f.cookieCount(), 0);
        // The renewed generation is what makes answers still under way for the old session count
        // for nothing.
        QVERIFY(f.session->generation() != generation);
        QTRY_VERIFY(!conversation);
    }

    void expiredCallbackAfterTheSessionIsGoneDoesNothing()
    {
        Fixture f;
        QVERIFY(f.connect());
        // A copy, because the original goes away with the conversation when the session is reset.
        const std::function<void()> callback = f.session->conversation()->onSessionExpired;
        f.session.reset();
        // There is nothing left to compare. The test passes if the call returns, which it can do
        // only if the callback notices that its session is gone.
        callback();
    }

    // The whole road without a window, over the real chat socket: stored cookies, restore,
    // the identity, the agents, the assistant's socket, "ready" and its history, a voice
    // message uploaded and sent, "accepted", the assistant's answer and the end of its
    // activity, and the reply handed over once with its preview text.
    void endToEndVoiceReply()
    {
        // Comes before the first connection, since the TLS handshake would otherwise reject the
        // test certificate.
        FakeService::trustTestCertificate();
        FakeService service;
        service.serveTls(); // the chat socket is always wss
        TestClock clock;
        const QByteArray webchat = "/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e/webchat";
        service.route("GET", mePath, ScriptedResponse::json(200, identityBody()));
        service.route("GET", agentsPath, ScriptedResponse::json(200, agentsBody));
        service.route("GET", webchat + "/history",
                      ScriptedResponse::json(200, R"({"messages":[],"nextCursor":null})"));
        // The size fits the clip made below: 1600 samples of 16 bits are 3200 bytes, and a WAV
        // header adds 44.
        service.route("POST", webchat + "/media",
                      ScriptedResponse::json(200, R"({"id":"med_voice","mimeType":"audio/wav",)"
                                                  R"("sizeBytes":3244,)"
                                                  R"("expiresAt":"2026-01-02T12:00:00Z"})"));
        // Both lists are filled from the service's signals. The connection is made before the
        // session opens, so that the first socket and its first frame are not missed.
        QList<QWebSocket*> peers;
        QList<QString> frames;
        QObject::connect(&service, &FakeService::webSocketConnected, [&](QWebSocket* peer) {
            peers.append(peer);
            QObject::connect(peer, &QWebSocket::textMessageReceived,
                             [&](const QString& frame) { frames.append(frame); });
        });

        // Without a factory argument the session makes its own sockets, which is what this test is
        // after.
        StagingSession session(service.endpoint(), clock);
        session.api().cookieStorage()->setCookies({cookie(QStringLiteral("127.0.0.1"))});
        session.restore();
        QTRY_COMPARE(session.state(), State::Connected);
        // The requests are checked by position, not as a whole list, because the conversation may
        // already have sent more by now.
        QCOMPARE(service.requests().at(0).path, mePath);
        QCOMPARE(service.requests().at(1).path, agentsPath);
        LiveConversation* conversation = session.conversation();
        QCOMPARE(conversation->agent().id, assistantId);
        QList<VorlaCore::ChatMessage> replies;
        // Set before the service sends anything over the socket, so no reply can be ready earlier.
        conversation->onReplyReady = [&](const VorlaCore::ChatMessage& reply) {
            replies.append(reply);
        };

        QTRY_COMPARE(peers.size(), 1);
        QCOMPARE(peers.first()->requestUrl().path(), QString::fromLatin1(webchat));
        QCOMPARE(peers.first()->requestUrl().query(), QStringLiteral("include_todos=true"));
        // The cookie has to travel with the WebSocket handshake as well as with the HTTP requests.
        QCOMPARE(peers.first()->request().rawHeader("Cookie"), "skelvane.session=" + cookieValue);
        // The watermark comes back as "through" in the history request checked below, which ties
        // the loaded history to the point where the socket took over.
        peers.first()->sendTextMessage(R"({"type":"ready","watermark":"wm_7"})");
        QTRY_COMPARE(conversation->connection(), LiveConversation::Connection::Connected);
        const auto history = service.requestsTo(webchat + "/history");
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().rawQuery, QByteArray("limit=100&through=wm_7"));

        const std::vector<float> samples(1600, 0.25f);
        auto clip = VoiceClip::fromSamples(samples);
        QVERIFY(clip);
        // One call does both steps: the clip is uploaded and the message with the returned media
        // id is sent, without a separate send.
        conversation->attachVoice(*clip);
        QTRY_COMPARE(frames.size(), 1);
        const auto uploads = service.requestsTo(webchat + "/media");
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads.first().body, clip->data());
        const QJsonObject sent = QJsonDocument::fromJson(frames.first().toUtf8()).object();
        QCOMPARE(sent.value(u"media").toArray().first().toObject().value(u"id").toString(),
                 QStringLiteral("med_voice"));
        // The client chooses the id of its message. The service repeats it in "accepted", and the
        // message stays pending until that arrives.
        const QString sentId = sent.value(u"id").toString();
        QVERIFY(conversation->pending());

        peers.first()->sendTextMessage(
            QStringLiteral(R"({"type":"accepted","id":"%1"})").arg(sentId));
        QTRY_VERIFY(!conversation->pending());
        QVERIFY(!conversation->voice());

        peers.first()->sendTextMessage(
            R"({"type":"message","message":{"id":"msg_reply","direction":"out",)"
            R"("text":"**Booked** the table for *two* at 7.","createdAt":"2026-01-01T12:00:01Z",)"
            R"("sequence":2}})");
        // Says that no activity is running any more and that the turn is completed. The reply has
        // to wait for this as well as for its text before it can be handed over.
        peers.first()->sendTextMessage(
            R"({"type":"activity","activity":{"expiresAt":0,)"
            R"("turns":[{"state":"completed","inputs":[{"messageId":"msg_reply"}]}]}})");
        QTRY_VERIFY(conversation->replyCandidate());
        QTRY_VERIFY(conversation->activityExpiresAt() == 0.0 && !conversation->awaitingReply());
        // The clock gives milliseconds and statusText takes seconds, hence the division. No status
        // text means that the conversation is at rest.
        QCOMPARE(conversation->statusText(clock.now().toMSecsSinceEpoch() / 1000.0), std::nullopt);

        // The steps of 749 ms and 1 ms pin the delay at exactly 750 ms. Time is moved by hand, so
        // a slow machine cannot change the result.
        clock.advance(749ms);
        QCOMPARE(replies.size(), 0);
        clock.advance(1ms);
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.first().id, QStringLiteral("msg_reply"));
        QCOMPARE(ReplyPreview::text(replies.first()),
                 QStringLiteral("Booked the table for two at 7."));
        // Well past the delay, a second handover of the same reply would show up here.
        clock.advance(5s);
        QCOMPARE(replies.size(), 1);
        QCOMPARE(session.state(), State::Connected);
    }

    // Writing a value a property already holds is no news.
    void notifiesOnlyOnChange()
    {
        Fixture f;
        f.serveAssistant();
        f.service.route("GET", agentsPath, ScriptedResponse::json(200, noAssistantBody));
        // The first open only brings the session to recovery with an identity. The spies come
        // after it and count what a second open with the same outcome changes.
        QVERIFY(finish([&](auto done) { f.session->open(done); }));
        QCOMPARE(f.session->state(), State::Recovery);
        QVERIFY(f.session->identity());

        QSignalSpy state(f.session.get(), &StagingSession::stateChanged);
        QSignalSpy error(f.session.get(), &StagingSession::errorChanged);
        QSignalSpy needsAssistant(f.session.get(), &StagingSession::needsAssistantChanged);
        QSignalSpy needsCompanySignIn(f.session.get(), &StagingSession::needsCompanySignInChanged);
        QSignalSpy identity(f.session.get(), &StagingSession::identityChanged);
        QSignalSpy conversation(f.session.get(), &StagingSession::conversationChanged);
        QVERIFY(finish([&](auto done) { f.session->open(done); }));

        QCOMPARE(f.session->state(), State::Recovery);
        QCOMPARE(state.count(), 2);          // opening, then recovery again
        QCOMPARE(needsAssistant.count(), 2); // cleared by the open, set by its outcome
        QCOMPARE(error.count(), 0);
        QCOMPARE(needsCompanySignIn.count(), 0);
        // The second answer is a new object with equal content, so identities must be compared by
        // value for this to stay at zero.
        QCOMPARE(identity.count(), 0); // the same member again
        QCOMPARE(conversation.count(), 0);
    }
};

// Unlike the preview tests, these need an application object, since network requests, sockets and
// single-shot timers depend on its event loop.
QTEST_MAIN(TestStagingSession)
#include "tst_staging_session.moc"
