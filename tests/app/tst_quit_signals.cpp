#include "platform/QuitSignals.h"

#include "config/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

using VorlaShell::QuitSignals;

namespace {

// The child: "quit" on standard input quits as the menu does. Its teardown waits for "go" on
// standard input, up to 20 s, so a signal can reach it while it quits.
int runChild(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QuitSignals quitSignals;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char line[16] = {};
        if (::read(STDIN_FILENO, line, sizeof line - 1) <= 0)
            input.setEnabled(false);
        else if (std::strncmp(line, "quit", 4) == 0)
            QCoreApplication::quit();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&input] {
        input.setEnabled(false);
        std::printf("quitting\n");
        std::fflush(stdout);
        pollfd in{STDIN_FILENO, POLLIN, 0};
        char line[16] = {};
        if (::poll(&in, 1, 20'000) == 1 && ::read(STDIN_FILENO, line, sizeof line - 1) > 0 &&
            std::strncmp(line, "go", 2) == 0)
            std::printf("torn down\n");
        std::fflush(stdout);
    });
    QTimer::singleShot(0, [] {
        std::printf("ready %d\n", int(::getpid()));
        std::fflush(stdout);
    });
    return QCoreApplication::exec();
}

// The saving child: it saves a counter on each turn of its event loop, saying which value
// each save wrote, until a signal quits it.
int runSaver(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QuitSignals quitSignals;
    VorlaCore::Settings settings(QString::fromLocal8Bit(argv[2]));
    int value = 0;
    QTimer saving;
    QObject::connect(&saving, &QTimer::timeout, [&] {
        settings.setNumber(u"counter", ++value);
        std::printf("saved %d\n", value);
        std::fflush(stdout);
    });
    saving.start(0);
    return QCoreApplication::exec();
}

// Reads lines into `seen` until one starts with `start`.
bool waitForLine(QProcess& process, QByteArrayList& seen, const QByteArray& start,
                 QByteArray* line = nullptr)
{
    // Only a bound against a hang: the sanitizer build on a loaded machine takes over ten
    // seconds to start the child.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30'000) {
        while (process.canReadLine()) {
            const QByteArray read = process.readLine().trimmed();
            seen.append(read);
            if (read.startsWith(start)) {
                if (line)
                    *line = read;
                return true;
            }
        }
        process.waitForReadyRead(500);
    }
    return false;
}

} // namespace

