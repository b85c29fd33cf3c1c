#include "app/SingleInstance.h"

#include "PrivateBus.h"

#include <QDBusConnectionInterface>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

using VorlaShell::SingleInstance;
using Claim = SingleInstance::Claim;

Q_DECLARE_METATYPE(Claim)

// One program per session on a bus of the test's own: the first launch owns the name, a later
// one reaches it and ends. Each launch has its own connection, as separate programs have.
class TestSingleInstance : public QObject {
    Q_OBJECT
    std::unique_ptr<VorlaTest::PrivateBus> m_bus;
    int m_launches = 0;

    QDBusConnection launch()
    {
        return m_bus->connect(QStringLiteral("launch-%1").arg(++m_launches));
    }

    // A later launch claims on a thread of its own: the first one answers OpenChat from this
    // thread's event loop while the later one waits for that answer.
    std::optional<Claim> claimElsewhere(SingleInstance::Request request = {})
    {
        const QDBusConnection bus = launch();
        std::optional<Claim> claim;
        std::atomic<bool> done = false;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            SingleInstance later(bus);
            claim = later.claim(request);
            done = true;
        }));
        thread->start();
        if (!QTest::qWaitFor([&] { return done.load(); }, 10'000))
            return std::nullopt;
        thread->wait();
        return claim;
    }

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<VorlaTest::PrivateBus>();
        QVERIFY2(m_bus->isRunning(), "dbus-daemon did not start a bus");
    }

    // The first launch owns the name; a second one finds it taken, asks the first to open its
    // chat and reports that a program already runs. Once the first ends, the name is free.
    void aSecondLaunchOpensTheChatOfTheFirst()
    {
        int opened = 0;
        {
            const QDBusConnection bus = launch();
            SingleInstance first(bus);
            first.setOnOpenChat([&opened] { ++opened; });
            QCOMPARE(first.claim(), Claim::Owner);
            QVERIFY(bus.interface()->isServiceRegistered(SingleInstance::serviceName));

            QCOMPARE(claimElsewhere(), std::optional(Claim::AlreadyRunning));
            QCOMPARE(opened, 1);
            QCOMPARE(claimElsewhere(), std::optional(Claim::AlreadyRunning));
            QCOMPARE(opened, 2);
        }
        const QDBusConnection bus = launch();
        QTRY_VERIFY(!bus.interface()->isServiceRegistered(SingleInstance::serviceName));
        SingleInstance next(bus);
        QCOMPARE(next.claim(), Claim::Owner);
        QCOMPARE(opened, 2);
    }

    // A second launch while the first one still starts (its portal, its session type) is kept
    // and answered once the first can open its chat: once, however many came.
    void aSecondLaunchDuringStartUpIsKept()
    {
        const QDBusConnection bus = launch();
        SingleInstance first(bus);
        QCOMPARE(first.claim(), Claim::Owner);
        QCOMPARE(claimElsewhere(), std::optional(Claim::AlreadyRunning));
        QCOMPARE(claimElsewhere(), std::optional(Claim::AlreadyRunning));
        int opened = 0;
        first.setOnOpenChat([&opened] { ++opened; });
        QCOMPARE(opened, 1);
        QCOMPARE(claimElsewhere(), std::optional(Claim::AlreadyRunning));
        QCOMPARE(opened, 2);
    }

    // The desktop entry's Quit reaches the running program and opens nothing.
    void aQuitLaunchQuitsTheFirst()
    {
        const QDBusConnection bus = launch();
        SingleInstance first(bus);
        int opened = 0;
        int quits = 0;
        first.setOnOpenChat([&opened] { ++opened; });
        first.setOnQuit([&quits] { ++quits; });
        QCOMPARE(first.claim(), Claim::Owner);
        QCOMPARE(claimElsewhere(SingleInstance::Request::Quit),
                 std::optional(Claim::AlreadyRunning));
        QCOMPARE(quits, 1);
        QCOMPARE(opened, 0);
    }

    // Without a bus every launch runs on its own.
    void withoutABusEveryLaunchRuns()
    {
        SingleInstance alone(QDBusConnection(QStringLiteral("no bus")));
        QCOMPARE(alone.claim(), Claim::NoBus);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
