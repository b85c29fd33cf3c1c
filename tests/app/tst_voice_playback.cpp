/*
 * Drives VoicePlayback and the per-clip VoicePlayers step by step with a clock moved by hand, a
 * loader that answers when told, and a fake output that reports to AudioLog. A toggle queues a
 * request, the next loop turn calls the loader, and its answer makes the output and starts it. The
 * tests stop between these steps and compare a full State, so a change in an unexpected field
 * fails as well. Counts in the log show what reached the audio, and pending entries on the clock
 * show whether a timer is still running.
 */
#include "VoiceFakes.h"
#include "voice/playback/VoicePlayback.h"
#include "voice/playback/VoicePlayers.h"

#include "TestClock.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using VorlaShell::VoicePlayback;
using VorlaShell::VoicePlayers;
using VorlaTest::AudioLog;

namespace {

// Everything a view reads, compared as a whole: playing, loading, position, duration, error.
struct State {
    // The defaults describe a player that has done nothing yet, so tests write State{} for ready.
    bool playing = false;
    bool loading = false;
    double position = 0;
    double duration = 0;
    QString error;

    static State of(const VoicePlayback& playback)
    {
        return {playback.playing(), playback.loading(), playback.position(), playback.duration(),
                playback.errorText()};
    }
    // Doubles are compared exactly. This works because the positions and durations are the fake's
    // own numbers, passed on without arithmetic.
    bool operator==(const State&) const = default;
};

// QCOMPARE finds this function through the type of its argument and frees the text with delete[],
// so it has to come from qstrdup.
char* toString(const State& state)
{
    return qstrdup(QString::asprintf("playing %d, loading %d, position %g, duration %g, error "
                                     "\"%s\"",
                                     state.playing, state.loading, state.position, state.duration,
                                     qPrintable(state.error))
                       .toUtf8()
                       .constData());
}

const QString failure = VoicePlayback::failureText.toString();
const QByteArray clipFile = "RIFF-clip";

// A loader whose answers the test gives, one per call, when it chooses.
struct FakeLoader {
    int calls = 0;
    QList<std::function<void(VoicePlayback::Loaded)>> pending;

    // The returned function keeps a pointer to this loader, so the loader must outlive each
    // request made with it.
    VoicePlayback::Load load()
    {
        return [this](std::function<void(VoicePlayback::Loaded)> done) {
            ++calls;
            pending.append(std::move(done));
        };
    }
    void answer(VoicePlayback::Loaded file = clipFile)
    {
        // A failed check here leaves only this helper; the calling test carries on and fails at
        // its next comparison.
        QVERIFY(!pending.isEmpty());
        // Answers the oldest call first, and takes it off the list before running it, so a
        // callback is never answered twice.
        pending.takeFirst()(std::move(file));
    }
};

// The event loop's next turn, where play requests run.
void runTasks()
{
    QCoreApplication::processEvents();
}

struct Rig {
    // The playback is declared last and so destroyed first, while the clock, log and loader it
    // uses still exist.
    VorlaTest::TestClock clock;
    AudioLog log;
    FakeLoader loader;
    std::unique_ptr<VoicePlayback> playback =
        std::make_unique<VoicePlayback>(clock, VorlaTest::fakeOutputs(log));

    void toggle() { playback->toggle(loader.load()); }
    State state() const { return State::of(*playback); }
    // From ready to playing through a whole first request.
    void playFirstTime()
    {
        // Needs a playback that holds no output yet. With one, a toggle would not call the loader,
        // and the answer would find nothing pending.
        toggle();
        runTasks();
        loader.answer();
    }
};

// The points where a first play can break: while the bytes are fetched, when an output is made
// from them, and when that output is told to start. Only the last leaves a player behind.
enum class Cause { LoaderThrows, OutputRefused, PlayFails };

} // namespace

// Lets Cause be used as a column type with addColumn and QFETCH. The macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(Cause)

