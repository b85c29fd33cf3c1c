#include "DesktopSession.h"
#include "TestClock.h"
#include "platform/X11KeyboardBackend.h"
#include "shortcuts/GlobalShortcut.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

using namespace VorlaShell;
using namespace std::chrono_literals;
using VorlaTest::TestClock;

namespace {

const KeyChord ctrlAltSpace{Key::Space, Modifier::Control | Modifier::Alt};
const KeyChord escape{Key::Escape, {}};
constexpr HotKeyID openID{1, 1};
constexpr HotKeyID escapeID{1, 2};
constexpr Modifiers locks = Modifier::CapsLock | Modifier::NumLock;
constexpr std::array<quint16, 4> lockVariants{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                              XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// xdotool with the event loop running, so that timers and X events are handled the moment they
// are due while it types.
bool xdotoolLive(const QStringList& arguments)
{
    QProcess process;
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral("xdotool"), arguments);
    return finished.wait(10'000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The system clock, counting what is scheduled on it and what is still waiting.
class CountingClock final : public VorlaCore::Clock {
public:
    Duration elapsed() const override { return system().elapsed(); }
    QDateTime now() const override { return system().now(); }
    VorlaCore::TimerHandle schedule(Duration delay, std::function<void()> call) override
    {
        ++scheduled;
        auto counted = std::make_shared<Counted>();
        counted->inner = system().schedule(delay, std::move(call));
        m_calls.push_back(counted);
        return VorlaCore::TimerHandle(counted);
    }
    void wake() override { system().wake(); }
    int pendingCount() const
    {
        int pending = 0;
        for (const auto& weak : m_calls) {
            if (const auto call = weak.lock(); call && call->isPending())
                ++pending;
        }
        return pending;
    }

    int scheduled = 0;

private:
    struct Counted final : VorlaCore::detail::ScheduledCall {
        VorlaCore::TimerHandle inner;
        void cancel() override { inner.cancel(); }
        bool isPending() const override { return inner.isPending(); }
    };
    std::vector<std::weak_ptr<Counted>> m_calls;
};

// Watches the application's X events: key presses on the root window, and the client messages
// the test sends itself to know that everything before them was handled.
class EventWatch final : public QAbstractNativeEventFilter {
public:
    xcb_atom_t syncAtom = XCB_NONE;
    int syncsSeen = 0;
    int rootPresses = 0;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const quint8 type = event->response_type & ~0x80;
        if (type == XCB_KEY_PRESS)
            ++rootPresses;
        if (type == XCB_CLIENT_MESSAGE &&
            reinterpret_cast<const xcb_client_message_event_t*>(event)->type == syncAtom) {
            ++syncsSeen;
            return true;
        }
        return false;
    }
};

} // namespace

class TestX11Keyboard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void oneOpenPerPress_data();
    void oneOpenPerPress();
    void grabTakenElsewhereFails_data();
    void grabTakenElsewhereFails();
    void modifiersFollowTheKeyboard_data();
    void modifiersFollowTheKeyboard();
    void lastKeyDownCountsKeysNotModifiers();
    void changesAreReported();
    void holdToTalkFromEventsAlone_data();
    void holdToTalkFromEventsAlone();
    void modifierKeysFollowTheModifierMap();
    void escapeGrabbedOnlyWhileRegistered();
    void unhandledPressGoesToNextHandler();
    void destructionReleasesGrabs();
    void holdToTalkWithTheOpenKeyTaken();

private:
    // Returns once the application has handled every X event caused so far, xdotool's included.
    void sync();
    // Tries to grab `keycode` with every lock variant from another client: true when all four
    // were free. Releases them again.
    bool freeElsewhere(xcb_keycode_t keycode, quint16 modifiers);
    xcb_keycode_t keycode(xcb_keysym_t keysym) const;
    Modifiers heldLocks();

    xcb_connection_t* m_app = nullptr;
    xcb_connection_t* m_other = nullptr;
    xcb_window_t m_root = XCB_NONE;
    std::unique_ptr<QWindow> m_syncWindow;
    EventWatch m_watch;
    int m_syncsSent = 0;
};

