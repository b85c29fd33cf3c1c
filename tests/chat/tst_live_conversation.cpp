#include "conversation/LiveConversation.h"

#include "FakeService.h"
#include "Fixtures.h"
#include "ScriptedChat.h"
#include "TestClock.h"

#include "api/APIClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <array>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using namespace RorUdad;
using VorlaCore::ChatMessage;
using VorlaTest::chatMessageJson;
using VorlaTest::FakeService;
using VorlaTest::RecordedRequest;
using VorlaTest::ScriptedChat;
using VorlaTest::ScriptedResponse;
using VorlaTest::TestClock;
using Connection = LiveConversation::Connection;

namespace {

const QUuid agentId = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
const QByteArray webchat = "/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e/webchat";
const QByteArray historyPath = webchat + "/history";
const QByteArray mediaPath = webchat + "/media";
const QByteArray mePath = "/api/v1/me";

QByteArray page(const QList<QJsonObject>& messages, const std::optional<QString>& cursor)
{
    QJsonArray list;
    for (const QJsonObject& message : messages)
        list.append(message);
    QJsonObject object{{"messages", list}};
    if (cursor)
        object.insert("nextCursor", *cursor);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray mediaRecord(const QString& id = QStringLiteral("med_1"))
{
    return QJsonDocument(QJsonObject{{"id", id},
                                     {"filename", "voice-note.wav"},
                                     {"mimeType", "audio/wav"},
                                     {"sizeBytes", 3244},
                                     {"expiresAt", "2026-01-02T12:00:00Z"}})
        .toJson(QJsonDocument::Compact);
}

VoiceClip clip(int samples = 1600)
{
    std::vector<float> data(size_t(samples), 0.25f);
    return *VoiceClip::fromSamples(data);
}

QJsonObject frameObject(const QString& frame)
{
    return QJsonDocument::fromJson(frame.toUtf8()).object();
}

// One conversation with its service: HTTP on the fake service, the socket scripted.
struct Harness {
    FakeService service;
    VorlaCore::APIClient client{service.endpoint()};
    TestClock clock;
    ScriptedChat chat;
    std::unique_ptr<LiveConversation> conversation;
    int sendFailures = 0;
    int expiries = 0;
    QList<ChatMessage> replies;
    std::function<ScriptedResponse(const RecordedRequest&)> history = [](const RecordedRequest&) {
        return ScriptedResponse::json(200, page({}, std::nullopt));
    };

    Harness()
    {
        service.route("GET", mePath,
                      ScriptedResponse::json(200, VorlaTest::fixtureBytes("wire/identity.json")));
        service.route("POST", mediaPath, ScriptedResponse::json(200, mediaRecord()));
        service.route("GET", historyPath,
                      [this](const RecordedRequest& request) { return history(request); });
        conversation = std::make_unique<LiveConversation>(
            client, VorlaCore::Agent{agentId, "Vorla", "assistant", true, false}, clock,
            chat.factory());
        conversation->onSendFailure = [this] { ++sendFailures; };
        conversation->onSessionExpired = [this] { ++expiries; };
        conversation->onReplyReady = [this](const ChatMessage& reply) { replies.append(reply); };
    }

    LiveConversation& c() { return *conversation; }

    static bool until(const std::function<bool()>& condition)
    {
        return QTest::qWaitFor(condition, 5000);
    }
    // Runs the queued socket callbacks.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Started, ready handled, history loaded.
    bool connect(const QString& watermark = QStringLiteral("wm_1"))
    {
        conversation->start();
        chat.sendsReady(watermark);
        return until([this] { return conversation->connection() == Connection::Connected; }) &&
               until([this] { return chat.socket().isWaitingForMessage(); });
    }

    qsizetype requestsTo(const QByteArray& path) const { return service.requestsTo(path).size(); }

    // Waits until the session probe has answered and the back-off wait is armed.
    bool waitForBackoff(int probes)
    {
        return until([&] { return requestsTo(mePath) == probes && clock.pendingCount() > 0; });
    }

    QString pendingId() const
    {
        return conversation->pending() ? conversation->pending()->id : QString();
    }
};

} // namespace

class LiveConversationTest : public QObject {
    Q_OBJECT

private slots:
    void newConversationIsIdle();
    void startTwiceMakesOneSocket();
    void firstReadyLoadsOnePage();
    void propertiesNotifyOnlyOnChange();

    void voiceSentAndAccepted();
    void unacceptedVoiceIsRestoredAfterTwentySeconds();
    void sleepAcrossPendingSendRestoresAtWake();
    void retryReusesIdWithoutUploadingAgain();
    void uploadFailureKeepsTheClip_data();
    void uploadFailureKeepsTheClip();
    void clipWhileDisconnectedIsKept();
    void secondClipIsDropped();
    void socketSendFailureRestores();
    void rejectedRestoresWithDetail();
    void restoreJoinsDraft();
    void canSendLimits_data();
    void canSendLimits();
    void discardIsRefusedDuringUpload();
    void stopDuringUploadKeepsTheClip();

    void backoffTimeline();
    void backoffStartsAgainAfterReady();
    void longRefusalWaitsFifteenSeconds();
    void backoffDelayIsCapped();
    void backoffAndReplyWatcherRunAtWake();
    void sessionEndedCloseCode();
    void probeSignedOutEndsSession();
    void failureWhilePendingRestores();
    void frameFaultsReconnect_data();
    void frameFaultsReconnect();
    void dataFrameIsHandledLikeText();
    void framesWaitWhileHistoryLoads();

    void catchUpPagesBackToOldest();
    void catchUpCursorMustDecrease_data();
    void catchUpCursorMustDecrease();
    void catchUpHistoryFailureReconnects();
    void catchUpReportsReply();
    void restoredMessageFoundInHistory();

    void replyWatcherTimeline();
    void replyWaitsForActivityToEnd();
    void messagesThatAreNotCandidates_data();
    void messagesThatAreNotCandidates();
    void candidateFollowsNewestVersion();
    void failureEndsReplyWatcher();
    void statusText();

    void healthyPingChangesNothing();
    void unansweredPingRestartsAfterThreeSeconds();
    void healthWhileReconnectingRestartsAtOnce();
    void healthAfterReplacedSocketDoesNothing();
    void stopRestoresAndIsIdempotent();

    void loadOlder();
    void loadOlderFailures_data();
    void loadOlderFailures();