class TestVoicePlayback : public QObject {
    Q_OBJECT

private slots:
    void startsReady()
    {
        Rig rig;
        QCOMPARE(rig.state(), State{});
        QVERIFY(!rig.playback->error().has_value());
        QVERIFY(!rig.playback->hasPlayer());
    }

    void firstPlayLoadsMakesThePlayerAndPlays()
    {
        Rig rig;
        rig.toggle();
        // The request runs on the next turn; until then nothing is published or loaded.
        QCOMPARE(rig.state(), State{});
        QCOMPARE(rig.loader.calls, 0);

        runTasks();
        QCOMPARE(rig.state(), (State{false, true, 0, 0, {}}));
        QCOMPARE(rig.loader.calls, 1);
        // Loading is shown while there are no bytes yet, so no output can have been made.
        QCOMPARE(rig.log.made.size(), 0);

        rig.loader.answer();
        QCOMPARE(rig.log.made, QList<QByteArray>{clipFile});
        QCOMPARE(rig.log.plays, 1);
        // 2.5 is the fake output's length. It is 0 until playing starts, because it comes from the
        // audio and not from the caller.
        QCOMPARE(rig.state(), (State{true, false, 0, 2.5, {}}));
        QVERIFY(rig.playback->hasPlayer());
    }

    void positionTicksWhilePlayingAndHoldsWhilePaused()
    {
        Rig rig;
        QSignalSpy positions(rig.playback.get(), &VoicePlayback::positionChanged);
        rig.playFirstTime();

        rig.log.time = 0.35;
        // At 99 ms the timer has not fired and the position is still 0, although the audio is at
        // 0.35. One more millisecond completes the 100 ms and the time is read.
        rig.clock.advance(99ms);
        QCOMPARE(rig.playback->position(), 0.0);
        rig.clock.advance(1ms);
        QCOMPARE(rig.playback->position(), 0.35);
        rig.clock.advance(100ms); // the same time again notifies nobody
        QCOMPARE(positions.count(), 1);
        rig.log.time = 0.8;
        rig.clock.advance(100ms);
        QCOMPARE(rig.playback->position(), 0.8);

        rig.toggle(); // pause
        QCOMPARE(rig.log.pauses, 1);
        QCOMPARE(rig.state(), (State{false, false, 0.8, 2.5, {}}));
        rig.log.time = 1.5;
        rig.clock.advance(1s);
        QCOMPARE(rig.playback->position(), 0.8);
        // Pausing takes the timer off the clock. This is why the 1.5 set during the pause went
        // unread through a whole second.
        QCOMPARE(rig.clock.pendingCount(), 0);

        rig.toggle(); // resume, from the same player and without loading again
        runTasks();
        QCOMPARE(rig.loader.calls, 1);
        QCOMPARE(rig.log.made.size(), 1);
        QCOMPARE(rig.log.plays, 2);
        // Resuming shows the held 0.8 at first. The audio's 1.5 arrives with the next tick, 100 ms
        // later.
        QCOMPARE(rig.state(), (State{true, false, 0.8, 2.5, {}}));
        rig.clock.advance(100ms);
        QCOMPARE(rig.playback->position(), 1.5);
    }

    void endOfAudioRewindsAndTheNextPlayStartsOver()
    {
        Rig rig;
        rig.playFirstTime();
        rig.log.time = 2.5;
        rig.clock.advance(100ms);
        QCOMPARE(rig.playback->position(), 2.5);

        // The output's end callback only queues the news. The playback acts on it in the next loop
        // turn.
        rig.log.finish();
        runTasks();
        QCOMPARE(rig.state(), (State{false, false, 0, 2.5, {}}));
        // The playback itself stops the output after the end, which rewinds it. Without that, the
        // first tick of the next play would read 2.5 again.
        QCOMPARE(rig.log.stops, 1);
        QCOMPARE(rig.clock.pendingCount(), 0);

        rig.toggle();
        runTasks();
        QCOMPARE(rig.loader.calls, 1);
        QCOMPARE(rig.log.plays, 2);
        QCOMPARE(rig.state(), (State{true, false, 0, 2.5, {}}));
        rig.clock.advance(100ms);
        QCOMPARE(rig.playback->position(), 0.0); // rewound by the stop
    }