void TestX11Keyboard::initTestCase()
{
    if (QGuiApplication::platformName() != u"xcb")
        QFAIL("the desktop session has no X display");
    m_app = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_app)).data->root;
    m_other = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(m_other));

    const char name[] = "VORLA_TEST_SYNC";
    const XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(m_app, xcb_intern_atom(m_app, 0, sizeof name - 1, name), nullptr));
    QVERIFY(atom);
    m_watch.syncAtom = atom->atom;
    QCoreApplication::instance()->installNativeEventFilter(&m_watch);
    m_syncWindow = std::make_unique<QWindow>();
    m_syncWindow->create();
}

void TestX11Keyboard::init()
{
    // Every test starts with the locks off, whatever one before it left.
    const Modifiers on = heldLocks();
    if (on.testFlag(Modifier::CapsLock))
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")}));
    if (on.testFlag(Modifier::NumLock))
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")}));
    QTRY_COMPARE(heldLocks(), Modifiers());
}

void TestX11Keyboard::cleanupTestCase()
{
    m_syncWindow.reset();
    if (m_other)
        xcb_disconnect(m_other);
}

void TestX11Keyboard::oneOpenPerPress_data()
{
    QTest::addColumn<QString>("lock");
    QTest::addColumn<bool>("held");

    QTest::newRow("tap") << QString() << false;
    QTest::newRow("held past auto-repeat") << QString() << true;
    QTest::newRow("caps lock on") << QStringLiteral("Caps_Lock") << false;
    QTest::newRow("num lock on") << QStringLiteral("Num_Lock") << false;
    QTest::newRow("held with num lock on") << QStringLiteral("Num_Lock") << true;
}

void TestX11Keyboard::oneOpenPerPress()
{
    QFETCH(QString, lock);
    QFETCH(bool, held);

    TestClock clock;
    X11KeyboardBackend keyboard(clock);
    QVERIFY(keyboard.isAvailable());
    QList<HotKeyID> presses;
    QVERIFY(keyboard.installHandler([&](HotKeyID id) {
        presses << id;
        return true;
    }));
    QVERIFY(keyboard.registerHotKey(ctrlAltSpace, openID));
    if (!lock.isEmpty()) {
        QVERIFY(xdotool({QStringLiteral("key"), lock}));
        QTRY_VERIFY(heldLocks() != Modifiers());
    }

    sync();
    m_watch.rootPresses = 0;
    if (held) {
        // Longer than the server's auto-repeat delay, so the held key repeats.
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+space"),
                         QStringLiteral("sleep"), QStringLiteral("1.2"), QStringLiteral("keyup"),
                         QStringLiteral("ctrl+alt+space")}));
    } else {
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
    }
    sync();
    QCOMPARE(presses, QList<HotKeyID>{openID});
    if (held)
        QVERIFY2(m_watch.rootPresses > 1, "the held key did not repeat");

    // The next press is a press again.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
    sync();
    QCOMPARE(presses, (QList<HotKeyID>{openID, openID}));
}

void TestX11Keyboard::grabTakenElsewhereFails_data()
{
    QTest::addColumn<int>("variant");
    // Which of the four lock variants the other program holds: the first, or one after some
    // of ours were taken already.
    QTest::newRow("plain") << 0;
    QTest::newRow("with caps lock") << 1;
    QTest::newRow("with num lock") << 2;
    QTest::newRow("with both locks") << 3;
}