    void ownerMayDeleteInsideCallbacks();
    void destroyedConversationIsNeverCalledBack();
};

void LiveConversationTest::newConversationIsIdle()
{
    Harness h;
    QCOMPARE(h.c().connection(), Connection::Connecting);
    QVERIFY(h.c().messages().isEmpty());
    QVERIFY(h.c().draft().isEmpty());
    QVERIFY(!h.c().voice());
    QVERIFY(!h.c().socket());
    QVERIFY(!h.c().canSend());
    QCOMPARE(h.chat.socketCount(), 0);
    QCOMPARE(h.clock.pendingCount(), 0);
}

void LiveConversationTest::startTwiceMakesOneSocket()
{
    Harness h;
    h.c().start();
    h.c().start();
    Harness::settle();
    QCOMPARE(h.chat.socketCount(), 1);
    QVERIFY(h.c().socket().get() == &h.chat.socket());
}

void LiveConversationTest::firstReadyLoadsOnePage()
{
    Harness h;
    h.history = [](const RecordedRequest&) {
        return ScriptedResponse::json(
            200, page({chatMessageJson("m1", "in", "hi", 1), chatMessageJson("m2", "out", "yo", 2)},
                      QStringLiteral("41")));
    };
    QVERIFY(h.connect(QStringLiteral("wm_7")));
    const auto requests = h.service.requestsTo(historyPath);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].rawQuery, QByteArray("limit=100&through=wm_7"));
    QCOMPARE(h.c().nextCursor(), std::optional<QString>(QStringLiteral("41")));
    QVERIFY(h.c().historyLoaded());
    QCOMPARE(h.c().messages().size(), 2);
    QVERIFY(h.replies.isEmpty());
    QVERIFY(!h.c().error());
}

void LiveConversationTest::propertiesNotifyOnlyOnChange()
{
    Harness h;
    QSignalSpy draft(&h.c(), &LiveConversation::draftChanged);
    QSignalSpy voice(&h.c(), &LiveConversation::voiceChanged);
    h.c().setDraft(QStringLiteral("a"));
    h.c().setDraft(QStringLiteral("a"));
    QCOMPARE(draft.size(), 1);
    h.c().discardVoice();
    h.c().discardVoice();
    QCOMPARE(voice.size(), 2); // a recording notifies on every write
}

void LiveConversationTest::voiceSentAndAccepted()
{
    Harness h;
    QVERIFY(h.connect());
    const VoiceClip recording = clip();
    h.c().attachVoice(recording);
    QVERIFY(h.c().uploading());
    QCOMPARE(h.c().statusText(0), std::optional<QString>(QStringLiteral("Sending")));
    QVERIFY(Harness::until([&] { return h.chat.socket().sentFrames().size() == 1; }));

    const auto uploads = h.service.requestsTo(mediaPath);
    QCOMPARE(uploads.size(), 1);
    QCOMPARE(uploads[0].body, recording.data());
    QCOMPARE(uploads[0].header("x-channel-media-type"), QByteArray("audio/wav"));
    QCOMPARE(uploads[0].header("x-channel-media-filename"), QByteArray("voice%2Dnote%2Ewav"));
    QCOMPARE(uploads[0].header("Content-Type"), QByteArray("application/octet-stream"));

    const QString id = h.pendingId();
    QVERIFY(VorlaCore::parseUuid(id).has_value());
    QCOMPARE(id, id.toLower());
    const QJsonObject frame = frameObject(h.chat.socket().sentFrames()[0]);
    QCOMPARE(frame,
             VorlaTest::jsonObject(QStringLiteral(R"({"type":"send","id":"%1","text":"","media":[)"
                                                  R"({"id":"med_1","filename":"voice-note.wav",)"
                                                  R"("mimeType":"audio/wav","sizeBytes":3244,)"
                                                  R"("expiresAt":"2026-01-02T12:00:00Z"}]})")
                                       .arg(id)
                                       .toUtf8()));
    const ChatMessage& pending = *h.c().pending();
    QCOMPARE(pending.direction, QStringLiteral("in"));
    QCOMPARE(pending.createdAt, QStringLiteral("2026-01-01T12:00:00Z"));
    QCOMPARE(pending.conversation->sourceId, std::optional<QString>(id));
    QCOMPARE(pending.conversation->channel, QStringLiteral("webchat"));
    QCOMPARE(pending.conversation->media.size(), 1);
    QVERIFY(!h.c().voice());
    QVERIFY(h.c().pendingVoice());
    QVERIFY(h.c().awaitingReply());

    h.chat.accepts(id);
    QVERIFY(Harness::until([&] { return !h.c().pending(); }));
    QVERIFY(!h.c().pendingRequest());
    QVERIFY(!h.c().pendingVoice());
    QCOMPARE(h.c().messages().size(), 1);
    QCOMPARE(h.c().messages()[0].id, id);
    h.clock.advance(20s);
    QCOMPARE(h.sendFailures, 0);
    QVERIFY(!h.c().error());
}

void LiveConversationTest::unacceptedVoiceIsRestoredAfterTwentySeconds()
{
    Harness h;
    QVERIFY(h.connect());
    h.c().setDraft(QStringLiteral("typed"));
    h.c().attachVoice(clip());
    QVERIFY(Harness::until([&] { return h.clock.pendingCount() == 1; })); // the deadline
    h.chat.accepts(QStringLiteral("someone-else"));
    Harness::settle();
    h.clock.advance(19'999ms);
    QVERIFY(h.c().pending());
    h.clock.advance(1ms);
    QVERIFY(!h.c().pending());
    QCOMPARE(h.c().error(), std::optional<QString>(LiveConversation::deliveryUnconfirmedText));
    QCOMPARE(*h.c().error(),
             QStringLiteral("Delivery wasn’t confirmed. Your message is restored; check chat "
                            "before retrying."));
    QCOMPARE(h.sendFailures, 1);
    QVERIFY(h.c().voice() && h.c().voice()->media());
    QCOMPARE(h.c().draft(), QStringLiteral("typed")); // a voice-only message leaves the draft
    QVERIFY(h.c().retry());
    QVERIFY(!h.c().awaitingReply());
}

// The machine sleeps 30 s across a pending send: the deadline falls due asleep, and the wake
// gives the message and its recording back.
void LiveConversationTest::sleepAcrossPendingSendRestoresAtWake()
{
    Harness h;
    QVERIFY(h.connect());
    const VoiceClip recording = clip();
    h.c().attachVoice(recording);
    QVERIFY(Harness::until([&] { return h.clock.pendingCount() == 1; })); // the deadline
    h.clock.advance(5s);
    h.clock.suspend(30s);
    h.clock.advance(1s);
    QVERIFY(h.c().pending()); // nothing ran asleep, nor after it before the wake
    QCOMPARE(h.sendFailures, 0);

    h.clock.wake();
    QVERIFY(!h.c().pending());
    QCOMPARE(h.c().error(), std::optional<QString>(LiveConversation::deliveryUnconfirmedText));
    QCOMPARE(h.sendFailures, 1);
    QVERIFY(h.c().voice() && h.c().voice()->media());
    QCOMPARE(h.c().voice()->id(), recording.id());
    QVERIFY(h.c().retry());
    QCOMPARE(h.clock.pendingCount(), 0);
}

void LiveConversationTest::retryReusesIdWithoutUploadingAgain()
{
    Harness h;
    QVERIFY(h.connect());
    h.c().attachVoice(clip());
    QVERIFY(Harness::until([&] { return h.clock.pendingCount() == 1; }));
    const QString first = h.pendingId();
    h.clock.advance(20s);
    QVERIFY(!h.c().pending());

    h.c().send(true);
    QVERIFY(h.c().pending()); // no upload: the recording kept its media
    QCOMPARE(h.pendingId(), first);
    QVERIFY(!h.c().retry());
    QVERIFY(!h.c().error());
    QVERIFY(Harness::until([&] { return h.chat.socket().sentFrames().size() == 2; }));
    QCOMPARE(frameObject(h.chat.socket().sentFrames()[1]).value("id").toString(), first);
    QCOMPARE(h.requestsTo(mediaPath), 1);

    // Different content gets a new id.
    QVERIFY(Harness::until([&] { return h.clock.pendingCount() == 1; }));
    h.clock.advance(20s);
    QVERIFY(h.c().retry());
    h.c().setDraft(QStringLiteral("and a word"));
    h.c().send(false);
    QVERIFY(h.c().pending());
    QVERIFY(h.pendingId() != first);
    QCOMPARE(h.c().pending()->text, QStringLiteral("and a word"));
    QVERIFY(h.c().draft().isEmpty());
}

void LiveConversationTest::uploadFailureKeepsTheClip_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("expires");
    QTest::newRow("server error") << 500 << QByteArray("{}") << false;
    QTest::newRow("body does not decode") << 200 << QByteArray(R"({"id":7})") << false;
    QTest::newRow("signed out") << 401 << QByteArray("{}") << true;
}