    void stopRewindsAndKeepsThePlayer()
    {
        Rig rig;
        rig.playFirstTime();
        rig.log.time = 1.2;
        rig.clock.advance(100ms);

        rig.playback->stop();
        QCOMPARE(rig.state(), (State{false, false, 0, 2.5, {}}));
        QCOMPARE(rig.log.stops, 1);
        QVERIFY(rig.playback->hasPlayer());
        // No timer may outlive the stop, or it would keep reading a player that is standing still.
        QCOMPARE(rig.clock.pendingCount(), 0);

        // A stop on a stopped player changes nothing and notifies nobody.
        QSignalSpy playing(rig.playback.get(), &VoicePlayback::playingChanged);
        QSignalSpy positions(rig.playback.get(), &VoicePlayback::positionChanged);
        rig.playback->stop();
        QCOMPARE(playing.count() + positions.count(), 0);
    }

    void failureShowsTheOneText_data()
    {
        QTest::addColumn<Cause>("cause");
        // The total number of loads after the retry. Where no output was kept, the bytes must be
        // fetched again, giving 2; a kept output is just started again, so the count stays at 1.
        QTest::addColumn<int>("loadsOnRetry");
        QTest::addColumn<bool>("playerKept");
        QTest::newRow("loader throws") << Cause::LoaderThrows << 2 << false;
        QTest::newRow("unreadable audio") << Cause::OutputRefused << 2 << false;
        QTest::newRow("player does not start") << Cause::PlayFails << 1 << true;
    }
    void failureShowsTheOneText()
    {
        QFETCH(Cause, cause);
        QFETCH(int, loadsOnRetry);
        QFETCH(bool, playerKept);

        Rig rig;
        if (cause == Cause::OutputRefused)
            rig.log.refuse = QStringLiteral("The audio is empty.");
        rig.log.playSucceeds = cause != Cause::PlayFails;
        rig.toggle();
        runTasks();
        if (cause == Cause::LoaderThrows)
            rig.loader.answer(std::unexpected(QStringLiteral("no clip")));
        else
            rig.loader.answer();
        // The duration stays 0 even in the row that keeps its player, because it is published only
        // once playing has started.
        QCOMPARE(rig.state(), (State{false, false, 0, 0, failure}));
        QCOMPARE(rig.playback->hasPlayer(), playerKept);
        QCOMPARE(rig.clock.pendingCount(), 0);

        // The next toggle clears the text at once and tries again.
        rig.log.refuse.reset();
        rig.log.playSucceeds = true;
        // Created after the failure, so the single signal it counts is the clearing of the text.
        QSignalSpy errors(rig.playback.get(), &VoicePlayback::errorChanged);
        rig.toggle();
        QCOMPARE(errors.count(), 1);
        QCOMPARE(rig.state(), State{});
        runTasks();
        QCOMPARE(rig.loader.calls, loadsOnRetry);
        if (loadsOnRetry == 2)
            rig.loader.answer();
        QCOMPARE(rig.state(), (State{true, false, 0, 2.5, {}}));
        // The failed attempt must not leave an output behind next to the new one.
        QCOMPARE(rig.log.alive, 1);
    }

    void stopWhileLoadingShowsNoError_data()
    {
        QTest::addColumn<bool>("loaderFails");
        QTest::newRow("loader then answers") << false;
        QTest::newRow("loader then throws") << true;
    }
    void stopWhileLoadingShowsNoError()
    {
        QFETCH(bool, loaderFails);
        Rig rig;
        rig.toggle();
        runTasks();
        rig.playback->stop();
        // The request still runs; it clears `loading` itself when it resumes.
        QCOMPARE(rig.state(), (State{false, true, 0, 0, {}}));
        // The stopped request is still waiting for its loader, so this toggle neither starts a
        // second load nor revives the first.
        rig.toggle();
        runTasks();
        QCOMPARE(rig.loader.calls, 1);

        if (loaderFails)
            rig.loader.answer(std::unexpected(QStringLiteral("no clip")));
        else
            rig.loader.answer();
        // The late answer only ends the loading state. The bytes are dropped, and a loader error
        // is not shown, since the user had already stopped.
        QCOMPARE(rig.state(), State{});
        QVERIFY(rig.log.made.isEmpty());
        QCOMPARE(rig.log.plays, 0);
        QVERIFY(!rig.playback->hasPlayer());

        rig.playFirstTime();
        // Once the old request is over, a new toggle loads from the start, which makes this the
        // second call.
        QCOMPARE(rig.loader.calls, 2);
        QCOMPARE(rig.state(), (State{true, false, 0, 2.5, {}}));
    }

