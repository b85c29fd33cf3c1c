/*
 * Tests the Settings store, which keeps typed values in a JSON file, and the two names that
 * VorlaAppIdentity reads from a JSON object. Most tests prepare a file through SettingsFile, open
 * Settings on its path, and then compare typed reads, the changed signal, the status, logged
 * warnings and the file on disk. Warnings are gathered in one list shared by the process, through
 * a message handler that a test installs for a while. The program is also its own child process:
 * started with --saver it saves without end, so that a test can kill it in the middle.
 */
#include "config/AppIdentity.h"
#include "config/Settings.h"

#include "FifoDeadline.h"
#include "SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace VorlaCore;
using VorlaTest::SettingsFile;

namespace {

// Keys as the program stores them; the settings treat every key alike.
constexpr QStringView sizeKey = u"vorla.notch.chatSize";
constexpr QStringView edgeKey = u"vorla.dock.edge";
constexpr QStringView positionKey = u"vorla.dock.verticalPosition";
constexpr QStringView seenKey = u"vorla.onboarding.seen";

// A message handler is a plain function that can capture nothing, so it reaches its list through
// this function. The list is made at first use and shared by the tests.
QStringList& settingsWarnings()
{
    static QStringList warnings;
    return warnings;
}

// Keeps only warnings of the settings' own category. Other messages are dropped while this handler
// is installed, so a test that uses it won't show them.
void keepSettingsWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && QByteArrayView(context.category) == "ai.vorla.desktop.settings")
        settingsWarnings().append(text);
}

// Collects the settings' warnings while it lives.
struct KeptWarnings {
    // The list is emptied before the handler goes in, so lines() starts without the warnings of
    // earlier tests. The handler is process-wide: two collectors alive at once would share the
    // list, and the first to go would stop both.
    KeptWarnings()
    {
        settingsWarnings().clear();
        qInstallMessageHandler(keepSettingsWarnings);
    }
    ~KeptWarnings() { qInstallMessageHandler(nullptr); }
    // A copy's destructor would take the handler away while the first object still collects.
    KeptWarnings(const KeptWarnings&) = delete;
    KeptWarnings& operator=(const KeptWarnings&) = delete;
    const QStringList& lines() const { return settingsWarnings(); }
};

// A listening Unix socket at `path`; false when none could be made.
bool makeSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // A name as long as the field is refused too, because the last byte has to stay zero: with a
    // field of 108 bytes the longest name is 107. The address starts zeroed, so the copied name is
    // terminated.
    if (fd < 0 || name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    // bind() creates the entry in the file system. Closing the descriptor doesn't remove it, so
    // the path stays a socket until the test deletes it.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// What takes the settings file's place: a FIFO, a socket, a device or a folder. The device is
// a null device of the test's own where the test may make one (as root): a writer that went
// through a link to /dev/null would put a regular file in the system's place. Without root,
// which cannot replace /dev/null, it is a link to it.
bool putInPlace(const QString& kind, const QString& path)
{
    // The calls below fail on a name that is taken, so the regular file has to go first.
    QFile::remove(path);
    const QByteArray name = QFile::encodeName(path);
    if (kind == u"FIFO")
        return ::mkfifo(name.constData(), 0600) == 0;
    if (kind == u"socket")
        return makeSocket(path);
    if (kind == u"device") {
        if (::geteuid() == 0)
            return ::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
        return QFile::link(QStringLiteral("/dev/null"), path);
    }
    // Any kind not named above becomes a folder.
    return QDir().mkdir(path);
}

// The child of the test of an ending in the middle of saves: it saves a counter again and
// again, saying which value each save wrote, until it is ended.
int runSaver(const char* path)
{
    // main() calls this before it makes a QCoreApplication, so the saves here run without one.
    Settings settings(QString::fromLocal8Bit(path));
    for (int value = 1;; ++value) {
        settings.setNumber(u"counter", value);
        // Printed only after the save has returned. A child killed between the two has a file one
        // ahead of its last line, and never a line ahead of its file.
        std::printf("saved %d\n", value);
        // Output to a pipe is held back in blocks. Without the flush the parent would see the
        // numbers late, and the last ones would be lost with the process.
        std::fflush(stdout);
    }
}

} // namespace

