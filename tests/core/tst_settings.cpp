#include "config/AppIdentity.h"
#include "config/Settings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace VorlaCore;
using NotchGeometry::ChatSize;
using NotchGeometry::DockEdge;

namespace {

// A settings file holding `members` (JSON object members), or no file for an empty text.
class SettingsFile {
public:
    explicit SettingsFile(const QByteArray& members = {})
        : m_path(m_dir.filePath(QStringLiteral("settings.json")))
    {
        if (!members.isNull())
            write("{" + members + "}");
    }

    void write(const QByteArray& text) const
    {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QByteArray text() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QJsonObject object() const { return QJsonDocument::fromJson(text()).object(); }

    const QString& path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// One stored member, or nothing when `value` is null.
QByteArray member(QStringView key, const QByteArray& value)
{
    if (value.isNull())
        return {};
    return "\"" + key.toUtf8() + "\": " + value;
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void chatSize_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<ChatSize>("expected");
        QTest::newRow("missing") << QByteArray() << ChatSize::Compact;
        QTest::newRow("compact") << QByteArray("\"compact\"") << ChatSize::Compact;
        QTest::newRow("large") << QByteArray("\"large\"") << ChatSize::Large;
        QTest::newRow("full") << QByteArray("\"full\"") << ChatSize::Full;
        QTest::newRow("capital L") << QByteArray("\"Large\"") << ChatSize::Compact;
        QTest::newRow("padded") << QByteArray("\" large\"") << ChatSize::Compact;
        QTest::newRow("number") << QByteArray("1") << ChatSize::Compact;
        QTest::newRow("boolean") << QByteArray("true") << ChatSize::Compact;
        QTest::newRow("null") << QByteArray("null") << ChatSize::Compact;
        QTest::newRow("array") << QByteArray("[\"large\"]") << ChatSize::Compact;
        QTest::newRow("object") << QByteArray("{\"large\": true}") << ChatSize::Compact;
    }

    void chatSize()
    {
        QFETCH(QByteArray, stored);
        QFETCH(ChatSize, expected);
        const SettingsFile file(member(chatSizeKey, stored));
        QCOMPARE(Settings(file.path()).chatSize(), expected);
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
        QTest::newRow("left") << QByteArray("\"left\"") << DockEdge::Top;
        QTest::newRow("number") << QByteArray("1") << DockEdge::Top;
        QTest::newRow("list") << QByteArray("[\"right\"]") << DockEdge::Top;
    }

    void dockEdge()
    {
        QFETCH(QByteArray, stored);
        QFETCH(DockEdge, expected);
        const SettingsFile file(member(DockPreference::edge, stored));
        QCOMPARE(Settings(file.path()).dockEdge(), expected);
    }

    void dockVerticalPosition_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<double>("expected");
        QTest::newRow("missing") << QByteArray() << 0.5;
        QTest::newRow("number") << QByteArray("0.7") << 0.7;
        QTest::newRow("above one, unclamped") << QByteArray("1.7") << 1.7;
        QTest::newRow("negative, unclamped") << QByteArray("-3") << -3.0;
        QTest::newRow("whole number") << QByteArray("1") << 1.0;
        QTest::newRow("zero") << QByteArray("0") << 0.0;
        QTest::newRow("exponent") << QByteArray("2.5e-1") << 0.25;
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
        QCOMPARE(Settings(file.path()).dockVerticalPosition(), expected);
    }