    // Toggles before the request's task has run must not start a second request: one player.
    void togglesInOneTurnMakeOnePlayer()
    {
        Rig rig;
        rig.toggle();
        rig.toggle();
        rig.toggle();
        // Three toggles in one turn do not alternate between play and cancel; together they leave
        // one request to run.
        runTasks();
        rig.toggle(); // while loading
        runTasks();
        QCOMPARE(rig.loader.calls, 1);
        rig.loader.answer();
        QVERIFY(rig.loader.pending.isEmpty());
        QCOMPARE(rig.log.made.size(), 1);
        QCOMPARE(rig.log.alive, 1);
        QCOMPARE(rig.log.plays, 1);

        // And that one player stops for good.
        rig.playback->stop();
        QCOMPARE(rig.state(), (State{false, false, 0, 2.5, {}}));
        // A second hidden player or a late request would have had time to start within this
        // second.
        rig.clock.advance(1s);
        QCOMPARE(rig.log.plays, 1);
    }

    void stopBeforeTheRequestRunsPlaysNothing_data()
    {
        QTest::addColumn<bool>("withPlayer");
        QTest::newRow("first play") << false;
        QTest::newRow("resuming a paused player") << true;
    }
    void stopBeforeTheRequestRunsPlaysNothing()
    {
        QFETCH(bool, withPlayer);
        Rig rig;
        if (withPlayer) {
            rig.playFirstTime();
            rig.toggle(); // pause
        }
        // Taken as a baseline, because the row with a player has already loaded and played once.
        const int loads = rig.loader.calls;
        const int plays = rig.log.plays;
        QSignalSpy loading(rig.playback.get(), &VoicePlayback::loadingChanged);
        QSignalSpy errors(rig.playback.get(), &VoicePlayback::errorChanged);

        rig.toggle();
        rig.playback->stop();
        runTasks();
        QCOMPARE(rig.log.plays, plays);
        QCOMPARE(rig.loader.calls, loads);
        // Since the request is cancelled before it runs, loading must not even switch on and off
        // again.
        QCOMPARE(loading.count(), 0);
        QCOMPARE(errors.count(), 0);
        // The paused player keeps its known length of 2.5 through the stop. Without a player there
        // is no length to show.
        QCOMPARE(rig.state(), (State{false, false, 0, withPlayer ? 2.5 : 0, {}}));
        QCOMPARE(rig.clock.pendingCount(), 0);

        // The cancelled request no longer blocks the next one.
        rig.toggle();
        runTasks();
        // Only the row without a player has a loader call waiting; the other resumes its output
        // directly.
        if (!withPlayer)
            rig.loader.answer();
        QCOMPARE(rig.state(), (State{true, false, 0, 2.5, {}}));
    }

    void playerGoneBeforeItsRequestEnds()
    {
        Rig rig;
        rig.toggle();
        // The request is queued but has not run. Its task must notice that the playback is gone
        // and leave the loader alone.
        rig.playback.reset();
        runTasks();
        QCOMPARE(rig.loader.calls, 0);

        rig.playback = std::make_unique<VoicePlayback>(rig.clock, VorlaTest::fakeOutputs(rig.log));
        rig.toggle();
        runTasks();
        rig.playback.reset();
        // This time the playback goes while the loader is working. The callback is still called,
        // must not touch the deleted object, and makes no output.
        rig.loader.answer();
        QVERIFY(rig.log.made.isEmpty());
        QCOMPARE(rig.clock.pendingCount(), 0);
    }

