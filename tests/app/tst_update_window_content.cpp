/*
 * Checks the update window's text functions by calling them straight on the class, with no window
 * shown. Each test slot runs once per row of its _data partner, which Qt Test finds by the shared
 * name. A row gives literal inputs and the whole expected string, so spaces and brackets count as
 * much as the numbers.
 */
#include "updates/UpdateWindowContent.h"

#include <QJsonObject>
#include <QTest>

using namespace VorlaShell;
using Case = UpdatePhase::Case;

class TestUpdateWindowContent : public QObject {
    Q_OBJECT

private slots:
    // The whole percent, never rounded up, and never outside 0 to 100.
    void progressLabel_data()
    {
        QTest::addColumn<Case>("phase");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("label");
        QTest::newRow("nothing yet") << Case::Downloading << 0.0 << u"0%"_qs;
        QTest::newRow("half") << Case::Downloading << 0.5 << u"50%"_qs;
        // 0.999 is 99.9 percent, which rounding to nearest would show as 100%. The cut downwards
        // keeps 100% for progress that has reached 1.0.
        QTest::newRow("just under all") << Case::Downloading << 0.999 << u"99%"_qs;
        QTest::newRow("all") << Case::Downloading << 1.0 << u"100%"_qs;
        QTest::newRow("below nothing") << Case::Downloading << -0.2 << u"0%"_qs;
        QTest::newRow("past all") << Case::Downloading << 1.7 << u"100%"_qs;
        // While downloading, 0.3 would read 30%. Here the phase decides first and the number is
        // ignored.
        QTest::newRow("preparing, whatever the progress")
            << Case::Preparing << 0.3 << u"Almost there"_qs;
    }
    void progressLabel()
    {
        QFETCH(Case, phase);
        QFETCH(double, progress);
        QFETCH(QString, label);
        QCOMPARE(UpdateWindowContent::progressLabel(phase, progress), label);
    }

    // The version text reads missing or mistyped keys as empty.
    void currentVersionText_data()
    {
        QTest::addColumn<QJsonObject>("info");
        QTest::addColumn<QString>("text");
        QTest::newRow("both") << QJsonObject{{u"CFBundleShortVersionString"_qs, u"1.0"_qs},
                                             {u"CFBundleVersion"_qs, u"7"_qs}}
                              << u"1.0 (7)"_qs;
        // With both keys absent the space and the brackets stay, so the result is " ()" and not an
        // empty string.
        QTest::newRow("none") << QJsonObject() << u" ()"_qs;
        // The integer 2 is not turned into the text "2". Only the mistyped key drops out; the
        // build beside it still shows.
        QTest::newRow("a number") << QJsonObject{{u"CFBundleShortVersionString"_qs, 2},
                                                 {u"CFBundleVersion"_qs, u"7"_qs}}
                                  << u" (7)"_qs;
    }
    void currentVersionText()
    {
        QFETCH(QJsonObject, info);
        QFETCH(QString, text);
        QCOMPARE(UpdateWindowContent::currentVersionText(info), text);
    }

    // The update's build is named only where its display version is the running one's.
    void updateVersionText_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("text");
        QTest::newRow("a newer version") << u"1.1"_qs << u"9"_qs << u"1.1"_qs;
        QTest::newRow("the running version, a new build") << u"1.0"_qs << u"9"_qs << u"1.0 (9)"_qs;
        // Without a build the brackets go too, unlike currentVersionText, which keeps them around
        // nothing.
        QTest::newRow("the running version, no build given") << u"1.0"_qs << QString() << u"1.0"_qs;
        // Rules out a prefix comparison: 1.0.1 begins with the running 1.0 but is another version,
        // so build 9 is left out.
        QTest::newRow("a version that only starts alike") << u"1.0.1"_qs << u"9"_qs << u"1.0.1"_qs;
    }
    void updateVersionText()
    {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, text);
        const QJsonObject info{{u"CFBundleShortVersionString"_qs, u"1.0"_qs},
                               {u"CFBundleVersion"_qs, u"7"_qs}};
        QCOMPARE(UpdateWindowContent::updateVersionText(version, build, info), text);
    }
};

QTEST_MAIN(TestUpdateWindowContent)
#include "tst_update_window_content.moc"