void LiveConversationTest::uploadFailureKeepsTheClip()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, expires);
    Harness h;
    h.service.route("POST", mediaPath, ScriptedResponse::json(status, body));
    QVERIFY(h.connect());
    bool uploadingAtCallback = false;
    h.c().onSendFailure = [&] {
        ++h.sendFailures;
        uploadingAtCallback = h.c().uploading();
    };
    const VoiceClip recording = clip();
    h.c().attachVoice(recording);
    QVERIFY(Harness::until([&] { return !h.c().uploading(); }));
    QVERIFY(h.c().voice());
    QCOMPARE(h.c().voice()->id(), recording.id());
    QVERIFY(!h.c().voice()->media());
    QVERIFY(!h.c().pending());
    QVERIFY(h.chat.sentFrames().isEmpty());
    if (expires) {
        QCOMPARE(h.expiries, 1);
        QCOMPARE(h.sendFailures, 0);
        QVERIFY(!h.c().error());
    } else {
        QCOMPARE(h.expiries, 0);
        QCOMPARE(h.sendFailures, 1);
        QVERIFY(uploadingAtCallback);
        QCOMPARE(*h.c().error(), QStringLiteral("Voice upload didn’t complete. Your recording is "
                                                "still here; try Send again."));
        // The retry uploads again, and the sentence stays until the message is pending.
        h.service.route("POST", mediaPath, ScriptedResponse::json(200, mediaRecord()));
        h.c().send(true);
        QVERIFY(h.c().error());
        QVERIFY(Harness::until([&] { return h.c().pending().has_value(); }));
        QVERIFY(!h.c().error());
        QCOMPARE(h.requestsTo(mediaPath), 2);
    }
}

void LiveConversationTest::clipWhileDisconnectedIsKept()
{
    Harness h;
    h.c().start();
    Harness::settle();
    const VoiceClip recording = clip();
    h.c().attachVoice(recording);
    QCOMPARE(h.c().voice()->id(), recording.id());
    QCOMPARE(*h.c().error(), QStringLiteral("Reconnect to send your recording. It is still here."));
    QCOMPARE(h.sendFailures, 1);
    QCOMPARE(h.requestsTo(mediaPath), 0);

    // Once connected, the retry control sends it without a new recording.
    h.chat.sendsReady();
    QVERIFY(Harness::until([&] { return h.c().connection() == Connection::Connected; }));
    h.c().send(true);
    QVERIFY(Harness::until([&] { return h.chat.sentFrames().size() == 1; }));
}

void LiveConversationTest::secondClipIsDropped()
{
    Harness h;
    h.c().start();
    const VoiceClip first = clip();
    h.c().attachVoice(first);
    h.c().attachVoice(clip());
    QCOMPARE(h.c().voice()->id(), first.id());
    QCOMPARE(h.sendFailures, 1);
}

void LiveConversationTest::socketSendFailureRestores()
{
    Harness h;
    QVERIFY(h.connect());
    h.chat.socket().refusesSends = true;
    h.c().attachVoice(clip());
    QVERIFY(Harness::until([&] { return h.c().retry().has_value(); }));
    QVERIFY(!h.c().pending());
    QCOMPARE(*h.c().error(), QStringLiteral("Message wasn’t confirmed. Your message is restored."));
    QCOMPARE(h.sendFailures, 1);
    QVERIFY(h.c().voice() && h.c().voice()->media());
    QCOMPARE(h.clock.pendingCount(), 0); // no deadline armed
}

void LiveConversationTest::rejectedRestoresWithDetail()
{
    Harness h;
    QVERIFY(h.connect());
    h.c().attachVoice(clip());
    QVERIFY(Harness::until([&] { return h.clock.pendingCount() == 1; }));
    h.chat.rejects(h.pendingId(), QStringLiteral("Too long."));
    QVERIFY(Harness::until([&] { return !h.c().pending(); }));
    QCOMPARE(h.c().error(), std::optional<QString>(QStringLiteral("Too long.")));
    QCOMPARE(h.sendFailures, 1);
    QCOMPARE(h.clock.pendingCount(), 0); // the deadline went with it
}

void LiveConversationTest::restoreJoinsDraft()
{
    Harness h;
    QVERIFY(h.connect());
    h.c().setDraft(QStringLiteral("  A  "));
    h.c().send(false);
    QCOMPARE(h.c().pending()->text, QStringLiteral("A"));
    QVERIFY(h.c().draft().isEmpty());
    h.c().setDraft(QStringLiteral("B"));
    h.c().restore(QStringLiteral("x"));
    QCOMPARE(h.c().draft(), QStringLiteral("A\n\nB"));
    QCOMPARE(h.sendFailures, 1);

    // Nothing pending: nothing changes, no callback.
    h.c().restore(QStringLiteral("y"));
    QCOMPARE(h.c().error(), std::optional<QString>(QStringLiteral("x")));
    QCOMPARE(h.sendFailures, 1);
}

