/*
 * Checks that the chat size, dock edge and vertical dock position are read from a JSON settings
 * file and written back to one. Each read test pairs a table of raw JSON values with the results
 * expected; a row's value is put in a file under the setting's key and read through a new
 * Settings. A value of the wrong JSON type or an unknown word gives the default instead of an
 * error. The last test goes the other way, from the setters through the file to the getters.
 */
#include "model/PanelSettings.h"

#include "SettingsFile.h"

#include "config/Settings.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

using namespace VorlaShell;
using NotchGeometry::ChatSize;
using NotchGeometry::DockEdge;
using VorlaCore::Settings;
using VorlaTest::member;
using VorlaTest::SettingsFile;

class TestPanelSettings : public QObject {
    Q_OBJECT
private slots:
    void chatSize_data()
    {
        // The column holds JSON source, so the inner quotes count: "\"large\"" is a JSON string,
        // while "1" and "true" are a number and a boolean.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<ChatSize>("expected");
        QTest::newRow("missing") << QByteArray() << ChatSize::Compact;
        QTest::newRow("compact") << QByteArray("\"compact\"") << ChatSize::Compact;
        QTest::newRow("large") << QByteArray("\"large\"") << ChatSize::Large;
        QTest::newRow("full") << QByteArray("\"full\"") << ChatSize::Full;
        // Words are matched exactly. Neither a capital letter nor a leading blank is forgiven, so
        // both rows fall back to Compact.
        QTest::newRow("capital L") << QByteArray("\"Large\"") << ChatSize::Compact;
        QTest::newRow("padded") << QByteArray("\" large\"") << ChatSize::Compact;
        QTest::newRow("number") << QByteArray("1") << ChatSize::Compact;
        QTest::newRow("boolean") << QByteArray("true") << ChatSize::Compact;
        QTest::newRow("null") << QByteArray("null") << ChatSize::Compact;
        // A known word inside an array or as an object's key is not dug out; only a plain string
        // counts.
        QTest::newRow("array") << QByteArray("[\"large\"]") << ChatSize::Compact;
        QTest::newRow("object") << QByteArray("{\"large\": true}") << ChatSize::Compact;
    }

    void chatSize()
    {
        QFETCH(QByteArray, stored);
        QFETCH(ChatSize, expected);
        const SettingsFile file(member(chatSizeKey, stored));
        QCOMPARE(PanelSettings::chatSize(Settings(file.path())), expected);
    }

    void dockEdge_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<DockEdge>("expected");
        QTest::newRow("missing") << QByteArray() << DockEdge::Top;
        QTest::newRow("right") << QByteArray("\"right\"") << DockEdge::Right;
        QTest::newRow("top") << QByteArray("\"top\"") << DockEdge::Top;
        QTest::newRow("Right") << QByteArray("\"Right\"") << DockEdge::Top;
        QTest::newRow("trailing blank") << QByteArray("\"right \"") << DockEdge::Top;
        // Only "right" moves the panel off the default; "left" is treated like any unknown word
        // and gives Top.
        QTest::newRow("left") << QByteArray("\"left\"") << DockEdge::Top;
        QTest::newRow("number") << QByteArray("1") << DockEdge::Top;
        QTest::newRow("list") << QByteArray("[\"right\"]") << DockEdge::Top;
    }

    void dockEdge()
    {
        QFETCH(QByteArray, stored);
        QFETCH(DockEdge, expected);
        const SettingsFile file(member(DockPreference::edge, stored));
        QCOMPARE(PanelSettings::dockEdge(Settings(file.path())), expected);
    }

    void dockVerticalPosition_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<double>("expected");
        QTest::newRow("missing") << QByteArray() << 0.5;
        QTest::newRow("number") << QByteArray("0.7") << 0.7;
        // Reading does not enforce a range: 1.7 and -3 come back as stored, so code that needs a
        // bounded position has to clamp it itself.
        QTest::newRow("above one, unclamped") << QByteArray("1.7") << 1.7;
        QTest::newRow("negative, unclamped") << QByteArray("-3") << -3.0;
        QTest::newRow("whole number") << QByteArray("1") << 1.0;
        // A stored zero is a real value and must not be mistaken for a missing one, which would
        // give 0.5.
        QTest::newRow("zero") << QByteArray("0") << 0.0;
        QTest::newRow("exponent") << QByteArray("2.5e-1") << 0.25;
        // Text is not parsed as a number, even when it would convert cleanly: "0.7" in quotes
        // gives 0.5, not 0.7.
        QTest::newRow("number as text") << QByteArray("\"0.7\"") << 0.5;
        QTest::newRow("whole number as text") << QByteArray("\"1\"") << 0.5;
        QTest::newRow("boolean") << QByteArray("true") << 0.5;
        QTest::newRow("null") << QByteArray("null") << 0.5;
        QTest::newRow("list") << QByteArray("[0.7]") << 0.5;
    }

    void dockVerticalPosition()
    {
        QFETCH(QByteArray, stored);
        QFETCH(double, expected);
        const SettingsFile file(member(DockPreference::verticalPosition, stored));
        QCOMPARE(PanelSettings::dockVerticalPosition(Settings(file.path())), expected);
    }

    void writesKeepJsonTypes()
    {
        const SettingsFile file;
        {
            // The inner scope ends the writing Settings before the file is examined.
            Settings settings(file.path());
            PanelSettings::setChatSize(settings, ChatSize::Large);
            PanelSettings::setDockEdge(settings, DockEdge::Right);
            PanelSettings::setDockVerticalPosition(settings, 0.25);
            settings.setBoolean(onboardingSeenKey, true);
        }
        const QJsonObject stored = file.object();
        QCOMPARE(stored.value(chatSizeKey), QJsonValue(QStringLiteral("large")));
        QCOMPARE(stored.value(DockPreference::edge), QJsonValue(QStringLiteral("right")));
        QVERIFY(stored.value(DockPreference::verticalPosition).isDouble());
        QCOMPARE(stored.value(DockPreference::verticalPosition).toDouble(), 0.25);
        QCOMPARE(stored.value(onboardingSeenKey), QJsonValue(true));

        // A second Settings on the same path has to get its values from the file, not from the
        // memory of the one that wrote them.
        const Settings reread(file.path());
        QCOMPARE(PanelSettings::chatSize(reread), ChatSize::Large);
        QCOMPARE(PanelSettings::dockEdge(reread), DockEdge::Right);
        QCOMPARE(PanelSettings::dockVerticalPosition(reread), 0.25);
        QCOMPARE(reread.boolean(onboardingSeenKey), true);
    }
};

// No window or font is used here, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestPanelSettings)
#include "tst_panel_settings.moc"
