#include "platform/KeyboardChoice.h"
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

using namespace std::chrono_literals;
using VorlaShell::GlobalShortcut;
using VorlaShell::KeyboardChoice;
using VorlaShell::LogindSession;
using VorlaShell::PortalShortcuts;
using VorlaShell::SessionType;
using VorlaTest::FakeKeyboard;
using VorlaTest::FakePortal;

namespace {

// The portal shortcuts over the XWayland keyboard, with the hot keys on top, as the shell
// wires them.
struct Desk {
    FakeKeyboard xwayland;
    VorlaTest::TestClock clock;
    PortalShortcuts portal{xwayland, QDBusConnection::sessionBus()};
    GlobalShortcut shortcut{portal, clock};
    int opened = 0;
    int escaped = 0;

    Desk()
    {
        shortcut.onOpen = [this] { ++opened; };
        shortcut.onEscape = [this] { ++escaped; };
    }

    // The portal's verdict, then the hot keys' start().
    std::optional<bool> start()
    {
        std::optional<bool> bound;
        portal.start([&](bool result) { bound = result; });
        if (!QTest::qWaitFor([&] { return bound.has_value(); }, 5000))
            return std::nullopt;
        const bool started = shortcut.start();
        if (started != *bound)
            return std::nullopt;
        return started;
    }
};

} // namespace

