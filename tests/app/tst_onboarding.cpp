/*
 * Checks the onboarding tour, first by itself and then as the panel model runs it. The tests of
 * the tour alone mostly build a Tour, move it with next(), succeed(), chatOpened() or the hold
 * calls, and read back its step, success and texts, passing time by advancing a test clock by
 * hand. The model tests start the tour through a ShellModelFixture, whose log shows what reached
 * the chat and the recorder, while a fake panel supplies the window and records fades. Each test
 * builds its own objects, so no state carries over from one to the next.
 */
#include "ShellModelFixture.h"
#include "TestClock.h"

#include "config/Settings.h"
#include "model/Onboarding.h"
#include "model/PanelSettings.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <chrono>

using namespace VorlaShell;
using namespace std::chrono_literals;
using Step = Onboarding::Step;
using VorlaTest::TestClock;

namespace {

// A tour past its intro on a test clock, with its settings in a temporary file.
struct Tour {
    // The order of the members matters: settings takes its path from dir, and tour is built from
    // clock and settings. They are destroyed in reverse, so the tour goes first and the directory
    // last.
    QTemporaryDir dir;
    VorlaCore::Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    TestClock clock;
    Onboarding tour{clock, settings};
    // Counts the calls of the finish callback, so that a second finish shows as 2 instead of being
    // lost in a flag.
    int finishes = 0;

    // Passing false leaves the tour in its intro, for the tests of what happens before the steps
    // begin.
    explicit Tour(bool introDone = true)
    {
        // The callback captures this Tour's address. That holds because the tour is a member and
        // goes when the Tour goes.
        tour.setOnFinish([this] { ++finishes; });
        tour.setIntroDone(introDone);
    }
    // Reads the flag from the settings instead of asking the tour, which shows that finishing has
    // stored it.
    bool seen() const { return settings.boolean(VorlaShell::onboardingSeenKey) == true; }
};

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name without it, which then runs once per row. QFETCH finds a column by its name and
// type, so both must match the addColumn call.
class TestOnboarding : public QObject {
    Q_OBJECT

private slots:
    void startsAtTheFirstStep()
    {
        Tour t(false);
        QVERIFY(!t.tour.introDone());
        QCOMPARE(t.tour.step(), Step::Open);
        QCOMPARE(t.tour.succeeded(), std::nullopt);
        // The property is a plain number, with -1 for no success. 0 would not do, as it is the
        // value of Step::Open.
        QCOMPARE(t.tour.property("succeeded").toInt(), -1);
        QVERIFY(!t.tour.holding());
        // The edges of the range: 4 is the last step, and 5 and -1 lie just outside it. A value
        // outside gives no step instead of being clamped to one.
        QCOMPARE(Onboarding::stepFromValue(4), Step::Ready);
        QCOMPARE(Onboarding::stepFromValue(5), std::nullopt);
        QCOMPARE(Onboarding::stepFromValue(-1), std::nullopt);
    }

