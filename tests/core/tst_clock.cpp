#include "time/Clock.h"
#include "time/SystemClock.h"

#include "TestClock.h"

#include <QTest>

#include <ctime>

using namespace VorlaCore;
using namespace std::chrono_literals;

namespace {

Clock::Duration readBootTime()
{
    timespec time{};
    clock_gettime(CLOCK_BOOTTIME, &time);
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::seconds(time.tv_sec) +
                                                       std::chrono::nanoseconds(time.tv_nsec));
}

} // namespace

class TestClocks : public QObject {
    Q_OBJECT
private slots:
    void testClockRunsDueCallsInOrder()
    {
        VorlaTest::TestClock clock;
        QStringList order;
        TimerHandle late = clock.schedule(20s, [&] { order << "20s"; });
        TimerHandle early = clock.schedule(3s, [&] { order << "3s"; });
        TimerHandle tie = clock.schedule(3s, [&] { order << "3s second"; });
        TimerHandle chained;
        TimerHandle first = clock.schedule(1s, [&] {
            order << "1s";
            // Scheduled from inside a call and still due within the advance.
            chained = clock.schedule(
                1s, [&] { order << QStringLiteral("chained at %1").arg(clock.elapsed().count()); });
        });

        clock.advance(2999ms);
        QCOMPARE(order, (QStringList{"1s", "chained at 2000"}));
        QVERIFY(early.isPending());
        clock.advance(1ms);
        QCOMPARE(order, (QStringList{"1s", "chained at 2000", "3s", "3s second"}));
        QVERIFY(!early.isPending());
        QCOMPARE(clock.elapsed(), 3000ms);
        QCOMPARE(clock.now(), QDateTime(QDate(2026, 1, 1), QTime(12, 0, 3), Qt::UTC));
        QCOMPARE(clock.pendingCount(), 1);
    }

    void cancelledAndDroppedHandlesNeverRun()
    {
        VorlaTest::TestClock clock;
        int runs = 0;
        TimerHandle cancelled = clock.schedule(1s, [&] { ++runs; });
        cancelled.cancel();
        {
            TimerHandle dropped = clock.schedule(1s, [&] { ++runs; });
        }
        TimerHandle replaced = clock.schedule(1s, [&] { ++runs; });
        replaced = clock.schedule(5s, [&] { runs += 10; });
        clock.advance(4s);
        QCOMPARE(runs, 0);
        clock.advance(1s);
        QCOMPARE(runs, 10);
        QCOMPARE(clock.pendingCount(), 0);
    }

    void systemClockFiresOnceAndCancels()
    {
        Clock& clock = Clock::system();
        int fired = 0;
        int cancelledRuns = 0;
        TimerHandle handle = clock.schedule(5ms, [&] { ++fired; });
        TimerHandle cancelled = clock.schedule(5ms, [&] { ++cancelledRuns; });
        cancelled.cancel();
        QTRY_COMPARE(fired, 1);
        QVERIFY(!handle.isPending());
        QTest::qWait(20);
        QCOMPARE(fired, 1);
        QCOMPARE(cancelledRuns, 0);
        QVERIFY(clock.elapsed() >= 5ms);
    }

    void systemClockHandleMayBeReplacedFromItsOwnCall()
    {
        Clock& clock = Clock::system();
        int runs = 0;
        TimerHandle handle;
        handle = clock.schedule(1ms, [&] {
            ++runs;
            if (runs < 3)
                handle = clock.schedule(1ms, [&] { ++runs; });
        });
        QTRY_COMPARE(runs, 2);
    }