    void strictReadsNeverConvert()
    {
        const SettingsFile file(
            "\"text\": \"12\", \"number\": 12, \"flag\": true, \"nothing\": null");
        const Settings settings(file.path());
        QCOMPARE(settings.string(u"text"), QStringLiteral("12"));
        QCOMPARE(settings.number(u"text"), std::nullopt);
        QCOMPARE(settings.boolean(u"text"), std::nullopt);
        QCOMPARE(settings.number(u"number"), 12.0);
        QCOMPARE(settings.string(u"number"), std::nullopt);
        QCOMPARE(settings.boolean(u"number"), std::nullopt);
        QCOMPARE(settings.boolean(u"flag"), true);
        QCOMPARE(settings.number(u"flag"), std::nullopt);
        QCOMPARE(settings.string(u"flag"), std::nullopt);
        QVERIFY(settings.contains(u"nothing"));
        QCOMPARE(settings.string(u"nothing"), std::nullopt);
        QVERIFY(!settings.contains(u"absent"));
    }

    void writesKeepJsonTypes()
    {
        const SettingsFile file;
        {
            Settings settings(file.path());
            settings.setChatSize(ChatSize::Large);
            settings.setDockEdge(DockEdge::Right);
            settings.setDockVerticalPosition(0.25);
            settings.setBoolean(onboardingSeenKey, true);
        }
        const QJsonObject stored = file.object();
        QCOMPARE(stored.value(chatSizeKey), QJsonValue(QStringLiteral("large")));
        QCOMPARE(stored.value(DockPreference::edge), QJsonValue(QStringLiteral("right")));
        QVERIFY(stored.value(DockPreference::verticalPosition).isDouble());
        QCOMPARE(stored.value(DockPreference::verticalPosition).toDouble(), 0.25);
        QCOMPARE(stored.value(onboardingSeenKey), QJsonValue(true));

        const Settings reread(file.path());
        QCOMPARE(reread.chatSize(), ChatSize::Large);
        QCOMPARE(reread.dockEdge(), DockEdge::Right);
        QCOMPARE(reread.dockVerticalPosition(), 0.25);
        QCOMPARE(reread.boolean(onboardingSeenKey), true);
    }

    // Every write reaches the file at once, not only when the object goes away.
    void writesReachTheFileAtOnce()
    {
        const SettingsFile file;
        Settings settings(file.path());
        settings.setChatSize(ChatSize::Full);
        QCOMPARE(file.object().value(chatSizeKey), QJsonValue(QStringLiteral("full")));
        settings.remove(chatSizeKey);
        QVERIFY(!file.object().contains(chatSizeKey));
    }

    void writeKeepsOtherMembers()
    {
        const SettingsFile file(
            "\"vorla.dock.screen\": 2, \"other\": {\"nested\": [1, \"x\", null, false]}");
        const QJsonObject before = file.object();
        Settings(file.path()).setDockEdge(DockEdge::Right);
        QJsonObject after = file.object();
        QCOMPARE(after.take(DockPreference::edge), QJsonValue(QStringLiteral("right")));
        QCOMPARE(after, before);
    }

    void changedOnlyWhenTheStoredValueChanges()
    {
        const SettingsFile file;
        Settings settings(file.path());
        QSignalSpy changed(&settings, &Settings::changed);

        settings.setChatSize(ChatSize::Large);
        settings.setChatSize(ChatSize::Large);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.takeFirst().at(0).toString(), chatSizeKey.toString());

        // The same text as another type is another value.
        settings.setString(u"value", QStringLiteral("1"));
        settings.setNumber(u"value", 1);
        settings.setNumber(u"value", 1);
        QCOMPARE(changed.size(), 2);
        changed.clear();