void LiveConversationTest::canSendLimits_data()
{
    QTest::addColumn<QString>("draft");
    QTest::addColumn<bool>("expected");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("blank lines") << QStringLiteral(" \n\t\n ") << false;
    QTest::newRow("at the limit") << QString(65'536, u'x') << true;
    QTest::newRow("over, though trimming would fit")
        << QString(65'535, u'x') + QStringLiteral("  ") << false;
}

void LiveConversationTest::canSendLimits()
{
    QFETCH(QString, draft);
    QFETCH(bool, expected);
    Harness h;
    h.c().setDraft(draft);
    QVERIFY(!h.c().canSend()); // never before connected
    QVERIFY(h.connect());
    QCOMPARE(h.c().canSend(), expected);
}

void LiveConversationTest::discardIsRefusedDuringUpload()
{
    Harness h;
    h.service.route("POST", mediaPath, [](const RecordedRequest&) {
        return ScriptedResponse{200, {{"Content-Type", "application/json"}}, mediaRecord(), 300ms};
    });
    QVERIFY(h.connect());
    h.c().attachVoice(clip());
    // Discarding is refused while the upload runs...
    h.c().discardVoice();
    QVERIFY(h.c().voice());
    QVERIFY(h.c().uploading());
    QVERIFY(Harness::until([&] { return h.c().pending().has_value(); }));
    QCOMPARE(h.chat.sentFrames().size(), 1);
}

void LiveConversationTest::stopDuringUploadKeepsTheClip()
{
    Harness h;
    h.service.route("POST", mediaPath, [](const RecordedRequest&) {
        return ScriptedResponse{200, {{"Content-Type", "application/json"}}, mediaRecord(), 300ms};
    });
    QVERIFY(h.connect());
    const VoiceClip recording = clip();
    h.c().attachVoice(recording);
    h.c().stop();
    QVERIFY(Harness::until([&] { return !h.c().uploading(); }));
    QCOMPARE(h.c().voice()->id(), recording.id());
    QVERIFY(!h.c().voice()->media());
    QCOMPARE(h.sendFailures, 1);
    QTest::qWait(400); // the cancelled answer would have arrived by now
    QVERIFY(!h.c().voice()->media());
    QVERIFY(h.chat.sentFrames().isEmpty());
}

void LiveConversationTest::backoffTimeline()
{
    Harness h;
    h.c().start();
    Harness::settle();
    const std::array<int, 5> waits{2, 4, 8, 15, 15};
    for (size_t i = 0; i < waits.size(); ++i) {
        h.chat.dropsConnection();
        QVERIFY(h.waitForBackoff(int(i) + 1));
        QCOMPARE(h.chat.socket().cancelledWith(), std::optional<int>(1001));
        QCOMPARE(h.c().connection(), Connection::Reconnecting);
        QCOMPARE(*h.c().error(), QStringLiteral("Chat disconnected. Reconnecting…"));
        h.clock.advance(std::chrono::seconds(waits[i]) - 1ms);
        QCOMPARE(h.chat.socketCount(), int(i) + 1);
        h.clock.advance(1ms);
        QCOMPARE(h.chat.socketCount(), int(i) + 2);
        // Never loaded: still "connecting".
        QCOMPARE(h.c().connection(), Connection::Connecting);
    }
}

void LiveConversationTest::backoffStartsAgainAfterReady()
{
    Harness h;
    h.c().start();
    for (int i = 0; i < 3; ++i) {
        Harness::settle();
        h.chat.dropsConnection();
        QVERIFY(h.waitForBackoff(i + 1));
        h.clock.advance(std::chrono::seconds(2 << i));
    }
    h.chat.sendsReady();
    QVERIFY(Harness::until([&] { return h.c().connection() == Connection::Connected; }));
    QVERIFY(!h.c().error());
    h.chat.dropsConnection();
    QVERIFY(h.waitForBackoff(4));
    QCOMPARE(h.c().connection(), Connection::Reconnecting);
    h.clock.advance(2s);
    QCOMPARE(h.chat.socketCount(), 5);
    QCOMPARE(h.c().connection(), Connection::Reconnecting); // loaded once
}

void LiveConversationTest::longRefusalWaitsFifteenSeconds()
{
    Harness h;
    h.c().start();
    for (int i = 0; i < 40; ++i) {
        Harness::settle();
        h.chat.dropsConnection();
        QVERIFY(h.waitForBackoff(i + 1));
        QCOMPARE(h.clock.pendingCount(), 1); // one wait, nothing piles up
        h.clock.advance(15s);
        QCOMPARE(h.chat.socketCount(), i + 2);
    }
    // The last wait was the cap, not more.
    Harness::settle();
    h.chat.dropsConnection();
    QVERIFY(h.waitForBackoff(41));
    h.clock.advance(15s - 1ms);
    QCOMPARE(h.chat.socketCount(), 41);
    h.clock.advance(1ms);
    QCOMPARE(h.chat.socketCount(), 42);
}

void LiveConversationTest::backoffDelayIsCapped()
{
    QCOMPARE(LiveConversation::backoffDelay(0), VorlaCore::Clock::Duration(2s));
    QCOMPARE(LiveConversation::backoffDelay(1), VorlaCore::Clock::Duration(4s));
    QCOMPARE(LiveConversation::backoffDelay(2), VorlaCore::Clock::Duration(8s));
    QCOMPARE(LiveConversation::backoffDelay(3), VorlaCore::Clock::Duration(15s));
    QCOMPARE(LiveConversation::backoffDelay(64), VorlaCore::Clock::Duration(15s));
    QCOMPARE(LiveConversation::backoffDelay(std::numeric_limits<qint64>::max()),
             VorlaCore::Clock::Duration(15s));
}

// The back-off and the reply watcher that a sleep put off run at the wake.
void LiveConversationTest::backoffAndReplyWatcherRunAtWake()
{
    {
        Harness h;
        QVERIFY(h.connect());
        h.chat.dropsConnection();
        QVERIFY(h.waitForBackoff(1));
        h.clock.suspend(30s);
        h.clock.advance(1s);
        QCOMPARE(h.chat.socketCount(), 1);
        h.clock.wake();
        QCOMPARE(h.chat.socketCount(), 2);
        QCOMPARE(h.c().connection(), Connection::Reconnecting);
    }
    Harness h;
    QVERIFY(h.connect());
    h.chat.sendsMessage(chatMessageJson("r1", "out", "done", 5));
    QVERIFY(Harness::until([&] { return h.c().replyCandidate().has_value(); }));
    h.clock.suspend(30s);
    h.clock.advance(500ms);
    QVERIFY(h.replies.isEmpty());
    h.clock.wake();
    QCOMPARE(h.replies.size(), 1);
    QCOMPARE(h.replies[0].id, QStringLiteral("r1"));
}

void LiveConversationTest::sessionEndedCloseCode()
{
    Harness h;
    QVERIFY(h.connect());
    h.c().attachVoice(clip());
    QVERIFY(Harness::until([&] { return h.clock.pendingCount() == 1; }));
    h.chat.closesWith(1008);
    QVERIFY(Harness::until([&] { return h.expiries == 1; }));
    Harness::settle();
    QCOMPARE(h.requestsTo(mePath), 0);
    QVERIFY(h.c().pending()); // nothing restored by the loop; the owner stops it
    QCOMPARE(h.sendFailures, 0);
    h.clock.advance(15s);
    QCOMPARE(h.chat.socketCount(), 1);
    h.c().start(); // the ended loop still counts until stop()
    QCOMPARE(h.chat.socketCount(), 1);
}

void LiveConversationTest::probeSignedOutEndsSession()
{
    Harness h;
    h.service.route("GET", mePath, ScriptedResponse::json(401, "{}"));
    QVERIFY(h.connect());
    h.chat.dropsConnection();
    QVERIFY(Harness::until([&] { return h.expiries == 1; }));
    QCOMPARE(h.c().connection(), Connection::Reconnecting);
    QCOMPARE(h.clock.pendingCount(), 0);
}

void LiveConversationTest::failureWhilePendingRestores()
{
    Harness h;
    QVERIFY(h.connect());
    h.c().attachVoice(clip());
    QVERIFY(Harness::until([&] { return h.clock.pendingCount() == 1; }));
    h.chat.dropsConnection();
    QVERIFY(Harness::until([&] { return !h.c().pending(); }));
    QCOMPARE(*h.c().error(), QStringLiteral("Delivery wasn’t confirmed. Your message is restored; "
                                            "reconnect before retrying."));
    QVERIFY(h.c().voice() && h.c().voice()->media());
    QCOMPARE(h.sendFailures, 1);
    QVERIFY(h.waitForBackoff(1));
    // The restored message's sentence stays through the reconnect.
    h.clock.advance(2s);
    h.chat.sendsReady();
    QVERIFY(Harness::until([&] { return h.c().connection() == Connection::Connected; }));
    QCOMPARE(*h.c().error(), LiveConversation::connectionLostRestoreText);
}

void LiveConversationTest::frameFaultsReconnect_data()
{
    QTest::addColumn<QString>("frame");
    QTest::newRow("not JSON") << QStringLiteral("{oops");
    QTest::newRow("no type") << QStringLiteral(R"({"watermark":"x"})");
    QTest::newRow("ready without watermark") << QStringLiteral(R"({"type":"ready"})");
    QTest::newRow("resnapshot") << QStringLiteral(R"({"type":"resnapshot"})");
}

void LiveConversationTest::frameFaultsReconnect()
{
    QFETCH(QString, frame);
    Harness h;
    QVERIFY(h.connect());
    h.chat.sendsText(frame);
    QVERIFY(h.waitForBackoff(1));
    QCOMPARE(h.chat.socket().cancelledWith(), std::optional<int>(1001));
    QCOMPARE(h.c().connection(), Connection::Reconnecting);
    h.clock.advance(2s);
    QCOMPARE(h.chat.socketCount(), 2);
    QVERIFY(h.c().historyLoaded());
    h.chat.sendsReady();
    QVERIFY(Harness::until([&] { return h.c().connection() == Connection::Connected; }));

    // An unknown event type is no fault.
    h.chat.sendsText(QStringLiteral(R"({"type":"typing"})"));
    h.chat.reportsActivity(false, 0);
    QVERIFY(Harness::until([&] { return h.chat.socket().isWaitingForMessage(); }));
    QCOMPARE(h.chat.socketCount(), 2);
}

void LiveConversationTest::dataFrameIsHandledLikeText()
{
    Harness h;
    h.c().start();
    h.chat.sendsData(R"({"type":"ready","watermark":"wm_d"})");
    QVERIFY(Harness::until([&] { return h.c().connection() == Connection::Connected; }));
    QCOMPARE(h.service.requestsTo(historyPath)[0].rawQuery, QByteArray("limit=100&through=wm_d"));
}

void LiveConversationTest::framesWaitWhileHistoryLoads()
{
    Harness h;
    h.history = [](const RecordedRequest&) {
        return ScriptedResponse{200,
                                {{"Content-Type", "application/json"}},
                                page({chatMessageJson("m1", "in", "old", 1)}, std::nullopt),
                                200ms};
    };
    h.c().start();
    h.chat.sendsReady();
    h.chat.sendsMessage(chatMessageJson("m2", "out", "new", 2));
    QVERIFY(Harness::until([&] { return h.requestsTo(historyPath) == 1; }));
    Harness::settle();
    QCOMPARE(h.chat.socket().queuedCount(), 1); // held, not read
    QVERIFY(h.c().messages().isEmpty());
    QVERIFY(Harness::until([&] { return h.c().messages().size() == 2; }));
    // Handled after the catch-up, while connected: the reply candidate.
    QCOMPARE(h.c().replyCandidate()->id, QStringLiteral("m2"));
}

void LiveConversationTest::catchUpPagesBackToOldest()
{
    Harness h;
    QList<QJsonObject> listed;
    for (int s = 10; s <= 50; ++s)
        listed.append(chatMessageJson(QStringLiteral("m%1").arg(s), "in", "x", s));
    h.history = [&](const RecordedRequest&) {
        return ScriptedResponse::json(200, page(listed, QStringLiteral("10")));
    };
    QVERIFY(h.connect());
    QCOMPARE(h.c().messages().size(), 41);

    // After a reconnect: newest first, then older pages until one reaches sequence 10.
    h.history = [](const RecordedRequest& request) {
        const QString before = request.query.queryItemValue("before");
        if (before.isEmpty())
            return ScriptedResponse::json(
                200, page({chatMessageJson("m60", "in", "x", 60)}, QStringLiteral("300")));
        if (before == u"300")
            return ScriptedResponse::json(
                200, page({chatMessageJson("m30", "in", "x", 30)}, QStringLiteral("200")));
        return ScriptedResponse::json(
            200, page({chatMessageJson("m9", "in", "x", 9)}, QStringLiteral("100")));
    };
    h.service.clearRequests();
    h.chat.dropsConnection();
    QVERIFY(h.waitForBackoff(1));
    h.clock.advance(2s);
    QSignalSpy merges(&h.c(), &LiveConversation::messagesChanged);
    h.chat.sendsReady(QStringLiteral("wm_2"));
    QVERIFY(Harness::until([&] { return h.c().connection() == Connection::Connected; }));

    const auto requests = h.service.requestsTo(historyPath);
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests[0].rawQuery, QByteArray("limit=100&through=wm_2"));
    QCOMPARE(requests[1].rawQuery, QByteArray("limit=100&before=300&through=wm_2"));
    QCOMPARE(requests[2].rawQuery, QByteArray("limit=100&before=200&through=wm_2"));
    QCOMPARE(merges.size(), 1); // the pages merge together
    QCOMPARE(h.c().messages().size(), 43);
    QCOMPARE(h.c().messages().first().id, QStringLiteral("m9"));
    QCOMPARE(h.c().nextCursor(), std::optional<QString>(QStringLiteral("10"))); // first load's
}

void LiveConversationTest::catchUpCursorMustDecrease_data()
{
    QTest::addColumn<QString>("next");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("smaller") << QStringLiteral("299") << true;
    QTest::newRow("negative") << QStringLiteral("-5") << true;
    QTest::newRow("with plus") << QStringLiteral("+7") << true;
    QTest::newRow("equal") << QStringLiteral("300") << false;
    QTest::newRow("larger") << QStringLiteral("301") << false;
    QTest::newRow("not a number") << QStringLiteral("abc") << false;
    QTest::newRow("blank around") << QStringLiteral(" 5") << false;
}

void LiveConversationTest::catchUpCursorMustDecrease()
{
    QFETCH(QString, next);
    QFETCH(bool, accepted);
    Harness h;
    h.history = [](const RecordedRequest&) {
        return ScriptedResponse::json(
            200, page({chatMessageJson("m50", "in", "x", 50)}, QStringLiteral("300")));
    };
    QVERIFY(h.connect());
    h.history = [next](const RecordedRequest& request) {
        if (request.query.hasQueryItem("before"))
            return ScriptedResponse::json(200, page({chatMessageJson("m40", "in", "x", 40)}, next));
        return ScriptedResponse::json(
            200, page({chatMessageJson("m60", "in", "x", 60)}, QStringLiteral("300")));
    };
    h.chat.dropsConnection();
    QVERIFY(h.waitForBackoff(1));
    h.clock.advance(2s);
    h.service.clearRequests();
    h.chat.sendsReady();
    if (accepted) {
        QVERIFY(Harness::until([&] { return h.c().connection() == Connection::Connected; }));
        QCOMPARE(h.c().messages().size(), 3);
    } else {
        QVERIFY(h.waitForBackoff(1));
        QCOMPARE(h.c().connection(), Connection::Reconnecting);
        QCOMPARE(h.c().messages().size(), 1); // nothing of the catch-up applied
        QCOMPARE(h.chat.socket().cancelledWith(), std::optional<int>(1001));
    }
}

void LiveConversationTest::catchUpHistoryFailureReconnects()
{
    Harness h;
    h.history = [](const RecordedRequest&) {
        return ScriptedResponse::json(200, R"({"messages":"garbage"})");
    };
    h.c().start();
    h.chat.sendsReady();
    QVERIFY(h.waitForBackoff(1));
    QCOMPARE(h.c().connection(), Connection::Reconnecting);
    QVERIFY(!h.c().historyLoaded());
    QCOMPARE(h.expiries, 0);

    // A 401 from the history ends the session without a probe.
    h.history = [](const RecordedRequest&) { return ScriptedResponse::json(401, "{}"); };
    h.clock.advance(2s);
    QCOMPARE(h.c().connection(), Connection::Connecting); // never loaded
    h.chat.sendsReady();
    QVERIFY(Harness::until([&] { return h.expiries == 1; }));
    QCOMPARE(h.requestsTo(mePath), 1);

    // And the service coming back heals the next conversation.
    Harness again;
    again.c().start();
    again.chat.sendsReady();
    QVERIFY(Harness::until([&] { return again.c().connection() == Connection::Connected; }));
}

void LiveConversationTest::catchUpReportsReply()
{
    Harness h;
    h.history = [](const RecordedRequest&) {
        return ScriptedResponse::json(
            200, page({chatMessageJson("m1", "in", "q", 1), chatMessageJson("m2", "out", "a", 2)},
                      std::nullopt));
    };
    QVERIFY(h.connect());
    QVERIFY(h.replies.isEmpty()); // never from the first load
    h.history = [](const RecordedRequest&) {
        return ScriptedResponse::json(
            200, page({chatMessageJson("m2", "out", "a", 2), chatMessageJson("m3", "out", "b", 3),
                       chatMessageJson("m4", "out", "c", 4), chatMessageJson("m5", "in", "d", 5)},
                      std::nullopt));
    };
    h.chat.dropsConnection();
    QVERIFY(h.waitForBackoff(1));
    h.clock.advance(2s);
    h.chat.sendsReady();
    QVERIFY(Harness::until([&] { return h.c().connection() == Connection::Connected; }));
    QCOMPARE(h.replies.size(), 1);
    QCOMPARE(h.replies[0].id, QStringLiteral("m4"));
}

void LiveConversationTest::restoredMessageFoundInHistory()
{
    Harness h;
    QVERIFY(h.connect());
    h.c().attachVoice(clip());
    QVERIFY(Harness::until([&] { return h.clock.pendingCount() == 1; }));
    const QString id = h.pendingId();
    h.chat.dropsConnection();
    QVERIFY(h.waitForBackoff(1));
    QVERIFY(h.c().retry());
    QVERIFY(h.c().voice());
    h.history = [id](const RecordedRequest&) {
        return ScriptedResponse::json(
            200, page({chatMessageJson("srv-1", "in", "", 7, false, id)}, std::nullopt));
    };
    h.clock.advance(2s);
    h.chat.sendsReady();
    QVERIFY(Harness::until([&] { return h.c().connection() == Connection::Connected; }));
    QVERIFY(!h.c().retry());
    QVERIFY(!h.c().error());
    QVERIFY(!h.c().voice()); // it did arrive: the recording is not offered again
}

void LiveConversationTest::replyWatcherTimeline()
{
    Harness h;
    QVERIFY(h.connect());
    h.chat.sendsMessage(chatMessageJson("r1", "out", "done", 5));
    QVERIFY(Harness::until([&] { return h.c().replyCandidate().has_value(); }));
    h.clock.advance(749ms);
    QVERIFY(h.replies.isEmpty());
    h.clock.advance(1ms);
    QCOMPARE(h.replies.size(), 1);
    QCOMPARE(h.replies[0].id, QStringLiteral("r1"));
    QVERIFY(!h.c().replyCandidate());
    h.clock.advance(10s);
    QCOMPARE(h.replies.size(), 1);
    QCOMPARE(h.clock.pendingCount(), 0); // an idle conversation has no timer
}

void LiveConversationTest::replyWaitsForActivityToEnd()
{
    Harness h;
    QVERIFY(h.connect());
    const double start = double(h.clock.now().toMSecsSinceEpoch()) / 1000.0;
    h.chat.sendsMessage(chatMessageJson("q1", "in", "question", 4));
    h.chat.reportsActivity(true, start + 3.2);
    h.chat.sendsMessage(chatMessageJson("r1", "out", "part", 5));
    h.chat.sendsMessage(chatMessageJson("q2", "in", "more", 6));
    QVERIFY(Harness::until([&] { return h.c().messages().size() == 3; }));
    QCOMPARE(h.c().statusText(start), std::optional<QString>(QStringLiteral("Thinking")));
    h.chat.sendsMessage(chatMessageJson("r1", "out", "part, edited", 5));
    QVERIFY(Harness::until([&] { return h.c().replyCandidate()->text == u"part, edited"; }));
    h.clock.advance(750ms); // 0.75: thinking
    h.clock.advance(1s);    // 1.75
    h.clock.advance(1s);    // 2.75
    QVERIFY(h.replies.isEmpty());
    h.clock.advance(1s); // 3.75: past the activity's end
    QCOMPARE(h.replies.size(), 1);
    QCOMPARE(h.replies[0].text, QStringLiteral("part, edited"));
}

void LiveConversationTest::messagesThatAreNotCandidates_data()
{
    QTest::addColumn<QJsonObject>("message");
    QTest::newRow("member's") << chatMessageJson("n1", "in", "x", 9);
    QTest::newRow("deleted") << chatMessageJson("n2", "out", "x", 9, true);
    QTest::newRow("listed id") << chatMessageJson("m1", "out", "x", 9);
    QTest::newRow("listed source") << chatMessageJson("n3", "out", "x", 9, false, "src-1");
}

void LiveConversationTest::messagesThatAreNotCandidates()
{
    QFETCH(QJsonObject, message);
    Harness h;
    h.history = [](const RecordedRequest&) {
        return ScriptedResponse::json(
            200, page({chatMessageJson("m1", "in", "x", 1, false, "src-1")}, std::nullopt));
    };
    QVERIFY(h.connect());
    h.chat.sendsMessage(message);
    h.chat.reportsActivity(false, 0);
    QVERIFY(Harness::until([&] { return h.chat.socket().isWaitingForMessage(); }));
    QVERIFY(!h.c().replyCandidate());
    h.clock.advance(5s);
    QVERIFY(h.replies.isEmpty());
}

void LiveConversationTest::candidateFollowsNewestVersion()
{
    Harness h;
    QVERIFY(h.connect());
    h.chat.sendsMessage(chatMessageJson("r1", "out", "a", 5));
    h.chat.sendsMessage(chatMessageJson("r1", "out", "b", 5, true));
    QVERIFY(Harness::until([&] { return !h.c().replyCandidate(); }) &&
            Harness::until([&] { return h.chat.socket().isWaitingForMessage(); }));
    h.clock.advance(2s);
    QVERIFY(h.replies.isEmpty());

    // Before the first ready, messages merge but are never candidates.
    Harness early;
    early.c().start();
    early.chat.sendsMessage(chatMessageJson("r9", "out", "early", 9));
    QVERIFY(Harness::until([&] { return early.c().messages().size() == 1; }));
    QVERIFY(!early.c().replyCandidate());
}

void LiveConversationTest::failureEndsReplyWatcher()
{
    Harness h;
    QVERIFY(h.connect());
    h.chat.sendsMessage(chatMessageJson("r1", "out", "a", 5));
    QVERIFY(Harness::until([&] { return h.c().replyCandidate().has_value(); }));
    h.chat.dropsConnection();
    QVERIFY(h.waitForBackoff(1));
    QVERIFY(!h.c().replyCandidate());
    h.clock.advance(1s);
    QVERIFY(h.replies.isEmpty());
}

void LiveConversationTest::statusText()
{
    Harness h;
    const QJsonObject snapshotWithEntry =
        VorlaTest::fixtureObject("events/todo_activity.json").value("activity").toObject();
    QJsonObject idleSnapshot = snapshotWithEntry;
    idleSnapshot.insert("activities", QJsonArray());
    idleSnapshot.insert("mainRunning", false);

    h.c().start();
    h.chat.sendsTodos(snapshotWithEntry);
    QVERIFY(Harness::until([&] { return h.c().activity().has_value(); }));
    QCOMPARE(h.c().statusText(0), std::nullopt); // not connected: nothing
    h.chat.sendsReady();
    QVERIFY(Harness::until([&] { return h.c().connection() == Connection::Connected; }));
    const QString label = h.c().activity()->currentEntry()->label();
    QCOMPARE(h.c().statusText(0), std::optional<QString>(label)); // whoever spoke last

    h.chat.sendsTodos(idleSnapshot);
    h.chat.sendsMessage(chatMessageJson("q", "in", "x", 3));
    h.chat.reportsActivity(true, 1000.0);
    QVERIFY(Harness::until([&] { return h.c().activityExpiresAt() == 1000.0; }));
    QCOMPARE(h.c().statusText(990), std::optional<QString>(QStringLiteral("Thinking")));
    QCOMPARE(h.c().statusText(1000), std::nullopt);
    h.chat.reportsActivity(false, 2000.0);
    QVERIFY(Harness::until([&] { return h.c().activityExpiresAt() == 0; }));
    QCOMPARE(h.c().statusText(990), std::nullopt);

    // The member's message sent and not yet answered.
    h.c().setDraft(QStringLiteral("hello"));
    h.c().send(false);
    QCOMPARE(h.c().statusText(0), std::optional<QString>(QStringLiteral("Sending")));
    const QString id = h.pendingId();
    h.chat.accepts(id);
    QVERIFY(Harness::until([&] { return !h.c().pending(); }));
    QCOMPARE(h.c().statusText(0), std::optional<QString>(QStringLiteral("Thinking")));
    h.chat.sendsMessage(chatMessageJson("srv", "in", "hello", 8, false, id)); // the service's copy
    h.chat.sendsMessage(chatMessageJson("a", "out", "x", 9));
    QVERIFY(Harness::until([&] { return h.c().messages().last().id == u"a"; }));
    QCOMPARE(h.c().statusText(0), std::nullopt);
}

void LiveConversationTest::healthyPingChangesNothing()
{
    Harness h;
    QVERIFY(h.connect());
    h.c().checkHealth();
    QCOMPARE(h.chat.socket().pingCount(), 1);
    Harness::settle();
    h.clock.advance(5s);
    QCOMPARE(h.chat.socketCount(), 1);
    QCOMPARE(h.c().connection(), Connection::Connected);
}

void LiveConversationTest::unansweredPingRestartsAfterThreeSeconds()
{
    Harness h;
    QVERIFY(h.connect());
    h.c().attachVoice(clip());
    QVERIFY(Harness::until([&] { return h.c().pending().has_value() && h.clock.pendingCount(); }));
    h.chat.stopsAnsweringPings();
    h.c().checkHealth();
    h.clock.advance(1s);
    h.c().checkHealth(); // the second attempt replaces the first
    h.clock.advance(2'999ms);
    QCOMPARE(h.chat.socketCount(), 1);
    h.clock.advance(1ms);
    QCOMPARE(h.chat.socketCount(), 2);
    QCOMPARE(h.chat.socket(0).cancelledWith(), std::optional<int>(1001));
    QCOMPARE(h.c().connection(), Connection::Reconnecting);
    QCOMPARE(*h.c().error(), QStringLiteral("Your message wasn’t confirmed. Check the "
                                            "conversation before retrying."));
    QCOMPARE(h.sendFailures, 1);
    h.chat.sendsReady();
    QVERIFY(Harness::until([&] { return h.c().connection() == Connection::Connected; }));
}

void LiveConversationTest::healthWhileReconnectingRestartsAtOnce()
{
    Harness h;
    QVERIFY(h.connect());
    h.chat.dropsConnection();
    QVERIFY(h.waitForBackoff(1));
    h.c().checkHealth();
    QCOMPARE(h.chat.socketCount(), 2);
    QCOMPARE(h.clock.pendingCount(), 0); // the wait is abandoned
    QCOMPARE(h.c().connection(), Connection::Reconnecting);
}

void LiveConversationTest::healthAfterReplacedSocketDoesNothing()
{
    Harness h;
    QVERIFY(h.connect());
    h.chat.stopsAnsweringPings();
    h.chat.socket().losesPings = true; // no pong and no error: only the deadline reports
    h.c().checkHealth();
    h.chat.dropsConnection();
    // The back-off and the health deadline.
    QVERIFY(Harness::until([&] { return h.clock.pendingCount() == 2; }));
    h.clock.advance(2s); // a new socket replaces the pinged one
    QCOMPARE(h.chat.socketCount(), 2);
    h.clock.advance(5s);
    QCOMPARE(h.chat.socketCount(), 2);
    QCOMPARE(h.c().connection(), Connection::Reconnecting);
}

void LiveConversationTest::stopRestoresAndIsIdempotent()
{
    Harness h;
    QVERIFY(h.connect());
    h.c().attachVoice(clip());
    QVERIFY(Harness::until([&] { return h.clock.pendingCount() == 1; }));
    h.chat.sendsMessage(chatMessageJson("r1", "out", "a", 5));
    QVERIFY(Harness::until([&] { return h.c().replyCandidate().has_value(); }));
    h.c().stop();
    QCOMPARE(h.c().connection(), Connection::Stopped);
    QCOMPARE(h.chat.socket().cancelledWith(), std::optional<int>(1001));
    QVERIFY(!h.c().socket());
    QVERIFY(!h.c().pending());
    QVERIFY(!h.c().replyCandidate());
    QVERIFY(h.c().voice());
    QCOMPARE(h.sendFailures, 1);
    QCOMPARE(h.clock.pendingCount(), 0);
    h.c().stop();
    QCOMPARE(h.sendFailures, 1);
    QCOMPARE(h.c().connection(), Connection::Stopped);
    // Every method is harmless after stop.
    h.c().checkHealth();
    QCOMPARE(h.chat.socketCount(), 2);
    QCOMPARE(h.c().connection(), Connection::Reconnecting);
    QVERIFY(h.c().historyLoaded());
}

void LiveConversationTest::loadOlder()
{
    Harness h;
    h.history = [](const RecordedRequest& request) {
        if (request.query.queryItemValue("before") == u"20")
            return ScriptedResponse::json(
                200, page({chatMessageJson("m1", "in", "x", 1)}, std::nullopt));
        return ScriptedResponse::json(
            200, page({chatMessageJson("m21", "in", "x", 21)}, QStringLiteral("20")));
    };
    QVERIFY(h.connect());
    h.service.clearRequests();
    h.c().loadOlder();
    h.c().loadOlder(); // one at a time
    QVERIFY(h.c().loadingOlder());
    h.c().stop(); // does not cancel it
    QVERIFY(Harness::until([&] { return !h.c().loadingOlder(); }));
    const auto requests = h.service.requestsTo(historyPath);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].rawQuery, QByteArray("limit=100&before=20"));
    QCOMPARE(h.c().messages().size(), 2);
    QCOMPARE(h.c().nextCursor(), std::nullopt);
    h.c().loadOlder();
    QVERIFY(!h.c().loadingOlder());
}