    // The program's time is the boot time, which goes on while the machine is suspended.
    void systemClockCountsTimeAsleep()
    {
        const Clock::Duration before = readBootTime();
        const Clock::Duration read = bootTime();
        QVERIFY(before <= read && read <= readBootTime());

        Clock& clock = Clock::system();
        const Clock::Duration bootStart = readBootTime();
        const Clock::Duration start = clock.elapsed();
        QTest::qWait(30);
        const auto drift = (clock.elapsed() - start) - (readBootTime() - bootStart);
        QVERIFY2(drift <= 10ms && drift >= -10ms, qPrintable(QString::number(drift.count())));

        Clock::Duration source = 100s;
        SystemClock own([&source] { return source; });
        QCOMPARE(own.elapsed(), 0ms);
        source += 30s;
        QCOMPARE(own.elapsed(), 30000ms);
    }

    // Timers stand still while the machine sleeps: what fell due meanwhile runs at the wake,
    // not before, in order of due time, and the rest is re-armed for the time that is left.
    void systemClockWakeRunsWhatFellDueAsleep()
    {
        Clock::Duration source = 0ms;
        SystemClock clock([&source] { return source; });
        QStringList order;
        TimerHandle late = clock.schedule(20s, [&] { order << "20s"; });
        TimerHandle cancelledByEarlier = clock.schedule(25s, [&] { order << "25s"; });
        TimerHandle early = clock.schedule(5s, [&] {
            order << "5s";
            cancelledByEarlier.cancel();
        });
        TimerHandle tie = clock.schedule(5s, [&] { order << "5s second"; });
        TimerHandle left = clock.schedule(30s + 50ms, [&] { order << "left"; });
        TimerHandle far = clock.schedule(1h, [&] { order << "far"; });

        source += 30s; // asleep: no timer moved
        QTest::qWait(20);
        QVERIFY(order.isEmpty());

        clock.wake();
        QCOMPARE(order, (QStringList{"5s", "5s second", "20s"}));
        QVERIFY(!late.isPending());
        QVERIFY(left.isPending());
        QVERIFY(far.isPending());

        // 50 ms were left of this one's delay, not 30 s.
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 4, 2000);
        QCOMPARE(order.last(), QStringLiteral("left"));
        QVERIFY(far.isPending());
        clock.wake();
        QCOMPARE(order.size(), 4);
    }

    // The test clock sleeps the same way: a suspend moves time on and puts every waiting
    // timer off by as long, and the wake runs what fell due.
    void testClockSuspendAndWake()
    {
        VorlaTest::TestClock clock;
        QStringList order;
        const auto note = [&](const char* name) {
            return [&order, &clock, name] {
                order << QStringLiteral("%1 at %2").arg(name).arg(clock.elapsed().count());
            };
        };
        TimerHandle early = clock.schedule(5s, note("5s"));
        TimerHandle late = clock.schedule(20s, note("20s"));
        TimerHandle far = clock.schedule(60s, note("60s"));
        clock.advance(2s);
        clock.suspend(30s);
        QCOMPARE(clock.elapsed(), 32000ms);
        QCOMPARE(clock.now(), QDateTime(QDate(2026, 1, 1), QTime(12, 0, 32), Qt::UTC));
        QVERIFY(order.isEmpty());
        clock.advance(2s);
        QVERIFY(order.isEmpty()); // without the wake, 5 s runs only at 35 s

        clock.wake();
        QCOMPARE(order, (QStringList{"5s at 34000", "20s at 34000"}));
        QCOMPARE(clock.pendingCount(), 1);
        clock.advance(25999ms);
        QCOMPARE(order.size(), 2);
        clock.advance(1ms);
        QCOMPARE(order.last(), QStringLiteral("60s at 60000"));

        // Slept through and never woken: the timer fires that much later.
        TimerHandle unwoken = clock.schedule(5s, note("unwoken"));
        clock.suspend(10s);
        clock.advance(4999ms);
        QCOMPARE(order.size(), 3);
        clock.advance(1ms);
        QCOMPARE(order.last(), QStringLiteral("unwoken at 75000"));
    }
};

QTEST_GUILESS_MAIN(TestClocks)
#include "tst_clock.moc"
