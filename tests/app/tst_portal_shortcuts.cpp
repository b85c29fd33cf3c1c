/*
 * Drives the shell's global shortcuts against a fake desktop portal on the session bus and a fake
 * XWayland keyboard, and checks which callbacks come out. A test usually configures and starts the
 * fake portal, starts a desk on top of it, waits for the verdict on the open key, then reports
 * presses or new bindings and compares counters. Portal traffic arrives through the real event
 * loop, so tests wait for it, while the time limit and the hold delays run on a test clock that
 * moves only when advanced. The last tests cover the choice of keyboard backend and the reading of
 * the session type behind it.
 */
#include "platform/KeyboardChoice.h"
#include "platform/PortalRequest.h"
#include "platform/PortalShortcuts.h"
#include "platform/SessionType.h"
#include "shortcuts/GlobalShortcut.h"

#include "DesktopSession.h"
#include "FakeKeyboard.h"
#include "FakePortal.h"
#include "TestClock.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <optional>

using namespace std::chrono_literals;
using VorlaShell::GlobalShortcut;
using VorlaShell::KeyboardChoice;
using VorlaShell::LogindSession;
using VorlaShell::PortalShortcuts;
using VorlaShell::SessionType;
using VorlaTest::FakeKeyboard;
using VorlaTest::FakePortal;

// The refusals table has a column of this type, and QTest finds column types through the metatype
// system.
Q_DECLARE_METATYPE(std::optional<QStringList>)

namespace {

using State = VorlaShell::Binding::State;

// The portal shortcuts over the XWayland keyboard, with the hot keys on top, as the shell
// wires them: the hot keys start at once, the portal answers whenever it does.
struct Desk {
    // Members are built in this order and destroyed in reverse. The portal is given the keyboard
    // and the clock, and the shortcut is given the portal, so each has to stay below what it is
    // given.
    FakeKeyboard xwayland;
    VorlaTest::TestClock clock;
    PortalShortcuts portal{xwayland, QDBusConnection::sessionBus(), clock};
    GlobalShortcut shortcut{portal, clock};
    // The counters run from construction and are never reset, so a test compares totals: an open
    // key that goes from Asking to Unbound to Bound leaves keyChanges at 2.
    int opened = 0;
    int escaped = 0;
    int keyChanges = 0;
    int holdChanges = 0;
    QStringList talks;

    // The callbacks capture this, so a desk must stay where it was built. They are set before
    // start(), so the first change is counted too.
    Desk()
    {
        shortcut.onOpen = [this] { ++opened; };
        shortcut.onEscape = [this] { ++escaped; };
        shortcut.onOpenKeyChanged = [this] { ++keyChanges; };
        shortcut.onHoldKeyChanged = [this] { ++holdChanges; };
        shortcut.onTalkStart = [this] { talks << QStringLiteral("start"); };
        shortcut.onTalkEnd = [this] { talks << QStringLiteral("end"); };
        shortcut.onTalkCancel = [this] { talks << QStringLiteral("cancel"); };
    }

    // Starts both; true once the hot keys have started, before the portal answered.
    bool start()
    {
        // The event loop does not run between these calls, so the open key still reads Asking even
        // when no portal is on the bus.
        portal.start();
        return shortcut.start() && shortcut.openKey().state == State::Asking;
    }
    // The portal's verdict.
    std::optional<State> answered()
    {
        // Waits up to 5 s of real time. Running out gives an empty optional, which equals no
        // state, so a comparison with either Bound or Unbound fails.
        if (!QTest::qWaitFor([&] { return shortcut.openKey().state != State::Asking; }, 5000))
            return std::nullopt;
        return shortcut.openKey().state;
    }
};

} // namespace

