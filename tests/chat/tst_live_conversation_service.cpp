#include "conversation/LiveConversation.h"

#include "FakeService.h"
#include "Fixtures.h"
#include "ScriptedChat.h"
#include "TestClock.h"

#include "api/APIClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QWebSocket>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using namespace RorUdad;
using VorlaTest::chatMessageJson;
using VorlaTest::FakeService;
using VorlaTest::RecordedRequest;
using VorlaTest::ScriptedResponse;
using VorlaTest::TestClock;
using Connection = LiveConversation::Connection;

namespace {

const QUuid agentId = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
const QByteArray webchat = "/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e/webchat";
const QByteArray historyPath = webchat + "/history";
const QByteArray mediaPath = webchat + "/media";
const QByteArray mePath = "/api/v1/me";
const QByteArray mediaRecord = R"({"id":"med_9","filename":"voice-note.wav",)"
                               R"("mimeType":"audio/wav","sizeBytes":3244,)"
                               R"("expiresAt":"2026-01-02T12:00:00Z"})";

QByteArray page(const QList<QJsonObject>& messages)
{
    QJsonArray list;
    for (const QJsonObject& message : messages)
        list.append(message);
    return QJsonDocument(QJsonObject{{"messages", list}}).toJson(QJsonDocument::Compact);
}

VoiceClip clip()
{
    std::vector<float> samples(800, -0.5f);
    return *VoiceClip::fromSamples(samples);
}

bool until(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 5000);
}

// The conversation's log lines while it lives; every other message goes on as before.
struct ConversationLog {
    static inline QList<std::pair<QtMsgType, QString>> lines;
    static inline QtMessageHandler previous = nullptr;

    ConversationLog()
    {
        lines.clear();
        previous = qInstallMessageHandler(capture);
    }
    ~ConversationLog() { qInstallMessageHandler(previous); }
    ConversationLog(const ConversationLog&) = delete;
    ConversationLog& operator=(const ConversationLog&) = delete;

    static void capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (qstrcmp(context.category, "ai.vorla.desktop.conversation") == 0)
            lines.append({type, text});
        else
            previous(type, context, text);
    }
};

// The conversation with its default socket factory against the fake service over TLS, as
// production runs it: real HTTP and a real WebSocket on the loopback address.
struct Road {
    FakeService service;
    std::unique_ptr<VorlaCore::APIClient> client;
    TestClock clock;
    std::unique_ptr<LiveConversation> conversation;
    QList<QStringList> frames; // per connection, what the service received
    int sendFailures = 0;
    int expiries = 0;

    Road()
    {
        service.serveTls();
        client = std::make_unique<VorlaCore::APIClient>(service.endpoint());
        service.route("GET", mePath,
                      ScriptedResponse::json(200, VorlaTest::fixtureBytes("wire/identity.json")));
        service.route("POST", mediaPath, ScriptedResponse::json(200, mediaRecord));
        service.route("GET", historyPath, ScriptedResponse::json(200, page({})));
        QObject::connect(&service, &FakeService::webSocketConnected, [this](QWebSocket* socket) {
            const auto index = frames.size();
            frames.append(QStringList());
            QObject::connect(socket, &QWebSocket::textMessageReceived,
                             [this, index](const QString& text) { frames[index].append(text); });
        });
        conversation = std::make_unique<LiveConversation>(
            *client, VorlaCore::Agent{agentId, "Vorla", "assistant", true, false}, clock);
        conversation->onSendFailure = [this] { ++sendFailures; };
        conversation->onSessionExpired = [this] { ++expiries; };
    }

    LiveConversation& c() { return *conversation; }

    QWebSocket* server(std::size_t count)
    {
        if (!until([&] { return service.webSockets().size() >= count; }))
            return nullptr;
        return service.webSockets().at(count - 1).get();
    }

    bool sendsReady(std::size_t connection)
    {
        QWebSocket* socket = server(connection);
        if (!socket)
            return false;
        socket->sendTextMessage(QStringLiteral(R"({"type":"ready","watermark":"wm_1"})"));
        return until([this] { return conversation->connection() == Connection::Connected; });
    }

    // The service's side closes; the conversation probes and waits 2 s, then reconnects.
    bool reconnects(std::size_t next, std::chrono::milliseconds wait = 2s)
    {
        if (!until(
                [&] { return clock.pendingCount() > 0 && !service.requestsTo(mePath).isEmpty(); }))
            return false;
        clock.advance(wait);
        return server(next) != nullptr;
    }

