#include "time/Clock.h"

#include "TestClock.h"

#include <QTest>

using namespace VorlaCore;
using namespace std::chrono_literals;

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
};

QTEST_GUILESS_MAIN(TestClocks)
#include "tst_clock.moc"