    // The expected texts are written out in full, so a change of wording in the tour has to be
    // made here as well. The button reads the same on each step but the last.
    void copy_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("success");
        QTest::addColumn<QString>("button");
        QTest::newRow("open")
            << Step::Open << u"Click to open"_qs
            << u"Vorla lives at the top of your screen. Click the glowing mark to open it."_qs
            << u"That\u2019s it. Click it anytime to chat."_qs << u"Next"_qs;
        QTest::newRow("talk")
            << Step::Talk << u"Hold to talk"_qs
            << u"Hold Control and Super, say something, then let go. This is just practice."_qs
            << u"Nice. For real, letting go sends your voice message."_qs << u"Next"_qs;
        QTest::newRow("move")
            << Step::Move << u"Put it where you like"_qs
            << u"Drag the Vorla mark to the right edge of your screen, or leave it on top."_qs
            << u"Vorla stays where you put it."_qs << u"Next"_qs;
        QTest::newRow("sizes")
            << Step::Sizes << u"Three sizes"_qs
            << u"Compact for a quick question, Large for files and apps, Full when you settle in."_qs
            << QString() << u"Next"_qs;
        // copy() is static and knows nothing of a tour's trigger, so this row keeps the usual
        // Ctrl+Alt+Space. A trigger set on a tour shows in instruction() instead.
        QTest::newRow("ready") << Step::Ready << u"You\u2019re ready"_qs
                               << u"Press Ctrl+Alt+Space to open Vorla from any app. Now sign in "
                                  "to meet your assistant."_qs
                               << QString() << u"Sign in"_qs;
    }
    void copy()
    {
        QFETCH(Step, step);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, success);
        QFETCH(QString, button);
        const StepCopy& texts = Onboarding::copy(step);
        QCOMPARE(texts.title, title);
        QCOMPARE(texts.body, body);
        QCOMPARE(texts.success, success);
        QCOMPARE(texts.button, button);
    }

    // The ready step names the trigger the desktop bound, and says so again when the desktop
    // reports another one; the other steps' texts never change with it.
    void readyStepNamesTheOpenTrigger()
    {
        Tour t;
        QSignalSpy instructions(&t.tour, &Onboarding::instructionChanged);
        QSignalSpy keys(&t.tour, &Onboarding::openTriggerChanged);
        t.tour.setOpenTrigger(u"Meta+V"_qs);
        QCOMPARE(t.tour.instruction(), Onboarding::copy(Step::Open).body);
        // The trigger did change, but the text at Open does not depend on it, so just the key
        // signal is sent.
        QCOMPARE(instructions.size(), 0);
        QCOMPARE(keys.size(), 1);
        QCOMPARE(t.tour.readyKeys(), (QStringList{u"Meta"_qs, u"V"_qs}));
        // Four moves lead from Open, step 0, to Ready, step 4. The loops to 4 in the other tests
        // do the same.
        for (int i = 0; i < 4; ++i)
            t.tour.next();
        QCOMPARE(
            t.tour.instruction(),
            u"Press Meta+V to open Vorla from any app. Now sign in to meet your assistant."_qs);
        // Forgets the signals sent up to here, so that the count below covers the change of
        // trigger alone.
        instructions.clear();
        // Where no key is bound, the step names none and says how else to open Vorla.
        t.tour.setOpenTrigger(QString());
        QCOMPARE(t.tour.instruction(),
                 u"Click the Vorla mark to open Vorla, or bind a shortcut to vorla-ai in your "
                 "desktop’s keyboard settings. Now sign in to meet your assistant."_qs);
        QCOMPARE(t.tour.readyKeys(), QStringList());
        QCOMPARE(instructions.size(), 1);
        t.tour.setOpenTrigger(QString());
        // Two changes so far, to Meta+V and then to none. Setting none a second time is no change
        // and sends nothing.
        QCOMPARE(keys.size(), 2);
    }

    // Where the desktop passes the hold only while an X11 app is in front, the talk step says
    // so and names the way that works from every app; its success and the other steps stay.
    void talkStepSaysWhereTheHoldWorks()
    {
        Tour t;
        QSignalSpy instructions(&t.tour, &Onboarding::instructionChanged);
        t.tour.setHoldWorksEverywhere(false);
        // The limit is set while the tour is still at Open, so nothing shows yet. It must be kept
        // until the talk step is reached.
        QCOMPARE(t.tour.instruction(), Onboarding::copy(Step::Open).body);
        QCOMPARE(instructions.size(), 0);
        t.tour.next();
        QCOMPARE(t.tour.step(), Step::Talk);
        const QString limited =
            u"Hold Control and Super, say something, then let go. This is just practice. On this "
            "desktop holding works only while Vorla or another X11 app is in front; from any "
            "other app, use “Record / send voice message” in the Vorla mark’s menu."_qs;
        QCOMPARE(t.tour.instruction(), limited);
        // Clears what the move to Talk may have sent. From here each switch of the setting changes
        // the visible text and must send one signal, which gives 1 and then 2.
        instructions.clear();
        t.tour.setHoldWorksEverywhere(true);
        QCOMPARE(t.tour.instruction(), Onboarding::copy(Step::Talk).body);
        QCOMPARE(instructions.size(), 1);
        t.tour.setHoldWorksEverywhere(false);
        QCOMPARE(t.tour.instruction(), limited);
        QCOMPARE(instructions.size(), 2);
        t.tour.next();
        // The limit is still set at this point, yet the Move text is the plain one.
        QCOMPARE(t.tour.instruction(), Onboarding::copy(Step::Move).body);
    }

    // Where the desktop bound another trigger to the hold, the talk step names it and draws its
    // keys; the usual chord reads in words, its keycaps labelled.
    void talkStepNamesTheDesktopsHold()
    {
        Tour t;
        t.tour.next();
        QCOMPARE(t.tour.step(), Step::Talk);
        // Builds one keycap as the tour hands it out: a map with symbol and label, wrapped in a
        // QVariant so that whole lists can be compared.
        const auto cap = [](const QString& symbol, const QString& label) {
            return QVariant(QVariantMap{{u"symbol"_qs, symbol}, {u"label"_qs, label}});
        };
        const QVariantList usual{cap(u"Ctrl"_qs, u"control"_qs), cap(u"Super"_qs, u"super"_qs)};
        QCOMPARE(t.tour.holdKeys(), usual);
        QCOMPARE(t.tour.instruction(),
                 u"Hold Control and Super, say something, then let go. This is just practice."_qs);

        QSignalSpy instructions(&t.tour, &Onboarding::instructionChanged);
        QSignalSpy keys(&t.tour, &Onboarding::holdTriggerChanged);
        t.tour.setHoldTrigger(u"Meta+Alt+H"_qs);
        QCOMPARE(t.tour.instruction(),
                 u"Hold Meta+Alt+H, say something, then let go. This is just practice."_qs);
        // Caps made from the desktop's trigger have an empty label; the usual pair alone carries
        // the words control and super.
        QCOMPARE(t.tour.holdKeys(),
                 (QVariantList{cap(u"Meta"_qs, QString()), cap(u"Alt"_qs, QString()),
                               cap(u"H"_qs, QString())}));
        QCOMPARE(instructions.size(), 1);
        QCOMPARE(keys.size(), 1);
        // The same trigger again is no change, so the count of key signals stays at 1.
        t.tour.setHoldTrigger(u"Meta+Alt+H"_qs);
        QCOMPARE(keys.size(), 1);

        // A description that is no chord is named as it stands, over the usual keys.
        t.tour.setHoldWorksEverywhere(false);
        t.tour.setHoldTrigger(u"Press both thumbs"_qs);
        // Both settings apply at once: the trigger replaces the chord in the first sentence, and
        // the note about X11 apps still follows.
        QVERIFY(t.tour.instruction().startsWith(u"Hold Press both thumbs, say something"));
        QVERIFY(t.tour.instruction().contains(u"only while Vorla or another X11 app"));
        QCOMPARE(t.tour.holdKeys(), usual);
        // No hold trigger brings back the usual keys. This differs from the open trigger, where
        // none bound means no keycaps at all.
        t.tour.setHoldTrigger(QString());
        QCOMPARE(t.tour.holdKeys(), usual);
    }

    // The ready step's keycaps: a chord's keys; anything else the desktop may describe shows
    // the usual keys, while the text still names it; no trigger bound, no keys.
    void keycapsOfATrigger_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QStringList>("keys");
        // The Space key is drawn as lower-case "space", whatever chord it comes from, while the
        // other names keep their spelling.
        const QStringList usual{u"Ctrl"_qs, u"Alt"_qs, u"space"_qs};
        QTest::newRow("none bound") << QString() << QStringList();
        QTest::newRow("the usual one") << u"Ctrl+Alt+Space"_qs << usual;
        QTest::newRow("another chord")
            << u"Super+Shift+Space"_qs << QStringList{u"Super"_qs, u"Shift"_qs, u"space"_qs};
        QTest::newRow("one key") << u"F9"_qs << QStringList{u"F9"_qs};
        // Like F9 above, this has no plus sign, yet F9 counts as a chord of one key and a sentence
        // does not. A missing plus sign alone therefore cannot decide the fallback.
        QTest::newRow("a sentence") << u"Press Ctrl and V together"_qs << usual;
        // Split at the plus signs, this leaves empty parts after Ctrl. One empty part is enough to
        // give up the whole chord for the usual keys.
        QTest::newRow("an empty key") << u"Ctrl++"_qs << usual;
        // Five keys are too many and three, as above, are accepted. The chord is replaced as a
        // whole, not cut short.
        QTest::newRow("too many keys") << u"Ctrl+Alt+Shift+Super+V"_qs << usual;
    }
    void keycapsOfATrigger()
    {
        QFETCH(QString, trigger);
        QFETCH(QStringList, keys);
        QCOMPARE(Onboarding::keysOf(trigger), keys);
    }

    // A completed step shows its success text and advances once, 0.9 s later.
    void successAdvancesOnce()
    {
        Tour t;
        QSignalSpy steps(&t.tour, &Onboarding::stepChanged);
        // Opening the chat marks the step as done but does not leave it: until the delay ends,
        // step() is still Open and the text is its success text.
        t.tour.chatOpened();
        QCOMPARE(t.tour.succeeded(), Step::Open);
        QCOMPARE(t.tour.instruction(), Onboarding::copy(Step::Open).success);
        // 899 ms and then 1 ms more meet the 900 ms limit exactly, so a delay that is shorter or
        // longer by a millisecond fails one of the two checks.
        t.clock.advance(899ms);
        QCOMPARE(t.tour.step(), Step::Open);
        t.clock.advance(1ms);
        QCOMPARE(t.tour.step(), Step::Talk);
        QCOMPARE(t.tour.succeeded(), std::nullopt);
        QCOMPARE(t.tour.instruction(), Onboarding::copy(Step::Talk).body);
        // Far past the delay, so a second advance left on the clock would show as another
        // stepChanged.
        t.clock.advance(5s);
        QCOMPARE(steps.count(), 1);
    }

    // "Next" inside the 0.9 s moves on once; the pending advance then finds the step changed.
    void nextDuringPendingAdvance()
    {
        Tour t;
        t.tour.succeed(Step::Open);
        t.tour.next();
        QCOMPARE(t.tour.step(), Step::Talk);
        QCOMPARE(t.tour.succeeded(), std::nullopt);
        // Runs past the 0.9 s. An advance that did not look at the step it was meant for would
        // carry the tour from Talk on to Move here.
        t.clock.advance(2s);
        QCOMPARE(t.tour.step(), Step::Talk);
    }

    void succeedIgnored_data()
    {
        QTest::addColumn<bool>("introDone");
        QTest::addColumn<Step>("completed");
        QTest::addColumn<bool>("pending");
        QTest::newRow("before the intro ends") << false << Step::Open << false;
        QTest::newRow("another step") << true << Step::Move << false;
        QTest::newRow("a success pending") << true << Step::Open << true;
    }
    void succeedIgnored()
    {
        QFETCH(bool, introDone);
        QFETCH(Step, completed);
        QFETCH(bool, pending);
        Tour t(introDone);
        if (pending)
            t.tour.succeed(Step::Open);
        // Taken after the first success, so its waiting advance is already counted. The ignored
        // call must add no second one, and the spy, also made late, must see no signal.
        const int waiting = t.clock.pendingCount();
        QSignalSpy successes(&t.tour, &Onboarding::succeededChanged);
        t.tour.succeed(completed);
        QCOMPARE(successes.count(), 0);
        QCOMPARE(t.clock.pendingCount(), waiting);
    }

    // Holds: released at talk completes it; cancelled only clears; released elsewhere clears.
    void holds_data()
    {
        // Steps and successes are given as numbers: 1 is Talk, 2 is Move, and -1 means no success.
        QTest::addColumn<int>("atStep");
        QTest::addColumn<bool>("released");
        QTest::addColumn<int>("succeeded");
        QTest::newRow("released at talk") << 1 << true << 1;
        QTest::newRow("cancelled at talk") << 1 << false << -1;
        QTest::newRow("released at move") << 2 << true << -1;
    }
    void holds()
    {
        QFETCH(int, atStep);
        QFETCH(bool, released);
        QFETCH(int, succeeded);
        Tour t;
        for (int i = 0; i < atStep; ++i)
            t.tour.next();
        t.tour.setHolding(true);
        // talkEnded() is the release and has to clear the hold by itself, as nothing else here
        // does. setHolding(false) is the cancel, which clears it without completing the step.
        if (released)
            t.tour.talkEnded();
        else
            t.tour.setHolding(false);
        QVERIFY(!t.tour.holding());
        QCOMPARE(t.tour.succeededValue(), succeeded);
    }

    // Opening the chat: ends the intro; completes open; nothing at talk, move or sizes;
    // finishes at ready.
    void chatOpened_data()
    {
        QTest::addColumn<bool>("introDone");
        QTest::addColumn<int>("atStep");
        QTest::addColumn<bool>("introAfter");
        QTest::addColumn<int>("succeeded");
        QTest::addColumn<int>("finishes");
        // Opening the chat during the intro is used up by ending the intro: it does not complete
        // Open as well, so the success stays at -1.
        QTest::newRow("intro") << false << 0 << true << -1 << 0;
        QTest::newRow("open") << true << 0 << true << 0 << 0;
        QTest::newRow("talk") << true << 1 << true << -1 << 0;
        QTest::newRow("move") << true << 2 << true << -1 << 0;
        QTest::newRow("sizes") << true << 3 << true << -1 << 0;
        QTest::newRow("ready") << true << 4 << true << -1 << 1;
    }
    void chatOpened()
    {
        QFETCH(bool, introDone);
        QFETCH(int, atStep);
        QFETCH(bool, introAfter);
        QFETCH(int, succeeded);
        QFETCH(int, finishes);
        Tour t(true);
        for (int i = 0; i < atStep; ++i)
            t.tour.next();
        // The tour is moved with its intro done and gets the row's intro state afterwards. For the
        // intro row this sets it back to false at step 0.
        t.tour.setIntroDone(introDone);
        t.tour.chatOpened();
        QCOMPARE(t.tour.introDone(), introAfter);
        QCOMPARE(t.tour.succeededValue(), succeeded);
        QCOMPARE(t.finishes, finishes);
        // Ties the stored flag to finishing: completing a step must not mark the tour as seen.
        QCOMPARE(t.seen(), finishes == 1);
    }

    // "Sign in", "Skip tour" and the last "Next" finish once: a second press during the fade,
    // and every other event after it, does nothing.
    void finishesOnce_data()
    {
        // The actions are called by name through the meta-object, so each must stay a slot or be
        // invokable. After a rename this still compiles, and the QVERIFY around invokeMethod()
        // fails at run time.
        QTest::addColumn<QByteArray>("action");
        QTest::newRow("sign in") << QByteArray("primaryAction");
        QTest::newRow("skip") << QByteArray("finish");
        QTest::newRow("next at ready") << QByteArray("next");
    }
    void finishesOnce()
    {
        QFETCH(QByteArray, action);
        Tour t;
        for (int i = 0; i < 4; ++i)
            t.tour.next();
        QCOMPARE(t.tour.step(), Step::Ready);
        // Reaching the last step does not count as having seen the tour; that takes one of the
        // three actions.
        QVERIFY(!t.seen());
        QVERIFY(QMetaObject::invokeMethod(&t.tour, action.constData()));
        QCOMPARE(t.finishes, 1);
        QVERIFY(t.seen());
        QVERIFY(t.tour.finished());
        // The call itself still succeeds, since the method exists. The unchanged count below shows
        // that it had no effect.
        QVERIFY(QMetaObject::invokeMethod(&t.tour, action.constData()));
        t.tour.primaryAction();
        t.tour.finish();
        t.tour.chatOpened();
        t.tour.setHolding(true);
        t.tour.talkEnded();
        QCOMPARE(t.finishes, 1);
        QCOMPARE(t.tour.step(), Step::Ready);
    }

    // At Open the primary button acts as next(): it moves on at once, with no success and no
    // delay.
    void primaryMovesOnBeforeTheLastStep()
    {
        Tour t;
        t.tour.primaryAction();
        QCOMPARE(t.tour.step(), Step::Talk);
        QCOMPARE(t.finishes, 0);
        // Skipping is possible at any step.
        t.tour.finish();
        // Skipping stores the flag as a completed tour does, so shouldShow() is false from then
        // on.
        QCOMPARE(t.finishes, 1);
        QVERIFY(t.seen());
    }

    // Only a stored JSON true counts as seen.
    void shouldShow_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("show");
        QTest::newRow("missing") << QByteArray("{}") << true;
        // The key is spelled out as it stands in the file. If onboardingSeenKey changes, this is
        // the row that fails, because the others expect the tour to be shown in any case.
        QTest::newRow("true") << QByteArray(R"({"vorla.onboarding.seen": true})") << false;
        QTest::newRow("false") << QByteArray(R"({"vorla.onboarding.seen": false})") << true;
        QTest::newRow("text") << QByteArray(R"({"vorla.onboarding.seen": "true"})") << true;
        QTest::newRow("number") << QByteArray(R"({"vorla.onboarding.seen": 1})") << true;
        QTest::newRow("null") << QByteArray(R"({"vorla.onboarding.seen": null})") << true;
        // A file that cannot be parsed counts like one without the flag: the tour is shown.
        QTest::newRow("not json") << QByteArray("seen") << true;
    }
    void shouldShow()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, show);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        // Closing writes out the buffered bytes, so they are in the file before Settings is given
        // its path.
        out.close();
        VorlaCore::Settings settings(path);
        QCOMPARE(Onboarding::shouldShow(settings), show);
    }

    // A tour dropped less than 0.9 s after a success is never advanced.
    void droppedTourIsNotAdvanced()
    {
        QTemporaryDir dir;
        VorlaCore::Settings settings(dir.filePath(QStringLiteral("settings.json")));
        TestClock clock;
        // Made with new so that it can be deleted while the clock it was given lives on with the
        // advance still waiting.
        auto* tour = new Onboarding(clock, settings);
        tour->setIntroDone(true);
        tour->succeed(Step::Open);
        delete tour;
        // Passes the 0.9 s with the tour gone. A callback that still used its pointer would touch
        // freed memory here.
        clock.advance(1s);
        QCOMPARE(clock.pendingCount(), 0);
    }

    // -- The panel model's tour -----------------------------------------------------------

    // Starting twice keeps the first tour and its window; finishing drops both, fades the
    // window and opens the chat once.
    void modelRunsOneTour()
    {
        VorlaTest::ShellModelFixture f;
        int windowsMade = 0;
        // QPointer turns null when its object is deleted, which is how these tests see whether a
        // window or tour still exists.
        QPointer<QWindow> window = new QWindow;
        VorlaTest::FakePanelRequests panel;
        panel.makeTourWindow = [&](NotchModel&, Onboarding&) {
            ++windowsMade;
            return window.data();
        };
        // References, not copies, so they show what the panel records later in the test.
        const QList<QWindow*>& faded = panel.faded;
        const QList<NotchModel::Presentation>& presented = panel.presented;
        f.model->setPanelRequests(&panel);

        f.model->startOnboarding();
        // Held by QPointer because the model lets go of the tour when it finishes, while the test
        // goes on using it.
        QPointer<Onboarding> tour = f.model->onboarding();
        QVERIFY(tour);
        QCOMPARE(f.model->onboardingWindow(), window.data());
        f.model->startOnboarding();
        QCOMPARE(f.model->onboarding(), tour.data());
        QCOMPARE(windowsMade, 1);

        tour->setIntroDone(true);
        for (int i = 0; i < 4; ++i)
            tour->next();
        QSignalSpy dropped(f.model.get(), &NotchModel::onboardingChanged);
        tour->primaryAction();
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(f.model->onboarding(), nullptr);
        QCOMPARE(f.model->onboardingWindow(), nullptr);
        QCOMPARE(faded, QList<QWindow*>{window.data()});
        QCOMPARE(f.log.opens, QList<bool>{false});
        QCOMPARE(presented, QList<NotchModel::Presentation>{NotchModel::Presentation::Chat});
        QVERIFY(f.settings.boolean(VorlaShell::onboardingSeenKey) == true);
        // A second "Sign in" during the fade does nothing.
        QVERIFY(tour);
        tour->primaryAction();
        QCOMPARE(f.log.opens.size(), 1);
        // The tour outlived the model's hold on it, as the second press shows, and its life now
        // depends on the window: deleting the window must delete the tour too.
        delete window;
        QVERIFY(!tour);
    }

    // The model never moves a window: a tour that ends after its panel went leaves the window
    // as it is, shown, to whoever made it, and the tour goes with the window.
    void finishedTourLeavesTheWindowWithoutAPanel()
    {
        VorlaTest::ShellModelFixture f;
        QPointer<QWindow> window = new QWindow;
        VorlaTest::FakePanelRequests panel;
        panel.makeTourWindow = [&](NotchModel&, Onboarding&) { return window.data(); };
        f.model->setPanelRequests(&panel);
        f.model->startOnboarding();
        QPointer<Onboarding> tour = f.model->onboarding();
        QVERIFY(tour);
        // A new QWindow starts hidden, so it was starting the tour that showed it.
        QVERIFY(window->isVisible());

        // Takes the panel away while the tour still runs, so at the finish there is nobody to ask
        // for a fade.
        f.model->setPanelRequests(nullptr);
        tour->setIntroDone(true);
        tour->finish();
        QCOMPARE(f.model->onboarding(), nullptr);
        QCOMPARE(f.model->onboardingWindow(), nullptr);
        // Carries out any deleteLater() now. Without this, a window or tour already marked for
        // deletion would still look alive in the checks below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(panel.faded.isEmpty());
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(tour);
        QCOMPARE(tour->parent(), window.data());
        delete window;
        QVERIFY(!tour);
    }

    // Without a panel no window is made, and the tour still runs.
    void finishWithoutFade()
    {
        VorlaTest::ShellModelFixture f;
        f.model->startOnboarding();
        QPointer<Onboarding> tour = f.model->onboarding();
        QVERIFY(tour);
        QCOMPARE(f.model->onboardingWindow(), nullptr);
        tour->setIntroDone(true);
        tour->finish();
        QCOMPARE(f.model->onboarding(), nullptr);
        QCOMPARE(f.log.opens.size(), 1);
        // No window owns this tour, so it has to be deleted on its own. Doing that inside finish()
        // would destroy the object under its running method, so the test lets pending events and
        // deferred deletes run before it looks.
        QTest::qWait(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!tour);
    }

    // While a tour runs, opening the chat and the hold events are the tour's: nothing opens and
    // nothing is recorded.
    void modelRoutesToTheTour()
    {
        VorlaTest::ShellModelFixture f;
        f.model->startOnboarding();
        Onboarding* tour = f.model->onboarding();
        f.model->openChat();
        QVERIFY(tour->introDone());
        QVERIFY(f.log.opens.isEmpty());
        // Opening the chat ended the intro and nothing more, so the tour is still at Open and has
        // to be moved on to Talk.
        tour->next();
        QCOMPARE(tour->step(), Step::Talk);
        f.model->talkStarted();
        QVERIFY(tour->holding());
        QCOMPARE(f.log.starts, 0);
        f.model->talkCancelled();
        QVERIFY(!tour->holding());
        QCOMPARE(tour->succeeded(), std::nullopt);
        f.model->talkStarted();
        f.model->talkEnded();
        QCOMPARE(tour->succeeded(), Step::Talk);
        QCOMPARE(f.log.starts, 0);
        // One of the two holds was cancelled, but as no recording was started there is none to
        // discard.
        QCOMPARE(f.log.discards, 0);
        QVERIFY(!f.model->holdingShortcut());
        QVERIFY(f.log.opens.isEmpty());
    }

    // The reply mark points at the panel after the intro at open, move and ready.
    void tourHighlight()
    {
        VorlaTest::ShellModelFixture f;
        QVERIFY(!f.model->tourHighlight());
        f.model->startOnboarding();
        Onboarding* tour = f.model->onboarding();
        QVERIFY(!f.model->tourHighlight());
        tour->setIntroDone(true);
        // Starts with the value at Open and gains one per move, so the index in the list is the
        // step: true at 0, 2 and 4, which are Open, Move and Ready.
        QList<bool> seen{f.model->tourHighlight()};
        for (int i = 0; i < 4; ++i) {
            tour->next();
            seen.append(f.model->tourHighlight());
        }
        QCOMPARE(seen, (QList<bool>{true, false, true, false, true}));
        tour->finish();
        QVERIFY(!f.model->tourHighlight());
    }

    // The end of a panel drag completes the move step: a change from true to false only, and
    // at no other step.
    void dragEndCompletesMove_data()
    {
        QTest::addColumn<bool>("draggingAtStart");
        QTest::addColumn<int>("atStep");
        QTest::addColumn<QList<bool>>("changes");
        QTest::addColumn<int>("succeeded");
        QTest::newRow("drag ends at move") << false << 2 << QList<bool>{true, false} << 2;
        QTest::newRow("drag begins at move") << false << 2 << QList<bool>{true} << -1;
        QTest::newRow("false again is no end") << false << 2 << QList<bool>{false} << -1;
        QTest::newRow("a drag under way never counts") << true << 2 << QList<bool>{} << -1;
        // The same single false as in the row "false again is no end". Here a drag was under way,
        // so it is a real change and completes the step.
        QTest::newRow("a drag under way ends") << true << 2 << QList<bool>{false} << 2;
        QTest::newRow("drag ends at open") << false << 0 << QList<bool>{true, false} << -1;
    }
    void dragEndCompletesMove()
    {
        QFETCH(bool, draggingAtStart);
        QFETCH(int, atStep);
        QFETCH(QList<bool>, changes);
        QFETCH(int, succeeded);
        VorlaTest::ShellModelFixture f;
        // Set before the tour starts, so the tour has to take the drag state as it finds it and
        // not assume that none is under way.
        f.model->setDragging(draggingAtStart);
        f.model->startOnboarding();
        Onboarding* tour = f.model->onboarding();
        tour->setIntroDone(true);
        for (int i = 0; i < atStep; ++i)
            tour->next();
        for (const bool dragging : changes)
            f.model->setDragging(dragging);
        QCOMPARE(tour->succeededValue(), succeeded);
    }
};

// Supplies main() with the application object that the QWindow tests need. The .moc include below
// it is required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestOnboarding)
#include "tst_onboarding.moc"