void TestX11Keyboard::grabTakenElsewhereFails()
{
    QFETCH(int, variant);
    const xcb_keycode_t space = keycode(0x20);
    const quint16 ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    const XcbReply<xcb_generic_error_t> taken(xcb_request_check(
        m_other, xcb_grab_key_checked(m_other, 0, m_root, ctrlAlt | lockVariants[size_t(variant)],
                                      space, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    QVERIFY(!taken);

    TestClock clock;
    X11KeyboardBackend keyboard(clock);
    QTest::ignoreMessage(QtWarningMsg, "key grab refused with X error 10");
    const auto registered = keyboard.registerHotKey(ctrlAltSpace, openID);
    QCOMPARE(registered, std::unexpected(KeyboardFailure::Taken));

    // Every grab we took before the refusal was given back.
    xcb_ungrab_key(m_other, space, m_root, ctrlAlt | lockVariants[size_t(variant)]);
    QVERIFY(freeElsewhere(space, ctrlAlt));
    // And the chord can be registered once the other program lets go.
    QVERIFY(keyboard.registerHotKey(ctrlAltSpace, openID));
}

void TestX11Keyboard::modifiersFollowTheKeyboard_data()
{
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<Modifiers>("expected");

    const Modifiers chord = Modifier::Control | Modifier::Super;
    QTest::newRow("ctrl super") << QString() << QStringLiteral("ctrl super") << chord;
    QTest::newRow("ctrl super, caps lock on")
        << QStringLiteral("Caps_Lock") << QStringLiteral("ctrl super")
        << (chord | Modifier::CapsLock);
    QTest::newRow("ctrl super, num lock on")
        << QStringLiteral("Num_Lock") << QStringLiteral("ctrl super")
        << (chord | Modifier::NumLock);
    QTest::newRow("shift joins") << QString() << QStringLiteral("ctrl super shift")
                                 << (chord | Modifier::Shift);
    QTest::newRow("alt joins") << QString() << QStringLiteral("ctrl super alt")
                               << (chord | Modifier::Alt);
    QTest::newRow("altgr joins as alt")
        << QString() << QStringLiteral("ctrl super ISO_Level3_Shift") << (chord | Modifier::Alt);
    QTest::newRow("right-hand keys") << QString() << QStringLiteral("Control_R Super_R")
                                     << Modifiers(Modifier::Control | Modifier::Super);
}

void TestX11Keyboard::modifiersFollowTheKeyboard()
{
    QFETCH(QString, lock);
    QFETCH(QString, keys);
    QFETCH(Modifiers, expected);

    TestClock clock;
    X11KeyboardBackend keyboard(clock);
    QCOMPARE(keyboard.modifiers(), Modifiers());
    if (!lock.isEmpty())
        QVERIFY(xdotool({QStringLiteral("key"), lock}));

    QVERIFY(xdotool(QStringList{QStringLiteral("keydown")} + keys.split(u' ')));
    QTRY_COMPARE(keyboard.modifiers(), expected);
    QVERIFY(xdotool(QStringList{QStringLiteral("keyup")} + keys.split(u' ')));
    QTRY_COMPARE(keyboard.modifiers(), expected & locks);
}

void TestX11Keyboard::lastKeyDownCountsKeysNotModifiers()
{
    TestClock clock;
    X11KeyboardBackend keyboard(clock);
    QVERIFY(!keyboard.lastKeyDown());

    clock.advance(5s);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("a")}));
    QTRY_COMPARE(keyboard.lastKeyDown(), std::optional(clock.elapsed()));
    const auto letter = clock.elapsed();

    clock.advance(2s);
    QVERIFY(
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl"), QStringLiteral("super"),
                 QStringLiteral("shift"), QStringLiteral("alt"), QStringLiteral("ISO_Level3_Shift"),
                 QStringLiteral("Caps_Lock"), QStringLiteral("Caps_Lock")}));
    QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("super")}));
    QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl"), QStringLiteral("super")}));
    sync();
    QCOMPARE(keyboard.lastKeyDown(), std::optional(letter));

    // A letter typed with the chord held counts.
    clock.advance(2s);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+super+b")}));
    QTRY_COMPARE(keyboard.lastKeyDown(), std::optional(clock.elapsed()));
}

void TestX11Keyboard::changesAreReported()
{
    TestClock clock;
    X11KeyboardBackend keyboard(clock);
    QVERIFY(keyboard.reportsChanges());
    using Seen = std::pair<Modifiers, std::optional<VorlaCore::Clock::Duration>>;
    QList<Seen> seen;
    keyboard.setChangeHandler([&] { seen.append({keyboard.modifiers(), keyboard.lastKeyDown()}); });

    const Modifiers chord = Modifier::Control | Modifier::Super;
    const auto step = [&](const QStringList& keys) {
        clock.advance(1s);
        QVERIFY(xdotool(keys));
        sync();
    };
    step({QStringLiteral("keydown"), QStringLiteral("ctrl")});
    step({QStringLiteral("keydown"), QStringLiteral("super")});
    step({QStringLiteral("key"), QStringLiteral("b")});
    const auto letter = clock.elapsed();
    step({QStringLiteral("keyup"), QStringLiteral("super")});
    step({QStringLiteral("keyup"), QStringLiteral("ctrl")});
    step({QStringLiteral("key"), QStringLiteral("Caps_Lock")});
    QCOMPARE(seen, (QList<Seen>{{Modifier::Control, std::nullopt},
                                {chord, std::nullopt},
                                {chord, letter},
                                {Modifier::Control, letter},
                                {{}, letter},
                                {Modifier::CapsLock, letter}}));

    // Cleared, nothing more is reported.
    keyboard.setChangeHandler({});
    step({QStringLiteral("key"), QStringLiteral("Caps_Lock"), QStringLiteral("b")});
    QCOMPARE(seen.size(), 6);
}