void LiveConversationTest::loadOlderFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("expires");
    QTest::newRow("server error") << 503 << false;
    QTest::newRow("signed out") << 401 << true;
}

void LiveConversationTest::loadOlderFailures()
{
    QFETCH(int, status);
    QFETCH(bool, expires);
    Harness h;
    h.history = [](const RecordedRequest&) {
        return ScriptedResponse::json(200, page({}, QStringLiteral("20")));
    };
    QVERIFY(h.connect());
    h.history = [status](const RecordedRequest&) { return ScriptedResponse::json(status, "{}"); };
    h.c().loadOlder();
    QVERIFY(Harness::until([&] { return !h.c().loadingOlder(); }));
    QCOMPARE(h.expiries, expires ? 1 : 0);
    QCOMPARE(h.c().error(), expires ? std::nullopt
                                    : std::optional<QString>(QStringLiteral(
                                          "Older messages couldn’t be loaded. Try again.")));
    QCOMPARE(h.c().nextCursor(), std::optional<QString>(QStringLiteral("20")));
}

void LiveConversationTest::ownerMayDeleteInsideCallbacks()
{
    // The owner releasing the conversation from inside its own callbacks: nothing of the
    // conversation may be touched afterwards (the sanitizer build catches a slip).
    {
        Harness h;
        QVERIFY(h.connect());
        h.c().onSessionExpired = [&] { h.conversation.reset(); };
        h.chat.closesWith(1008);
        QVERIFY(Harness::until([&] { return !h.conversation; }));
    }
    {
        Harness h;
        h.service.route("GET", mePath, ScriptedResponse::json(401, "{}"));
        QVERIFY(h.connect());
        h.c().onSessionExpired = [&] { h.conversation.reset(); };
        h.chat.dropsConnection();
        QVERIFY(Harness::until([&] { return !h.conversation; }));
    }
    {
        Harness h;
        QVERIFY(h.connect());
        h.c().attachVoice(clip());
        QVERIFY(Harness::until([&] { return h.clock.pendingCount() == 1; }));
        h.c().onSendFailure = [&] { h.conversation.reset(); };
        h.chat.dropsConnection();
        QVERIFY(Harness::until([&] { return !h.conversation; }));
        Harness::settle();
        QCOMPARE(h.requestsTo(mePath), 0);
    }
    {
        Harness h;
        QVERIFY(h.connect());
        h.c().onReplyReady = [&](const ChatMessage&) { h.conversation.reset(); };
        h.chat.sendsMessage(chatMessageJson("r1", "out", "a", 5));
        QVERIFY(Harness::until([&] { return h.conversation->replyCandidate().has_value(); }));
        h.clock.advance(750ms);
        QVERIFY(!h.conversation);
        h.clock.advance(5s);
    }
}

void LiveConversationTest::destroyedConversationIsNeverCalledBack()
{
    Harness h;
    h.service.route("POST", mediaPath, [](const RecordedRequest&) {
        return ScriptedResponse{200, {{"Content-Type", "application/json"}}, mediaRecord(), 100ms};
    });
    QVERIFY(h.connect());
    h.c().attachVoice(clip());
    h.chat.sendsMessage(chatMessageJson("r1", "out", "a", 5));
    QVERIFY(Harness::until([&] { return h.c().replyCandidate().has_value(); }));
    h.c().checkHealth();
    h.conversation.reset();
    QTest::qWait(200);
    h.clock.advance(30s);
    QCOMPARE(h.sendFailures, 0);
    QVERIFY(h.replies.isEmpty());
    QCOMPARE(h.expiries, 0);
    QCOMPARE(h.clock.pendingCount(), 0);
}

QTEST_MAIN(LiveConversationTest)
#include "tst_live_conversation.moc"