// Qt Test runs the slots in the order of their declaration. A slot whose name ends in _data
// supplies the rows for the slot of the same name, which then runs once for each row.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // Sends the standard paths to a test location before any test runs, so the default settings
    // file used further down isn't the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // A read gives a value only when the stored JSON type is the one asked for: the text "12" is
    // no number, and the number 12 is no text. A stored null counts as contained, although reading
    // it as text gives nothing.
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

        // A second object has to take its values from the file, so this proves the round trip and
        // not just the first object's memory.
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
        // With the new key taken out, the rest has to equal the earlier object, nested list, null
        // and false included.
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
        // Writing an equal value again emits nothing, so the spy holds one entry for two calls.
        settings.setString(sizeKey, QStringLiteral("large"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.takeFirst().at(0).toString(), sizeKey.toString());

        // The same text as another type is another value.
        settings.setString(u"value", QStringLiteral("1"));
        // Two signals are expected from the three writes: one for the new text "1" and one for its
        // change to the number 1. The repeated number is silent.
        settings.setNumber(u"value", 1);
        settings.setNumber(u"value", 1);
        QCOMPARE(changed.size(), 2);
        changed.clear();

        settings.remove(u"value");
        settings.remove(u"value");
        // Removing a key that isn't there is no change. Of the three removals only the first
        // emits.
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
        // The state before differs from the new texts in three ways: another text, a number in
        // place of a text, and a key that is absent.
        settings.setString(edgeKey, QStringLiteral("top"));
        settings.setNumber(sizeKey, 1);
        QList<std::pair<QString, QStringList>> heard;
        QObject::connect(&settings, &Settings::changed, [&](const QString& key) {
            // The handler reads all three keys at every signal. Were the values stored one by one,
            // the first entry would still show an old value for a later key.
            heard.append({key,
                          {settings.string(edgeKey).value_or(QString()),
                           settings.string(sizeKey).value_or(QString()),
                           settings.string(seenKey).value_or(QString())}});
        });

        // An empty text is a stored value and not a removal, so the absent key is reported as
        // changed as well.
        settings.setStrings({{edgeKey, QStringLiteral("right")},
                             {sizeKey, QStringLiteral("large")},
                             {seenKey, QString()}});
        const QStringList after{QStringLiteral("right"), QStringLiteral("large"), QString()};
        QCOMPARE(heard, (QList<std::pair<QString, QStringList>>{{edgeKey.toString(), after},
                                                                {sizeKey.toString(), after},
                                                                {seenKey.toString(), after}}));
        QCOMPARE(file.object().value(sizeKey), QJsonValue(QStringLiteral("large")));

        // The edge is written with the value it already has, so only the size, from "large" to
        // "full", is reported.
        heard.clear();
        settings.setStrings(
            {{edgeKey, QStringLiteral("right")}, {sizeKey, QStringLiteral("full")}});
        QCOMPARE(heard.size(), 1);
        QCOMPARE(heard.first().first, sizeKey.toString());
    }

    void nonFiniteNumberIsNotWritten_data()
    {
        QTest::addColumn<double>("value");
        // JSON can't express these three values.
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity();
    }

    void nonFiniteNumberIsNotWritten()
    {
        QFETCH(double, value);
        const SettingsFile file;
        Settings settings(file.path());
        // A good value comes first, so the test can see that a refused write leaves it alone, both
        // in memory and in the file.
        settings.setNumber(positionKey, 0.3);
        QSignalSpy changed(&settings, &Settings::changed);
        // Has to be announced before the write that logs it. It is also a check: the test fails if
        // the message never comes.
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
        // This one is valid JSON with the right key inside, but its top level is a list, so the
        // key must not be found.
        QTest::newRow("list") << QByteArray("[{\"vorla.dock.edge\": \"right\"}]");
        QTest::newRow("broken") << QByteArray("{\"vorla.dock.edge\": \"right\"");
        QTest::newRow("ini") << QByteArray("[General]\nvorla.dock.edge=right\n");
    }

    void fileThatIsNotAnObjectReadsAsDefaults()
    {
        QFETCH(QByteArray, text);
        const SettingsFile file;
        file.write(text);
        // The file is read and the warning logged while the object is constructed, so the message
        // is announced ahead of it.
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(file.path() + " is not a JSON object; every setting takes its default"));
        const Settings settings(file.path());
        QCOMPARE(settings.status(), Settings::Status::FormatError);
        QVERIFY(!settings.contains(edgeKey));
        QCOMPARE(settings.string(edgeKey), std::nullopt);
    }

    void writeReplacesAFileThatIsNotAnObject()
    {
        const SettingsFile file;
        file.write("[1, 2]");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not a JSON object"));
        Settings settings(file.path());
        // The first change writes an object with this key alone; nothing of the old list is
        // carried over.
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
        // Permission bits don't hold root back, so the save would succeed and there would be no
        // failure to log.
        if (!folderInPlace && ::geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        const SettingsFile file;
        const QByteArray folder = QFile::encodeName(QFileInfo(file.path()).absolutePath());
        // Makes saving fail, and is called twice. On the second call a real settings file exists,
        // which has to be removed before the folder can take its name.
        const auto block = [&] {
            if (folderInPlace) {
                QFile::remove(file.path());
                QVERIFY(QDir().mkdir(file.path()));
            } else {
                // Mode 0500 lets the folder be listed and entered, but no entry in it can be
                // created, renamed or removed.
                QCOMPARE(::chmod(folder.constData(), 0500), 0);
            }
        };
        const auto unblock = [&] {
            if (folderInPlace)
                QDir().rmdir(file.path());
            else
                ::chmod(folder.constData(), 0700);
        };
        // Runs on an early return from a failed check too. Otherwise the folder would stay
        // read-only, and the handler would stay installed for the tests that follow.
        const auto restore = qScopeGuard([&] {
            unblock();
            qInstallMessageHandler(nullptr);
        });
        settingsWarnings().clear();
        qInstallMessageHandler(keepSettingsWarnings);

        block();
        // With a folder in place, opening it already logs the one line; with a read-only folder
        // the line comes from a save. Either way the four changes that follow bring the total to
        // exactly one.
        Settings settings(file.path());
        settings.setString(sizeKey, QStringLiteral("member-choice"));
        settings.setNumber(positionKey, 0.25);
        settings.setBoolean(seenKey, true);
        settings.remove(sizeKey);
        QCOMPARE(settingsWarnings().size(), 1);
        QVERIFY(settingsWarnings().first().contains(file.path()));
        QVERIFY(!settingsWarnings().first().contains(QStringLiteral("member-choice")));

        // A save that works logs nothing, but it ends the silence: the next failure may be logged
        // again.
        unblock();
        settings.setString(edgeKey, QStringLiteral("right"));
        QCOMPARE(file.object().value(edgeKey), QJsonValue(QStringLiteral("right")));
        QCOMPARE(settingsWarnings().size(), 1);

        block();
        // Two more failing changes add a single line, so the total goes from 1 to 2.
        settings.setString(edgeKey, QStringLiteral("top"));
        settings.setString(edgeKey, QStringLiteral("right"));
        QCOMPARE(settingsWarnings().size(), 2);
    }

    // Opening a FIFO waits for a writer; a device may act on being opened. Anything that is not
    // a regular file is refused without being opened, as a folder is: every setting takes its
    // default, one log line says why, and the program runs on. It is left in place: changes
    // last until quit, without another line.
    void fileThatIsNotARegularFileIsRefusedWithoutWaiting_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << u"FIFO"_qs;
        QTest::newRow("socket") << u"socket"_qs;
        QTest::newRow("device") << u"device"_qs;
        QTest::newRow("folder") << u"folder"_qs;
    }
    void fileThatIsNotARegularFileIsRefusedWithoutWaiting()
    {
        QFETCH(QString, kind);
        const SettingsFile file;
        QVERIFY(putInPlace(kind, file.path()));
        // The first call removes a FIFO, socket, device or link, the second a folder. The one that
        // doesn't fit fails without harm.
        const auto cleanUp = qScopeGuard([&] {
            QFile::remove(file.path());
            QDir().rmdir(file.path());
        });
        const KeptWarnings warnings;
        // Optional, so that the object can be constructed inside the watched call, where opening
        // might block, and still be examined after it.
        std::optional<Settings> settings;
        QVERIFY(VorlaTest::endsWithoutWaitingOn(file.path(), [&] {
            settings.emplace(file.path());
            settings->setString(edgeKey, QStringLiteral("right"));
            settings->remove(sizeKey);
            settings->setBoolean(seenKey, true);
        }));
        // The whole list is compared: one line from opening, and none from the three changes.
        QCOMPARE(warnings.lines(), QStringList{file.path() + u" is not a regular file; every "
                                                             "setting takes its default"_qs});
        QCOMPARE(settings->status(), Settings::Status::AccessError);
        // The changes can't reach the file, but the object still answers with them.
        QCOMPARE(settings->string(edgeKey), QStringLiteral("right"));
        QCOMPARE(settings->boolean(seenKey), true);
        // QFileInfo follows links, so a device made as a link also counts as existing and not
        // regular. The two checks after this one make sure that the folder is still a folder and
        // the link still a link, and not something a save put there.
        QVERIFY(QFileInfo(file.path()).exists() && !QFileInfo(file.path()).isFile());
        QCOMPARE(QFileInfo(file.path()).isDir(), kind == u"folder");
        QCOMPARE(QFileInfo(file.path()).isSymLink(), kind == u"device" && ::geteuid() != 0);
    }

    // A FIFO put in the file's place while the program runs does not stop a change either.
    void fifoAfterTheStartDoesNotStopAChange()
    {
        const SettingsFile file("\"vorla.dock.edge\": \"top\"");
        // Opened while the path is still a regular file, so the FIFO is first met by the change
        // and not by the start.
        std::optional<Settings> settings(std::in_place, file.path());
        QVERIFY(putInPlace(u"FIFO"_qs, file.path()));
        const auto cleanUp = qScopeGuard([&] { QFile::remove(file.path()); });
        // Collected only from here on, so the one line expected below belongs to the change.
        const KeptWarnings warnings;
        QVERIFY(VorlaTest::endsWithoutWaitingOn(
            file.path(), [&] { settings->setString(edgeKey, QStringLiteral("right")); }));
        QCOMPARE(settings->string(edgeKey), QStringLiteral("right"));
        QCOMPARE(warnings.lines().size(), 1);
        QVERIFY(warnings.lines().first().contains(u"is not a regular file"_qs));
    }

    // Settings are a few hundred bytes. A file above the limit is not read at all: all
    // defaults, one log line, and the next change replaces it with the settings alone, so no
    // change has to rewrite it. One at the limit is read.
    void largeFileIsNotRead_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("read");
        // The limit itself is still allowed; one byte more is refused. The expected message below
        // gives it as 1048576 bytes.
        QTest::newRow("at the limit") << Settings::sizeLimit << true;
        QTest::newRow("one byte over") << Settings::sizeLimit + 1 << false;
        QTest::newRow("50 MB") << qint64(50'000'000) << false;
    }
    void largeFileIsNotRead()
    {
        QFETCH(qint64, size);
        QFETCH(bool, read);
        const QByteArray start = "{\"vorla.dock.edge\": \"right\", \"padding\": \"";
        const QByteArray end = "\"}";
        // Pads the text to exactly the wanted size. The start has 41 bytes and the end 2, so at
        // the limit of 1048576 the padding is 1048533 bytes.
        QByteArray text = start + QByteArray(size - start.size() - end.size(), 'x') + end;
        QCOMPARE(text.size(), size);
        const SettingsFile file;
        file.write(text);
        // Gives back up to 50 MB before the settings open the file.
        text.clear();
        const KeptWarnings warnings;
        Settings settings(file.path());
        QCOMPARE(settings.string(edgeKey),
                 read ? std::optional(QStringLiteral("right")) : std::nullopt);
        // A file that is too large has the same status as one that can't be parsed; only the log
        // line tells them apart.
        QCOMPARE(settings.status(),
                 read ? Settings::Status::NoError : Settings::Status::FormatError);
        QCOMPARE(warnings.lines(),
                 read ? QStringList()
                      : QStringList{file.path() + u" is larger than 1048576 bytes; every setting "
                                                  "takes its default"_qs});
        settings.setString(sizeKey, QStringLiteral("large"));
        // A refused file is replaced by the new key alone and ends below 1000 bytes. One that was
        // read keeps its padding and stays at about a megabyte.
        QCOMPARE(QFileInfo(file.path()).size() < 1000, !read);
        QCOMPARE(file.object().value(sizeKey), QJsonValue(QStringLiteral("large")));
        QCOMPARE(warnings.lines().size(), read ? 0 : 1);
    }

    // Another program that edits the file while the program runs keeps its changes: the next
    // change is written over the file as it is then.
    void changesOfAnotherProgramStay()
    {
        const SettingsFile file("\"vorla.dock.edge\": \"top\"");
        Settings settings(file.path());
        // Written behind the back of the open object, which has read only the edge so far. The
        // change that follows has to pick up the new member from the file instead of writing back
        // its older state.
        file.write("{\"vorla.dock.edge\": \"top\", \"vorla.notch.glass\": \"dark\"}");
        settings.setString(sizeKey, QStringLiteral("large"));
        QCOMPARE(file.object(), QJsonObject({{edgeKey.toString(), QStringLiteral("top")},
                                             {u"vorla.notch.glass"_qs, QStringLiteral("dark")},
                                             {sizeKey.toString(), QStringLiteral("large")}}));
        // The member that came from outside can be read from the object too, once a change has
        // merged it.
        QCOMPARE(settings.string(u"vorla.notch.glass"), QStringLiteral("dark"));
    }

    // A program ended in the middle of its saves (a signal with no handler yet, as at its very
    // start, or SIGKILL) leaves a whole file with one of the values it saved, and no lock that
    // the next start would meet.
    void anEndInTheMiddleOfSavesLeavesAWholeFileAndNoLock_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGKILL") << SIGKILL;
    }
    void anEndInTheMiddleOfSavesLeavesAWholeFileAndNoLock()
    {
        QFETCH(int, signal);
        const SettingsFile file;
        // A file of some size keeps each save busy for a while.
        QJsonObject padding;
        for (int i = 0; i < 2000; ++i)
            padding.insert(u"key %1"_qs.arg(i), u"a value of some length, %1"_qs.arg(i));
        file.write(QJsonDocument(padding).toJson());
        QProcess saver;
        // Starts this same program again; main() sees --saver and goes into the endless save loop
        // instead of the tests.
        saver.start(QCoreApplication::applicationFilePath(), {u"--saver"_qs, file.path()});
        QVERIFY(saver.waitForStarted());
        int last = 0;
        // Ended after its hundredth save, at a moment of its own.
        while (last < 100 && saver.waitForReadyRead(30'000)) {
            while (saver.canReadLine()) {
                const QByteArray line = saver.readLine().trimmed();
                QVERIFY(line.startsWith("saved "));
                // "saved " is 6 characters long, so "saved 137" gives 137.
                last = line.mid(6).toInt();
            }
        }
        QVERIFY(last >= 100);
        QCOMPARE(::kill(pid_t(saver.processId()), signal), 0);
        QVERIFY(saver.waitForFinished(10'000));
        // CrashExit means that the signal ended the child; a child that had returned by itself
        // would show NormalExit.
        QCOMPARE(saver.exitStatus(), QProcess::CrashExit);
        // Takes in the lines printed between the last read and the signal. Without them the
        // reported number could lag behind the file by many saves.
        while (saver.canReadLine())
            last = saver.readLine().trimmed().mid(6).toInt();

        const QStringList left = QDir(QFileInfo(file.path()).path()).entryList(QDir::Files);
        // A lock file left behind would be met by the next start, so it is looked for by name; the
        // message lists what was found.
        QVERIFY2(!left.contains(u"settings.json.lock"_qs), qPrintable(left.join(u", ")));
        const QJsonObject saved = file.object();
        // The 2000 padding members plus the counter: a file cut short or written anew would have
        // fewer.
        QCOMPARE(saved.size(), padding.size() + 1);
        // The save it was ended in was either whole or not made at all.
        const int counter = saved.value(u"counter").toInt();
        // If the child dies after save 137 but before printing it, the last report is 136 and the
        // file holds 137. Any other distance means a lost or broken save.
        QVERIFY2(counter == last || counter == last + 1,
                 qPrintable(u"%1 saved, %2 reported"_qs.arg(counter).arg(last)));
    }

    void emptyFileIsAnEmptyStore()
    {
        const SettingsFile file;
        // Blank space alone counts as an empty store and not as a malformed file, so the status is
        // NoError.
        file.write("\n");
        Settings settings(file.path());
        QCOMPARE(settings.status(), Settings::Status::NoError);
        settings.setString(edgeKey, QStringLiteral("right"));
        QCOMPARE(file.object().value(edgeKey), QJsonValue(QStringLiteral("right")));
    }

    void programFileLivesInTheConfigurationDirectory()
    {
        const QString directory =
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        // Makes sure that the test location is in force before the lines below delete the file at
        // the default path.
        QVERIFY(directory.contains(QStringLiteral(".qttest")));
        QCOMPARE(Settings::defaultFileName(), directory + QStringLiteral("/settings.json"));
        // A file left by an earlier run that was broken off would otherwise be read here.
        QFile::remove(Settings::defaultFileName());
        {
            Settings settings;
            QCOMPARE(settings.fileName(), Settings::defaultFileName());
            settings.setString(sizeKey, QStringLiteral("full"));
        }
        // A new object without a path finds the value again, so reading and writing agree on the
        // default file.
        QCOMPARE(Settings().string(sizeKey), QStringLiteral("full"));
        QVERIFY(QFile::remove(Settings::defaultFileName()));
    }

    void displayName_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QByteArray("{\"CFBundleDisplayName\": \"Vorla Beta\"}")
                              << QStringLiteral("Vorla Beta");
        // An empty text is still a text and is taken as it stands. The fallback is for a missing
        // key or a value of another type. QCOMPARE treats an empty and a null QString as equal.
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
        // A value of another type is treated like a missing one and gives "staging", so production
        // has to be named outright.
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

// Written out by hand because the --saver branch has to come before Qt Test, which would take the
// argument for one of its own options. Exactly three arguments are needed, the last being the path
// of the settings file.
int main(int argc, char* argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--saver") == 0)
        return runSaver(argv[2]);
    QCoreApplication app(argc, argv);
    TestSettings test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_settings.moc"