void TestX11Keyboard::holdToTalkFromEventsAlone_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("calls");

    const QString down = QStringLiteral("keydown");
    const QString up = QStringLiteral("keyup");
    const QString ctrl = QStringLiteral("ctrl");
    const QString super = QStringLiteral("super");
    const QString sleep = QStringLiteral("sleep");
    const QString start = QStringLiteral("talk start");
    QTest::newRow("held 0.3 s") << QStringList{down, ctrl, super, sleep, "0.3", up, super, ctrl}
                                << QStringList{start, "talk end"};
    QTest::newRow("held 0.2 s") << QStringList{down, ctrl, super, sleep, "0.2", up, super, ctrl}
                                << QStringList();
    QTest::newRow("letter while talking")
        << QStringList{down, ctrl, super, sleep, "0.3", "key", "b", sleep, "0.1", up, super, ctrl}
        << QStringList{start, "talk cancel"};
    QTest::newRow("Alt while talking")
        << QStringList{down,  ctrl,  super, sleep, "0.3", down, "alt",
                       sleep, "0.1", up,    "alt", super, ctrl}
        << QStringList{start, "talk cancel"};
    QTest::newRow("letter before the hold is up")
        << QStringList{down, ctrl, super, sleep, "0.1", "key", "b", sleep, "0.3", up, super, ctrl}
        << QStringList();
    QTest::newRow("Alt before the hold is up")
        << QStringList{down,  ctrl,  super, sleep, "0.1", down, "alt",
                       sleep, "0.3", up,    "alt", super, ctrl}
        << QStringList();
}

// On the system clock with the keyboard's own events: no poll ever runs, and the only timer is
// the one that ends an arming hold.
void TestX11Keyboard::holdToTalkFromEventsAlone()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, calls);

    CountingClock clock;
    X11KeyboardBackend keyboard(clock);
    GlobalShortcut shortcut(keyboard, clock);
    QStringList seen;
    shortcut.onTalkStart = [&] { seen << QStringLiteral("talk start"); };
    shortcut.onTalkEnd = [&] { seen << QStringLiteral("talk end"); };
    shortcut.onTalkCancel = [&] { seen << QStringLiteral("talk cancel"); };
    QVERIFY(shortcut.start());
    QVERIFY(shortcut.followsChanges());

    // Typing and waiting schedule nothing.
    QVERIFY(xdotoolLive({QStringLiteral("key"), QStringLiteral("a"), QStringLiteral("b"),
                         QStringLiteral("sleep"), QStringLiteral("0.2")}));
    sync();
    QCOMPARE(clock.scheduled, 0);

    QVERIFY(xdotoolLive(keys));
    sync();
    QCOMPARE(seen, calls);
    // One timer per arming hold; a poll would have scheduled one every 30 ms.
    QVERIFY2(clock.scheduled <= 2, qPrintable(QString::number(clock.scheduled)));
    QCOMPARE(clock.pendingCount(), 0);
    QCOMPARE(keyboard.modifiers(), Modifiers());

    // Nothing runs once the keys are up.
    const int scheduled = clock.scheduled;
    QVERIFY(xdotoolLive({QStringLiteral("sleep"), QStringLiteral("0.2")}));
    QCOMPARE(clock.scheduled, scheduled);
    shortcut.stop();
}