    QString pendingId() const
    {
        return conversation->pending() ? conversation->pending()->id : QString();
    }
};

} // namespace

class LiveConversationServiceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { FakeService::trustTestCertificate(); }

    void voiceUploadedSentAndAccepted();
    void unacceptedVoiceRestoredThenRetriedWithSameId();
    void uploadFailureKeepsClip();
    void clipWhileDisconnectedIsKept();

    void closeBeforeReady();
    void closeDuringCatchUp();
    void closeAfterSendBeforeAcceptance();
    void closeCodes_data();
    void closeCodes();
    void garbageHistoryAfterRestoreKeepsTheRecording();
    void undecodableAnswerIsLoggedOncePerAttempt_data();
    void undecodableAnswerIsLoggedOncePerAttempt();
};

void LiveConversationServiceTest::voiceUploadedSentAndAccepted()
{
    Road road;
    road.c().start();
    QVERIFY(road.sendsReady(1));
    const auto opened = road.service.webSockets().at(0).get();
    QCOMPARE(opened->requestUrl().query(), QStringLiteral("include_todos=true"));
    QCOMPARE(road.service.requestsTo(historyPath).at(0).rawQuery,
             QByteArray("limit=100&through=wm_1"));

    const VoiceClip recording = clip();
    road.c().attachVoice(recording);
    QVERIFY(until([&] { return road.frames.value(0).size() == 1; }));
    const auto uploads = road.service.requestsTo(mediaPath);
    QCOMPARE(uploads.size(), 1);
    QCOMPARE(uploads[0].method, QByteArray("POST"));
    QCOMPARE(uploads[0].body, recording.data());
    QCOMPARE(uploads[0].header("Content-Type"), QByteArray("application/octet-stream"));
    QCOMPARE(uploads[0].header("x-channel-media-type"), QByteArray("audio/wav"));
    QCOMPARE(uploads[0].header("x-channel-media-filename"), QByteArray("voice%2Dnote%2Ewav"));
    QCOMPARE(uploads[0].header("Accept"), QByteArray("application/json"));

    const QString id = road.pendingId();
    QCOMPARE(road.frames[0][0],
             QStringLiteral(R"({"id":"%1","media":[{"expiresAt":"2026-01-02T12:00:00Z",)"
                            R"("filename":"voice-note.wav","id":"med_9","mimeType":"audio/wav",)"
                            R"("sizeBytes":3244}],"text":"","type":"send"})")
                 .arg(id));

    road.server(1)->sendTextMessage(QStringLiteral(R"({"type":"accepted","id":"%1"})").arg(id));
    QVERIFY(until([&] { return !road.c().pending(); }));
    road.clock.advance(20s);
    QCOMPARE(road.sendFailures, 0);
    QVERIFY(!road.c().error());
    QVERIFY(!road.c().voice());
    QCOMPARE(road.frames[0].size(), 1);
}

void LiveConversationServiceTest::unacceptedVoiceRestoredThenRetriedWithSameId()
{
    Road road;
    road.c().start();
    QVERIFY(road.sendsReady(1));
    road.c().attachVoice(clip());
    QVERIFY(until([&] { return road.frames.value(0).size() == 1 && road.clock.pendingCount(); }));
    const QString id = road.pendingId();
    road.clock.advance(20s);
    QVERIFY(!road.c().pending());
    QCOMPARE(*road.c().error(), QStringLiteral("Delivery wasn’t confirmed. Your message is "
                                               "restored; check chat before retrying."));
    QCOMPARE(road.sendFailures, 1);
    QVERIFY(road.c().voice() && road.c().voice()->media());

    road.c().send(true);
    QVERIFY(until([&] { return road.frames[0].size() == 2; }));
    QCOMPARE(QJsonDocument::fromJson(road.frames[0][1].toUtf8()).object().value("id").toString(),
             id);
    QCOMPARE(road.service.requestsTo(mediaPath).size(), 1);
}

