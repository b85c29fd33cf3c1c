#include "app/AppDelegate.h"
#include "app/SystemDesktop.h"
#include "model/PanelSettings.h"
#include "notify/ReplyNotifications.h"
#include "panel/PanelController.h"
#include "platform/X11KeyboardBackend.h"
#include "shortcuts/GlobalShortcut.h"
#include "vault/KeychainSessionVault.h"
#include "vault/SessionVault.h"
#include "voice/QtAudioInput.h"
#include "voice/VoiceRecorder.h"

#include "DesktopAudio.h"
#include "DesktopSession.h"
#include "FakeService.h"
#include "Fixtures.h"
#include "ProgramHome.h"
#include "ScriptedChat.h"
#include "SessionCookie.h"
#include "ShellFakes.h"
#include "TestClock.h"

#include "api/CookieStorage.h"
#include "api/StagingAPI.h"
#include "config/Settings.h"
#include "conversation/LiveConversation.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <chrono>
#include <ctime>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace VorlaShell;
using namespace std::chrono_literals;
using Phase = Recorder::Phase;
using Presentation = NotchModel::Presentation;
using VorlaTest::FakeService;
using VorlaTest::PipeMicrophone;
using VorlaTest::ScriptedResponse;
using VorlaTest::storedSession;

namespace {

const QString agentText = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QUuid agentId = QUuid::fromString(agentText);
const QByteArray agentsBody =
    R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"Assistant","runtime":"assistant",)"
    R"("createdByCurrentUser":true}])";
const QByteArray webchatPath = "/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e/webchat";
const QByteArray mediaPath = webchatPath + "/media";
const QByteArray mediaRecord = R"({"id":"med_9","filename":"voice-note.wav",)"
                               R"("mimeType":"audio/wav","sizeBytes":3244,)"
                               R"("expiresAt":"2026-01-02T12:00:00Z"})";
const QString notificationsName = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool holdChord()
{
    return xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("super")});
}

bool releaseChord()
{
    return xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl"), QStringLiteral("super")});
}

double processCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
};

// The desktop's notification server, on a bus connection of its own.
class NotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<NotifyCall> calls;
    QList<uint> ids; // the id answered to each call
    QElapsedTimer lastCall;
    QString client;

    NotificationServer()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    {
    }
    ~NotificationServer() override
    {
        m_bus.unregisterService(notificationsName);
        m_bus.unregisterObject(notificationsPath);
        QDBusConnection::disconnectFromBus(connectionName);
    }

    bool start()
    {
        return m_bus.registerObject(notificationsPath, this, QDBusConnection::ExportAllSlots) &&
               m_bus.registerService(notificationsName);
    }

    // The member clicks the notification: the signal goes to its client alone.
    void click(uint id)
    {
        QDBusMessage signal = QDBusMessage::createTargetedSignal(
            client, notificationsPath, notificationsName, QStringLiteral("ActionInvoked"));
        signal.setArguments({id, QStringLiteral("default")});
        m_bus.send(signal);
    }

public slots:
    QStringList GetCapabilities()
    {
        return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
    }

    uint Notify(const QString& appName, uint replacesId, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int timeout)
    {
        lastCall.start();
        calls.append({appName, replacesId, summary, body, actions, hints, timeout});
        client = message().service();
        ids.append(uint(70 + calls.size()));
        return ids.last();
    }

private:
    static inline const QString connectionName = QStringLiteral("main-road-notifications");
    QDBusConnection m_bus;
};

// The program as main() assembles it, on the desktop session: the real keyboard, recorder,
// notifier and keyring vault; the TLS fake service behind it, a pipe microphone in front.
struct Road {
    VorlaCore::Clock& clock;
    QTemporaryDir dir;
    VorlaCore::Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    FakeService service;
    NotificationServer notifications;
    PipeMicrophone microphone{QStringLiteral("vorla_road_mic_%1").arg(::getpid())};
    VorlaTest::ShellLog log;
    // What the service received on each chat socket.
    QList<QStringList> frames;
    VoiceRecorder* recorder = nullptr;
    std::unique_ptr<X11KeyboardBackend> keyboard;
    VorlaShell::SystemDesktop systemDesktop;
    std::unique_ptr<AppDelegate> delegate;

