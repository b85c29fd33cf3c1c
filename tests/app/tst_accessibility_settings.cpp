#include "platform/PortalAccessibilitySettings.h"

#include "DesktopSession.h"
#include "FakePortal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

using VorlaShell::PortalAccessibilitySettings;
using VorlaTest::FakePortal;
using Source = PortalAccessibilitySettings::Source;

namespace {

const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString gnome = QStringLiteral("org.gnome.desktop.interface");
const QString kde = QStringLiteral("org.kde.kdeglobals.KDE");
const QString reducedMotion = QStringLiteral("reduced-motion");
const QString enableAnimations = QStringLiteral("enable-animations");
const QString durationFactor = QStringLiteral("AnimationDurationFactor");

using Settings = QMap<QPair<QString, QString>, QVariant>;

// Waits until every read has had its answer: each source asks once (twice without ReadOne).
// The last answer is on its way once asked; a round trip through the portal's connection and
// then through ours puts it in this process before the event loop runs, however busy the
// machine.
void settle(FakePortal& portal, int calls)
{
    QVERIFY(QTest::qWaitFor([&] { return portal.calls.size() >= calls; }, 5000));
    portal.roundTrip();
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(FakePortal::service));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TestAccessibilitySettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QFAIL("the desktop session has no session bus");
    }

    void withoutPortalMotionStaysOn()
    {
        PortalAccessibilitySettings settings(QDBusConnection::sessionBus());
        QTest::qWait(100);
        QVERIFY(!settings.reduceMotion());
        QVERIFY(!settings.reduceTransparency());
    }

    void readsTheFirstSourceTheDesktopHas_data()
    {
        QTest::addColumn<Settings>("settings");
        QTest::addColumn<bool>("hasReadOne");
        QTest::addColumn<int>("readWrapping");
        QTest::addColumn<bool>("reduce");

        QTest::newRow("nothing set") << Settings{} << true << 1 << false;
        QTest::newRow("appearance reduce")
            << Settings{{{appearance, reducedMotion}, 1u}} << true << 1 << true;
        QTest::newRow("appearance no preference, GNOME off")
            << Settings{{{appearance, reducedMotion}, 0u}, {{gnome, enableAnimations}, false}}
            << true << 1 << false;
        QTest::newRow("GNOME animations off")
            << Settings{{{gnome, enableAnimations}, false}} << true << 1 << true;
        QTest::newRow("GNOME animations on, KDE zero")
            << Settings{{{gnome, enableAnimations}, true}, {{kde, durationFactor}, 0.0}} << true
            << 1 << false;
        QTest::newRow("KDE factor zero")
            << Settings{{{kde, durationFactor}, 0.0}} << true << 1 << true;
        QTest::newRow("KDE factor as text")
            << Settings{{{kde, durationFactor}, QStringLiteral("0")}} << true << 1 << true;
        QTest::newRow("KDE factor one")
            << Settings{{{kde, durationFactor}, 1.0}} << true << 1 << false;
        QTest::newRow("Read only, before 1.16")
            << Settings{{{gnome, enableAnimations}, false}} << false << 1 << true;
        QTest::newRow("Read only, 1.16 nesting")
            << Settings{{{gnome, enableAnimations}, false}} << false << 2 << true;
        QTest::newRow("Read only, appearance, 1.16 nesting")
            << Settings{{{appearance, reducedMotion}, 1u}} << false << 2 << true;
        // Mistyped values say nothing; the next source, else motion on.
        QTest::newRow("GNOME text, not a Boolean")
            << Settings{{{gnome, enableAnimations}, QStringLiteral("false")}} << true << 1 << false;
        QTest::newRow("GNOME number, not a Boolean")
            << Settings{{{gnome, enableAnimations}, 0}} << true << 1 << false;
        QTest::newRow("appearance text, then GNOME off")
            << Settings{{{appearance, reducedMotion}, QStringLiteral("1")},
                        {{gnome, enableAnimations}, false}}
            << true << 1 << true;
        QTest::newRow("KDE text with blanks")
            << Settings{{{kde, durationFactor}, QStringLiteral(" 0")}} << true << 1 << false;
    }
    void readsTheFirstSourceTheDesktopHas()
    {
        QFETCH(Settings, settings);
        QFETCH(bool, hasReadOne);
        QFETCH(int, readWrapping);
        QFETCH(bool, reduce);

        FakePortal portal;
        portal.settings = settings;
        portal.hasReadOne = hasReadOne;
        portal.readWrapping = readWrapping;
        QVERIFY(portal.start());
        PortalAccessibilitySettings accessibility(QDBusConnection::sessionBus());
        settle(portal, hasReadOne ? 3 : 6);
        QCOMPARE(accessibility.reduceMotion(), reduce);
        QCOMPARE(portal.calls.count(QStringLiteral("ReadOne")), 3);
        QCOMPARE(portal.calls.count(QStringLiteral("Read")), hasReadOne ? 0 : 3);
    }

    void followsSettingChanged()
    {
        FakePortal portal;
        portal.settings = {{{gnome, enableAnimations}, true}};
        QVERIFY(portal.start());
        PortalAccessibilitySettings accessibility(QDBusConnection::sessionBus());
        QSignalSpy changed(&accessibility, &PortalAccessibilitySettings::reduceMotionChanged);
        settle(portal, 3);
        QVERIFY(!accessibility.reduceMotion());

        portal.changeSetting(gnome, enableAnimations, false);
        QTRY_VERIFY(accessibility.reduceMotion());
        QCOMPARE(changed.size(), 1);

        // A higher source overrides GNOME; its "no preference" then wins.
        portal.changeSetting(appearance, reducedMotion, 0u);
        QTRY_VERIFY(!accessibility.reduceMotion());
        // Keys the settings don't read change nothing, nor does a mistyped value.
        portal.changeSetting(gnome, QStringLiteral("gtk-theme"), QStringLiteral("Adwaita"));
        portal.changeSetting(appearance, reducedMotion, QStringLiteral("reduce"));
        QTRY_VERIFY(accessibility.reduceMotion());
        QCOMPARE(changed.size(), 3);
    }

    void sourceValues_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<std::optional<bool>>("reads");
        QTest::newRow("appearance 1") << Source::Appearance << QVariant(1u) << std::optional(true);
        QTest::newRow("appearance 2, unknown")
            << Source::Appearance << QVariant(2u) << std::optional(false);
        QTest::newRow("appearance signed")
            << Source::Appearance << QVariant(1) << std::optional<bool>();
        QTest::newRow("GNOME true") << Source::Gnome << QVariant(true) << std::optional(false);
        QTest::newRow("KDE 0.5") << Source::Kde << QVariant(0.5) << std::optional(false);
        QTest::newRow("KDE integer 0") << Source::Kde << QVariant(0) << std::optional(true);
        QTest::newRow("KDE junk text")
            << Source::Kde << QVariant(QStringLiteral("0x")) << std::optional<bool>();
        QTest::newRow("KDE list") << Source::Kde << QVariant(QStringList{QStringLiteral("0")})
                                  << std::optional<bool>();
    }
    void sourceValues()
    {
        QFETCH(Source, source);
        QFETCH(QVariant, value);
        QFETCH(std::optional<bool>, reads);
        QCOMPARE(PortalAccessibilitySettings::reduceMotionFrom(source, value), reads);
    }
};

VORLA_DESKTOP_TEST_MAIN(TestAccessibilitySettings, QCoreApplication)
#include "tst_accessibility_settings.moc"
