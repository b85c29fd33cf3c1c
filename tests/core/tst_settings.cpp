#include "config/AppIdentity.h"
#include "config/Settings.h"

#include "SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <limits>

#include <sys/stat.h>
#include <unistd.h>

using namespace VorlaCore;
using VorlaTest::SettingsFile;

namespace {

// Keys as the program stores them; the settings treat every key alike.
constexpr QStringView sizeKey = u"vorla.notch.chatSize";
constexpr QStringView edgeKey = u"vorla.dock.edge";
constexpr QStringView positionKey = u"vorla.dock.verticalPosition";
constexpr QStringView seenKey = u"vorla.onboarding.seen";

QStringList& settingsWarnings()
{
    static QStringList warnings;
    return warnings;
}

void keepSettingsWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && QByteArrayView(context.category) == "ai.vorla.desktop.settings")
        settingsWarnings().append(text);
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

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
            settings.setString(sizeKey, QStringLiteral("large"));
            settings.setNumber(positionKey, 0.25);
            settings.setBoolean(seenKey, true);
        }
        const QJsonObject stored = file.object();
        QCOMPARE(stored.value(sizeKey), QJsonValue(QStringLiteral("large")));
        QVERIFY(stored.value(positionKey).isDouble());
        QCOMPARE(stored.value(positionKey).toDouble(), 0.25);
        QCOMPARE(stored.value(seenKey), QJsonValue(true));

        const Settings reread(file.path());
        QCOMPARE(reread.string(sizeKey), QStringLiteral("large"));
        QCOMPARE(reread.number(positionKey), 0.25);
        QCOMPARE(reread.boolean(seenKey), true);
    }

    // Every write reaches the file at once, not only when the object goes away.
    void writesReachTheFileAtOnce()
    {
        const SettingsFile file;
        Settings settings(file.path());
        settings.setString(sizeKey, QStringLiteral("full"));
        QCOMPARE(file.object().value(sizeKey), QJsonValue(QStringLiteral("full")));
        settings.remove(sizeKey);
        QVERIFY(!file.object().contains(sizeKey));
    }

    void writeKeepsOtherMembers()
    {
        const SettingsFile file(
            "\"vorla.dock.screen\": 2, \"other\": {\"nested\": [1, \"x\", null, false]}");
        const QJsonObject before = file.object();
        Settings(file.path()).setString(edgeKey, QStringLiteral("right"));
        QJsonObject after = file.object();
        QCOMPARE(after.take(edgeKey), QJsonValue(QStringLiteral("right")));
        QCOMPARE(after, before);
    }

    void changedOnlyWhenTheStoredValueChanges()
    {
        const SettingsFile file;
        Settings settings(file.path());
        QSignalSpy changed(&settings, &Settings::changed);

        settings.setString(sizeKey, QStringLiteral("large"));
        settings.setString(sizeKey, QStringLiteral("large"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.takeFirst().at(0).toString(), sizeKey.toString());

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

    // Texts written together: every reader that hears of one key already reads all the new
    // values, and only the keys whose value changed are reported, each once.
    void textsWrittenTogetherAreOneChange()
    {
        const SettingsFile file;
        Settings settings(file.path());
        settings.setString(edgeKey, QStringLiteral("top"));
        settings.setNumber(sizeKey, 1);
        QList<std::pair<QString, QStringList>> heard;
        QObject::connect(&settings, &Settings::changed, [&](const QString& key) {
            heard.append({key,
                          {settings.string(edgeKey).value_or(QString()),
                           settings.string(sizeKey).value_or(QString()),
                           settings.string(seenKey).value_or(QString())}});
        });

        settings.setStrings({{edgeKey, QStringLiteral("right")},
                             {sizeKey, QStringLiteral("large")},
                             {seenKey, QString()}});
        const QStringList after{QStringLiteral("right"), QStringLiteral("large"), QString()};
        QCOMPARE(heard, (QList<std::pair<QString, QStringList>>{{edgeKey.toString(), after},
                                                                {sizeKey.toString(), after},
                                                                {seenKey.toString(), after}}));
        QCOMPARE(file.object().value(sizeKey), QJsonValue(QStringLiteral("large")));

        heard.clear();
        settings.setStrings(
            {{edgeKey, QStringLiteral("right")}, {sizeKey, QStringLiteral("full")}});
        QCOMPARE(heard.size(), 1);
        QCOMPARE(heard.first().first, sizeKey.toString());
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
        settings.setNumber(positionKey, 0.3);
        QSignalSpy changed(&settings, &Settings::changed);
        QTest::ignoreMessage(QtWarningMsg, "vorla.dock.verticalPosition: a number that is not "
                                           "finite is not saved");
        settings.setNumber(positionKey, value);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(settings.number(positionKey), 0.3);
        QCOMPARE(Settings(file.path()).number(positionKey), 0.3);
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
        QVERIFY(!settings.contains(edgeKey));
        QCOMPARE(settings.string(edgeKey), std::nullopt);
    }

    void writeReplacesAFileThatIsNotAnObject()
    {
        const SettingsFile file;
        file.write("[1, 2]");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not a JSON object"));
        Settings settings(file.path());
        settings.setString(sizeKey, QStringLiteral("large"));
        QCOMPARE(file.object(), QJsonObject({{sizeKey.toString(), QStringLiteral("large")}}));
    }

    void saveFailureIsLoggedOnce_data()
    {
        QTest::addColumn<bool>("folderInPlace");
        QTest::newRow("a folder in place of the file") << true;
        QTest::newRow("a read-only folder") << false;
    }

    // Said once, not at every change, until a write works again; never with a value.
    void saveFailureIsLoggedOnce()
    {
        QFETCH(bool, folderInPlace);
        if (!folderInPlace && ::geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        const SettingsFile file;
        const QByteArray folder = QFile::encodeName(QFileInfo(file.path()).absolutePath());
        const auto block = [&] {
            if (folderInPlace) {
                QFile::remove(file.path());
                QVERIFY(QDir().mkdir(file.path()));
            } else {
                QCOMPARE(::chmod(folder.constData(), 0500), 0);
            }
        };
        const auto unblock = [&] {
            if (folderInPlace)
                QDir().rmdir(file.path());
            else
                ::chmod(folder.constData(), 0700);
        };
        const auto restore = qScopeGuard([&] {
            unblock();
            qInstallMessageHandler(nullptr);
        });
        settingsWarnings().clear();
        qInstallMessageHandler(keepSettingsWarnings);

        block();
        Settings settings(file.path());
        settings.setString(sizeKey, QStringLiteral("member-choice"));
        settings.setNumber(positionKey, 0.25);
        settings.setBoolean(seenKey, true);
        settings.remove(sizeKey);
        QCOMPARE(settingsWarnings().size(), 1);
        QVERIFY(settingsWarnings().first().contains(file.path()));
        QVERIFY(!settingsWarnings().first().contains(QStringLiteral("member-choice")));

        unblock();
        settings.setString(edgeKey, QStringLiteral("right"));
        QCOMPARE(file.object().value(edgeKey), QJsonValue(QStringLiteral("right")));
        QCOMPARE(settingsWarnings().size(), 1);

        block();
        settings.setString(edgeKey, QStringLiteral("top"));
        settings.setString(edgeKey, QStringLiteral("right"));
        QCOMPARE(settingsWarnings().size(), 2);
    }

    void emptyFileIsAnEmptyStore()
    {
        const SettingsFile file;
        file.write("\n");
        Settings settings(file.path());
        QCOMPARE(settings.status(), QSettings::NoError);
        settings.setString(edgeKey, QStringLiteral("right"));
        QCOMPARE(file.object().value(edgeKey), QJsonValue(QStringLiteral("right")));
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
            settings.setString(sizeKey, QStringLiteral("full"));
        }
        QCOMPARE(Settings().string(sizeKey), QStringLiteral("full"));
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
