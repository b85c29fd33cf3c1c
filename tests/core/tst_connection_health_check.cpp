/*
 * Checks ConnectionHealthCheck, which sends a ping and reports failure once if an error pong or
 * the deadline comes before a good pong. Time comes from a TestClock that moves only when a test
 * advances it, and the pong from a Ping that keeps the handler until the test calls it. A pong
 * takes effect only when posted events are delivered, so a test calls the handler, then
 * deliverPosted, and then looks at the result. Much of the rest is about stale attempts, which
 * must stay silent after a restart, a cancel or destruction.
 */
#include "chat/ConnectionHealthCheck.h"

#include "TestClock.h"

#include <QCoreApplication>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;
using VorlaCore::ConnectionHealthCheck;

namespace {

// One attempt's ping, held so the test decides when (and whether) its pong comes.
struct Ping {
    int sent = 0;
    // Holds the handler of the latest attempt only. It stays callable after the attempt is over,
    // which is how the tests send late and repeated pongs.
    ConnectionHealthCheck::PongHandler pong;

    // The returned function keeps a pointer to this Ping, so the Ping must stay in place for as
    // long as a check may still call it.
    ConnectionHealthCheck::PingOperation operation()
    {
        return [this](ConnectionHealthCheck::PongHandler handler) {
            ++sent;
            pong = std::move(handler);
        };
    }
};

// Pong handlers hop to the event loop before they act.
void deliverPosted()
{
    // Runs what is queued right now and returns, so these tests need no waiting and no real time.
    QCoreApplication::sendPostedEvents();
}

} // namespace

class TestConnectionHealthCheck : public QObject {
    Q_OBJECT

private slots:
    void generationRenewsAtCreationStartAndCancel()
    {
        VorlaTest::TestClock clock;
        ConnectionHealthCheck first(clock, 3s);
        ConnectionHealthCheck second(clock, 3s);
        QVERIFY(!first.generation().isNull());
        // Two fresh checks must already differ, so an id from one can't be taken for an attempt of
        // the other.
        QVERIFY(first.generation() != second.generation());
        QCOMPARE(first.timeout(), VorlaCore::Clock::Duration(3s));
        QVERIFY(!first.isWaiting());

        const QUuid created = first.generation();
        Ping ping;
        first.startHealthCheck(ping.operation(), [] {});
        const QUuid started = first.generation();
        QVERIFY(started != created);
        QVERIFY(first.isWaiting());

        first.cancelHealthCheck();
        QVERIFY(first.generation() != started);
        QVERIFY(!first.isWaiting());
        // Cancelling must also take the deadline off the clock, not just ignore it when it fires.
        QCOMPARE(clock.pendingCount(), 0);
    }

    void deadlineIsArmedBeforeThePing()
    {
        VorlaTest::TestClock clock;
        ConnectionHealthCheck check(clock, 3s);
        bool armedAtPing = false;
        // Looks at isWaiting from inside the ping. If the deadline were set only afterwards, a
        // ping that never returned a pong or ended the attempt early would meet a check that isn't
        // waiting yet.
        check.startHealthCheck(
            [&](ConnectionHealthCheck::PongHandler) { armedAtPing = check.isWaiting(); }, [] {});
        QVERIFY(armedAtPing);
    }

    void pongWithoutErrorEndsQuietly()
    {
        VorlaTest::TestClock clock;
        ConnectionHealthCheck check(clock, 3s);
        Ping ping;
        int failures = 0;
        check.startHealthCheck(ping.operation(), [&] { ++failures; });
        QCOMPARE(ping.sent, 1);

        // One millisecond short of the 3 s deadline, the last moment at which a pong still counts.
        clock.advance(2999ms);
        ping.pong(std::nullopt);
        QVERIFY(check.isWaiting()); // not before the main thread's turn
        deliverPosted();
        QVERIFY(!check.isWaiting());
        QCOMPARE(clock.pendingCount(), 0);

        clock.advance(10s);
        QCOMPARE(failures, 0);
    }

    void missingPongFailsOnceAtTheDeadline()
    {
        VorlaTest::TestClock clock;
        ConnectionHealthCheck check(clock, 3s);
        Ping ping;
        int failures = 0;
        check.startHealthCheck(ping.operation(), [&] { ++failures; });

        clock.advance(2999ms);
        QCOMPARE(failures, 0);
        // 2999 ms and 1 ms make exactly 3 s, so the deadline fires on reaching the limit and not
        // only after passing it.
        clock.advance(1ms);
        QCOMPARE(failures, 1);
        QVERIFY(!check.isWaiting());

        ping.pong(std::nullopt); // late
        ping.pong(QStringLiteral("late failure"));
        deliverPosted();
        clock.advance(10s);
        QCOMPARE(failures, 1);
    }

    void pongWithErrorFailsAtOnceAndTheDeadlineNeverFires()
    {
        VorlaTest::TestClock clock;
        ConnectionHealthCheck check(clock, 3s);
        Ping ping;
        int failures = 0;
        check.startHealthCheck(ping.operation(), [&] { ++failures; });

        clock.advance(1s);
        ping.pong(QStringLiteral("The connection was lost."));
        deliverPosted();
        QCOMPARE(failures, 1);
        QVERIFY(!check.isWaiting());

        // Goes far beyond the 3 s mark. The error pong has already reported the failure, and a
        // deadline left armed would report it a second time.
        clock.advance(10s);
        QCOMPARE(failures, 1);
    }

