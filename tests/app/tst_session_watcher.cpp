#include "platform/DBusSessionWatcher.h"

#include "PrivateBus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QTest>

using VorlaShell::DBusSessionWatcher;
using VorlaShell::SessionWatcher;

namespace {

const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_32");

// logind as far as the watcher asks it: the caller's session is session _32.
class FakeLogind final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QStringList asked;

public slots:
    QDBusObjectPath GetSession(const QString& id)
    {
        asked.append(id);
        return QDBusObjectPath(sessionPath);
    }
};

// Every report of the watcher, by name, in order.
struct Reports {
    QStringList names;

    explicit Reports(SessionWatcher& watcher)
    {
        const auto note = [this](const char* name) {
            return [this, name] { names.append(QString::fromLatin1(name)); };
        };
        QObject::connect(&watcher, &SessionWatcher::goingToSleep, note("sleep"));
        QObject::connect(&watcher, &SessionWatcher::wokeUp, note("wake"));
        QObject::connect(&watcher, &SessionWatcher::locked, note("lock"));
        QObject::connect(&watcher, &SessionWatcher::unlocked, note("unlock"));
    }
};

} // namespace

// The D-Bus session watcher against a bus of the test's own, where the test plays logind and
// the screen saver.
class TestSessionWatcher : public QObject {
    Q_OBJECT
    std::unique_ptr<VorlaTest::PrivateBus> m_bus;
    int m_connections = 0;

    QDBusConnection connection()
    {
        return m_bus->connect(QStringLiteral("watcher-test-%1").arg(++m_connections));
    }

    static bool emitSignal(QDBusConnection& from, const QString& path, const QString& interface,
                           const QString& name, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
        message.setArguments(arguments);
        return from.send(message);
    }

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<VorlaTest::PrivateBus>();
        QVERIFY2(m_bus->isRunning(), "dbus-daemon did not start a bus");
    }

    // logind's sleep, its lock and unlock of this program's session (found through
    // GetSession("auto"), since logind signals on the session's own object), and the screen
    // saver each reach the listeners as one report.
    void reportsSleepAndLock()
    {
        QDBusConnection logindBus = connection();
        FakeLogind logind;
        QVERIFY(logindBus.registerObject(DBusSessionWatcher::managerPath, &logind,
                                         QDBusConnection::ExportAllSlots));
        QVERIFY(logindBus.registerService(DBusSessionWatcher::login1));
        QDBusConnection screenSaverBus = connection();

        DBusSessionWatcher watcher(connection(), connection());
        Reports reports(watcher);
        QTRY_COMPARE(watcher.sessionPath(), sessionPath);
        QCOMPARE(logind.asked, QStringList{QStringLiteral("auto")});

        const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
        const QString session = QStringLiteral("org.freedesktop.login1.Session");
        QVERIFY(emitSignal(logindBus, DBusSessionWatcher::managerPath, manager,
                           QStringLiteral("PrepareForSleep"), {true}));
        QVERIFY(emitSignal(logindBus, DBusSessionWatcher::managerPath, manager,
                           QStringLiteral("PrepareForSleep"), {false}));
        QVERIFY(emitSignal(logindBus, sessionPath, session, QStringLiteral("Lock")));
        QVERIFY(emitSignal(logindBus, sessionPath, session, QStringLiteral("Unlock")));
        // Another session's lock, and the alias path nobody signals on, are not ours.
        QVERIFY(emitSignal(logindBus, QStringLiteral("/org/freedesktop/login1/session/_33"),
                           session, QStringLiteral("Lock")));
        // Only logind speaks for logind.
        QVERIFY(emitSignal(screenSaverBus, sessionPath, session, QStringLiteral("Lock")));
        QStringList expected{QStringLiteral("sleep"), QStringLiteral("wake"),
                             QStringLiteral("lock"), QStringLiteral("unlock")};
        QTRY_COMPARE(reports.names, expected);

        // The screen saver reports on the other bus: its order with logind's is the buses'.
        const QString screenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
        QVERIFY(emitSignal(screenSaverBus, QStringLiteral("/org/freedesktop/ScreenSaver"),
                           screenSaver, QStringLiteral("ActiveChanged"), {true}));
        QVERIFY(emitSignal(screenSaverBus, QStringLiteral("/org/freedesktop/ScreenSaver"),
                           screenSaver, QStringLiteral("ActiveChanged"), {false}));
        expected << QStringLiteral("lock") << QStringLiteral("unlock");
        QTRY_COMPARE(reports.names, expected);
        QTest::qWait(50);
        QCOMPARE(reports.names, expected);
        logindBus.unregisterService(DBusSessionWatcher::login1);
    }

    // Without logind the screen saver still reports; without any bus nothing does.
    void missingServicesNeverReport()
    {
        QDBusConnection screenSaverBus = connection();
        DBusSessionWatcher watcher(connection(), connection());
        Reports reports(watcher);
        QVERIFY(emitSignal(screenSaverBus, QStringLiteral("/org/freedesktop/ScreenSaver"),
                           QStringLiteral("org.freedesktop.ScreenSaver"),
                           QStringLiteral("ActiveChanged"), {true}));
        QTRY_COMPARE(reports.names, QStringList{QStringLiteral("lock")});
        QVERIFY(watcher.sessionPath().isEmpty());

        const QDBusConnection none(QStringLiteral("no bus"));
        DBusSessionWatcher alone(none, none);
        Reports nothing(alone);
        QVERIFY(emitSignal(screenSaverBus, QStringLiteral("/org/freedesktop/ScreenSaver"),
                           QStringLiteral("org.freedesktop.ScreenSaver"),
                           QStringLiteral("ActiveChanged"), {false}));
        QTRY_COMPARE(reports.names.size(), 2);
        QVERIFY(nothing.names.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSessionWatcher)
#include "tst_session_watcher.moc"