class TestPortalShortcuts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure here makes QTest skip the test functions, instead of letting each one run into
        // its own wait.
        if (!QDBusConnection::sessionBus().isConnected())
            QFAIL("the desktop session has no session bus");
    }

    void withoutPortalTheOpenKeyIsUnbound()
    {
        // No fake portal is started, so nothing on the bus owns the portal's name.
        Desk desk;
        QVERIFY(desk.start());
        QCOMPARE(desk.answered(), std::optional(State::Unbound));
        QVERIFY(!desk.portal.isBound());
        QVERIFY(desk.shortcut.openKey().trigger.isEmpty());
        // One change only, from Asking to Unbound: the failure must not be reported twice.
        QCOMPARE(desk.keyChanges, 1);
        // No desktop passes the hold from every app; the texts say so.
        QCOMPARE(desk.shortcut.holdKey().state, State::Unbound);
        QCOMPARE(desk.holdChanges, 1);
        // Escape and the hold still work where XWayland has the keyboard.
        desk.shortcut.setEscape(true);
        QCOMPARE(desk.xwayland.registrationCount(GlobalShortcut::escapeChord), 1);
        // The open chord does not fall back to XWayland when the portal leaves it unbound.
        QCOMPARE(desk.xwayland.registrationCount(GlobalShortcut::openChord), 0);
    }

    // Every way the desktop can decline leaves the open key unbound and named nowhere; a press
    // it reports for our session still opens the chat (it reports only what it bound), one for
    // no session of ours does not.
    void refusals_data()
    {
        // In the two answer columns 0 lets the step succeed, 1 stands for a refusal by the member
        // and 2 for another failure. An empty boundIds lets the fake list the ids it was asked
        // for, which differs from a boundIds that holds an empty list.
        QTest::addColumn<QString>("createError");
        QTest::addColumn<uint>("createAnswer");
        QTest::addColumn<uint>("bindAnswer");
        QTest::addColumn<std::optional<QStringList>>("boundIds");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QStringList>("calls");

        // A session that was never made has nothing to close, so Close is expected only in the
        // rows that get as far as BindShortcuts.
        const QStringList both{QStringLiteral("CreateSession"), QStringLiteral("BindShortcuts")};
        const QStringList closed = both + QStringList{QStringLiteral("Close")};
        const QString usual = QStringLiteral("Ctrl+Alt+Space");
        QTest::newRow("no GlobalShortcuts interface")
            << QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod") << 0u << 0u
            << std::optional<QStringList>() << usual
            << QStringList{QStringLiteral("CreateSession")};
        QTest::newRow("session cancelled") << QString() << 1u << 0u << std::optional<QStringList>()
                                           << usual << QStringList{QStringLiteral("CreateSession")};
        QTest::newRow("session failed") << QString() << 2u << 0u << std::optional<QStringList>()
                                        << usual << QStringList{QStringLiteral("CreateSession")};
        QTest::newRow("member refused the binding")
            << QString() << 0u << 1u << std::optional<QStringList>() << usual << closed;
        QTest::newRow("binding failed")
            << QString() << 0u << 2u << std::optional<QStringList>() << usual << closed;
        // The call succeeds, but success alone is not a binding: the answer has to name an id that
        // was asked for.
        QTest::newRow("bound only unknown ids")
            << QString() << 0u << 0u << std::optional(QStringList{QStringLiteral("something-else")})
            << usual << closed;
        QTest::newRow("answered empty")
            << QString() << 0u << 0u << std::optional(QStringList()) << usual << closed;
        // Our ids come back with an empty trigger. That counts as unbound too, since there is no
        // key to show or press.
        QTest::newRow("listed ours without a key")
            << QString() << 0u << 0u << std::optional<QStringList>() << QString() << closed;
    }
    void refusals()
    {
        QFETCH(QString, createError);
        QFETCH(uint, createAnswer);
        QFETCH(uint, bindAnswer);
        QFETCH(std::optional<QStringList>, boundIds);
        QFETCH(QString, trigger);
        QFETCH(QStringList, calls);

        FakePortal portal;
        portal.createError = createError;
        portal.createAnswer = createAnswer;
        portal.bindAnswer = bindAnswer;
        portal.boundIds = boundIds;
        portal.trigger = trigger;
        // The fake has a trigger for the hold as well. Left in place, it would bind the hold in
        // this row, where Unbound is expected.
        if (trigger.isEmpty())
            portal.holdTrigger.clear();
        QVERIFY(portal.start());
        {
            // The desk lives in an inner scope so that it is destroyed while the fake portal still
            // listens and can record the Close.
            Desk desk;
            QVERIFY(desk.start());
            QCOMPARE(desk.answered(), std::optional(State::Unbound));
            QVERIFY(desk.portal.trigger().isEmpty());
            QVERIFY(desk.shortcut.openKey().trigger.isEmpty());
            QCOMPARE(desk.shortcut.holdKey().state, State::Unbound);
            portal.activate(PortalShortcuts::shortcutId);
            portal.activate(PortalShortcuts::shortcutId,
                            FakePortal::path + QStringLiteral("/session/other/s1"));
            // An ignored signal leaves nothing to wait for, so a short fixed wait gives both
            // activations time to arrive.
            QTest::qWait(50);
            // The three rows that stop at CreateSession have no session to hear a press from and
            // expect 0. A refused binding keeps its session, so that row expects 1.
            QCOMPARE(desk.opened, calls.contains(u"BindShortcuts"_qs) ? 1 : 0);
        }
        // The session, once made, is closed with the object.
        QTRY_COMPARE(portal.calls, calls);
    }

    // A key the member assigns later in the desktop's settings (after an empty answer, or a
    // refusal) binds without a restart, and so does a new one.
    void aLaterAssignmentBindsWithoutARestart_data()
    {
        // Both rows begin unbound for different reasons: the first gets a successful answer with
        // no key in it, the second a refused request.
        QTest::addColumn<uint>("bindAnswer");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("listed ours without a key") << 0u << QString();
        QTest::newRow("member refused the binding") << 1u << QStringLiteral("Ctrl+Alt+Space");
    }
    void aLaterAssignmentBindsWithoutARestart()
    {
        QFETCH(uint, bindAnswer);
        QFETCH(QString, trigger);
        FakePortal portal;
        portal.bindAnswer = bindAnswer;
        portal.trigger = trigger;
        QVERIFY(portal.start());
        Desk desk;
        QVERIFY(desk.start());
        QCOMPARE(desk.answered(), std::optional(State::Unbound));

        // This works only because the session stays open after a refusal or an empty answer, so
        // the desktop's later change still reaches it.
        portal.rebind(QStringLiteral("Meta+Shift+V"));
        QTRY_COMPARE(desk.shortcut.openKey().state, State::Bound);
        QCOMPARE(desk.shortcut.openKey().trigger, QStringLiteral("Meta+Shift+V"));
        portal.activate(PortalShortcuts::shortcutId);
        QTRY_COMPARE(desk.opened, 1);
        // Taken away again in the settings: named nowhere again.
        portal.rebind(QString());
        // An empty trigger reported later undoes the binding in the same way as one in the first
        // answer.
        QTRY_COMPARE(desk.shortcut.openKey().state, State::Unbound);
        QVERIFY(desk.shortcut.openKey().trigger.isEmpty());
    }

    // A desktop that keeps its confirmation open: the hot keys start without it, the time
    // limit reports it unbound with a log line, and the answer that comes after still binds.
    void aPortalThatNeverAnswersHoldsNothingUp()
    {
        FakePortal portal;
        // The fake records the BindShortcuts call but keeps its answer back until
        // answerHeldBinding().
        portal.holdBindingAnswer = true;
        QVERIFY(portal.start());
        Desk desk;
        QVERIFY(desk.start());
        // The request has to be outstanding before the clock moves, so that the time limit falls
        // on the binding's answer.
        QTRY_VERIFY(portal.calls.contains(u"BindShortcuts"_qs));
        // Real time passes here while the test clock stands still, so the limit cannot run out and
        // the state has to remain Asking.
        QTest::qWait(100);
        QCOMPARE(desk.shortcut.openKey().state, State::Asking);
        QCOMPARE(desk.keyChanges, 0);

        // Has to come before the clock is advanced. It also makes the test fail if the warning is
        // never logged.
        QTest::ignoreMessage(QtWarningMsg, "open shortcut not bound: no answer within 20 s");
        desk.clock.advance(VorlaShell::PortalRequest::responseLimit);
        // No wait is needed: advancing the test clock runs the expired timeout before it returns.
        QCOMPARE(desk.shortcut.openKey().state, State::Unbound);
        QCOMPARE(desk.keyChanges, 1);

        portal.answerHeldBinding();
        QTRY_COMPARE(desk.shortcut.openKey().state, State::Bound);
        QCOMPARE(desk.shortcut.openKey().trigger, QStringLiteral("Ctrl+Alt+Space"));
        // The first change was to Unbound at the limit, the second is the late answer. Giving up
        // on the wait does not give up the request.
        QCOMPARE(desk.keyChanges, 2);
    }

    void bindsAndOpensOncePerPress_data()
    {
        // In the first row the answer comes before the method's reply, so the caller must already
        // be listening on the path it predicted. In the second the path differs from the
        // prediction, and the caller has to move to the one the portal uses.
        QTest::addColumn<bool>("ownRequestPaths");
        QTest::newRow("answers on the predicted path, before the reply") << false;
        QTest::newRow("old portal, paths of its own") << true;
    }
    void bindsAndOpensOncePerPress()
    {
        QFETCH(bool, ownRequestPaths);
        FakePortal portal;
        portal.ownRequestPaths = ownRequestPaths;
        QVERIFY(portal.start());
        Desk desk;
        QVERIFY(desk.start());
        QCOMPARE(desk.answered(), std::optional(State::Bound));

        QCOMPARE(portal.seen.session, portal.session());
        // What has to arrive over D-Bus, in this order. The preferred triggers use the portal's
        // notation, such as CTRL+LOGO, while the triggers read back further down are the desktop's
        // own text, such as Ctrl+Meta.
        const VorlaShell::PortalShortcutList asked{
            {QStringLiteral("open-chat"),
             {{QStringLiteral("description"), QStringLiteral("Open Vorla chat")},
              {QStringLiteral("preferred_trigger"), QStringLiteral("CTRL+ALT+space")}}},
            {QStringLiteral("hold-to-talk"),
             {{QStringLiteral("description"), QStringLiteral("Hold to talk to Vorla")},
              {QStringLiteral("preferred_trigger"), QStringLiteral("CTRL+LOGO")}}}};
        QCOMPARE(portal.seen.shortcuts, asked);
        QCOMPARE(desk.portal.trigger(), QStringLiteral("Ctrl+Alt+Space"));
        QCOMPARE(desk.shortcut.openKey().trigger, QStringLiteral("Ctrl+Alt+Space"));
        QCOMPARE(desk.shortcut.holdKey(), (VorlaShell::Binding{State::Bound, u"Ctrl+Meta"_qs}));
        // The open chord went to the portal, not to XWayland.
        QCOMPARE(desk.xwayland.registrationCount(GlobalShortcut::openChord), 0);

        // The time is only logged. The one limit on it is the 5 s of the wait.
        QElapsedTimer sinceActivated;
        sinceActivated.start();
        portal.activate(PortalShortcuts::shortcutId);
        QVERIFY(QTest::qWaitFor([&] { return desk.opened == 1; }, 5000));
        qInfo("Activated to open callback: %.1f ms", double(sinceActivated.nsecsElapsed()) / 1e6);

        // Held: the desktop may repeat Activated; one open until Deactivated.
        portal.activate(PortalShortcuts::shortcutId);
        portal.activate(QStringLiteral("unknown-id"));
        portal.activate(PortalShortcuts::shortcutId,
                        FakePortal::path + QStringLiteral("/session/other/s1"));
        // A release of some other id must not end our press. If it did, the Activated after it
        // would count as a new press and opened would reach 2.
        portal.deactivate(QStringLiteral("unknown-id"));
        portal.activate(PortalShortcuts::shortcutId);
        QTest::qWait(50);
        QCOMPARE(desk.opened, 1);

        // Only the release of our own id makes the next Activated count, which takes opened from 1
        // to 2.
        portal.deactivate(PortalShortcuts::shortcutId);
        portal.activate(PortalShortcuts::shortcutId);
        QTRY_COMPARE(desk.opened, 2);
        QCOMPARE(desk.escaped, 0);
    }

    // The hold's binding is the desktop's as the open key's is, each on its own: one bound
    // without the other, a key assigned later, one taken away, and a late answer.
    void theHoldFollowsTheDesktopsBinding()
    {
        FakePortal portal;
        // With no hold trigger in the fake, the late answer binds the open key and leaves the hold
        // without one.
        portal.holdTrigger.clear();
        portal.holdBindingAnswer = true;
        QVERIFY(portal.start());
        Desk desk;
        QVERIFY(desk.start());
        QCOMPARE(desk.shortcut.holdKey().state, State::Asking);
        QTRY_VERIFY(portal.calls.contains(u"BindShortcuts"_qs));
        QTest::ignoreMessage(QtWarningMsg, "open shortcut not bound: no answer within 20 s");
        desk.clock.advance(VorlaShell::PortalRequest::responseLimit);
        QCOMPARE(desk.shortcut.holdKey().state, State::Unbound);
        QCOMPARE(desk.holdChanges, 1);

        portal.answerHeldBinding();
        QTRY_COMPARE(desk.shortcut.openKey().state, State::Bound);
        QCOMPARE(desk.shortcut.holdKey().state, State::Unbound);
        // The hold was already Unbound from the time limit, so an answer that leaves it so is no
        // change. The open key went to Unbound and then to Bound, hence its 2.
        QCOMPARE(desk.holdChanges, 1);
        QCOMPARE(desk.keyChanges, 2);

        portal.holdTrigger = u"Meta+H"_qs;
        // The open key's trigger is sent again unchanged, so only holdChanges may rise and
        // keyChanges stays at 2.
        portal.rebind(portal.trigger);
        QTRY_COMPARE(desk.shortcut.holdKey(), (VorlaShell::Binding{State::Bound, u"Meta+H"_qs}));
        QCOMPARE(desk.holdChanges, 2);
        QCOMPARE(desk.keyChanges, 2);

        portal.holdTrigger.clear();
        portal.rebind(portal.trigger);
        QTRY_COMPARE(desk.shortcut.holdKey().state, State::Unbound);
        // The three changes are Unbound at the limit, Bound to Meta+H, and Unbound again. The open
        // key keeps its binding throughout.
        QCOMPARE(desk.holdChanges, 3);
        QCOMPARE(desk.shortcut.openKey().state, State::Bound);
    }

    // One hold is one recording whichever source reports it and in whatever order: the desktop
    // (Activated, Deactivated) and XWayland (the chord's modifiers) both report the same hold
    // while an X11 window has the keyboard, the desktop alone while a Wayland app has it.
    // Steps: x+/x- XWayland sees the chord down/up, p+/p- the desktop reports it, k XWayland
    // sees another key go down, a number advances the clock by that many ms.
    void oneHoldIsOneRecording_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("talks");
        // Expected wherever a hold runs its course. The last number in each row gives a delayed
        // end time to arrive before the lists are compared.
        const QStringList one{"start", "end"};
        QTest::newRow("desktop alone (a Wayland app in front)") << u"p+ 400 p- 60"_qs << one;
        QTest::newRow("XWayland alone (no portal binding)") << u"x+ 400 x- 60"_qs << one;
        // The two sources differ by 5 ms at both ends. Neither the second press nor the first
        // release may split the hold into two recordings.
        QTest::newRow("both, XWayland first, XWayland lets go first")
            << u"x+ 5 p+ 400 x- 5 p- 60"_qs << one;
        QTest::newRow("both, desktop first, desktop lets go first")
            << u"p+ 5 x+ 400 p- 5 x- 60"_qs << one;
        QTest::newRow("both, XWayland first, desktop lets go first")
            << u"x+ 5 p+ 400 p- 5 x- 60"_qs << one;
        // The desktop still reports the chord as held during the 40 ms gap, so XWayland's release
        // alone does not end the recording.
        QTest::newRow("XWayland reports a release and a press during the hold")
            << u"x+ p+ 400 x- 40 x+ 400 x- p- 60"_qs << one;
        // Let go and pressed again before the desktop's release came: still held, one hold.
        QTest::newRow("pressed again before the desktop reported the release")
            << u"x+ p+ 400 x- 30 x+ p- 400 x- 60"_qs << one;
        // Here the desktop's whole press and release come after XWayland let go. Arriving 10 ms
        // later, they belong to the hold that is ending and must not start another.
        QTest::newRow("the desktop's press comes after XWayland's release")
            << u"x+ 400 x- 10 p+ 10 p- 400"_qs << one;
        // 100 ms is too short for a hold to start, while the 400 ms of the other rows is enough.
        // The long wait at the end shows that nothing starts late.
        QTest::newRow("a short press of both starts nothing")
            << u"x+ p+ 100 x- p- 400"_qs << QStringList();
        // The key comes after the start, so the recording is cancelled, and the release that
        // follows must not add an end.
        QTest::newRow("a key XWayland sees cancels the desktop's hold")
            << u"p+ 400 k 10 p- 60"_qs << QStringList{"start", "cancel"};
        // The key comes at 100 ms, before the start. The chord stays down for 400 ms more and
        // still may not start a recording.
        QTest::newRow("a key pressed with the desktop's chord keeps it from starting")
            << u"p+ 100 k 400 p- 60"_qs << QStringList();
    }
    void oneHoldIsOneRecording()
    {
        QFETCH(QString, steps);
        QFETCH(QStringList, talks);
        FakePortal portal;
        QVERIFY(portal.start());
        Desk desk;
        // Set before start(), so that the shortcut follows change reports and each changed() below
        // reaches it without waiting for a poll.
        desk.xwayland.reportChanges = true;
        QVERIFY(desk.start());
        QCOMPARE(desk.answered(), std::optional(State::Bound));
        using VorlaShell::Modifier;
        for (const QString& step : steps.split(u' ')) {
            if (step == u"x+" || step == u"x-") {
                // The held modifiers are set before changed(), because the report carries no state
                // of its own and the listener reads them from the keyboard.
                desk.xwayland.held =
                    step == u"x+" ? Modifier::Control | Modifier::Super : VorlaShell::Modifiers();
                desk.xwayland.changed();
            } else if (step == u"p+") {
                portal.activate(PortalShortcuts::holdShortcutId);
                // The signal crosses the bus, so the step waits until it is seen. Otherwise a
                // following number could advance the clock first and change the order under test.
                // The test clock does not move during the wait.
                QTRY_VERIFY(desk.portal.holdHeld());
            } else if (step == u"p-") {
                portal.deactivate(PortalShortcuts::holdShortcutId);
                QTRY_VERIFY(!desk.portal.holdHeld());
            } else if (step == u"k") {
                // The key is stamped with the test clock's time, and the held modifiers stay as
                // they are.
                desk.xwayland.lastKey = desk.clock.elapsed();
                desk.xwayland.changed();
            } else {
                // Whatever is not a known step must be a number, so a typing error in the table
                // fails the test instead of being passed over.
                bool number = false;
                const int ms = step.toInt(&number);
                QVERIFY2(number, qPrintable(step));
                desk.clock.advance(std::chrono::milliseconds(ms));
            }
        }
        QCOMPARE(desk.talks, talks);
        // The hold is the desktop's only to talk: it opens nothing.
        QCOMPARE(desk.opened, 0);
    }

    void escapeStaysOnXWaylandAndStopReleasesIt()
    {
        FakePortal portal;
        QVERIFY(portal.start());
        Desk desk;
        QVERIFY(desk.start());
        QCOMPARE(desk.answered(), std::optional(State::Bound));
        desk.shortcut.setEscape(true);
        QCOMPARE(desk.xwayland.registrationCount(GlobalShortcut::escapeChord), 1);
        QCOMPARE(desk.xwayland.press(GlobalShortcut::escapeChord), std::optional(true));
        QCOMPARE(desk.escaped, 1);

        // Stopping has to take back the Escape registration and every handler. The desktop's
        // binding still exists, so an Activated can still come and must open nothing.
        desk.shortcut.stop();
        QCOMPARE(desk.xwayland.registrationCount(GlobalShortcut::escapeChord), 0);
        QCOMPARE(desk.xwayland.handlerCount(), 0);
        QVERIFY(desk.xwayland.faults.isEmpty());
        portal.activate(PortalShortcuts::shortcutId);
        QTest::qWait(50);
        QCOMPARE(desk.opened, 0);
    }

    // Hold-to-talk reads the XWayland keyboard through the portal: its change reports when it
    // has them, the poll when it does not.
    void holdToTalkOverXWayland_data()
    {
        QTest::addColumn<bool>("events");
        QTest::newRow("poll") << false;
        QTest::newRow("events") << true;
    }
    void holdToTalkOverXWayland()
    {
        QFETCH(bool, events);
        FakePortal portal;
        QVERIFY(portal.start());
        Desk desk;
        desk.xwayland.reportChanges = events;
        QStringList calls;
        // These replace the desk's own talk callbacks, so desk.talks stays empty in this test.
        desk.shortcut.onTalkStart = [&] { calls << QStringLiteral("talk start"); };
        desk.shortcut.onTalkEnd = [&] { calls << QStringLiteral("talk end"); };
        QVERIFY(desk.start());
        QCOMPARE(desk.portal.reportsChanges(), events);
        QCOMPARE(desk.shortcut.followsChanges(), events);
        QCOMPARE(desk.xwayland.hasChangeHandler(), events);

        desk.xwayland.held = VorlaShell::Modifier::Control | VorlaShell::Modifier::Super;
        // Without a change handler this call reaches nobody, and the poll has to find the
        // modifiers while the clock advances. Both rows must end with the same two calls.
        desk.xwayland.changed();
        desk.clock.advance(400ms);
        desk.xwayland.held = {};
        desk.xwayland.changed();
        desk.clock.advance(60ms);
        QCOMPARE(calls, (QStringList{"talk start", "talk end"}));

        desk.shortcut.stop();
        QVERIFY(!desk.xwayland.hasChangeHandler());
        QVERIFY(desk.xwayland.faults.isEmpty());
    }

    void followsTheTriggerTheDesktopReports()
    {
        FakePortal portal;
        portal.trigger = QStringLiteral("Meta+V");
        QVERIFY(portal.start());
        Desk desk;
        // The spy is attached before start() so that it catches the first binding: Meta+V is one
        // change and Ctrl+Shift+O the second.
        QSignalSpy changed(&desk.portal, &PortalShortcuts::triggerChanged);
        QVERIFY(desk.start());
        QCOMPARE(desk.answered(), std::optional(State::Bound));
        QCOMPARE(desk.portal.trigger(), QStringLiteral("Meta+V"));
        portal.rebind(QStringLiteral("Ctrl+Shift+O"));
        QTRY_COMPARE(desk.portal.trigger(), QStringLiteral("Ctrl+Shift+O"));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(desk.shortcut.openKey().trigger, QStringLiteral("Ctrl+Shift+O"));
        QCOMPARE(desk.keyChanges, 2);
    }

    // On Wayland the portal is asked in the background: start() returns at once, the binding
    // follows.
    void choosesTheBackendFromTheSessionType()
    {
        VorlaTest::TestClock clock;
        // On X11 there is no portal object at all, and start() has to work without one.
        KeyboardChoice x11(SessionType::X11, clock, QDBusConnection::sessionBus());
        QVERIFY(x11.portal() == nullptr);
        x11.start();

        FakePortal portal;
        QVERIFY(portal.start());
        KeyboardChoice wayland(SessionType::Wayland, clock, QDBusConnection::sessionBus());
        QVERIFY(wayland.portal() != nullptr);
        // The backend is the portal object itself, not the XWayland keyboard beneath it. The cast
        // gives both pointers the same type for the comparison.
        QCOMPARE(&wayland.backend(), static_cast<VorlaShell::KeyboardBackend*>(wayland.portal()));
        wayland.start();
        // Read before the event loop runs again, so the portal cannot have answered yet.
        QCOMPARE(wayland.portal()->state(), State::Asking);
        QTRY_VERIFY(wayland.portal()->isBound());
    }

    void sessionTypeText_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<SessionType>("session");
        QTest::newRow("x11") << QStringLiteral("x11") << SessionType::X11;
        QTest::newRow("wayland") << QStringLiteral("wayland") << SessionType::Wayland;
        QTest::newRow("tty") << QStringLiteral("tty") << SessionType::Other;
        // The text is matched exactly. Anything other than the two known spellings, the empty text
        // included, gives Other.
        QTest::newRow("case matters") << QStringLiteral("Wayland") << SessionType::Other;
        QTest::newRow("empty") << QString() << SessionType::Other;
    }
    void sessionTypeText()
    {
        QFETCH(QString, type);
        QFETCH(SessionType, session);
        QCOMPARE(LogindSession::fromType(type), session);
    }

    void sessionTypeWithoutLogindIsOther()
    {
        // The test bus has no logind.
        std::optional<SessionType> type;
        // The answer comes through the callback. The optional keeps "not answered yet" apart from
        // an answer of Other, and it has to outlive the wait because the callback writes to it.
        LogindSession::readType(QDBusConnection::sessionBus(),
                                [&](SessionType answer) { type = answer; });
        QTRY_VERIFY(type.has_value());
        QCOMPARE(*type, SessionType::Other);
    }
};

VORLA_DESKTOP_TEST_MAIN(TestPortalShortcuts, QCoreApplication)
#include "tst_portal_shortcuts.moc"