    void pongDuringThePingIsNotReentrant()
    {
        VorlaTest::TestClock clock;
        ConnectionHealthCheck check(clock, 3s);
        int failures = 0;
        // This ping answers before startHealthCheck has returned. The failure must wait for the
        // event loop, or the caller's handler would run in the middle of its own call.
        check.startHealthCheck(
            [](ConnectionHealthCheck::PongHandler pong) { pong(QStringLiteral("closed")); },
            [&] { ++failures; });
        QCOMPARE(failures, 0);
        deliverPosted();
        QCOMPARE(failures, 1);
    }

    void secondStartSilencesTheFirstAttempt()
    {
        VorlaTest::TestClock clock;
        ConnectionHealthCheck check(clock, 3s);
        Ping first;
        Ping second;
        int firstFailures = 0;
        int secondFailures = 0;
        check.startHealthCheck(first.operation(), [&] { ++firstFailures; });
        // Puts the first deadline at 3 s and the second at 5 s. The advances below stop at 3.5 s,
        // when only the first would have fired, and then at 5 s.
        clock.advance(2s);
        check.startHealthCheck(second.operation(), [&] { ++secondFailures; });

        // The first attempt's error pong and deadline both fall on the floor.
        first.pong(QStringLiteral("stale"));
        deliverPosted();
        clock.advance(1500ms); // past the first deadline
        QCOMPARE(firstFailures, 0);
        QCOMPARE(secondFailures, 0);
        QVERIFY(check.isWaiting());

        clock.advance(1500ms); // the second deadline
        QCOMPARE(firstFailures, 0);
        QCOMPARE(secondFailures, 1);
    }

    void secondStartsPongAnswersOnlyTheSecond()
    {
        VorlaTest::TestClock clock;
        ConnectionHealthCheck check(clock, 3s);
        Ping first;
        Ping second;
        int failures = 0;
        check.startHealthCheck(first.operation(), [&] { ++failures; });
        check.startHealthCheck(second.operation(), [&] { ++failures; });

        // A good pong is as dangerous as an error here: if it were accepted, the second attempt
        // would lose its deadline and a dead connection would go unnoticed.
        first.pong(std::nullopt); // an old pong does not end the new attempt
        deliverPosted();
        QVERIFY(check.isWaiting());
        second.pong(std::nullopt);
        deliverPosted();
        QVERIFY(!check.isWaiting());
        clock.advance(10s);
        QCOMPARE(failures, 0);
    }

    void cancelDuringAnAttemptReportsNothing()
    {
        VorlaTest::TestClock clock;
        ConnectionHealthCheck check(clock, 3s);
        Ping ping;
        int failures = 0;
        check.startHealthCheck(ping.operation(), [&] { ++failures; });
        check.cancelHealthCheck();
        QCOMPARE(clock.pendingCount(), 0);

        ping.pong(QStringLiteral("closed"));
        deliverPosted();
        clock.advance(10s);
        QCOMPARE(failures, 0);
    }

    void destroyedDuringAnAttemptReportsNothing()
    {
        VorlaTest::TestClock clock;
        // Declared outside the inner scope so that the handler outlives the check. Calling it
        // afterwards must do nothing and must not touch the destroyed object.
        Ping ping;
        int failures = 0;
        {
            ConnectionHealthCheck check(clock, 3s);
            check.startHealthCheck(ping.operation(), [&] { ++failures; });
        }
        QCOMPARE(clock.pendingCount(), 0);
        ping.pong(QStringLiteral("closed"));
        deliverPosted();
        clock.advance(10s);
        QCOMPARE(failures, 0);
    }

    void pongPostedBeforeDestructionReportsNothing()
    {
        VorlaTest::TestClock clock;
        Ping ping;
        int failures = 0;
        {
            ConnectionHealthCheck check(clock, 3s);
            check.startHealthCheck(ping.operation(), [&] { ++failures; });
            // Differs from the test above in that the pong is already in the queue when the check
            // is destroyed, so the queued call itself has to notice that its target is gone.
            ping.pong(QStringLiteral("closed")); // queued, not yet run
        }
        deliverPosted();
        QCOMPARE(failures, 0);
    }

    void failureHandlerMayStartTheNextAttempt()
    {
        VorlaTest::TestClock clock;
        ConnectionHealthCheck check(clock, 3s);
        Ping ping;
        int failures = 0;
        // Held in a named std::function so that the handler can refer to itself and pass itself on
        // to the next attempt. It restarts only after the first failure, which keeps the chain at
        // two attempts.
        std::function<void()> onFailure = [&] {
            ++failures;
            if (failures == 1)
                check.startHealthCheck(ping.operation(), onFailure);
        };
        check.startHealthCheck(ping.operation(), onFailure);
        clock.advance(3s);
        QCOMPARE(failures, 1);
        QCOMPARE(ping.sent, 2);
        // The new attempt began inside the failure handler of the old one. The check must finish
        // clearing the old attempt before it calls the handler, or it would wipe out the new
        // deadline, due at 6 s.
        QVERIFY(check.isWaiting());
        clock.advance(3s);
        QCOMPARE(failures, 2);
    }
};

QTEST_GUILESS_MAIN(TestConnectionHealthCheck)
#include "tst_connection_health_check.moc"