void TestX11Keyboard::modifierKeysFollowTheModifierMap()
{
    TestClock clock;
    X11KeyboardBackend keyboard(clock);
    const xcb_keycode_t letter = keycode(0x61);
    const XcbReply<xcb_get_modifier_mapping_reply_t> original(
        xcb_get_modifier_mapping_reply(m_other, xcb_get_modifier_mapping(m_other), nullptr));
    QVERIFY(original);
    const int perModifier = original->keycodes_per_modifier;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(original.get());
    const std::vector<xcb_keycode_t> before(keycodes, keycodes + 8 * perModifier);
    const auto setMap = [&](const std::vector<xcb_keycode_t>& map) {
        const XcbReply<xcb_set_modifier_mapping_reply_t> set(xcb_set_modifier_mapping_reply(
            m_other, xcb_set_modifier_mapping(m_other, quint8(perModifier), map.data()), nullptr));
        return set && set->status == XCB_MAPPING_STATUS_SUCCESS;
    };

    // The letter becomes a modifier key (Mod3, unused by the stock layouts), then a letter again.
    std::vector<xcb_keycode_t> withLetter = before;
    withLetter[size_t(5 * perModifier)] = letter;
    QVERIFY(setMap(withLetter));
    sync();
    clock.advance(1s);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("a")}));
    sync();
    const bool countedAsModifier = !keyboard.lastKeyDown();

    QVERIFY(setMap(before));
    sync();
    QVERIFY(countedAsModifier);
    clock.advance(1s);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("a")}));
    QTRY_COMPARE(keyboard.lastKeyDown(), std::optional(clock.elapsed()));
}

void TestX11Keyboard::escapeGrabbedOnlyWhileRegistered()
{
    const xcb_keycode_t escapeKey = keycode(0xff1b);
    TestClock clock;
    X11KeyboardBackend keyboard(clock);
    QList<HotKeyID> presses;
    QVERIFY(keyboard.installHandler([&](HotKeyID id) {
        presses << id;
        return true;
    }));
    QVERIFY(keyboard.registerHotKey(ctrlAltSpace, openID));
    QVERIFY(freeElsewhere(escapeKey, 0));

    const auto registered = keyboard.registerHotKey(escape, escapeID);
    QVERIFY(registered);
    QVERIFY(!freeElsewhere(escapeKey, 0));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    sync();
    QCOMPARE(presses, QList<HotKeyID>{escapeID});

    keyboard.unregisterHotKey(*registered);
    QVERIFY(freeElsewhere(escapeKey, 0));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    sync();
    QCOMPARE(presses, QList<HotKeyID>{escapeID});
    // Ctrl+Alt+Space stays registered.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
    sync();
    QCOMPARE(presses, (QList<HotKeyID>{escapeID, openID}));
}

