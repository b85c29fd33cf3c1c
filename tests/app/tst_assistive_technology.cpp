// Whether an assistive technology runs, read from the accessibility bus's status on a session
// bus of the test's own, where the test plays the bus launcher.

#include "platform/AssistiveTechnology.h"

#include "PrivateBus.h"

#include <QDBusConnectionInterface>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <memory>

using VorlaShell::assistiveTechnologyRuns;

namespace {

// at-spi-bus-launcher's status object as the toolkits read it.
class FakeStatus final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
    Q_PROPERTY(bool IsEnabled MEMBER isEnabled)
    Q_PROPERTY(bool ScreenReaderEnabled MEMBER screenReaderEnabled)
public:
    bool isEnabled = false;
    bool screenReaderEnabled = false;
};

} // namespace

class TestAssistiveTechnology : public QObject {
    Q_OBJECT
    std::unique_ptr<VorlaTest::PrivateBus> m_bus;
    // Counts up through the whole run and is never reset, so no two connections share a name: Qt
    // files its D-Bus connections by name.
    int m_connections = 0;

    QDBusConnection connection()
    {
        return m_bus->connect(QStringLiteral("assistive-test-%1").arg(++m_connections));
    }

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<VorlaTest::PrivateBus>();
        // QtTest runs no test function once initTestCase has failed, so the others use m_bus
        // without checking it.
        QVERIFY2(m_bus->isRunning(), "dbus-daemon did not start a bus");
        // The machine's own setting stays out of the test.
        qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    }

    void readsTheLaunchersStatus_data()
    {
        QTest::addColumn<bool>("launcherRuns");
        QTest::addColumn<bool>("isEnabled");
        QTest::addColumn<bool>("screenReaderEnabled");
        QTest::addColumn<bool>("alwaysOn");
        QTest::addColumn<bool>("runs");
        QTest::newRow("no launcher") << false << false << false << false << false;
        // Qt's switch needs the launcher: alone it is expected to give false, while in the last
        // row, with a launcher whose two flags are both off, it gives true.
        QTest::newRow("no launcher, Qt's switch on") << false << false << false << true << false;
        QTest::newRow("launcher, nothing on") << true << false << false << false << false;
        QTest::newRow("a screen reader") << true << false << true << false << true;
        QTest::newRow("another technology") << true << true << false << false << true;
        QTest::newRow("Qt's switch on") << true << false << false << true << true;
    }

    void readsTheLaunchersStatus()
    {
        QFETCH(bool, launcherRuns);
        QFETCH(bool, isEnabled);
        QFETCH(bool, screenReaderEnabled);
        QFETCH(bool, alwaysOn);
        QFETCH(bool, runs);

        // The status answers from a thread of its own: the read blocks the caller's.
        QThread thread;
        thread.start();
        FakeStatus status;
        status.isEnabled = isEnabled;
        status.screenReaderEnabled = screenReaderEnabled;
        // The flags are set before the move, since nothing guards them once the other thread can
        // read them. Qt delivers a D-Bus call in the thread its object lives in.
        status.moveToThread(&thread);
        QDBusConnection launcher = connection();
        // Runs after a failed check as well. The name and the object go first, so that no further
        // read reaches the status while it changes threads.
        const auto done = qScopeGuard([&] {
            launcher.unregisterService(QStringLiteral("org.a11y.Bus"));
            launcher.unregisterObject(QStringLiteral("/org/a11y/bus"));
            QThread* const home = QThread::currentThread();
            // An object can be moved away only by the thread it lives in, so the move is queued
            // there and this thread waits for it. The worker must still be running, hence quit()
            // comes after.
            QMetaObject::invokeMethod(
                &status, [&status, home] { status.moveToThread(home); },
                Qt::BlockingQueuedConnection);
            thread.quit();
            thread.wait();
            qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        });
        if (launcherRuns) {
            QVERIFY(launcher.registerObject(QStringLiteral("/org/a11y/bus"), &status,
                                            QDBusConnection::ExportAllProperties));
            // The name follows the object, so whoever finds the name can already read the status
            // behind it.
            QVERIFY(launcher.registerService(QStringLiteral("org.a11y.Bus")));
        }
        if (alwaysOn)
            qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");

        QCOMPARE(assistiveTechnologyRuns(connection()), runs);
    }

    void aBusThatIsNotConnectedHasNone()
    {
        // No connection was ever made under this name, so Qt gives one that is not connected.
        QCOMPARE(assistiveTechnologyRuns(QDBusConnection(QStringLiteral("nowhere"))), false);
    }
};

QTEST_GUILESS_MAIN(TestAssistiveTechnology)
#include "tst_assistive_technology.moc"
