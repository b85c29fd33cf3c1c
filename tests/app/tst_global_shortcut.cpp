#include "FakeKeyboard.h"
#include "TestClock.h"
#include "shortcuts/GlobalShortcut.h"

#include <QTest>

#include <chrono>
#include <memory>

using namespace VorlaShell;
using namespace std::chrono_literals;
using VorlaTest::FakeKeyboard;
using VorlaTest::TestClock;

namespace {

const KeyChord ctrlAltSpace{Key::Space, Modifier::Control | Modifier::Alt};
const KeyChord escape{Key::Escape, {}};
const Modifiers chord = Modifier::Control | Modifier::Super;

// The shortcut on a fake keyboard, with every callback writing its name into `calls`.
struct Fixture {
    TestClock clock;
    FakeKeyboard keyboard;
    QStringList calls;
    std::unique_ptr<GlobalShortcut> shortcut = std::make_unique<GlobalShortcut>(keyboard, clock);

    Fixture()
    {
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
        clock.advance(duration);
    }
    void pressKeyNow() { keyboard.lastKey = clock.elapsed(); }
};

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

    // Each phase holds its modifiers for its time; a key press lands at the phase's start.
    void holdToTalkFromThePoll_data()
    {
        QTest::addColumn<QList<int>>("modifiers");
        QTest::addColumn<QList<int>>("durations");
        QTest::addColumn<QList<bool>>("keyPress");
        QTest::addColumn<QStringList>("calls");
        const int ctrlSuper = int(chord);
        const int locks = int(Modifier::CapsLock | Modifier::NumLock);
        const int shift = int(Modifier::Shift);
        const int alt = int(Modifier::Alt);
        QTest::newRow("held and let go")
            << QList{ctrlSuper, 0} << QList{400, 90} << QList{false, false}
            << QStringList{"talk start", "talk end"};
        QTest::newRow("with Caps Lock and Num Lock on")
            << QList{locks | ctrlSuper, locks} << QList{400, 90} << QList{false, false}
            << QStringList{"talk start", "talk end"};
        QTest::newRow("too short")
            << QList{ctrlSuper, 0} << QList{200, 90} << QList{false, false} << QStringList();
        QTest::newRow("with Shift") << QList{ctrlSuper | shift, 0} << QList{400, 90}
                                    << QList{false, false} << QStringList();
        QTest::newRow("with Alt") << QList{ctrlSuper | alt, 0} << QList{400, 90}
                                  << QList{false, false} << QStringList();
        QTest::newRow("Shift joins while talking")
            << QList{ctrlSuper, ctrlSuper | shift, 0} << QList{400, 90, 90}
            << QList{false, false, false} << QStringList{"talk start", "talk cancel"};
        QTest::newRow("key pressed while talking")
            << QList{ctrlSuper, ctrlSuper, 0} << QList{400, 90, 90} << QList{false, true, false}
            << QStringList{"talk start", "talk cancel"};
        QTest::newRow("Ctrl+Super shortcut")
            << QList{ctrlSuper, 0} << QList{400, 90} << QList{true, false} << QStringList();
    }
    void holdToTalkFromThePoll()
    {
        QFETCH(QList<int>, modifiers);
        QFETCH(QList<int>, durations);
        QFETCH(QList<bool>, keyPress);
        QFETCH(QStringList, calls);
        Fixture f;
        QVERIFY(f.shortcut->start());
        f.clock.advance(90ms);
        for (qsizetype i = 0; i < modifiers.size(); ++i) {
            if (keyPress[i])
                f.pressKeyNow();
            f.hold(Modifiers::fromInt(modifiers[i]), std::chrono::milliseconds(durations[i]));
        }
        QCOMPARE(f.calls, calls);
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

    void stopFromATalkCallbackEndsThePoll()
    {
        Fixture f;
        f.shortcut->onTalkStart = [&f] {
            f.calls << QStringLiteral("talk start");
            f.shortcut->stop();
        };
        QVERIFY(f.shortcut->start());
        f.hold(chord, 400ms);
        f.hold({}, 100ms);
        QCOMPARE(f.calls, QStringList{"talk start"});
        QCOMPARE(f.clock.pendingCount(), 0);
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