        settings.remove(u"value");
        settings.remove(u"value");
        settings.remove(u"never stored");
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.takeFirst().at(0).toString(), QStringLiteral("value"));
    }

    void nonFiniteNumberIsNotWritten_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity();
    }

    void nonFiniteNumberIsNotWritten()
    {
        QFETCH(double, value);
        const SettingsFile file;
        Settings settings(file.path());
        settings.setDockVerticalPosition(0.3);
        QSignalSpy changed(&settings, &Settings::changed);
        QTest::ignoreMessage(QtWarningMsg, "vorla.dock.verticalPosition: a number that is not "
                                           "finite is not saved");
        settings.setDockVerticalPosition(value);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(settings.dockVerticalPosition(), 0.3);
        QCOMPARE(Settings(file.path()).dockVerticalPosition(), 0.3);
    }

    void fileThatIsNotAnObjectReadsAsDefaults_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("list") << QByteArray("[{\"vorla.dock.edge\": \"right\"}]");
        QTest::newRow("broken") << QByteArray("{\"vorla.dock.edge\": \"right\"");
        QTest::newRow("ini") << QByteArray("[General]\nvorla.dock.edge=right\n");
    }

    void fileThatIsNotAnObjectReadsAsDefaults()
    {
        QFETCH(QByteArray, text);
        const SettingsFile file;
        file.write(text);
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(file.path() + " is not a JSON object; every setting takes its default"));
        const Settings settings(file.path());
        QCOMPARE(settings.status(), QSettings::FormatError);
        QCOMPARE(settings.dockEdge(), DockEdge::Top);
    }

    void writeReplacesAFileThatIsNotAnObject()
    {
        const SettingsFile file;
        file.write("[1, 2]");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not a JSON object"));
        Settings settings(file.path());
        settings.setChatSize(ChatSize::Large);
        QCOMPARE(file.object(), QJsonObject({{chatSizeKey.toString(), QStringLiteral("large")}}));
    }

    void emptyFileIsAnEmptyStore()
    {
        const SettingsFile file;
        file.write("\n");
        Settings settings(file.path());
        QCOMPARE(settings.status(), QSettings::NoError);
        settings.setDockEdge(DockEdge::Right);
        QCOMPARE(file.object().value(DockPreference::edge), QJsonValue(QStringLiteral("right")));
    }

    void programFileLivesInTheConfigurationDirectory()
    {
        const QString directory =
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        QVERIFY(directory.contains(QStringLiteral(".qttest")));
        QCOMPARE(Settings::defaultFileName(), directory + QStringLiteral("/settings.json"));
        QFile::remove(Settings::defaultFileName());
        {
            Settings settings;
            QCOMPARE(settings.fileName(), Settings::defaultFileName());
            settings.setChatSize(ChatSize::Full);
        }
        QCOMPARE(Settings().chatSize(), ChatSize::Full);
        QVERIFY(QFile::remove(Settings::defaultFileName()));
    }

    void displayName_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QByteArray("{\"CFBundleDisplayName\": \"Vorla Beta\"}")
                              << QStringLiteral("Vorla Beta");
        QTest::newRow("empty text") << QByteArray("{\"CFBundleDisplayName\": \"\"}") << QString();
        QTest::newRow("number") << QByteArray("{\"CFBundleDisplayName\": 3}")
                                << QStringLiteral("Vorla AI");
        QTest::newRow("null") << QByteArray("{\"CFBundleDisplayName\": null}")
                              << QStringLiteral("Vorla AI");
        QTest::newRow("missing") << QByteArray("{}") << QStringLiteral("Vorla AI");
    }

    void displayName()
    {
        QFETCH(QByteArray, info);
        QFETCH(QString, expected);
        QCOMPARE(VorlaAppIdentity::displayName(QJsonDocument::fromJson(info).object()), expected);
    }

    void environment_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QByteArray("{\"VorlaEnvironment\": \"production\"}")
                              << QStringLiteral("production");
        QTest::newRow("empty text keeps its emptiness")
            << QByteArray("{\"VorlaEnvironment\": \"\"}") << QString();
        QTest::newRow("boolean") << QByteArray("{\"VorlaEnvironment\": true}")
                                 << QStringLiteral("staging");
        QTest::newRow("missing") << QByteArray("{}") << QStringLiteral("staging");
    }

    void environment()
    {
        QFETCH(QByteArray, info);
        QFETCH(QString, expected);
        QCOMPARE(VorlaAppIdentity::environment(QJsonDocument::fromJson(info).object()), expected);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