void TestX11Keyboard::unhandledPressGoesToNextHandler()
{
    TestClock clock;
    X11KeyboardBackend keyboard(clock);
    QStringList calls;
    const auto first = keyboard.installHandler([&](HotKeyID) {
        calls << QStringLiteral("first");
        return false;
    });
    const auto second = keyboard.installHandler([&](HotKeyID) {
        calls << QStringLiteral("second");
        return true;
    });
    const auto third = keyboard.installHandler([&](HotKeyID) {
        calls << QStringLiteral("third");
        return true;
    });
    QVERIFY(first && second && third);
    QVERIFY(keyboard.registerHotKey(ctrlAltSpace, openID));

    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
    sync();
    QCOMPARE(calls, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    keyboard.removeHandler(*second);
    calls.clear();
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
    sync();
    QCOMPARE(calls, (QStringList{QStringLiteral("first"), QStringLiteral("third")}));
}

void TestX11Keyboard::destructionReleasesGrabs()
{
    const xcb_keycode_t space = keycode(0x20);
    const xcb_keycode_t escapeKey = keycode(0xff1b);
    {
        TestClock clock;
        X11KeyboardBackend keyboard(clock);
        QVERIFY(keyboard.registerHotKey(ctrlAltSpace, openID));
        QVERIFY(keyboard.registerHotKey(escape, escapeID));
        QVERIFY(!freeElsewhere(space, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    }
    QVERIFY(freeElsewhere(space, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    QVERIFY(freeElsewhere(escapeKey, 0));
}

void TestX11Keyboard::holdToTalkWithTheOpenKeyTaken()
{
    const xcb_keycode_t space = keycode(0x20);
    const quint16 ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    const XcbReply<xcb_generic_error_t> taken(
        xcb_request_check(m_other, xcb_grab_key_checked(m_other, 0, m_root, ctrlAlt, space,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    QVERIFY(!taken);

    TestClock clock;
    X11KeyboardBackend keyboard(clock);
    GlobalShortcut shortcut(keyboard, clock);
    QStringList calls;
    shortcut.onTalkStart = [&] { calls << QStringLiteral("talk start"); };
    shortcut.onTalkEnd = [&] { calls << QStringLiteral("talk end"); };
    shortcut.onTalkCancel = [&] { calls << QStringLiteral("talk cancel"); };
    QTest::ignoreMessage(QtWarningMsg, "key grab refused with X error 10");
    QTest::ignoreMessage(QtWarningMsg, "Ctrl+Alt+Space not registered: held by another program");
    QVERIFY(!shortcut.start());
    const auto hold = [&] { clock.advance(GlobalShortcut::pollInterval * 10); };

    // Held, then let go: recorded and sent.
    QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("super")}));
    QTRY_COMPARE(keyboard.modifiers(), Modifier::Control | Modifier::Super);
    hold();
    QCOMPARE(calls, QStringList{QStringLiteral("talk start")});
    QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl"), QStringLiteral("super")}));
    QTRY_COMPARE(keyboard.modifiers(), Modifiers());
    hold();
    QCOMPARE(calls, (QStringList{QStringLiteral("talk start"), QStringLiteral("talk end")}));

    // Held, then a letter typed: cancelled.
    calls.clear();
    QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("super")}));
    QTRY_COMPARE(keyboard.modifiers(), Modifier::Control | Modifier::Super);
    hold();
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("b")}));
    QTRY_VERIFY(keyboard.lastKeyDown() == clock.elapsed());
    hold();
    QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl"), QStringLiteral("super")}));
    QTRY_COMPARE(keyboard.modifiers(), Modifiers());
    hold();
    QCOMPARE(calls, (QStringList{QStringLiteral("talk start"), QStringLiteral("talk cancel")}));

    shortcut.stop();
    xcb_ungrab_key(m_other, space, m_root, ctrlAlt);
    QVERIFY(freeElsewhere(space, ctrlAlt));
}

void TestX11Keyboard::sync()
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(m_syncWindow->winId());
    event.type = m_watch.syncAtom;
    event.data.data32[0] = quint32(++m_syncsSent);
    xcb_send_event(m_app, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(m_app);
    QTRY_COMPARE(m_watch.syncsSeen, m_syncsSent);
}

bool TestX11Keyboard::freeElsewhere(xcb_keycode_t keycode, quint16 modifiers)
{
    // The application's own requests reach the server first.
    const XcbReply<xcb_get_input_focus_reply_t> appRoundTrip(
        xcb_get_input_focus_reply(m_app, xcb_get_input_focus(m_app), nullptr));
    bool free = true;
    for (const quint16 variant : lockVariants) {
        const XcbReply<xcb_generic_error_t> error(xcb_request_check(
            m_other, xcb_grab_key_checked(m_other, 0, m_root, modifiers | variant, keycode,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        free = free && !error;
    }
    for (const quint16 variant : lockVariants)
        xcb_ungrab_key(m_other, keycode, m_root, modifiers | variant);
    const XcbReply<xcb_get_input_focus_reply_t> roundTrip(
        xcb_get_input_focus_reply(m_other, xcb_get_input_focus(m_other), nullptr));
    return free;
}

xcb_keycode_t TestX11Keyboard::keycode(xcb_keysym_t keysym) const
{
    const xcb_setup_t* setup = xcb_get_setup(m_other);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const XcbReply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        m_other, xcb_get_keyboard_mapping(m_other, setup->min_keycode, quint8(count)), nullptr));
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int total = xcb_get_keyboard_mapping_keysyms_length(map.get());
    for (int key = 0; key * map->keysyms_per_keycode < total; ++key) {
        if (keysyms[key * map->keysyms_per_keycode] == keysym)
            return xcb_keycode_t(setup->min_keycode + key);
    }
    return 0;
}

Modifiers TestX11Keyboard::heldLocks()
{
    TestClock clock;
    return X11KeyboardBackend(clock).modifiers() & locks;
}

VORLA_DESKTOP_TEST_MAIN(TestX11Keyboard, QGuiApplication)

#include "tst_x11_keyboard.moc"
