#include "FakeKeyboard.h"
#include "TestClock.h"
#include "shortcuts/GlobalShortcut.h"

#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

using namespace VorlaShell;
using namespace std::chrono_literals;
using VorlaTest::FakeKeyboard;
using VorlaTest::TestClock;

namespace {

const KeyChord ctrlAltSpace{Key::Space, Modifier::Control | Modifier::Alt};
const KeyChord escape{Key::Escape, {}};
const Modifiers chord = Modifier::Control | Modifier::Super;

// The shortcut on a fake keyboard, with every callback writing its name into `calls`. With
// `events` the keyboard reports its changes; without, the shortcut has to poll it.
struct Fixture {
    TestClock clock;
    FakeKeyboard keyboard;
    QStringList calls;
    std::unique_ptr<GlobalShortcut> shortcut = std::make_unique<GlobalShortcut>(keyboard, clock);

    explicit Fixture(bool events = false)
    {
        keyboard.reportChanges = events;
        shortcut->onTalkStart = [this] { calls << QStringLiteral("talk start"); };
        shortcut->onTalkEnd = [this] { calls << QStringLiteral("talk end"); };
        shortcut->onTalkCancel = [this] { calls << QStringLiteral("talk cancel"); };
        shortcut->onEscape = [this] { calls << QStringLiteral("escape"); };
        shortcut->onOpen = [this] { calls << QStringLiteral("open"); };
    }

    // Holds `modifiers` for `duration`, as the member does between two changes.
    void hold(Modifiers modifiers, VorlaCore::Clock::Duration duration)
    {
        keyboard.held = modifiers;
        keyboard.changed();
        clock.advance(duration);
    }
    void pressKeyNow()
    {
        keyboard.lastKey = clock.elapsed();
        keyboard.changed();
    }
};

// Each row of `add` once per way of reading the keyboard, named after it.
void forBothPaths(const std::function<void(const QString& path, bool events)>& add)
{
    add(QStringLiteral("poll"), false);
    add(QStringLiteral("events"), true);
}

} // namespace

class TestGlobalShortcut : public QObject {
    Q_OBJECT
private slots:
    void createdRegistersNothing()
    {
        Fixture f;
        QCOMPARE(f.keyboard.log, QStringList());
        QCOMPARE(f.clock.pendingCount(), 0);
    }

    void startRegistersCtrlAltSpaceAndNotEscape()
    {
        Fixture f;
        QVERIFY(f.shortcut->start());
        QCOMPARE(f.keyboard.handlerCount(), 1);
        QCOMPARE(f.keyboard.registrations().size(), 1);
        QCOMPARE(f.keyboard.registrations().first().chord, ctrlAltSpace);
        QCOMPARE(f.keyboard.registrations().first().id, (HotKeyID{0x56524C41, 1}));

        QCOMPARE(f.keyboard.press(ctrlAltSpace), std::optional(true));
        QCOMPARE(f.keyboard.press(escape), std::nullopt);
        QCOMPARE(f.calls, QStringList{"open"});
        QCOMPARE(f.keyboard.faults, QStringList());
    }

    void startFailureKeepsHoldToTalk_data()
    {
        QTest::addColumn<bool>("handlerFails");
        QTest::addColumn<int>("handlers");
        // Escape works later only when the handler went in.
        QTest::addColumn<std::optional<bool>>("escapePress");
        QTest::newRow("handler not installed") << true << 0 << std::optional<bool>(false);
        QTest::newRow("Ctrl+Alt+Space taken") << false << 1 << std::optional(true);
    }
    void startFailureKeepsHoldToTalk()
    {
        QFETCH(bool, handlerFails);
        QFETCH(int, handlers);
        QFETCH(std::optional<bool>, escapePress);
        Fixture f;
        if (handlerFails)
            f.keyboard.handlerFailure = KeyboardFailure::Unavailable;
        f.keyboard.takenElsewhere = {ctrlAltSpace};

        QVERIFY(!f.shortcut->start());
        QCOMPARE(GlobalShortcut::startFailedError(),
                 "Ctrl+Alt+Space could not be registered. Open Vorla from the tray.");
        QCOMPARE(f.keyboard.handlerCount(), handlers);
        QCOMPARE(f.keyboard.registrationCount(ctrlAltSpace), 0);

        f.shortcut->setEscape(true);
        QCOMPARE(f.keyboard.press(escape), escapePress);

        f.hold(chord, 400ms);
        f.hold({}, 60ms);
        QCOMPARE(f.calls.contains("talk start"), true);
        QCOMPARE(f.calls.last(), "talk end");
    }

