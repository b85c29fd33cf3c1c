/*
 * Checks NotchModel from outside: each test builds a Shell, which wires a real model and session
 * to fake children, scripted service routes and a hand-driven clock, then calls the model or the
 * callbacks it installed on those children. Results are read back from the shared log, the list of
 * presentations asked of the panel, the stored settings and the requests the service received.
 * Routes and settings that the model needs at birth go in before create(), and connect() comes
 * after it. Some effects arrive on a later event-loop turn, so many checks first assert that
 * nothing has happened yet and then wait.
 */
#include "model/NotchModel.h"

#include "appearance/AppearanceKey.h"
#include "appearance/AppearanceSettings.h"
#include "model/PanelSettings.h"

#include "FakeService.h"
#include "ScriptedChat.h"
#include "ShellFakes.h"
#include "TestClock.h"

#include "api/CookieStorage.h"
#include "config/Settings.h"
#include "conversation/LiveConversation.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <tuple>

using namespace std::chrono_literals;
using namespace VorlaShell;
using NotchGeometry::ChatSize;
using NotchGeometry::DockEdge;
using RorUdad::LiveConversation;
using RorUdad::StagingSession;
using VorlaTest::ScriptedResponse;
using Presentation = NotchModel::Presentation;
using Phase = Recorder::Phase;
using State = StagingSession::State;
using Presentations = QList<Presentation>;

namespace {

// These paths serve both to script the service's answers and to count the requests that reached
// it, so a route and its check cannot drift apart.
const QByteArray mePath = "/api/v1/me";
const QByteArray agentsPath = "/api/v1/agents";
const QByteArray signInPath = "/api/auth/sign-in/social";
const QByteArray signOutPath = "/api/auth/sign-out";
// Has to equal the id in agentsBody below, because tests compare the recording agent and the agent
// of a posted notification with it.
const QUuid assistantId = QUuid::fromString(u"0f8fad5b-d9cb-469f-a165-70867728950e");
const QByteArray identityBody =
    R"({"user":{"id":"user_01","name":"Ada","email":"ada@example.com"},)"
    R"("activeOrganization":{"id":"org_01","name":"Engines"}})";
const QByteArray agentsBody =
    R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"Assistant","runtime":"assistant",)"
    R"("createdByCurrentUser":true}])";

// Both ids are needed for a Google sign-in to start; googleSignInPreconditions passes only the
// first and expects no sign-in.
const QJsonObject googleInfo{{"VorlaGoogleClientID", "client-id"},
                             {"VorlaGoogleServerClientID", "server-client-id"}};

// Secure is the default because an insecure cookie does not count as a session cookie; a test
// passes false to get one that the model must leave out. The value is derived from the name, so
// cookies with different names differ in value too.
QNetworkCookie cookie(const QByteArray& name, const QString& domain, bool secure = true)
{
    QNetworkCookie c(name, "value-of-" + name);
    c.setDomain(domain);
    c.setPath(QStringLiteral("/"));
    c.setSecure(secure);
    return c;
}

// Replies differ only by id, which is how a test tells which one was posted.
VorlaCore::ChatMessage reply(const QString& id)
{
    VorlaCore::ChatMessage message;
    message.id = id;
    message.direction = QStringLiteral("out");
    message.text = QStringLiteral("Done.");
    return message;
}

// The result of fromSamples is dereferenced without a check, so the samples must stay ones it
// accepts.
RorUdad::VoiceClip clip()
{
    std::vector<float> samples(1600, 0.25f);
    return *RorUdad::VoiceClip::fromSamples(samples);
}

// Keeps the order of the list, so comparing names also checks the order in which cookies are
// stored.
QByteArrayList names(const QList<QNetworkCookie>& cookies)
{
    QByteArrayList result;
    for (const QNetworkCookie& c : cookies)
        result.append(c.name());
    return result;
}

// The model with fake children, the real session against the fake service, and a panel
// controller that records what it was asked to present and writes it back.
struct Shell {
    // The directory is declared first because the settings file path is built from it. Members are
    // destroyed in reverse order, so it also outlives the settings that use it.
    QTemporaryDir dir;
    VorlaCore::Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    VorlaTest::FakeService service;
    VorlaTest::TestClock clock;
    VorlaTest::ScriptedChat chat;
    VorlaTest::ShellLog log;
    QWindow window;
    VorlaTest::FakePanelRequests panel;
    // An alias into the panel, not a copy: clearing it clears what the panel recorded. These
    // reference members bind to this object's own panel.
    Presentations& asked = panel.presented;
    int& focusCount = panel.composerFocuses;
    // Declared last so that it is destroyed first, while the settings, clock, chat and log it was
    // given still exist. Tests may also reset it early to see what happens once the model is gone.
    std::unique_ptr<NotchModel> model;

    Shell()
    {
        // The default answers let a session open succeed. A test can route the same path again
        // later to change the answer, as recoveryWhileRecording does with a 500 for the agents.
        service.route("GET", mePath, ScriptedResponse::json(200, identityBody));
        service.route("GET", agentsPath, ScriptedResponse::json(200, agentsBody));
    }

    QString host() const { return service.endpoint().host(); }

    // Builds the model over this shell's parts, then links model and panel in both directions. The
    // panel needs the model to write a presentation back, and the model needs the panel to ask for
    // one. As the link comes after construction, a request made by the constructor itself would
    // not show up in asked. The conversation factory ignores the agent and captures this shell,
    // which therefore has to stay where it is.
    NotchModel& create(QJsonObject info = googleInfo)
    {
        NotchModel::Children children = VorlaTest::fakeChildren(log);
        model = std::make_unique<NotchModel>(
            NotchModel::Environment{service.endpoint(), clock, settings, std::move(info),
                                    [this](const VorlaCore::Agent&) { return chat.factory()(); }},
            std::move(children));
        panel.model = model.get();
        panel.window = &window;
        model->setPanelRequests(&panel);
        return *model;
    }

    // These shortcuts go through the model, so they need create() first and must not be used after
    // model.reset(). The conversation is null while the session has none, for example right after
    // a reopen.
    StagingSession& session() const { return model->session(); }
    LiveConversation* conversation() const { return session().conversation(); }
    VorlaCore::CookieStorage& storage() const { return *session().api().cookieStorage(); }

    // Signed in with a conversation of the assistant (its socket not yet ready).
    bool connect()
    {
        // The cookie has to satisfy the session cookie rule (prefix, exact host, secure) checked
        // in sessionCookiesFollowTheRule. Opening is asynchronous, so the wait spins the event
        // loop and returns false if Connected is not reached within 5 s; callers wrap it in
        // QVERIFY for that reason.
        storage().setCookies({cookie("skelvane.session", host())});
        session().open();
        return QTest::qWaitFor([this] { return session().state() == State::Connected; }, 5000);
    }
    // Presented already, so that a test sees only what comes next.
    void present(Presentation presentation)
    {
        model->setPresentation(presentation);
        asked.clear();
    }
};

} // namespace

// QTest columns store their values in a QVariant, which needs these types declared as metatypes.
// The macro specialises a Qt template, so it has to stand at global scope, outside the namespaces.
Q_DECLARE_METATYPE(std::function<void(Shell&)>)
Q_DECLARE_METATYPE(NotchGeometry::ChatSize)
Q_DECLARE_METATYPE(NotchGeometry::DockEdge)
using GoogleOutcome = std::expected<GoogleSignInClient::Result, GoogleSignInClient::Error>;
// The alias is needed because the comma between the two template arguments would otherwise split
// the type into two macro arguments.
Q_DECLARE_METATYPE(GoogleOutcome)
Q_DECLARE_METATYPE(VorlaShell::Recorder::Phase)