void LiveConversationServiceTest::uploadFailureKeepsClip()
{
    Road road;
    road.service.route("POST", mediaPath, ScriptedResponse::json(500, "{}"));
    road.c().start();
    QVERIFY(road.sendsReady(1));
    const VoiceClip recording = clip();
    road.c().attachVoice(recording);
    QVERIFY(until([&] { return !road.c().uploading(); }));
    QCOMPARE(road.c().voice()->id(), recording.id());
    QCOMPARE(*road.c().error(), QStringLiteral("Voice upload didn’t complete. Your recording is "
                                               "still here; try Send again."));
    QCOMPARE(road.sendFailures, 1);
    QVERIFY(road.frames.value(0).isEmpty());
}

void LiveConversationServiceTest::clipWhileDisconnectedIsKept()
{
    Road road;
    road.c().start();
    QVERIFY(road.server(1));
    const VoiceClip recording = clip();
    road.c().attachVoice(recording);
    QCOMPARE(road.c().voice()->id(), recording.id());
    QCOMPARE(*road.c().error(),
             QStringLiteral("Reconnect to send your recording. It is still here."));
    QCOMPARE(road.sendFailures, 1);
    QTest::qWait(100);
    QVERIFY(road.service.requestsTo(mediaPath).isEmpty());
}

void LiveConversationServiceTest::closeBeforeReady()
{
    Road road;
    road.c().start();
    road.server(1)->close(QWebSocketProtocol::CloseCodeAbnormalDisconnection);
    QVERIFY(road.reconnects(2));
    QCOMPARE(road.c().connection(), Connection::Connecting);
    QVERIFY(road.sendsReady(2));
}

void LiveConversationServiceTest::closeDuringCatchUp()
{
    Road road;
    road.service.route("GET", historyPath, [](const RecordedRequest&) {
        return ScriptedResponse{200,
                                {{"Content-Type", "application/json"}},
                                page({chatMessageJson("m1", "in", "x", 1)}),
                                300ms};
    });
    road.c().start();
    QWebSocket* server = road.server(1);
    server->sendTextMessage(QStringLiteral(R"({"type":"ready","watermark":"wm_1"})"));
    QVERIFY(until([&] { return road.service.requestsTo(historyPath).size() == 1; }));
    server->close(QWebSocketProtocol::CloseCodeGoingAway);
    // The catch-up finishes, then the next receive sees the closed socket.
    QVERIFY(until([&] { return road.c().historyLoaded(); }));
    QVERIFY(road.reconnects(2));
    QCOMPARE(road.c().connection(), Connection::Reconnecting);
    QVERIFY(road.sendsReady(2));
    QCOMPARE(road.c().messages().size(), 1);
}

void LiveConversationServiceTest::closeAfterSendBeforeAcceptance()
{
    Road road;
    road.c().start();
    QVERIFY(road.sendsReady(1));
    const VoiceClip recording = clip();
    road.c().attachVoice(recording);
    QVERIFY(until([&] { return road.frames.value(0).size() == 1; }));
    road.server(1)->close(QWebSocketProtocol::CloseCodeAbnormalDisconnection);
    QVERIFY(until([&] { return !road.c().pending(); }));
    QCOMPARE(road.c().voice()->id(), recording.id()); // the recording came back
    QCOMPARE(*road.c().error(), QStringLiteral("Delivery wasn’t confirmed. Your message is "
                                               "restored; reconnect before retrying."));
    QCOMPARE(road.sendFailures, 1);
    QVERIFY(road.reconnects(2));
    QVERIFY(road.sendsReady(2));
    road.c().send(true);
    QVERIFY(until([&] { return road.frames.value(1).size() == 1; }));
}

void LiveConversationServiceTest::closeCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("sessionEnded");
    QTest::newRow("1008 policy violation") << 1008 << true;
    QTest::newRow("1001 going away") << 1001 << false;
    QTest::newRow("1011 internal error") << 1011 << false;
}

void LiveConversationServiceTest::closeCodes()
{
    QFETCH(int, code);
    QFETCH(bool, sessionEnded);
    Road road;
    road.c().start();
    QVERIFY(road.sendsReady(1));
    road.server(1)->close(static_cast<QWebSocketProtocol::CloseCode>(code));
    if (sessionEnded) {
        QVERIFY(until([&] { return road.expiries == 1; }));
        QTest::qWait(100);
        QVERIFY(road.service.requestsTo(mePath).isEmpty());
        road.clock.advance(15s);
        QCOMPARE(road.service.webSockets().size(), size_t(1));
    } else {
        QVERIFY(road.reconnects(2));
        QCOMPARE(road.expiries, 0);
        QCOMPARE(*road.c().error(), QStringLiteral("Chat disconnected. Reconnecting…"));
        QVERIFY(road.sendsReady(2));
        QVERIFY(!road.c().error());
    }
}