    void playerGoneBeforeItsEndArrives()
    {
        Rig rig;
        rig.playFirstTime();
        auto finish = rig.log.finish;
        // Queues the end of the audio. The playback is then deleted before the loop delivers it,
        // so the delivery must find nobody to act on.
        finish();
        rig.playback.reset();
        runTasks();
        QCOMPARE(rig.log.alive, 0);
        QCOMPARE(rig.clock.pendingCount(), 0);
    }

    void loaderFromQml_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("file"); // empty: the request fails
        // 82, 73, 70 and 70 are the character codes of RIFF, so the bytes must arrive unchanged
        // and in order.
        QTest::newRow("ArrayBuffer")
            << "(function () { return new Uint8Array([82, 73, 70, 70]).buffer; })"
            << QByteArray("RIFF");
        QTest::newRow("throws") << "(function () { throw new Error('gone'); })" << QByteArray();
        // A string is not taken as bytes, even though its letters match the good row.
        QTest::newRow("text, not bytes") << "(function () { return 'RIFF'; })" << QByteArray();
        QTest::newRow("nothing") << "(function () {})" << QByteArray();
        QTest::newRow("not a function") << "42" << QByteArray();
    }
    void loaderFromQml()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, file);
        // Declared before the rig so that it outlives the playback, which is handed a function
        // belonging to this engine.
        QJSEngine engine;
        Rig rig;
        rig.playback->toggle(engine.evaluate(source));
        // The script returns within the call, so a single turn covers loading, making the output
        // and starting it. There is no separate answer to give.
        runTasks();
        if (file.isEmpty()) {
            QVERIFY(rig.log.made.isEmpty());
            QCOMPARE(rig.state(), (State{false, false, 0, 0, failure}));
        } else {
            QCOMPARE(rig.log.made, QList<QByteArray>{file});
            QCOMPARE(rig.state(), (State{true, false, 0, 2.5, {}}));
        }
    }

    void playersAreKeptPerClip()
    {
        VorlaTest::TestClock clock;
        AudioLog log;
        VoicePlayers players(clock, VorlaTest::fakeOutputs(log));

        // An empty clip id gets no player and takes no place in the count.
        QCOMPARE(players.acquire(QString()), nullptr);
        VoicePlayback* first = players.acquire("clip-a");
        QVERIFY(first);
        QCOMPARE(players.acquire("clip-a"), first); // a second view of the same clip
        VoicePlayback* second = players.acquire("clip-b");
        QVERIFY(second && second != first);
        // Counts clips, not holders: clip-a was acquired twice but has one player.
        QCOMPARE(players.count(), 2);

        FakeLoader loader;
        first->toggle(loader.load());
        runTasks();
        loader.answer();
        QVERIFY(first->playing());

        // Each release stops the audio; the last one drops the player.
        QPointer<VoicePlayback> watched(first);
        players.release("clip-a");
        // The audio stops at the first release, although the second holder still has the player
        // and the count stays at 2.
        QVERIFY(!first->playing());
        QCOMPARE(log.stops, 1);
        QCOMPARE(players.count(), 2);
        players.release("clip-a");
        QCOMPARE(players.count(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(watched.isNull());
        // Only clip-a ever made an output. The player of clip-b is still held but was never
        // started, so nothing is left alive.
        QCOMPARE(log.alive, 0);

        players.release("clip-a"); // not held: nothing
        QCOMPARE(players.count(), 1);
        // After the last release the id is free again, and acquiring it adds a player back to the
        // count.
        QVERIFY(players.acquire("clip-a") != nullptr);
        QCOMPARE(players.count(), 2);
    }

    // 75.9 s is one minute and 15.9 s, and the fraction is cut, not rounded to 1:16.
    void clockTextForViews() { QCOMPARE(VoicePlayers().clockText(75.9), QStringLiteral("1:15")); }
};

QTEST_GUILESS_MAIN(TestVoicePlayback)
#include "tst_voice_playback.moc"
