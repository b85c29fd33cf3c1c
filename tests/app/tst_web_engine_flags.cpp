// The web engine's flags that keep a hidden (parked) chat page running at full speed, added to
// whatever flags the environment already gives.

#include "webchat/WebEngineSetup.h"

#include <QTest>

using namespace VorlaShell;

namespace {

const QString ours = QStringLiteral("--disable-background-timer-throttling "
                                    "--disable-renderer-backgrounding "
                                    "--disable-backgrounding-occluded-windows");

} // namespace

class TestWebEngineFlags : public QObject {
    Q_OBJECT
private slots:
    void hiddenPagesAreNotThrottled_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("result");
        QTest::newRow("none") << QString()
                              << ours + " --disable-features=IntensiveWakeUpThrottling";
        QTest::newRow("spaces only")
            << QStringLiteral("   ") << ours + " --disable-features=IntensiveWakeUpThrottling";
        QTest::newRow("quoted flag with spaces kept")
            << QStringLiteral(
                   R"("--host-resolver-rules=MAP chat.vorla.test 127.0.0.1"  --no-sandbox)")
            << QStringLiteral(
                   R"("--host-resolver-rules=MAP chat.vorla.test 127.0.0.1" --no-sandbox )") +
                   ours + " --disable-features=IntensiveWakeUpThrottling";
        QTest::newRow("features merged into one switch, last")
            << QStringLiteral("--disable-features=Foo,Bar --use-gl=egl")
            << QStringLiteral("--use-gl=egl ") + ours +
                   " --disable-features=Foo,Bar,IntensiveWakeUpThrottling";
        QTest::newRow("two feature switches both kept")
            << QStringLiteral("--disable-features=Foo --disable-features=Bar,")
            << ours + " --disable-features=Foo,Bar,IntensiveWakeUpThrottling";
        QTest::newRow("nothing twice")
            << QStringLiteral("--disable-renderer-backgrounding "
                              "--disable-features=IntensiveWakeUpThrottling,Foo")
            << QStringLiteral("--disable-renderer-backgrounding "
                              "--disable-background-timer-throttling "
                              "--disable-backgrounding-occluded-windows "
                              "--disable-features=IntensiveWakeUpThrottling,Foo");
        QTest::newRow("enabled features left alone")
            << QStringLiteral("--enable-features=Foo")
            << QStringLiteral("--enable-features=Foo ") + ours +
                   " --disable-features=IntensiveWakeUpThrottling";
    }
    void hiddenPagesAreNotThrottled()
    {
        QFETCH(QString, given);
        QFETCH(QString, result);
        const QString flags = withUnthrottledHiddenPages(given);
        QCOMPARE(flags, result);
        // Applying it again changes nothing.
        QCOMPARE(withUnthrottledHiddenPages(flags), flags);
    }
};

QTEST_APPLESS_MAIN(TestWebEngineFlags)
#include "tst_web_engine_flags.moc"
