/*
 * Checks how the desktop's animation setting becomes the shell's reduce-motion answer. A fake
 * settings portal is put on the session bus with a prepared value, the setting is read once, and
 * both the result and the key asked for are compared.
 */
#include "platform/ReduceMotion.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QTest>

using VorlaShell::ReduceMotion;

namespace {

// The desktop portal's settings, as much of them as the reader asks for.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QVariant answer;
    QString lastNamespace;
    QString lastKey;

public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        lastNamespace = nameSpace;
        lastKey = key;
        // Read wraps its answer in a variant of its own, so a value that is already a QDBusVariant
        // reaches the reader wrapped twice.
        return QDBusVariant(answer);
    }
};

} // namespace

class TestReduceMotion : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected()) {
            // Inside the desktop session a missing bus is a failure. Elsewhere the tests are only
            // skipped.
            if (qEnvironmentVariable("VORLA_DESKTOP_SESSION") == u"1")
                QFAIL("the desktop session has no session bus");
            QSKIP("needs a session bus: run inside scripts/desktop-session.sh");
        }
    }

    void withoutPortalMotionStaysOn() { QVERIFY(!ReduceMotion::isOn()); }

    void readsEnableAnimations_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("reduce");
        const auto wrapped = [](bool value) {
            return QVariant::fromValue(QDBusVariant(QVariant(value)));
        };
        // The result is the inverse of the setting: animations off means reduce. A value that is
        // not a Boolean leaves motion on, even the text "false" or the number 0.
        QTest::newRow("animations on") << wrapped(true) << false;
        QTest::newRow("animations off") << wrapped(false) << true;
        QTest::newRow("unwrapped off") << QVariant(false) << true;
        QTest::newRow("text, not a Boolean") << QVariant(QStringLiteral("false")) << false;
        QTest::newRow("number, not a Boolean") << QVariant(0) << false;
    }
    void readsEnableAnimations()
    {
        QFETCH(QVariant, answer);
        QFETCH(bool, reduce);
        QDBusConnection bus = QDBusConnection::sessionBus();
        FakePortal portal;
        portal.answer = answer;
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        const bool on = ReduceMotion::isOn();
        // The name and object are released before the comparisons, since a failing one returns at
        // once and would leave them registered for the next row.
        bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QCOMPARE(portal.lastNamespace, QStringLiteral("org.gnome.desktop.interface"));
        QCOMPARE(portal.lastKey, QStringLiteral("enable-animations"));
        QCOMPARE(on, reduce);
    }
};

QTEST_GUILESS_MAIN(TestReduceMotion)
#include "tst_reduce_motion.moc"