// A restored recording survives a catch-up that fails too, and is sent once the service
// answers properly again.
void LiveConversationServiceTest::garbageHistoryAfterRestoreKeepsTheRecording()
{
    Road road;
    road.c().start();
    QVERIFY(road.sendsReady(1));
    const VoiceClip recording = clip();
    road.c().attachVoice(recording);
    QVERIFY(until([&] { return road.frames.value(0).size() == 1; }));
    road.service.route("GET", historyPath, ScriptedResponse::json(200, R"({"messages":7})"));
    road.server(1)->close(QWebSocketProtocol::CloseCodeGoingAway);
    QVERIFY(until([&] { return !road.c().pending(); }));
    QVERIFY(road.reconnects(2));

    road.service.clearRequests();
    road.server(2)->sendTextMessage(QStringLiteral(R"({"type":"ready","watermark":"wm_2"})"));
    QVERIFY(road.reconnects(3, 4s)); // the second wait in a row
    QCOMPARE(road.c().connection(), Connection::Reconnecting);
    QCOMPARE(road.c().voice()->id(), recording.id());
    QCOMPARE(road.c().error(), LiveConversation::connectionLostRestoreText);

    road.service.route("GET", historyPath, ScriptedResponse::json(200, page({})));
    QVERIFY(road.sendsReady(3));
    QCOMPARE(road.c().error(), LiveConversation::connectionLostRestoreText);
    road.c().send(true);
    QVERIFY(until([&] { return road.frames.value(2).size() == 1; }));
    QVERIFY(road.service.requestsTo(mediaPath).isEmpty()); // the upload is kept, not redone
}

void LiveConversationServiceTest::undecodableAnswerIsLoggedOncePerAttempt_data()
{
    QTest::addColumn<bool>("historyPage");
    QTest::addColumn<QString>("line");
    QTest::newRow("event frame") << false
                                 << QStringLiteral("Chat frame did not decode (wrong type at "
                                                   "message.sequence); dropping the connection "
                                                   "(attempt %1)");
    QTest::newRow("history page") << true
                                  << QStringLiteral("Chat history page did not decode (wrong "
                                                    "type at messages[0].sequence); dropping the "
                                                    "connection (attempt %1)");
}

// An answer that never decodes drops every connection; the log says what failed and where,
// once for each connection, and never what the message held.
void LiveConversationServiceTest::undecodableAnswerIsLoggedOncePerAttempt()
{
    QFETCH(bool, historyPage);
    QFETCH(QString, line);
    QJsonObject message = chatMessageJson("m-4711", "out", "The secret plan", 1);
    message.insert("sequence", "seq-4711");
    const QString frame = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"type", "message"}, {"message", message}}).toJson());

    ConversationLog log;
    Road road;
    if (historyPage)
        road.service.route("GET", historyPath, ScriptedResponse::json(200, page({message})));
    road.c().start();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QWebSocket* server = road.server(std::size_t(attempt));
        QVERIFY(server);
        server->sendTextMessage(historyPage ? QStringLiteral(R"({"type":"ready","watermark":"w"})")
                                            : frame);
        QVERIFY(until([&] {
            return road.service.requestsTo(mePath).size() == attempt &&
                   road.clock.pendingCount() > 0;
        }));
        QCOMPARE(ConversationLog::lines.size(), attempt);
        road.clock.advance(LiveConversation::backoffDelay(attempt - 1));
    }
    QVERIFY(road.server(4));
    QCOMPARE(road.c().connection(), Connection::Connecting); // never loaded

    QStringList expected;
    for (int attempt = 1; attempt <= 3; ++attempt)
        expected << line.arg(attempt);
    QStringList logged;
    for (const auto& [type, text] : std::as_const(ConversationLog::lines)) {
        QCOMPARE(type, QtWarningMsg);
        logged << text;
        for (const char* value : {"4711", "secret", "m-4711"})
            QVERIFY2(!text.contains(QLatin1StringView(value), Qt::CaseInsensitive),
                     qPrintable(text));
    }
    QCOMPARE(logged, expected);
}

QTEST_MAIN(LiveConversationServiceTest)
#include "tst_live_conversation_service.moc"