    explicit Road(VorlaCore::Clock& c) : clock(c)
    {
        service.serveTls();
        service.route("GET", "/api/v1/me",
                      ScriptedResponse::json(200, VorlaTest::fixtureBytes("wire/identity.json")));
        service.route("GET", "/api/v1/agents", ScriptedResponse::json(200, agentsBody));
        service.route("POST", mediaPath, ScriptedResponse::json(200, mediaRecord));
        service.route("GET", webchatPath + "/history",
                      ScriptedResponse::json(200, R"({"messages":[]})"));
        QObject::connect(&service, &FakeService::webSocketConnected, [this](QWebSocket* socket) {
            const auto index = frames.size();
            frames.append(QStringList());
            QObject::connect(socket, &QWebSocket::textMessageReceived,
                             [this, index](const QString& text) { frames[index].append(text); });
        });
        settings.setBoolean(VorlaShell::onboardingSeenKey, true);
    }

    ~Road()
    {
        delegate.reset();
        keyboard.reset();
        releaseChord();
        // Nothing of the session stays in the member's keyring.
        SessionVault::save(nullptr);
        if (!QTest::qWaitFor([] { return !storedSession(); }, 10'000))
            qWarning("the session item stayed in the keyring");
    }

    NotchModel& model() const { return delegate->model(); }

    // Cookies in the keyring, then the program launched, restored and connected.
    bool launch()
    {
        if (!notifications.start() || !microphone.loaded() ||
            !QTest::qWaitFor([&] { return VorlaTest::deviceListed(microphone.id()); }, 5000))
            return false;
        VorlaCore::CookieStorage signedIn;
        const QNetworkCookie session =
            VorlaTest::sessionCookie(VorlaCore::StagingAPI::origin().host());
        signedIn.setCookies({session});
        SessionVault::save(&signedIn);
        if (!QTest::qWaitFor([] { return storedSession().has_value(); }, 10'000))
            return false;

        auto voice = std::make_unique<VoiceRecorder>(
            clock, QtAudioInput::factory(clock, microphone.id()), dir.path());
        recorder = voice.get();
        NotchModel::Children children{std::move(voice),
                                      std::make_unique<ReplyNotifications>(),
                                      std::make_unique<VorlaTest::FakeWebChat>(log),
                                      std::make_unique<VorlaTest::FakeWebSignIn>(log),
                                      std::make_unique<KeychainSessionVault>(),
                                      std::make_unique<VorlaTest::FakeGoogle>(log)};
        keyboard = std::make_unique<X11KeyboardBackend>(clock);
        delegate = std::make_unique<AppDelegate>(
            NotchModel::Environment{service.endpoint(), clock, settings, {}}, std::move(children),
            systemDesktop.with(*keyboard));
        delegate->applicationDidFinishLaunching({});
        if (!model().isSignedIn() || model().presentation() != Presentation::Resting)
            return false;

        // The chat socket opens; the service says it is ready.
        if (!QTest::qWaitFor([&] { return !service.webSockets().empty(); }, 10'000))
            return false;
        service.webSockets().front()->sendTextMessage(
            QStringLiteral(R"({"type":"ready","watermark":"wm_1"})"));
        return QTest::qWaitFor(
            [&] {
                const auto* conversation = model().session().conversation();
                return conversation && conversation->connection() ==
                                           RorUdad::LiveConversation::Connection::Connected;
            },
            10'000);
    }

    // Plays the samples into the microphone at the pace they are spoken; `tick` runs on
    // every turn while waiting.
    bool play(const std::vector<qint16>& samples, const std::function<void()>& tick)
    {
        QElapsedTimer playing;
        playing.start();
        std::size_t played = 0;
        return QTest::qWaitFor(
            [&] {
                tick();
                const auto due = std::min(samples.size(), std::size_t(playing.elapsed() * 16));
                if (due > played) {
                    microphone.play(
                        {samples.begin() + qsizetype(played), samples.begin() + qsizetype(due)});
                    played = due;
                }
                return !microphone.write() || (played == samples.size() && microphone.drained());
            },
            30'000);
    }

    // Silence until the recorder hears the first samples, so nothing of what follows is lost
    // while the stream connects. Returns the silence played, nothing if it was never heard.
    std::optional<std::size_t> primeMicrophone(const std::function<void()>& tick)
    {
        const std::vector<qint16> silence(320, 0);
        std::size_t played = 0;
        const bool started = QTest::qWaitFor(
            [&] {
                tick();
                if (microphone.drained()) {
                    microphone.play(silence);
                    played += silence.size();
                }
                return !microphone.write() || recorder->seconds() > 0;
            },
            5000);
        if (!started)
            return std::nullopt;
        return played;
    }

    // Until the meter has seen `frames` frames arrive.
    bool heard(std::size_t frameCount, const std::function<void()>& tick)
    {
        return QTest::qWaitFor(
            [&] {
                tick();
                return recorder->seconds() >= double(frameCount) / 16'000;
            },
            20'000);
    }

    QJsonObject lastFrame() const
    {
        if (frames.isEmpty() || frames.last().isEmpty())
            return {};
        return QJsonDocument::fromJson(frames.last().last().toUtf8()).object();
    }

    void serviceSends(const QJsonObject& frame)
    {
        service.webSockets().back()->sendTextMessage(
            QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    }
};

// The frames of a 16-bit mono WAV clip after its leading silence.
qsizetype soundFrames(const QByteArray& wav)
{
    const qsizetype frames = (wav.size() - 44) / 2;
    qsizetype first = 0;
    while (first < frames && qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * first) == 0)
        ++first;
    return frames - first;
}

qsizetype soundFrames(const std::vector<qint16>& samples)
{
    const auto first =
        std::find_if(samples.begin(), samples.end(), [](qint16 s) { return s != 0; });
    return qsizetype(samples.end() - first);
}

} // namespace

class TestMainRoad : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb")
            QFAIL("the desktop session has no X display");
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(notificationsName));
        QStandardPaths::setTestModeEnabled(true);
        FakeService::trustTestCertificate();
        QVERIFY(m_files.isValid());
        const QString wav = m_files.filePath(QStringLiteral("speech.wav"));
        QVERIFY(VorlaTest::run(QStringLiteral("espeak-ng"),
                               {QStringLiteral("-w"), wav,
                                QStringLiteral("Remind me to water the plants tomorrow.")})
                    .has_value());
        m_speech = VorlaTest::speechAt16kHz(wav);
        QVERIFY(m_speech.size() > 16'000);
    }

    void voiceMessageRoad();
    void openKeyOpensTheChat();
    void letterTypedMidHoldCancels();
    void printsTheRoadsFigures();

private:
    QTemporaryDir m_files;
    std::vector<qint16> m_speech;
};

void TestMainRoad::voiceMessageRoad()
{
    VorlaTest::TestClock clock;
    Road road(clock);
    QVERIFY(road.launch());
    const auto poll = [&] { clock.advance(GlobalShortcut::pollInterval); };
    const auto meter = [&] { clock.advance(VoiceRecorder::meterPeriod); };
    // One native window for the panel throughout, under a window manager too: a new one
    // during the hold would take the keyboard, which XWayland reports as the keys let go.
    const WId panel = road.delegate->controller()->panel()->winId();

    // Held past the hold delay: the listening view and a private recording file.
    QVERIFY(holdChord());
    QTRY_COMPARE(road.keyboard->modifiers(), Modifier::Control | Modifier::Super);
    QVERIFY(QTest::qWaitFor(
        [&] {
            poll();
            return road.recorder->phase() == Phase::Recording;
        },
        5000));
    QCOMPARE(road.model().presentation(), Presentation::Listening);
    QCOMPARE(road.delegate->controller()->panel()->winId(), panel);
    QCOMPARE(road.model().recordingAgent(), std::optional(agentId));
    const QString file = road.recorder->filePath();
    QVERIFY(file.startsWith(road.dir.path()));
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0600));

    const std::optional<std::size_t> silence = road.primeMicrophone(meter);
    QVERIFY(silence);
    QVERIFY(road.play(m_speech, meter));
    QVERIFY(road.heard(*silence + m_speech.size(), meter));

    // Let go: converted, uploaded and sent.
    QVERIFY(releaseChord());
    QTRY_COMPARE(road.keyboard->modifiers(), Modifiers());
    QVERIFY(QTest::qWaitFor(
        [&] {
            poll();
            return road.recorder->phase() != Phase::Recording;
        },
        5000));
    QTRY_VERIFY_WITH_TIMEOUT(!road.lastFrame().isEmpty(), 10'000);
    QVERIFY(!QFile::exists(file));
    QCOMPARE(road.recorder->phase(), Phase::Idle);
    QCOMPARE(road.delegate->controller()->panel()->winId(), panel);
    const auto uploads = road.service.requestsTo(mediaPath);
    QCOMPARE(uploads.size(), 1);
    QCOMPARE(uploads[0].header("x-channel-media-type"), QByteArray("audio/wav"));
    QVERIFY(uploads[0].body.startsWith("RIFF"));
    // The speech whole, nothing cut at either end.
    QCOMPARE(soundFrames(uploads[0].body), soundFrames(m_speech));
    const QJsonObject send = road.lastFrame();
    QCOMPARE(send.value("type").toString(), QStringLiteral("send"));
    QCOMPARE(send.value("text").toString(), QString());
    QCOMPARE(send.value("media").toArray().first().toObject().value("id").toString(),
             QStringLiteral("med_9"));

    // Accepted, then the reply: a notification with the reply's text.
    road.serviceSends({{"type", "accepted"}, {"id", send.value("id")}});
    QTRY_VERIFY(!road.model().session().conversation()->pending());
    road.serviceSends(
        {{"type", "message"},
         {"message", VorlaTest::chatMessageJson(QStringLiteral("rep_1"), QStringLiteral("out"),
                                                QStringLiteral("Noted: water <the> plants & "
                                                               "herbs."),
                                                2)}});
    QVERIFY(QTest::qWaitFor(
        [&] {
            clock.advance(RorUdad::LiveConversation::replyFirstCheck);
            return !road.notifications.calls.isEmpty();
        },
        10'000));
    QCOMPARE(road.notifications.calls.size(), 1);
    const NotifyCall& call = road.notifications.calls.first();
    QCOMPARE(call.appName, QStringLiteral("Vorla AI"));
    QCOMPARE(call.replacesId, 0u);
    QCOMPARE(call.summary, QStringLiteral("New message from Vorla"));
    QCOMPARE(call.body, QStringLiteral("Noted: water &lt;the&gt; plants &amp; herbs."));
    QCOMPARE(call.actions, (QStringList{QStringLiteral("default"), QString()}));
    QCOMPARE(call.hints.value(QStringLiteral("category")).toString(),
             QStringLiteral("im.received"));
    QCOMPARE(call.hints.value(QStringLiteral("sound-name")).toString(),
             QStringLiteral("message-new-instant"));
    QVERIFY(road.model().presentation() != Presentation::Chat);
    QCOMPARE(road.model().unreadMessages(), 1);

    // The click opens the chat.
    road.notifications.click(road.notifications.ids.first());
    QTRY_COMPARE(road.model().presentation(), Presentation::Chat);
    QCOMPARE(road.model().unreadMessages(), 0);
}

void TestMainRoad::openKeyOpensTheChat()
{
    VorlaTest::TestClock clock;
    Road road(clock);
    QVERIFY(road.launch());
    QQuickWindow& panel = *road.delegate->controller()->panel();
    const WId id = panel.winId();
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
    QTRY_COMPARE(road.model().presentation(), Presentation::Chat);
    QVERIFY(panel.isVisible());
    // Under a window manager the open chat takes the keyboard on the panel's one window.
    if (road.delegate->controller()->isManaged())
        QTRY_VERIFY_WITH_TIMEOUT(panel.isActive(), 5000);
    QCOMPARE(panel.winId(), id);
    // Escape is grabbed while the chat is open, and tucks it away.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_COMPARE(road.log.overlayRequests.size(), 1);
    road.log.overlayRequests.takeFirst()(false);
    QCOMPARE(road.model().presentation(), Presentation::Resting);
    QCOMPARE(panel.winId(), id);
    QVERIFY(panel.isVisible());
}

void TestMainRoad::letterTypedMidHoldCancels()
{
    VorlaTest::TestClock clock;
    Road road(clock);
    QVERIFY(road.launch());
    const auto poll = [&] { clock.advance(GlobalShortcut::pollInterval); };

    QVERIFY(holdChord());
    QVERIFY(QTest::qWaitFor(
        [&] {
            poll();
            return road.recorder->phase() == Phase::Recording;
        },
        5000));
    const QString file = road.recorder->filePath();
    QVERIFY(QFile::exists(file));
    const auto before = road.keyboard->lastKeyDown();
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("b")}));
    QTRY_VERIFY(road.keyboard->lastKeyDown() != before);
    poll();
    QVERIFY(releaseChord());
    QVERIFY(QTest::qWaitFor(
        [&] {
            poll();
            return road.model().presentation() == Presentation::Resting;
        },
        5000));
    QTRY_COMPARE(road.recorder->phase(), Phase::Idle);
    QVERIFY(!QFile::exists(file));
    // Nothing was handed to the conversation, so nothing can go out.
    const RorUdad::LiveConversation* conversation = road.model().session().conversation();
    QVERIFY(!conversation->voice() && !conversation->uploading() && !conversation->pending());
    QVERIFY(road.service.requestsTo(mediaPath).isEmpty());
    QVERIFY(road.frames.isEmpty() || road.frames.last().isEmpty());
}

// The road on the system clock, timed. The figures are printed, not asserted: the shared CI
// machine is too noisy for limits.
void TestMainRoad::printsTheRoadsFigures()
{
    VorlaCore::Clock& clock = VorlaCore::Clock::system();
    Road road(clock);
    QVERIFY(road.launch());
    const auto nothing = [] {};
    QElapsedTimer timer;

    // Idle: XKB and XI2 listening, nothing else happening.
    QTest::qWait(500);
    double cpu = processCpuSeconds();
    timer.start();
    QTest::qWait(3000);
    const double idleCpu = (processCpuSeconds() - cpu) / (double(timer.nsecsElapsed()) / 1e9);

    // The open key, from xdotool's start (a few ms of its own) to the panel on screen.
    QQuickWindow* panel = road.delegate->controller()->panel();
    timer.start();
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
    QVERIFY(QTest::qWaitFor(
        [&] { return road.model().presentation() == Presentation::Chat && panel->isExposed(); },
        5000));
    const qint64 openMs = timer.elapsed();
    road.model().closeChat();
    QTRY_COMPARE(road.model().presentation(), Presentation::Resting);
    QTest::qWait(500);

    // The chord held, from the keys down to the listening view.
    QVERIFY(holdChord());
    timer.start();
    QVERIFY(QTest::qWaitFor([&] { return road.model().presentation() == Presentation::Listening; },
                            5000));
    const qint64 holdMs = timer.elapsed();

    // A 10 s clip, spoken in real time.
    std::vector<qint16> clip = m_speech;
    clip.resize(16'000 * 10, 0);
    const std::optional<std::size_t> silence = road.primeMicrophone(nothing);
    QVERIFY(silence);
    cpu = processCpuSeconds();
    timer.start();
    QVERIFY(road.play(clip, nothing));
    QVERIFY(road.heard(*silence + clip.size(), nothing));
    const double recordingCpu = (processCpuSeconds() - cpu) / (double(timer.nsecsElapsed()) / 1e9);

    // The release's steps: seen from the key events, captured and converted, then uploaded.
    qint64 processingMs = -1;
    qint64 convertedMs = -1;
    qint64 uploadingMs = -1;
    QObject::connect(road.model().session().conversation(),
                     &RorUdad::LiveConversation::uploadingChanged, this, [&] {
                         if (uploadingMs < 0)
                             uploadingMs = timer.elapsed();
                     });
    QObject::connect(road.recorder, &VoiceRecorder::phaseChanged, this, [&] {
        if (road.recorder->phase() == Phase::Processing)
            processingMs = timer.elapsed();
        else if (road.recorder->phase() == Phase::Idle)
            convertedMs = timer.elapsed();
    });
    timer.start();
    QVERIFY(releaseChord());
    QVERIFY(QTest::qWaitFor([&] { return !road.service.requestsTo(mediaPath).isEmpty(); }, 10'000));
    const qint64 uploadMs = timer.elapsed();
    QTRY_VERIFY(!road.lastFrame().isEmpty());

    road.serviceSends({{"type", "accepted"}, {"id", road.lastFrame().value("id")}});
    QTRY_VERIFY(!road.model().session().conversation()->pending());
    timer.start();
    road.serviceSends(
        {{"type", "message"},
         {"message", VorlaTest::chatMessageJson(QStringLiteral("rep_1"), QStringLiteral("out"),
                                                QStringLiteral("Noted."), 2)}});
    QVERIFY(QTest::qWaitFor([&] { return !road.notifications.calls.isEmpty(); }, 10'000));
    const qint64 replyMs = timer.elapsed() - road.notifications.lastCall.elapsed();
    const qint64 settleMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                RorUdad::LiveConversation::replyFirstCheck)
                                .count();

    qInfo("main road: open key to panel shown: %lld ms (with xdotool's start)", openMs);
    qInfo("main road: chord held to listening view: %lld ms (hold delay 250 ms)", holdMs);
    // The fake service shares the test's thread: the body's arrival there is printed apart.
    qInfo("main road: release to upload of a 10 s clip: %lld ms (capture stopped at %lld ms, "
          "converted at %lld ms; the whole body at the fake service at %lld ms)",
          uploadingMs, processingMs, convertedMs, uploadMs);
    qInfo("main road: reply to Notify: %lld ms after the %lld ms reply check", replyMs - settleMs,
          settleMs);
    qInfo("main road: idle CPU with XKB and XI2 events: %.2f %% of a core", idleCpu * 100);
    qInfo("main road: CPU while recording: %.2f %% of a core (the pipe's feeding included)",
          recordingCpu * 100);
}

VORLA_DESKTOP_TEST_MAIN(TestMainRoad, QApplication)
#include "tst_main_road.moc"