    void setEscapeLeavesAtMostOneRegistration()
    {
        Fixture f;
        QVERIFY(f.shortcut->start());
        f.keyboard.log.clear();

        f.shortcut->setEscape(false);
        QCOMPARE(f.keyboard.log, QStringList());

        f.shortcut->setEscape(true);
        f.shortcut->setEscape(true);
        QCOMPARE(f.keyboard.registrationCount(escape), 1);
        QCOMPARE(f.keyboard.log,
                 (QStringList{"register Escape", "unregister Escape", "register Escape"}));
        QCOMPARE(f.keyboard.press(escape), std::optional(true));
        QCOMPARE(f.calls, QStringList{"escape"});

        f.shortcut->setEscape(false);
        QCOMPARE(f.keyboard.registrationCount(escape), 0);
        QCOMPARE(f.keyboard.press(escape), std::nullopt);
        QCOMPARE(f.keyboard.registrationCount(ctrlAltSpace), 1);

        // Escape that another program holds stays off, unreported.
        f.keyboard.takenElsewhere = {escape};
        f.shortcut->setEscape(true);
        QCOMPARE(f.keyboard.registrationCount(escape), 0);
        QCOMPARE(f.keyboard.faults, QStringList());
    }

    void hotKeyEventsDispatchOnOurIdsOnly_data()
    {
        QTest::addColumn<HotKeyID>("id");
        QTest::addColumn<bool>("callbacksSet");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QStringList>("calls");
        const quint32 vrla = 0x56524C41;
        QTest::newRow("open") << HotKeyID{vrla, 1} << true << true << QStringList{"open"};
        QTest::newRow("escape") << HotKeyID{vrla, 2} << true << true << QStringList{"escape"};
        QTest::newRow("open, no callback") << HotKeyID{vrla, 1} << false << true << QStringList();
        QTest::newRow("escape, no callback") << HotKeyID{vrla, 2} << false << true << QStringList();
        QTest::newRow("other id") << HotKeyID{vrla, 3} << true << false << QStringList();
        QTest::newRow("id 0") << HotKeyID{vrla, 0} << true << false << QStringList();
        QTest::newRow("other signature")
            << HotKeyID{0x41424344, 1} << true << false << QStringList();
    }
    void hotKeyEventsDispatchOnOurIdsOnly()
    {
        QFETCH(HotKeyID, id);
        QFETCH(bool, callbacksSet);
        QFETCH(bool, handled);
        QFETCH(QStringList, calls);
        Fixture f;
        if (!callbacksSet) {
            f.shortcut->onOpen = nullptr;
            f.shortcut->onEscape = nullptr;
        }
        QVERIFY(f.shortcut->start());
        QCOMPARE(f.keyboard.deliver(id), std::optional(handled));
        QCOMPARE(f.calls, calls);
    }