class TestPortalShortcuts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QFAIL("the desktop session has no session bus");
    }

    void withoutPortalTheOpenKeyFails()
    {
        Desk desk;
        QCOMPARE(desk.start(), false);
        QVERIFY(!desk.portal.isBound());
        QVERIFY(desk.portal.trigger().isEmpty());
        // Escape and the hold still work where XWayland has the keyboard.
        desk.shortcut.setEscape(true);
        QCOMPARE(desk.xwayland.registrationCount(GlobalShortcut::escapeChord), 1);
        QCOMPARE(desk.xwayland.registrationCount(GlobalShortcut::openChord), 0);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("createError");
        QTest::addColumn<uint>("createAnswer");
        QTest::addColumn<uint>("bindAnswer");
        QTest::addColumn<QStringList>("boundIds");
        QTest::addColumn<QStringList>("calls");

        const QStringList both{QStringLiteral("CreateSession"), QStringLiteral("BindShortcuts")};
        QTest::newRow("no GlobalShortcuts interface")
            << QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod") << 0u << 0u
            << QStringList() << QStringList{QStringLiteral("CreateSession")};
        QTest::newRow("session cancelled") << QString() << 1u << 0u << QStringList()
                                           << QStringList{QStringLiteral("CreateSession")};
        QTest::newRow("session failed") << QString() << 2u << 0u << QStringList()
                                        << QStringList{QStringLiteral("CreateSession")};
        QTest::newRow("member refused the binding") << QString() << 0u << 1u << QStringList()
                                                    << both + QStringList{QStringLiteral("Close")};
        QTest::newRow("binding failed") << QString() << 0u << 2u << QStringList()
                                        << both + QStringList{QStringLiteral("Close")};
        QTest::newRow("bound only unknown ids")
            << QString() << 0u << 0u << QStringList{QStringLiteral("something-else")}
            << both + QStringList{QStringLiteral("Close")};
    }
    void refusals()
    {
        QFETCH(QString, createError);
        QFETCH(uint, createAnswer);
        QFETCH(uint, bindAnswer);
        QFETCH(QStringList, boundIds);
        QFETCH(QStringList, calls);

        FakePortal portal;
        portal.createError = createError;
        portal.createAnswer = createAnswer;
        portal.bindAnswer = bindAnswer;
        if (!boundIds.isEmpty())
            portal.boundIds = boundIds;
        QVERIFY(portal.start());
        {
            Desk desk;
            QCOMPARE(desk.start(), false);
            QVERIFY(desk.portal.trigger().isEmpty());
            QCOMPARE(GlobalShortcut::startFailedError(),
                     QStringLiteral(
                         "Ctrl+Alt+Space could not be registered. Open Vorla from the tray."));
            // A press the desktop reports anyway opens nothing.
            portal.activate(PortalShortcuts::shortcutId);
            QTest::qWait(50);
            QCOMPARE(desk.opened, 0);
        }
        // The session, once made, is closed with the object.
        QTRY_COMPARE(portal.calls, calls);
    }

    void bindsAndOpensOncePerPress_data()
    {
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
        QCOMPARE(desk.start(), true);

        QCOMPARE(portal.seen.session, portal.session());
        const VorlaShell::PortalShortcutList asked{
            {QStringLiteral("open-chat"),
             {{QStringLiteral("description"), QStringLiteral("Open Vorla chat")},
              {QStringLiteral("preferred_trigger"), QStringLiteral("CTRL+ALT+space")}}}};
        QCOMPARE(portal.seen.shortcuts, asked);
        QCOMPARE(desk.portal.trigger(), QStringLiteral("Ctrl+Alt+Space"));
        // The open chord went to the portal, not to XWayland.
        QCOMPARE(desk.xwayland.registrationCount(GlobalShortcut::openChord), 0);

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
        portal.deactivate(QStringLiteral("unknown-id"));
        portal.activate(PortalShortcuts::shortcutId);
        QTest::qWait(50);
        QCOMPARE(desk.opened, 1);

        portal.deactivate(PortalShortcuts::shortcutId);
        portal.activate(PortalShortcuts::shortcutId);
        QTRY_COMPARE(desk.opened, 2);
        QCOMPARE(desk.escaped, 0);
    }

    void escapeStaysOnXWaylandAndStopReleasesIt()
    {
        FakePortal portal;
        QVERIFY(portal.start());
        Desk desk;
        QCOMPARE(desk.start(), true);
        desk.shortcut.setEscape(true);
        QCOMPARE(desk.xwayland.registrationCount(GlobalShortcut::escapeChord), 1);
        QCOMPARE(desk.xwayland.press(GlobalShortcut::escapeChord), std::optional(true));
        QCOMPARE(desk.escaped, 1);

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
        desk.shortcut.onTalkStart = [&] { calls << QStringLiteral("talk start"); };
        desk.shortcut.onTalkEnd = [&] { calls << QStringLiteral("talk end"); };
        QCOMPARE(desk.start(), true);
        QCOMPARE(desk.portal.reportsChanges(), events);
        QCOMPARE(desk.shortcut.followsChanges(), events);
        QCOMPARE(desk.xwayland.hasChangeHandler(), events);

        desk.xwayland.held = VorlaShell::Modifier::Control | VorlaShell::Modifier::Super;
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
        QSignalSpy changed(&desk.portal, &PortalShortcuts::triggerChanged);
        QCOMPARE(desk.start(), true);
        QCOMPARE(desk.portal.trigger(), QStringLiteral("Meta+V"));
        portal.rebind(QStringLiteral("Ctrl+Shift+O"));
        QTRY_COMPARE(desk.portal.trigger(), QStringLiteral("Ctrl+Shift+O"));
        QCOMPARE(changed.size(), 2);
    }

    void choosesTheBackendFromTheSessionType()
    {
        VorlaTest::TestClock clock;
        KeyboardChoice x11(SessionType::X11, clock, QDBusConnection::sessionBus());
        QVERIFY(x11.portal() == nullptr);
        bool ready = false;
        x11.prepare([&] { ready = true; });
        QVERIFY(ready);

        FakePortal portal;
        QVERIFY(portal.start());
        KeyboardChoice wayland(SessionType::Wayland, clock, QDBusConnection::sessionBus());
        QVERIFY(wayland.portal() != nullptr);
        QCOMPARE(&wayland.backend(), static_cast<VorlaShell::KeyboardBackend*>(wayland.portal()));
        ready = false;
        wayland.prepare([&] { ready = true; });
        QVERIFY(!ready);
        QTRY_VERIFY(ready);
        QVERIFY(wayland.portal()->isBound());
    }

    void sessionTypeText_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<SessionType>("session");
        QTest::newRow("x11") << QStringLiteral("x11") << SessionType::X11;
        QTest::newRow("wayland") << QStringLiteral("wayland") << SessionType::Wayland;
        QTest::newRow("tty") << QStringLiteral("tty") << SessionType::Other;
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
        LogindSession::readType(QDBusConnection::sessionBus(),
                                [&](SessionType answer) { type = answer; });
        QTRY_VERIFY(type.has_value());
        QCOMPARE(*type, SessionType::Other);
    }
};

VORLA_DESKTOP_TEST_MAIN(TestPortalShortcuts, QCoreApplication)
#include "tst_portal_shortcuts.moc"