class TestNotchModel : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests and points the standard paths at test locations, so that nothing
    // here touches the files of the person running it.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void startsFromDefaults()
    {
        Shell s;
        NotchModel& m = s.create();
        QCOMPARE(m.presentation(), Presentation::Resting);
        // A model that has not been given a geometry already has a usable one: a 1512 by 982
        // screen without a notch.
        QCOMPARE(m.geometry().screen(), QRectF(0, 0, 1512, 982));
        QVERIFY(!m.geometry().hasNotch());
        QCOMPARE(m.chatSize(), ChatSize::Compact);
        QCOMPARE(m.dockEdge(), DockEdge::Top);
        QCOMPARE(m.dockPosition(), 0.5);
        QCOMPARE(s.session().state(), State::SignedOut);
        QVERIFY(m.escapeShortcutAvailable());
        QVERIFY(!m.signingIn() && !m.hovered() && !m.isDragging() && !m.holdingShortcut());
        QCOMPARE(m.unreadMessages(), 0);
        QVERIFY(!m.error() && !m.replyCueStarted() && !m.pendingUpdate() && !m.recordingAgent());
        // No conversation yet: a compact choice shows large.
        QCOMPARE(m.displayedChatSize(), ChatSize::Large);
        // The resting size at the top edge without a notch: 184 wide and 4 more than the top inset
        // high.
        QCOMPARE(m.panelSize(), QSizeF(184, m.geometry().topInset() + 4));
    }

    // The first row shows that a position outside 0 to 1 is taken as stored: 1.7 stays 1.7. The
    // second shows that matching is strict, by letter case and by stored type: "Large" is not
    // "large" and gives Compact, "Right" gives Top, and a position stored as the text "0.7" gives
    // the default 0.5.
    void readsTheSavedSettings_data()
    {
        QTest::addColumn<QVariant>("chatSize");
        QTest::addColumn<QVariant>("edge");
        QTest::addColumn<QVariant>("position");
        QTest::addColumn<ChatSize>("expectedSize");
        QTest::addColumn<DockEdge>("expectedEdge");
        QTest::addColumn<double>("expectedPosition");
        QTest::newRow("exact values, position unclamped")
            << QVariant("large") << QVariant("right") << QVariant(1.7) << ChatSize::Large
            << DockEdge::Right << 1.7;
        QTest::newRow("capitalised and text numbers")
            << QVariant("Large") << QVariant("Right") << QVariant("0.7") << ChatSize::Compact
            << DockEdge::Top << 0.5;
    }
    void readsTheSavedSettings()
    {
        QFETCH(QVariant, chatSize);
        QFETCH(QVariant, edge);
        QFETCH(QVariant, position);
        QFETCH(ChatSize, expectedSize);
        QFETCH(DockEdge, expectedEdge);
        QFETCH(double, expectedPosition);
        Shell s;
        // Writes text as a string and everything else as a number, so the type of the row's
        // QVariant decides the stored type. That is what makes QVariant("0.7") a text value and
        // QVariant(1.7) a number.
        const auto store = [&](QStringView key, const QVariant& value) {
            if (value.typeId() == QMetaType::QString)
                s.settings.setString(key, value.toString());
            else
                s.settings.setNumber(key, value.toDouble());
        };
        // Stored before create(), because the test is about what the model reads when it is made.
        store(VorlaShell::chatSizeKey, chatSize);
        store(VorlaShell::DockPreference::edge, edge);
        store(VorlaShell::DockPreference::verticalPosition, position);
        NotchModel& m = s.create();
        QCOMPARE(m.chatSize(), expectedSize);
        QCOMPARE(m.dockEdge(), expectedEdge);
        QCOMPARE(m.dockPosition(), expectedPosition);
    }

    // The vault fills the client before anything else; any cookie counts as signed in and
    // loads the web chat on the next turn; from then on every session change reaches the vault.
    void creationRestoresTheSessionAndLoadsTheWebChat()
    {
        Shell s;
        // The cookie belongs to another domain, so it makes isSignedIn() true while
        // sessionCookies() stays empty. The two answers follow different rules.
        s.log.stored = {cookie("unrelated", QStringLiteral("elsewhere.example"))};
        NotchModel& m = s.create();
        QCOMPARE(s.log.restores, 1);
        QVERIFY(m.isSignedIn());
        QVERIFY(m.sessionCookies().isEmpty());
        // Checked before the event loop turns: the load is expected later, not during
        // construction.
        QVERIFY(s.log.loads.isEmpty());
        QTRY_COMPARE(s.log.loads.size(), 1);
        QCOMPARE(s.log.loads.first(), &s.session().api());
        // Filling the client from the vault must not be written straight back to it.
        QVERIFY(s.log.saves.isEmpty());

        // One clear gives one save, and the list saved is empty, so the vault forgets the session
        // as well.
        s.session().api().clearSession();
        QCOMPARE(s.log.saves.size(), 1);
        QVERIFY(s.log.saves.first().isEmpty());
        QVERIFY(!m.isSignedIn());
    }

    void signedOutCreationLoadsNothing()
    {
        Shell s;
        s.create();
        // Lets a queued load run if there were one; without this turn the empty list would prove
        // nothing.
        QCoreApplication::processEvents();
        QVERIFY(s.log.loads.isEmpty());
        QVERIFY(!s.model->isSignedIn());
    }

    void sessionCookiesFollowTheRule()
    {
        Shell s;
        NotchModel& m = s.create();
        const QString host = s.host();
        // A session cookie needs the "skelvane." prefix, the secure flag and exactly the service's
        // host as its domain. Three of the five fail one condition each: insecure has no flag,
        // dotted has a leading dot in its domain, and other lacks the prefix. The two that remain
        // keep their stored order.
        s.storage().setCookies({cookie("skelvane.session", host),
                                cookie("skelvane.insecure", host, false),
                                cookie("skelvane.dotted", "." + host), cookie("other", host),
                                cookie("skelvane.refresh", host)});
        QCOMPARE(names(m.sessionCookies()),
                 (QByteArrayList{"skelvane.session", "skelvane.refresh"}));
    }

    void notifiesOnlyOnChange()
    {
        Shell s;
        NotchModel& m = s.create();
        QSignalSpy hovered(&m, &NotchModel::hoveredChanged);
        // The flag starts false, so of these three calls only the middle one changes it, which
        // gives one signal.
        m.setHovered(false);
        m.setHovered(true);
        m.setHovered(true);
        QCOMPARE(hovered.count(), 1);

        QSignalSpy position(&m, &NotchModel::dockPositionChanged);
        m.setDockPosition(0.5);
        QCOMPARE(position.count(), 0);
        // NaN is unequal to itself, so a plain comparison sees a change each time: two calls with
        // NaN give two signals. The value is stored, not rejected.
        m.setDockPosition(std::numeric_limits<double>::quiet_NaN());
        m.setDockPosition(std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(position.count(), 2);
        QVERIFY(std::isnan(m.dockPosition()));

        QSignalSpy geometry(&m, &NotchModel::geometryChanged);
        // Unlike the other setters here, setting the geometry notifies even when the value is the
        // one already held.
        m.setGeometry(m.geometry());
        QCOMPARE(geometry.count(), 1);
    }

    // The reply count and cue, the staged update and the sign-in flag notify through the model,
    // once for each change, as the views read them there.
    void repliesAndSignInNotifyThroughTheModel()
    {
        Shell s;
        NotchModel& m = s.create();
        QVERIFY(s.connect());
        QSignalSpy unread(&m, &NotchModel::unreadMessagesChanged);
        QSignalSpy cue(&m, &NotchModel::replyCueStartedChanged);
        QSignalSpy update(&m, &NotchModel::pendingUpdateChanged);
        QSignalSpy signingIn(&m, &NotchModel::signingInChanged);

        s.conversation()->onReplyReady(reply(QStringLiteral("m1")));
        // Without this second the staged update would start the cue at the very time the reply
        // did, and the start would not change.
        s.clock.advance(1s);
        m.stageUpdate(QStringLiteral("2.3.0"));
        m.stageUpdate(QStringLiteral("2.4.0"));
        m.setPendingUpdate(QStringLiteral("2.3.0"));
        m.markRead();
        m.markRead();
        // Unread changes twice, 0 to 1 on the reply and back to 0 on the first markRead(). The cue
        // changes three times: started by the reply, moved one second on by the staged update,
        // ended by markRead(). The pending update changes once, since the second staging is
        // ignored while one is pending and the last call sets the same value.
        QCOMPARE(unread.count(), 2);
        QCOMPARE(cue.count(), 3);
        QCOMPARE(update.count(), 1);

        m.signInWithGoogle();
        // The second call is ignored while the first runs. The flag therefore changes only twice,
        // to true at the start and to false when the client's failure is handed in below.
        m.signInWithGoogle();
        s.log.signIns.takeFirst()(std::unexpected(GoogleSignInClient::Error{-5}));
        QCOMPARE(signingIn.count(), 2);
        QVERIFY(!m.signingIn());
    }

    void panelSizeAtTheRightEdge()
    {
        Shell s;
        NotchModel& m = s.create();
        m.setDockEdge(DockEdge::Right);
        // At the right edge the size is the same 44 by 96 for both presentations, so it depends on
        // neither the top inset nor the chat size here.
        for (Presentation p : {Presentation::Resting, Presentation::Window}) {
            m.setPresentation(p);
            QCOMPARE(m.panelSize(), QSizeF(44, 96));
        }
        // With a conversation the compact choice is shown as compact; startsFromDefaults shows the
        // same choice as large without one.
        QVERIFY(s.connect());
        QCOMPARE(m.displayedChatSize(), ChatSize::Compact);
    }

    // What each operation asks the panel to show.
    void operationsPresent_data()
    {
        using Op = std::function<void(Shell&)>;
        // The expected list is compared whole, so a surplus request fails a row just as a missing
        // one does. A QVERIFY inside one of these functions returns from that function alone; the
        // failure is recorded and operationsPresent still goes on to its comparison.
        QTest::addColumn<Op>("operation");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<Presentations>("expected");
        QTest::newRow("open compact") << Op([](Shell& s) { s.model->openChat(); }) << false
                                      << Presentations{Presentation::Chat};
        // setChatSize() takes effect on a later turn and asks for a presentation of its own. The
        // turn is run and the record cleared before openChat(), so the single Window expected
        // comes from openChat() alone.
        QTest::newRow("open full") << Op([](Shell& s) {
            VorlaShell::PanelSettings::setChatSize(s.settings, ChatSize::Full);
            s.model->setChatSize(ChatSize::Full);
            QCoreApplication::processEvents();
            s.asked.clear();
            s.model->openChat();
        }) << false << Presentations{Presentation::Window};
        QTest::newRow("close") << Op([](Shell& s) { s.model->closeChat(); }) << false
                               << Presentations{Presentation::Resting};
        QTest::newRow("record") << Op([](Shell& s) { QVERIFY(s.model->startRecording()); }) << true
                                << Presentations{Presentation::Listening};
        QTest::newRow("record signed out")
            << Op([](Shell& s) { QVERIFY(!s.model->startRecording()); }) << false
            << Presentations{Presentation::Chat};
        // Attaching a clip before the socket is ready already opens the chat, as
        // sendFailureOpensTheChat shows. The clear makes sure that the Chat seen here comes from
        // the refused recording.
        QTest::newRow("record while a clip waits") << Op([](Shell& s) {
            s.conversation()->attachVoice(clip());
            s.asked.clear();
            QVERIFY(!s.model->startRecording());
        }) << true << Presentations{Presentation::Chat};
        // Starting first is what gives the model a recording agent; the clear then drops the
        // Listening request it caused. The next row omits the start, and the clip is ignored.
        QTest::newRow("clip finished") << Op([](Shell& s) {
            QVERIFY(s.model->startRecording());
            s.asked.clear();
            s.model->voiceClipFinished(clip());
        }) << true << Presentations{Presentation::Resting};
        QTest::newRow("clip without a recording agent")
            << Op([](Shell& s) { s.model->voiceClipFinished(clip()); }) << true << Presentations{};
        QTest::newRow("recording failed")
            << Op([](Shell& s) { s.model->recordingFailed(QStringLiteral("No microphone.")); })
            << false << Presentations{Presentation::Chat};
        // From Listening, escape goes straight to Resting. From the chat it first asks the web
        // page about an overlay, see escapeClosesTheOverlayFirst.
        QTest::newRow("escape while listening") << Op([](Shell& s) {
            s.present(Presentation::Listening);
            s.model->escapePressed();
        }) << false << Presentations{Presentation::Resting};
    }
    void operationsPresent()
    {
        using Op = std::function<void(Shell&)>;
        QFETCH(Op, operation);
        QFETCH(bool, signedIn);
        QFETCH(Presentations, expected);
        Shell s;
        s.create();
        if (signedIn)
            QVERIFY(s.connect());
        // Drops whatever was asked for during setup, so that the comparison covers the operation
        // alone.
        s.asked.clear();
        operation(s);
        QCOMPARE(s.asked, expected);
    }

    void recordingErrors()
    {
        Shell s;
        NotchModel& m = s.create();
        QVERIFY(!m.startRecording());
        // Signed out, the refusal leaves a message and the recorder is not started.
        QCOMPARE(m.error(), std::optional(NotchModel::signInToRecordText));
        QCOMPARE(s.log.starts, 0);

        QVERIFY(s.connect());
        s.conversation()->attachVoice(clip());
        QVERIFY(!m.startRecording());
        // A busy conversation leaves the line as it was.
        QCOMPARE(m.error(), std::optional(NotchModel::signInToRecordText));
        QCOMPARE(s.log.starts, 0);

        // With the waiting clip gone the conversation is free again. The start that follows also
        // clears the message left from the signed-out attempt.
        s.conversation()->discardVoice();
        m.setHovered(true);
        QVERIFY(m.startRecording());
        QVERIFY(!m.error());
        QCOMPARE(m.recordingAgent(), std::optional(assistantId));
        QCOMPARE(s.log.starts, 1);

        m.recordingFailed(QStringLiteral("The microphone could not start. Check Sound settings."));
        QCOMPARE(m.error(), std::optional(QStringLiteral(
                                "The microphone could not start. Check Sound settings.")));
        // A failed recording moves to the chat as well as setting the message.
        QCOMPARE(m.presentation(), Presentation::Chat);
    }

    // The menu's record item by the recorder's phase. A second press while the recording
    // converts leaves it to be sent.
    void toggleTalk_data()
    {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<int>("starts");
        QTest::addColumn<int>("finishes");
        QTest::addColumn<int>("discards");
        QTest::addColumn<Presentations>("expected");
        // What a press does depends on the phase. Idle starts and shows Listening. Recording
        // finishes and asks for nothing yet, because Resting comes with the delivered clip.
        // Processing is left alone. Authorizing has nothing recorded to keep, so it is discarded
        // and the panel closes.
        QTest::newRow("idle") << Phase::Idle << 1 << 0 << 0
                              << Presentations{Presentation::Listening};
        QTest::newRow("recording") << Phase::Recording << 0 << 1 << 0 << Presentations{};
        QTest::newRow("processing") << Phase::Processing << 0 << 0 << 0 << Presentations{};
        QTest::newRow("authorizing")
            << Phase::Authorizing << 0 << 0 << 1 << Presentations{Presentation::Resting};
    }
    void toggleTalk()
    {
        QFETCH(Phase, phase);
        QFETCH(int, starts);
        QFETCH(int, finishes);
        QFETCH(int, discards);
        QFETCH(Presentations, expected);
        Shell s;
        s.create();
        QVERIFY(s.connect());
        s.present(Presentation::Listening);
        // The phase the fake recorder reports lives in the log, so a test can put it in a phase
        // without going through the steps that lead there.
        s.log.phase = phase;
        s.model->toggleTalk();
        QCOMPARE(s.log.starts, starts);
        QCOMPARE(s.log.finishes, finishes);
        QCOMPARE(s.log.discards, discards);
        QCOMPARE(s.asked, expected);
    }

    void clipConvertingDuringASecondToggleIsDelivered()
    {
        Shell s;
        NotchModel& m = s.create();
        QVERIFY(s.connect());
        QVERIFY(m.startRecording());
        s.log.phase = Phase::Recording;
        // The first toggle finishes the recording and moves the phase to Processing. The second
        // finds it there and must not discard it, or the clip would be lost.
        m.toggleTalk();
        QCOMPARE(s.log.phase, Phase::Processing);
        m.toggleTalk();
        QCOMPARE(s.log.discards, 0);

        const RorUdad::VoiceClip recorded = clip();
        // The test plays the recorder's part here: the phase goes back to Idle and the finished
        // clip is handed over by calling the installed callback.
        s.log.phase = Phase::Idle;
        m.recorder().onFinished(recorded);
        QCOMPARE(m.presentation(), Presentation::Resting);
        // Closing happens at once, but the clip reaches the conversation on a later turn. The
        // socket is not ready, so the conversation keeps the clip and its id can be compared with
        // the recorded one.
        QVERIFY(!s.conversation()->voice());
        QTRY_VERIFY(s.conversation()->voice());
        QCOMPARE(s.conversation()->voice()->id(), recorded.id());
    }

    void holdToTalk()
    {
        Shell s;
        NotchModel& m = s.create();
        QVERIFY(s.connect());

        m.talkStarted();
        QVERIFY(m.holdingShortcut());
        QCOMPARE(s.log.phase, Phase::Authorizing);
        // Released while the permission question is open: closed and discarded.
        m.talkEnded();
        QVERIFY(!m.holdingShortcut());
        QCOMPARE(s.log.discards, 1);
        QCOMPARE(m.presentation(), Presentation::Resting);

        m.talkStarted();
        // Moves the fake on as if permission had been granted, so that this release finishes the
        // recording where the one before discarded it.
        s.log.phase = Phase::Recording;
        m.talkEnded();
        QCOMPARE(s.log.finishes, 1);
        // The hold is already over, so a repeated release must not finish a second time.
        m.talkEnded();
        QCOMPARE(s.log.finishes, 1);

        // Finishing does not return the fake to Idle by itself, and a new hold needs an idle
        // recorder. Cancelling this hold brings the discards to 2, counting the one from the
        // permission case.
        s.log.phase = Phase::Idle;
        m.talkStarted();
        m.talkCancelled();
        QVERIFY(!m.holdingShortcut());
        QCOMPARE(m.presentation(), Presentation::Resting);
        QCOMPARE(s.log.discards, 2);

        // A clip waiting unsent: the hold opens the chat and a release does nothing more.
        s.conversation()->attachVoice(clip());
        m.talkStarted();
        QVERIFY(!m.holdingShortcut());
        QCOMPARE(m.presentation(), Presentation::Chat);
        s.asked.clear();
        m.talkEnded();
        m.talkCancelled();
        QVERIFY(s.asked.isEmpty());
    }

    void escapeClosesTheOverlayFirst()
    {
        Shell s;
        NotchModel& m = s.create();
        s.present(Presentation::Chat);
        // In the chat, escape presents nothing by itself. It sends a request whose answer decides:
        // true means that an overlay was closed and the panel stays, false means that there was
        // none and the panel goes to Resting.
        m.escapePressed();
        QCOMPARE(s.log.overlayRequests.size(), 1);
        QVERIFY(s.asked.isEmpty());
        s.log.overlayRequests.takeFirst()(true);
        QVERIFY(s.asked.isEmpty());
        m.escapePressed();
        s.log.overlayRequests.takeFirst()(false);
        QCOMPARE(s.asked, Presentations{Presentation::Resting});
    }

    void chatSizeChangesOnTheNextTurn_data()
    {
        QTest::addColumn<Presentation>("from");
        QTest::addColumn<ChatSize>("size");
        QTest::addColumn<Presentations>("expected");
        // A chat size brings its presentation with it: Full asks for Window, Large and Compact ask
        // for Chat. This holds even from Resting, where choosing a size opens the chat.
        QTest::newRow("large while resting")
            << Presentation::Resting << ChatSize::Large << Presentations{Presentation::Chat};
        QTest::newRow("large in the chat")
            << Presentation::Chat << ChatSize::Large << Presentations{Presentation::Chat};
        QTest::newRow("full in the chat")
            << Presentation::Chat << ChatSize::Full << Presentations{Presentation::Window};
        QTest::newRow("compact from the window")
            << Presentation::Window << ChatSize::Compact << Presentations{Presentation::Chat};
    }
    void chatSizeChangesOnTheNextTurn()
    {
        QFETCH(Presentation, from);
        QFETCH(ChatSize, size);
        QFETCH(Presentations, expected);
        Shell s;
        NotchModel& m = s.create();
        s.present(from);
        // A stored value the model read as compact: the write happens even without a change.
        s.settings.setString(VorlaShell::chatSizeKey, QStringLiteral("Large"));
        // Nothing may change during the call itself: the value, the panel and the stored setting
        // are all checked before the event loop runs.
        m.setChatSize(size);
        QCOMPARE(m.chatSize(), ChatSize::Compact);
        QVERIFY(s.asked.isEmpty());
        QCOMPARE(s.settings.string(VorlaShell::chatSizeKey),
                 std::optional(QStringLiteral("Large")));
        // Only this check waits. The size and the stored value are compared right after it, so
        // they must be in place by the time the presentation is asked for.
        QTRY_COMPARE(s.asked, expected);
        QCOMPARE(m.chatSize(), size);
        QCOMPARE(s.settings.string(VorlaShell::chatSizeKey), std::optional(rawValue(size)));
    }

    void chatSizeChangeAfterTheModelIsGone()
    {
        Shell s;
        s.create().setChatSize(ChatSize::Large);
        // The change is still queued when the model goes, so it has to be dropped instead of
        // running on a destroyed object. The absent key shows that nothing was written.
        s.model.reset();
        QCoreApplication::processEvents();
        QVERIFY(!s.settings.contains(VorlaShell::chatSizeKey));
    }

    // The cue ends 5 s after the last reply the member could not see; the count stays.
    void replyCueAcrossTwoReplies()
    {
        Shell s;
        NotchModel& m = s.create();
        QVERIFY(s.connect());
        LiveConversation* c = s.conversation();
        c->onReplyReady(reply(QStringLiteral("m1")));
        QCOMPARE(m.unreadMessages(), 1);
        QCOMPARE(m.replyCueStarted(), std::optional(s.clock.now()));
        s.clock.advance(3s);
        c->onReplyReady(reply(QStringLiteral("m2")));
        const QDateTime second = s.clock.now();
        QCOMPARE(m.unreadMessages(), 2);
        QCOMPARE(m.replyCueStarted(), std::optional(second));
        // Now 5 s after the first reply but 2 s after the second. The second moved the end from 5
        // s to 8 s, so the cue is still on; the next two steps stop at 7.999 s and then at exactly
        // 8 s.
        s.clock.advance(2s);
        QCOMPARE(m.replyCueStarted(), std::optional(second));
        s.clock.advance(2999ms);
        QCOMPARE(m.replyCueStarted(), std::optional(second));
        s.clock.advance(1ms);
        QVERIFY(!m.replyCueStarted());
        QCOMPARE(m.unreadMessages(), 2);
        // Each reply is posted as a notification, separately from the count and the cue.
        QCOMPARE(s.log.posted.size(), 2);
        QCOMPARE(s.log.posted.at(1).first, assistantId);
        QCOMPARE(s.log.posted.at(1).second.id, QStringLiteral("m2"));

        // A third reply starts the cue again, so that opening the chat has something to end.
        // Opening resets the count and also cancels the timer, hence no pending entry on the
        // clock.
        c->onReplyReady(reply(QStringLiteral("m3")));
        m.openChat();
        QCOMPARE(m.unreadMessages(), 0);
        QVERIFY(!m.replyCueStarted());
        QCOMPARE(s.clock.pendingCount(), 0);
    }

    // A staged update plays the reply cue; its end and a reply's are one, and unread replies
    // keep the cue on until they are read.
    void stagedUpdateCue_data()
    {
        // Times are whole seconds from the start of the test; -1 means that no reply comes, since
        // the loop starts at 0 and does not reach it.
        QTest::addColumn<int>("replyAt");
        QTest::addColumn<int>("stageAt");
        QTest::addColumn<int>("cueStart");
        // -1: the cue stays until the replies are read.
        QTest::addColumn<int>("cueEnd");
        QTest::newRow("no reply") << -1 << 0 << 0 << 5;
        // The reply at 2 s restarts the cue, so it starts at 2 and ends at 2 + 5 = 7, not at the
        // update's own 5.
        QTest::newRow("a reply during the update's cue") << 2 << 0 << 2 << 7;
        // Staging moves the start to 2 but leaves the end that the reply at 0 had set, 0 + 5 = 5.
        // The cue therefore lasts only 3 s from its new start.
        QTest::newRow("staged during a reply's cue") << 0 << 2 << 2 << 5;
        // The reply's cue ran out at 5 s but the reply is still unread. Staging at 6 s turns the
        // cue on again, and the unread reply then holds it on without a timed end.
        QTest::newRow("staged after a reply's cue") << 0 << 6 << 6 << -1;
    }
    void stagedUpdateCue()
    {
        QFETCH(int, replyAt);
        QFETCH(int, stageAt);
        QFETCH(int, cueStart);
        QFETCH(int, cueEnd);
        Shell s;
        NotchModel& m = s.create();
        QVERIFY(s.connect());
        const QDateTime start = s.clock.now();
        const auto at = [&](int second) { return start.addSecs(second); };
        // Takes a time from the start, not a step, and advances by the difference. The
        // multiplication by 1ms turns the plain number of milliseconds into the duration that the
        // clock expects.
        const auto advanceTo = [&](int second) {
            s.clock.advance(s.clock.now().msecsTo(at(second)) * 1ms);
        };
        // Goes second by second so that a cue that ends between the two events has ended before
        // the later one; in the last row the end at 5 s comes before the staging at 6 s.
        for (int second = 0; second <= std::max(replyAt, stageAt); ++second) {
            advanceTo(second);
            if (second == replyAt)
                s.conversation()->onReplyReady(reply(QStringLiteral("m1")));
            if (second == stageAt)
                m.stageUpdate(QStringLiteral("2.3.0"));
        }
        QCOMPARE(m.replyCueStarted(), std::optional(at(cueStart)));
        // While one is pending, a second staging changes nothing.
        m.stageUpdate(QStringLiteral("2.4.0"));
        QCOMPARE(m.pendingUpdate(), std::optional(QStringLiteral("2.3.0")));
        QCOMPARE(m.replyCueStarted(), std::optional(at(cueStart)));
        if (cueEnd < 0) {
            // A minute is far beyond the 5 s of a timed cue, so a cue still on here has no timer
            // and ends only with markRead().
            s.clock.advance(60s);
            QCOMPARE(m.replyCueStarted(), std::optional(at(cueStart)));
            m.markRead();
        } else {
            // Stops one millisecond before the end, so that the next step pins the end to exactly
            // that time.
            s.clock.advance(s.clock.now().msecsTo(at(cueEnd)) * 1ms - 1ms);
            QCOMPARE(m.replyCueStarted(), std::optional(at(cueStart)));
            s.clock.advance(1ms);
        }
        QVERIFY(!m.replyCueStarted());
        // The update stays pending whichever way its cue ended.
        QCOMPARE(m.pendingUpdate(), std::optional(QStringLiteral("2.3.0")));
    }

    void replyWhileTheChatShows_data()
    {
        QTest::addColumn<Presentation>("shown");
        QTest::newRow("chat") << Presentation::Chat;
        QTest::newRow("window") << Presentation::Window;
    }
    void replyWhileTheChatShows()
    {
        QFETCH(Presentation, shown);
        Shell s;
        NotchModel& m = s.create();
        QVERIFY(s.connect());
        s.present(shown);
        s.conversation()->onReplyReady(reply(QStringLiteral("m1")));
        QCOMPARE(m.unreadMessages(), 0);
        QVERIFY(!m.replyCueStarted());
        // A reply seen in an open chat is not counted and starts no cue, yet it is still posted to
        // the notifications.
        QCOMPARE(s.log.posted.size(), 1);
    }

    // A conversation replaced by a reopen keeps its callbacks, which then do nothing.
    void replacedConversationHasNoEffect()
    {
        Shell s;
        NotchModel& m = s.create();
        QVERIFY(s.connect());
        // Copies, because the reopen destroys the conversation that holds the originals.
        const auto oldReply = s.conversation()->onReplyReady;
        const auto oldFailure = s.conversation()->onSendFailure;
        s.session().open();
        // The reopen drops the old conversation at once, so any conversation once connected is
        // the new one (it may even sit at the old one's address).
        QVERIFY(!s.conversation());
        QTRY_VERIFY(s.session().state() == State::Connected && s.conversation());
        s.asked.clear();
        oldReply(reply(QStringLiteral("late")));
        oldFailure();
        QCOMPARE(m.unreadMessages(), 0);
        QVERIFY(s.log.posted.isEmpty());
        QVERIFY(s.asked.isEmpty());
        // Neither late callback may pass for one of the new conversation: no count, no
        // notification, no presentation and no focus.
        QCOMPARE(s.focusCount, 0);
    }

    void sendFailureOpensTheChat()
    {
        Shell s;
        NotchModel& m = s.create();
        QVERIFY(s.connect());
        // Not connected yet: the conversation keeps the clip and reports the failure.
        s.conversation()->attachVoice(clip());
        QCOMPARE(m.presentation(), Presentation::Chat);
        // The failure both opens the chat and puts the focus in the composer.
        QCOMPARE(s.focusCount, 1);

        s.present(Presentation::Resting);
        // After stop() the same callback on the same conversation has no effect, so the focus
        // count stays at 1.
        s.conversation()->stop();
        s.conversation()->onSendFailure();
        QVERIFY(s.asked.isEmpty());
        QCOMPARE(s.focusCount, 1);
    }

    void notificationOpenedForTheCurrentAgentOnly()
    {
        Shell s;
        NotchModel& m = s.create();
        // There is no conversation yet, so even the right agent's id opens nothing. Once
        // connected, a random id is ignored too, and only the id of the conversation's agent opens
        // the chat and focuses the composer.
        m.notifications().onOpen(assistantId);
        QVERIFY(s.asked.isEmpty());
        QVERIFY(s.connect());
        m.notifications().onOpen(QUuid::createUuid());
        QVERIFY(s.asked.isEmpty());
        m.notifications().onOpen(assistantId);
        QCOMPARE(s.asked, Presentations{Presentation::Chat});
        QCOMPARE(s.focusCount, 1);
    }

    void connectingLoadsTheWebChatAndAsksToNotify()
    {
        Shell s;
        s.create();
        QVERIFY(s.connect());
        // The cookie was set after creation, so this single load comes from connecting and not
        // from the restored session.
        QCOMPARE(s.log.loads.size(), 1);
        QCOMPARE(s.log.authorizations, 1);
        QVERIFY(s.conversation()->onReplyReady && s.conversation()->onSendFailure);
    }

    // Recovery while recording: the recording goes, the web chat unloads, the chat opens.
    void recoveryWhileRecording()
    {
        Shell s;
        NotchModel& m = s.create();
        QVERIFY(s.connect());
        m.talkStarted();
        // Sets up everything that recovery has to clear: a held shortcut, a running recording, an
        // unread reply and a cue with its timer.
        s.log.phase = Phase::Recording;
        s.conversation()->onReplyReady(reply(QStringLiteral("m1")));
        s.present(Presentation::Listening);
        // Replaces the good answer, so that the reopen below fails at the agents request and ends
        // in Recovery.
        s.service.route("GET", agentsPath, ScriptedResponse::json(500, {}));
        // Compared with "greater than" later, since the test requires that the recording was
        // discarded but not how many times.
        const int discards = s.log.discards;
        s.session().open();
        QTRY_COMPARE(s.session().state(), State::Recovery);
        QVERIFY(!m.holdingShortcut());
        QCOMPARE(m.unreadMessages(), 0);
        QVERIFY(s.log.discards > discards);
        QCOMPARE(s.log.phase, Phase::Idle);
        QCOMPARE(s.log.unloads, 1);
        QCOMPARE(s.asked, Presentations{Presentation::Chat});
        // The reply's cue timer must go too, or it would still fire after its conversation had
        // gone.
        QCOMPARE(s.clock.pendingCount(), 0);
    }

    void webThemeChanged_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("glass");
        // A known theme sets both settings: night comes with dark glass, dusk and desktop with
        // light. A name that does not match exactly, "Night" included, stores nothing; the empty
        // strings in those rows stand for an absent setting, through value_or.
        QTest::newRow("night") << "night"
                               << "night"
                               << "dark";
        QTest::newRow("dusk") << "dusk"
                              << "dusk"
                              << "light";
        QTest::newRow("desktop") << "desktop"
                                 << "desktop"
                                 << "light";
        QTest::newRow("capitalised") << "Night"
                                     << ""
                                     << "";
        QTest::newRow("unknown") << "sepia"
                                 << ""
                                 << "";
    }
    void webThemeChanged()
    {
        QFETCH(QString, theme);
        QFETCH(QString, background);
        QFETCH(QString, glass);
        Shell s;
        s.create().webChat().onThemeChanged(theme);
        QCOMPARE(s.settings.string(AppearanceKey::background).value_or(QString()), background);
        QCOMPARE(s.settings.string(AppearanceKey::glass).value_or(QString()), glass);
    }

    // A page that answers with the theme it was told leaves the member's choice as it was;
    // a theme the page picks itself still sets both settings.
    void pageThemeEcho_data()
    {
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("glass");
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QString>("expectedBackground");
        QTest::addColumn<QString>("expectedGlass");
        // What the page is told can differ from the stored background. Dark glass turns desktop
        // and morning into night, and light glass turns desktop and night into morning. A report
        // of that same theme is an echo and must not overwrite the choice.
        QTest::newRow("desktop under dark glass, told night") << "desktop"
                                                              << "dark"
                                                              << "night"
                                                              << "desktop"
                                                              << "dark";
        QTest::newRow("desktop under light glass, told morning") << "desktop"
                                                                 << "light"
                                                                 << "morning"
                                                                 << "desktop"
                                                                 << "light";
        QTest::newRow("night under light glass, told morning") << "night"
                                                               << "light"
                                                               << "morning"
                                                               << "night"
                                                               << "light";
        QTest::newRow("morning under dark glass, told night") << "morning"
                                                              << "dark"
                                                              << "night"
                                                              << "morning"
                                                              << "dark";
        QTest::newRow("desktop, the page picks dusk") << "desktop"
                                                      << "dark"
                                                      << "dusk"
                                                      << "dusk"
                                                      << "light";
        // Here the page was told night, so desktop is no echo. It counts as the page's own choice
        // and brings light glass with it, though the background keeps its name.
        QTest::newRow("desktop under dark glass, the page picks desktop") << "desktop"
                                                                          << "dark"
                                                                          << "desktop"
                                                                          << "desktop"
                                                                          << "light";
    }
    void pageThemeEcho()
    {
        QFETCH(QString, background);
        QFETCH(QString, glass);
        QFETCH(QString, reported);
        QFETCH(QString, expectedBackground);
        QFETCH(QString, expectedGlass);
        Shell s;
        NotchModel& m = s.create();
        // Stored after create() so that the model passes them on to the page. The report that
        // follows is judged against the theme the page was last told.
        s.settings.setString(AppearanceKey::background, background);
        s.settings.setString(AppearanceKey::glass, glass);
        m.webChat().onThemeChanged(reported);
        QCOMPARE(s.settings.string(AppearanceKey::background).value_or(QString()),
                 expectedBackground);
        QCOMPARE(s.settings.string(AppearanceKey::glass).value_or(QString()), expectedGlass);
    }

    // The page hears the chat size and the appearance as soon as the model is made, then on
    // every change of the chat size or an appearance setting, and on nothing else.
    void keepsThePageAppearanceInStep()
    {
        using Appearance = std::tuple<NotchGeometry::ChatSize, NotchBackground, GlassAppearance>;
        Shell s;
        s.settings.setString(AppearanceKey::background, QStringLiteral("dusk"));
        NotchModel& m = s.create();
        // Only the background was stored, and the page still gets a full set: the default Compact
        // size and light glass alongside dusk.
        QCOMPARE(s.log.appearances, (QList<Appearance>{{ChatSize::Compact, NotchBackground::Dusk,
                                                        GlassAppearance::Light}}));
        s.settings.setString(AppearanceKey::glass, QStringLiteral("dark"));
        QCOMPARE(s.log.appearances.size(), 2);
        QCOMPARE(s.log.appearances.last(),
                 Appearance(ChatSize::Compact, NotchBackground::Dusk, GlassAppearance::Dark));
        // A setting that has nothing to do with the appearance must not reach the page, so the
        // count stays at 2.
        s.settings.setString(QStringLiteral("vorla.dock.edge"), QStringLiteral("right"));
        QCOMPARE(s.log.appearances.size(), 2);

        m.setChatSize(ChatSize::Full);
        // Waits because a new chat size is applied on a later turn, while the change of glass
        // above reached the page at once.
        QTRY_COMPARE(s.log.appearances.size(), 3);
        QCOMPARE(s.log.appearances.last(),
                 Appearance(ChatSize::Full, NotchBackground::Dusk, GlassAppearance::Dark));
    }

    // A choice in the picker, or a theme the page picks, changes the background and the glass
    // as one: the page hears the new pair once and never a theme in between that nobody chose.
    void thePageHearsAChoiceOnce_data()
    {
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("glass");
        // "choose:" a swatch in the picker, "page:" a theme the page reports.
        QTest::addColumn<QString>("change");
        // The one theme name that the page should hear, which is not always the one chosen:
        // desktop is passed on as morning or night.
        QTest::addColumn<QString>("told");
        QTest::newRow("dusk to night") << "dusk"
                                       << "light"
                                       << "choose:night"
                                       << "night";
        QTest::newRow("morning to night") << "morning"
                                          << "light"
                                          << "choose:night"
                                          << "night";
        QTest::newRow("night to dusk") << "night"
                                       << "dark"
                                       << "choose:dusk"
                                       << "dusk";
        QTest::newRow("night to morning") << "night"
                                          << "dark"
                                          << "choose:morning"
                                          << "morning";
        QTest::newRow("desktop dark to dusk") << "desktop"
                                              << "dark"
                                              << "choose:dusk"
                                              << "dusk";
        QTest::newRow("desktop dark to morning") << "desktop"
                                                 << "dark"
                                                 << "choose:morning"
                                                 << "morning";
        // Choosing desktop keeps the current glass, and the glass decides what the page hears:
        // light gives morning here, dark gives night in the next row.
        QTest::newRow("dusk to desktop") << "dusk"
                                         << "light"
                                         << "choose:desktop"
                                         << "morning";
        QTest::newRow("night to desktop") << "night"
                                          << "dark"
                                          << "choose:desktop"
                                          << "night";
        QTest::newRow("dusk, the page picks night") << "dusk"
                                                    << "light"
                                                    << "page:night"
                                                    << "night";
        QTest::newRow("night, the page picks dusk") << "night"
                                                    << "dark"
                                                    << "page:dusk"
                                                    << "dusk";
        QTest::newRow("desktop dark, the page picks morning") << "desktop"
                                                              << "dark"
                                                              << "page:morning"
                                                              << "morning";
    }
    void thePageHearsAChoiceOnce()
    {
        QFETCH(QString, background);
        QFETCH(QString, glass);
        QFETCH(QString, change);
        QFETCH(QString, told);
        Shell s;
        s.settings.setString(AppearanceKey::background, background);
        s.settings.setString(AppearanceKey::glass, glass);
        NotchModel& m = s.create();
        // The picker has settings objects of its own over the same stored settings.
        AppearanceSettings picker(s.settings);
        // Drops the appearance sent on creation, so that only the effects of the change are
        // counted.
        s.log.appearances.clear();

        // Splits at the first colon: "choose:night" gives "choose" and "night". Anything other
        // than "choose" is treated as a report from the page.
        const auto [how, theme] = std::pair(change.section(u':', 0, 0), change.section(u':', 1));
        if (how == u"choose")
            picker.choose(theme);
        else
            m.webChat().onThemeChanged(theme);

        // Turning each recorded pair into its theme name makes a state in between visible. From
        // dusk with light glass to night, a background sent ahead of its glass would be heard as
        // morning, and the list would be morning, night instead of night alone.
        QStringList heard;
        for (const auto& [size, shownBackground, shownGlass] : std::as_const(s.log.appearances))
            heard.append(AppearanceSettings::pageTheme(shownBackground, shownGlass));
        QCOMPARE(heard, QStringList{told});
    }

    void webSessionReplacesOnlyTheSessionCookies()
    {
        Shell s;
        NotchModel& m = s.create();
        const QString host = s.host();
        // Of these three only skelvane.old is a session cookie by the rule. The insecure one has
        // the prefix but fails the rule, so it has to survive the replacement.
        s.storage().setCookies({cookie("skelvane.old", host), cookie("other", host),
                                cookie("skelvane.insecure", host, false)});
        m.webSignIn().onSession(
            {cookie("skelvane.session", host), cookie("skelvane.refresh", host)});
        const QByteArrayList expected{"other", "skelvane.insecure", "skelvane.session",
                                      "skelvane.refresh"};
        QCOMPARE(names(s.storage().cookies()), expected);
        // The whole replacement reaches the vault as one save with the final list: kept cookies
        // first, new ones after them. A save for each cookie could leave a half-replaced session
        // stored.
        QCOMPARE(s.log.saves.size(), 1);
        QCOMPARE(names(s.log.saves.first()), expected);
        QCOMPARE(s.log.unloads, 1);
        // Reopening begins within the callback, after the old page has been unloaded.
        QCOMPARE(s.session().state(), State::Opening);
        QTRY_COMPARE(s.asked, Presentations{Presentation::Chat});
        // Not waited for: by the time the chat is asked for, the session must already be
        // connected.
        QCOMPARE(s.session().state(), State::Connected);
    }

    void webSessionExpiredReopensOnlyWhenConnected()
    {
        Shell s;
        NotchModel& m = s.create();
        // Without a connected session there is nothing to reopen, so the page stays loaded and no
        // request goes out.
        m.webChat().onSessionExpired();
        QCOMPARE(s.log.unloads, 0);
        QVERIFY(s.service.requests().isEmpty());
        QVERIFY(s.connect());
        m.webChat().onSessionExpired();
        QCOMPARE(s.log.unloads, 1);
        QCOMPARE(s.session().state(), State::Opening);
        QTRY_COMPARE(s.session().state(), State::Connected);
        // One identity request from connect() and one from the reopen.
        QCOMPARE(s.service.requestsTo(mePath).size(), 2);
    }

    void webSessionEndingRightAfterAReopenShowsTheFailure()
    {
        Shell s;
        NotchModel& m = s.create();
        QVERIFY(s.connect());
        // The first end reopens; the reopen connects.
        m.webChat().onSessionExpired();
        QTRY_COMPARE(s.session().state(), State::Connected);
        QCOMPARE(s.log.unloads, 1);

        // Again soon after: the view stays, with its failure, and nothing reopens.
        s.clock.advance(SignInSession::webReopenGuardDuration - 1s);
        m.webChat().onSessionExpired();
        QCOMPARE(s.log.unloads, 1);
        QCOMPARE(s.log.loadFailures.size(), 1);
        QCOMPARE(s.session().state(), State::Connected);
        // And while the failure shows, a page that keeps ending is left alone.
        m.webChat().onSessionExpired();
        QCOMPARE(s.log.unloads, 1);
        QCOMPARE(s.log.loadFailures.size(), 1);
        // Still the request from connect() and the one from the first reopen; the two ends since
        // then added none.
        QCOMPARE(s.service.requestsTo(mePath).size(), 2);

        // Retrying arms one more reopen.
        s.log.loadFailures.first()();
        m.webChat().onSessionExpired();
        QCOMPARE(s.log.unloads, 2);
        QTRY_COMPARE(s.session().state(), State::Connected);
        QCOMPARE(s.service.requestsTo(mePath).size(), 3);

        // Long enough after a reopen, the session is simply reopened again.
        s.clock.advance(SignInSession::webReopenGuardDuration);
        m.webChat().onSessionExpired();
        QCOMPARE(s.log.unloads, 3);
        QCOMPARE(s.log.loadFailures.size(), 1);
        QTRY_COMPARE(s.session().state(), State::Connected);
    }

    void googleSignInPreconditions()
    {
        Shell s;
        NotchModel& m = s.create(QJsonObject{{"VorlaGoogleClientID", "client-id"}});
        bool done = false;
        // With an id missing the completion still runs, at once, so a caller waiting on it is not
        // left hanging. No sign-in starts and no window is raised.
        m.signInWithGoogle([&] { done = true; });
        QVERIFY(done);
        QVERIFY(s.log.signIns.isEmpty());
        QVERIFY(s.panel.broughtToFront.isEmpty());

        Shell t;
        NotchModel& n = t.create();
        // The sign-in needs a window to attach to. Both ways of lacking one are tried, a panel
        // without a window and then no panel at all.
        t.panel.window = nullptr;
        n.signInWithGoogle();
        QVERIFY(t.log.signIns.isEmpty());
        n.setPanelRequests(nullptr);
        n.signInWithGoogle();
        QVERIFY(t.log.signIns.isEmpty());

        n.setPanelRequests(&t.panel);
        t.panel.window = &t.window;
        n.setError(QStringLiteral("Earlier."));
        n.webSignIn().onGoogle();
        // A request that comes from the sign-in page starts on a later turn, not inside the page's
        // callback; signInWithGoogle() called directly starts at once, as the next tests show.
        QVERIFY(t.log.signIns.isEmpty());
        QTRY_COMPARE(t.log.signIns.size(), 1);
        QVERIFY(n.signingIn());
        QVERIFY(!n.error());
        QCOMPARE(t.asked, Presentations{Presentation::Resting});
        QCOMPARE(t.log.signInWindows, QList<QWindow*>{&t.window});
        // The panel brings the window to the front so the sign-in does not open behind another.
        QCOMPARE(t.panel.broughtToFront, QList<QWindow*>{&t.window});
        QCOMPARE(t.log.configurations.first(),
                 std::pair(QStringLiteral("client-id"), QStringLiteral("server-client-id")));
        // A second request while one runs does nothing.
        n.signInWithGoogle();
        QCOMPARE(t.log.signIns.size(), 1);
    }

    void googleSignInFailures_data()
    {
        using Outcome = std::expected<GoogleSignInClient::Result, GoogleSignInClient::Error>;
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("error");
        // The code -5 counts as the member's own cancellation and shows no message, which the null
        // string stands for. Other codes appear in the text, and a result without a token is
        // reported with code 5.
        QTest::newRow("cancelled")
            << Outcome(std::unexpected(GoogleSignInClient::Error{-5})) << QString();
        QTest::newRow("client error")
            << Outcome(std::unexpected(GoogleSignInClient::Error{-4}))
            << "Google sign-in could not complete (-4). Please try again.";
        QTest::newRow("no token") << Outcome(GoogleSignInClient::Result{})
                                  << "Google sign-in could not complete (5). Please try again.";
    }
    void googleSignInFailures()
    {
        using Outcome = std::expected<GoogleSignInClient::Result, GoogleSignInClient::Error>;
        QFETCH(Outcome, outcome);
        QFETCH(QString, error);
        Shell s;
        NotchModel& m = s.create();
        s.present(Presentation::Window);
        bool done = false;
        m.signInWithGoogle([&] { done = true; });
        // Started from the window, the sign-in does not ask for Resting; started from the resting
        // panel it does, as googleSignInSucceeds shows.
        QVERIFY(s.asked.isEmpty());
        s.log.signIns.takeFirst()(outcome);
        QVERIFY(done);
        QCOMPARE(s.asked, Presentations{Presentation::Chat});
        QCOMPARE(m.error().value_or(QString()), error);
        QVERIFY(!m.signingIn());
        // Google is signed out after each outcome, cancellation included. As there was no token to
        // exchange, the service hears nothing.
        QCOMPARE(s.log.googleSignOuts, 1);
        QVERIFY(s.service.requests().isEmpty());
    }

    void googleSignInSucceeds()
    {
        Shell s;
        // The exchange of the token needs this route, which the shell does not set by default.
        s.service.route("POST", signInPath, ScriptedResponse::json(200, "{}"));
        NotchModel& m = s.create();
        bool done = false;
        m.signInWithGoogle([&] { done = true; });
        s.log.signIns.takeFirst()(GoogleSignInClient::Result{QStringLiteral("id-token")});
        // Google's answer is only half of the way: the flag stays on until the service has taken
        // the token and the session has opened.
        QVERIFY(m.signingIn());
        QTRY_VERIFY(done);
        QCOMPARE(s.session().state(), State::Connected);
        QCOMPARE(s.service.requestsTo(signInPath).size(), 1);
        QVERIFY(s.service.requestsTo(signInPath).first().body.contains("id-token"));
        // Resting when the sign-in starts, Chat when it is done. The completion also comes after
        // the session is connected, since the state is checked without waiting.
        QCOMPARE(s.asked, (Presentations{Presentation::Resting, Presentation::Chat}));
        QVERIFY(!m.signingIn());
        QCOMPARE(s.log.googleSignOuts, 1);
    }

    void signOut_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("googleSignOuts");
        // Google is signed out only once the service has accepted. When the service refuses, the
        // session stays connected and Google is left as it was, so the two do not disagree.
        QTest::newRow("signed out") << 200 << State::SignedOut << 1;
        QTest::newRow("failed") << 500 << State::Connected << 0;
    }
    void signOut()
    {
        QFETCH(int, status);
        QFETCH(State, state);
        QFETCH(int, googleSignOuts);
        Shell s;
        s.service.route("POST", signOutPath, ScriptedResponse::json(status, "{}"));
        NotchModel& m = s.create();
        QVERIFY(s.connect());
        const int discards = s.log.discards;
        bool done = false;
        m.signOut([&] { done = true; });
        // The recording is dropped at once, before the service has answered, and so it is gone
        // even when the sign-out then fails.
        QCOMPARE(s.log.discards, discards + 1);
        QTRY_VERIFY(done);
        QCOMPARE(s.session().state(), state);
        QCOMPARE(s.log.googleSignOuts, googleSignOuts);
    }

    // Every callback the model installed, called once the model is gone, does nothing.
    void callbacksAfterTheModelIsGone()
    {
        Shell s;
        NotchModel& m = s.create();
        QVERIFY(s.connect());
        m.escapePressed();
        m.setPresentation(Presentation::Chat);
        // Only this press, made in the chat, sends an overlay request; the earlier one at rest
        // sends none, which is why a single request is expected below. Its answer is left open
        // until the model has gone.
        m.escapePressed();
        m.signInWithGoogle();
        // Taken as copies because the recorder, notifications and web views that hold the
        // originals go with the model.
        const auto onFinished = m.recorder().onFinished;
        const auto onFailure = m.recorder().onFailure;
        const auto onOpen = m.notifications().onOpen;
        const auto onTheme = m.webChat().onThemeChanged;
        const auto onExpired = m.webChat().onSessionExpired;
        const auto onSession = m.webSignIn().onSession;
        const auto onGoogle = m.webSignIn().onGoogle;
        const auto onReply = s.conversation()->onReplyReady;
        const auto onSendFailure = s.conversation()->onSendFailure;
        QCOMPARE(s.log.overlayRequests.size(), 1);
        QCOMPARE(s.log.signIns.size(), 1);
        // The log outlives the model, so an unchanged number of calls at the end shows that no
        // late callback reached a fake child.
        const int calls = int(s.log.calls.size());

        s.model.reset();
        onFinished(clip());
        onFailure(QStringLiteral("Failed."));
        onOpen(assistantId);
        onExpired();
        onSession({cookie("skelvane.session", s.host())});
        onGoogle();
        onReply(reply(QStringLiteral("late")));
        onSendFailure();
        // Answers that were pending when the model went. With a live model, false would close the
        // panel and the token would be sent to the service.
        s.log.overlayRequests.first()(false);
        s.log.signIns.first()(GoogleSignInClient::Result{QStringLiteral("id-token")});
        onTheme(QStringLiteral("night"));
        // Runs anything a callback may have queued, and the 10 s that follow would fire a reply
        // cue's 5 s timer if one had been started.
        QCoreApplication::processEvents();
        s.clock.advance(10s);
        QCOMPARE(int(s.log.calls.size()), calls);
        QVERIFY(s.service.requestsTo(signInPath).isEmpty());
        // The theme belongs to the settings, which are still there.
        QCOMPARE(s.settings.string(AppearanceKey::glass), std::optional(QStringLiteral("dark")));
    }
};

// Creates the application object that the shell's QWindow needs before running the tests. The moc
// include below is required because the class with Q_OBJECT is defined in a source file and not in
// a header.
QTEST_MAIN(TestNotchModel)
#include "tst_notch_model.moc"