    // Each phase holds its modifiers for its time; a key press lands at the phase's start. The
    // same rows with the poll and with change reports: the gesture must not tell them apart.
    void holdToTalk_data()
    {
        QTest::addColumn<bool>("events");
        QTest::addColumn<QList<int>>("modifiers");
        QTest::addColumn<QList<int>>("durations");
        QTest::addColumn<QList<bool>>("keyPress");
        QTest::addColumn<QStringList>("calls");
        const int ctrlSuper = int(chord);
        const int locks = int(Modifier::CapsLock | Modifier::NumLock);
        const int shift = int(Modifier::Shift);
        const int alt = int(Modifier::Alt);
        forBothPaths([&](const QString& path, bool events) {
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(path + QStringLiteral(": ") + QLatin1String(name)))
                       << events;
            };
            row("held and let go") << QList{ctrlSuper, 0} << QList{400, 90} << QList{false, false}
                                   << QStringList{"talk start", "talk end"};
            row("with Caps Lock and Num Lock on")
                << QList{locks | ctrlSuper, locks} << QList{400, 90} << QList{false, false}
                << QStringList{"talk start", "talk end"};
            row("too short") << QList{ctrlSuper, 0} << QList{200, 90} << QList{false, false}
                             << QStringList();
            row("with Shift") << QList{ctrlSuper | shift, 0} << QList{400, 90}
                              << QList{false, false} << QStringList();
            row("with Alt") << QList{ctrlSuper | alt, 0} << QList{400, 90} << QList{false, false}
                            << QStringList();
            row("Shift joins while talking")
                << QList{ctrlSuper, ctrlSuper | shift, 0} << QList{400, 90, 90}
                << QList{false, false, false} << QStringList{"talk start", "talk cancel"};
            row("key pressed while talking")
                << QList{ctrlSuper, ctrlSuper, 0} << QList{400, 90, 90} << QList{false, true, false}
                << QStringList{"talk start", "talk cancel"};
            row("Ctrl+Super shortcut")
                << QList{ctrlSuper, 0} << QList{400, 90} << QList{true, false} << QStringList();
            row("key pressed while arming") << QList{ctrlSuper, ctrlSuper, 0} << QList{100, 300, 90}
                                            << QList{false, true, false} << QStringList();
            // A key 20 ms before the chord falls in the poll's last interval, one 100 ms before
            // does not.
            row("key just before the chord") << QList{0, ctrlSuper, 0} << QList{20, 400, 90}
                                             << QList{true, false, false} << QStringList();
            row("key well before the chord")
                << QList{0, ctrlSuper, 0} << QList{100, 400, 90} << QList{true, false, false}
                << QStringList{"talk start", "talk end"};
            row("one chord key let go first")
                << QList{ctrlSuper, int(Modifier::Control), ctrlSuper, 0} << QList{400, 90, 400, 90}
                << QList{false, false, false, false} << QStringList{"talk start", "talk end"};
        });
    }
    void holdToTalk()
    {
        QFETCH(bool, events);
        QFETCH(QList<int>, modifiers);
        QFETCH(QList<int>, durations);
        QFETCH(QList<bool>, keyPress);
        QFETCH(QStringList, calls);
        Fixture f(events);
        QVERIFY(f.shortcut->start());
        QCOMPARE(f.shortcut->followsChanges(), events);
        f.clock.advance(90ms);
        for (qsizetype i = 0; i < modifiers.size(); ++i) {
            if (keyPress[i])
                f.pressKeyNow();
            f.hold(Modifiers::fromInt(modifiers[i]), std::chrono::milliseconds(durations[i]));
        }
        QCOMPARE(f.calls, calls);
        QCOMPARE(f.keyboard.faults, QStringList());
    }

    void talkStartsAfterTheHoldOnThe30msPoll()
    {
        Fixture f;
        QVERIFY(f.shortcut->start());
        f.keyboard.held = chord;
        // Samples at 30, 60, ... ms: armed at 30 ms, 250 ms later is the sample at 300 ms.
        f.clock.advance(299ms);
        QCOMPARE(f.calls, QStringList());
        f.clock.advance(1ms);
        QCOMPARE(f.calls, QStringList{"talk start"});
    }

    // With change reports the release is seen at once, and the clock runs only while a chord
    // arms: 250 ms from the change that brought both keys down, to the millisecond.
    void talkStartsWhenTheHoldIsUpFromEvents()
    {
        Fixture f(true);
        QVERIFY(f.shortcut->start());
        QCOMPARE(f.clock.pendingCount(), 0);
        f.hold(Modifier::Control, 90ms);
        QCOMPARE(f.clock.pendingCount(), 0);
        f.keyboard.held = chord;
        f.keyboard.changed();
        QCOMPARE(f.clock.pendingCount(), 1);
        f.clock.advance(249ms);
        QCOMPARE(f.calls, QStringList());
        f.clock.advance(1ms);
        QCOMPARE(f.calls, QStringList{"talk start"});
        QCOMPARE(f.clock.pendingCount(), 0);

        f.keyboard.held = Modifier::Super;
        f.keyboard.changed();
        QCOMPARE(f.calls, (QStringList{"talk start", "talk end"}));
        QCOMPARE(f.clock.pendingCount(), 0);
    }

    void timerRunsOnlyWhileAChordArms_data()
    {
        QTest::addColumn<Modifiers>("held");
        QTest::addColumn<bool>("keyPress");
        QTest::addColumn<int>("timers");
        QTest::newRow("nothing") << Modifiers() << false << 0;
        QTest::newRow("a key") << Modifiers() << true << 0;
        QTest::newRow("locks") << (Modifier::CapsLock | Modifier::NumLock) << false << 0;
        QTest::newRow("Ctrl") << Modifiers(Modifier::Control) << false << 0;
        QTest::newRow("Super") << Modifiers(Modifier::Super) << false << 0;
        QTest::newRow("Ctrl+Alt") << (Modifier::Control | Modifier::Alt) << false << 0;
        QTest::newRow("Ctrl+Super") << chord << false << 1;
        QTest::newRow("Ctrl+Super, Caps Lock on") << (chord | Modifier::CapsLock) << false << 1;
        QTest::newRow("Ctrl+Super+Shift") << (chord | Modifier::Shift) << false << 0;
        QTest::newRow("Ctrl+Super with a key") << chord << true << 0;
    }
    void timerRunsOnlyWhileAChordArms()
    {
        QFETCH(Modifiers, held);
        QFETCH(bool, keyPress);
        QFETCH(int, timers);
        Fixture f(true);
        QVERIFY(f.shortcut->start());
        f.clock.advance(1s);
        f.keyboard.held = held;
        f.keyboard.changed();
        if (keyPress)
            f.pressKeyNow();
        QCOMPARE(f.clock.pendingCount(), timers);
        // Whatever came of it, nothing is left running.
        f.clock.advance(1s);
        QCOMPARE(f.clock.pendingCount(), 0);
        f.hold({}, 1s);
        QCOMPARE(f.clock.pendingCount(), 0);
    }

    // The poll is the fallback for a keyboard that reports no changes; change reports are taken
    // up at start() and given back at stop() and on destruction.
    void changeReportsFollowStartAndStop_data()
    {
        QTest::addColumn<bool>("events");
        QTest::addColumn<bool>("destroy");
        QTest::newRow("poll, stop") << false << false;
        QTest::newRow("poll, destroyed") << false << true;
        QTest::newRow("events, stop") << true << false;
        QTest::newRow("events, destroyed") << true << true;
    }
    void changeReportsFollowStartAndStop()
    {
        QFETCH(bool, events);
        QFETCH(bool, destroy);
        Fixture f(events);
        QVERIFY(!f.shortcut->followsChanges());
        QVERIFY(!f.keyboard.hasChangeHandler());
        QVERIFY(f.shortcut->start());
        QCOMPARE(f.shortcut->followsChanges(), events);
        QCOMPARE(f.keyboard.hasChangeHandler(), events);
        // The poll is the only timer while nothing is held.
        QCOMPARE(f.clock.pendingCount(), events ? 0 : 1);

        if (destroy) {
            f.shortcut.reset();
        } else {
            f.shortcut->stop();
            QVERIFY(!f.shortcut->followsChanges());
        }
        QVERIFY(!f.keyboard.hasChangeHandler());
        QCOMPARE(f.clock.pendingCount(), 0);
        QCOMPARE(f.keyboard.faults, QStringList());
    }

    void stopReleasesInOrderAndSilencesEverything()
    {
        Fixture f;
        QVERIFY(f.shortcut->start());
        f.shortcut->setEscape(true);
        f.keyboard.log.clear();

        f.shortcut->stop();
        QCOMPARE(f.keyboard.log,
                 (QStringList{"unregister Escape", "unregister Ctrl+Alt+Space", "remove handler"}));
        QCOMPARE(f.clock.pendingCount(), 0);

        f.shortcut->stop();
        QCOMPARE(f.keyboard.log.size(), 3);
        QCOMPARE(f.keyboard.faults, QStringList());

        QCOMPARE(f.keyboard.press(ctrlAltSpace), std::nullopt);
        QCOMPARE(f.keyboard.deliver(GlobalShortcut::escapeID), std::nullopt);
        f.hold(chord, 500ms);
        f.hold({}, 100ms);
        QCOMPARE(f.calls, QStringList());
    }

    void stopFromATalkCallbackEndsThePoll_data()
    {
        QTest::addColumn<bool>("events");
        forBothPaths(
            [](const QString& path, bool events) { QTest::newRow(qPrintable(path)) << events; });
    }
    void stopFromATalkCallbackEndsThePoll()
    {
        QFETCH(bool, events);
        Fixture f(events);
        f.shortcut->onTalkStart = [&f] {
            f.calls << QStringLiteral("talk start");
            f.shortcut->stop();
        };
        QVERIFY(f.shortcut->start());
        f.hold(chord, 400ms);
        f.hold({}, 100ms);
        QCOMPARE(f.calls, QStringList{"talk start"});
        QCOMPARE(f.clock.pendingCount(), 0);
        QVERIFY(!f.keyboard.hasChangeHandler());
    }

    // Letting the object go without stop() must not leave the chords taken from the desktop, nor
    // a handler that points at a destroyed object.
    void destroyingReleasesRegistrationsAndHandler()
    {
        Fixture f;
        QVERIFY(f.shortcut->start());
        f.shortcut->setEscape(true);
        f.shortcut.reset();

        QCOMPARE(f.keyboard.handlerCount(), 0);
        QCOMPARE(f.keyboard.registrations().size(), 0);
        QCOMPARE(f.keyboard.faults, QStringList());
        QCOMPARE(f.keyboard.press(ctrlAltSpace), std::nullopt);
        QCOMPARE(f.keyboard.deliver(GlobalShortcut::openID), std::nullopt);
        QCOMPARE(f.clock.pendingCount(), 0);
        f.hold(chord, 500ms);
        QCOMPARE(f.calls, QStringList());
    }

    void destroyingAfterStopReleasesNothingTwice()
    {
        Fixture f;
        QVERIFY(f.shortcut->start());
        f.shortcut->stop();
        const auto log = f.keyboard.log;
        f.shortcut.reset();
        QCOMPARE(f.keyboard.log, log);
        QCOMPARE(f.keyboard.faults, QStringList());
    }
};

QTEST_GUILESS_MAIN(TestGlobalShortcut)
#include "tst_global_shortcut.moc"