class TestQuitSignals : public QObject {
    Q_OBJECT
private slots:
    void eachSignalQuitsTheEventLoop_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void eachSignalQuitsTheEventLoop()
    {
        QFETCH(int, signal);
        struct sigaction before {};
        ::sigaction(signal, nullptr, &before);
        {
            QuitSignals quitSignals;
            QSignalSpy received(&quitSignals, &QuitSignals::received);
            int aboutToQuit = 0;
            const QMetaObject::Connection teardown =
                connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                        [&] { ++aboutToQuit; });
            QTimer::singleShot(0, [signal] { std::raise(signal); });
            // Not through the quit path: the loop ends with another status.
            QTimer::singleShot(5000, [] { QCoreApplication::exit(3); });
            const int status = QCoreApplication::exec();
            disconnect(teardown);
            QCOMPARE(status, 0);
            QCOMPARE(aboutToQuit, 1);
            QCOMPARE(received.size(), 1);
            QCOMPARE(received.first().first().toInt(), signal);
        }
        // The earlier handler is back.
        struct sigaction after {};
        ::sigaction(signal, nullptr, &after);
        QCOMPARE(reinterpret_cast<void*>(after.sa_handler),
                 reinterpret_cast<void*>(before.sa_handler));
    }

    // A signal that arrives while the program starts is read inside a nested loop (the
    // keyring's), where a quit does nothing: the application's loop, once it runs, ends all
    // the same, with its teardown.
    void aSignalDuringTheStartQuitsOnceTheLoopRuns()
    {
        QuitSignals quitSignals;
        QSignalSpy received(&quitSignals, &QuitSignals::received);
        int aboutToQuit = 0;
        const QMetaObject::Connection teardown = connect(
            QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [&] { ++aboutToQuit; });
        std::raise(SIGTERM);
        QEventLoop starting;
        QTimer::singleShot(200, &starting, &QEventLoop::quit);
        starting.exec();
        QCOMPARE(received.size(), 1);

        quitSignals.quitWhenTheLoopRuns();
        // Not through the quit path: the loop ends with another status.
        QTimer::singleShot(5000, [] { QCoreApplication::exit(3); });
        const int status = QCoreApplication::exec();
        disconnect(teardown);
        QCOMPARE(status, 0);
        QCOMPARE(aboutToQuit, 1);
    }

    // A signal in the middle of the program's saves ends it once the save under way is done:
    // the file holds the last value saved, and nothing of the save stays behind.
    void aSignalLetsTheSaveUnderWayFinish()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString file = folder.filePath(u"settings.json"_qs);
        QProcess saver;
        saver.start(QCoreApplication::applicationFilePath(), {u"--saver"_qs, file});
        QVERIFY(saver.waitForStarted());
        QByteArrayList seen;
        QVERIFY(waitForLine(saver, seen, "saved 50"));
        QCOMPARE(::kill(pid_t(saver.processId()), SIGTERM), 0);
        QVERIFY(saver.waitForFinished(30'000));
        QCOMPARE(saver.exitStatus(), QProcess::NormalExit);
        QCOMPARE(saver.exitCode(), 0);
        while (saver.canReadLine())
            seen.append(saver.readLine().trimmed());
        const int last = seen.last().mid(6).toInt();
        QVERIFY(last >= 50);
        QCOMPARE(VorlaCore::Settings(file).number(u"counter"), double(last));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{u"settings.json"_qs});
    }

    void aSignalWhileQuittingEndsTheProcess_data()
    {
        QTest::addColumn<int>("first");  // 0: the child quits as the menu does
        QTest::addColumn<int>("second"); // 0: none, the teardown finishes
        QTest::addColumn<QByteArray>("ending");
        QTest::newRow("SIGTERM alone") << SIGTERM << 0 << QByteArray("status 0");
        QTest::newRow("SIGTERM, then SIGTERM")
            << SIGTERM << SIGTERM << QByteArray("status ") + QByteArray::number(128 + SIGTERM);
        QTest::newRow("SIGHUP, then SIGINT")
            << SIGHUP << SIGINT << QByteArray("status ") + QByteArray::number(128 + SIGINT);
        QTest::newRow("SIGINT, then SIGHUP")
            << SIGINT << SIGHUP << QByteArray("status ") + QByteArray::number(128 + SIGHUP);
        QTest::newRow("menu quit, then SIGTERM")
            << 0 << SIGTERM << QByteArray("status ") + QByteArray::number(128 + SIGTERM);
    }

    void aSignalWhileQuittingEndsTheProcess()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(QByteArray, ending);
        // The shell reports how the child ended: its status, or 128 and the signal.
        QProcess shell;
        shell.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"), QStringLiteral("\"$0\" --child; echo \"status $?\""),
                     QCoreApplication::applicationFilePath()});
        QVERIFY(shell.waitForStarted());
        QByteArrayList seen;
        QByteArray ready;
        QVERIFY(waitForLine(shell, seen, "ready ", &ready));
        const auto pid = pid_t(ready.mid(6).toInt());
        QVERIFY(pid > 0);

        if (first != 0)
            QCOMPARE(::kill(pid, first), 0);
        else
            shell.write("quit\n");
        QVERIFY(waitForLine(shell, seen, "quitting"));
        if (second != 0)
            QCOMPARE(::kill(pid, second), 0);
        else
            shell.write("go\n");
        QByteArray line;
        QVERIFY(waitForLine(shell, seen, "status ", &line));
        QCOMPARE(line, ending);
        QVERIFY(shell.waitForFinished(5000));
        // A second signal ends it at once: the teardown never finishes.
        QCOMPARE(seen.contains("torn down"), second == 0);
    }
};

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--saver") == 0)
        return runSaver(argc, argv);
    QCoreApplication app(argc, argv);
    TestQuitSignals test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quit_signals.moc"
