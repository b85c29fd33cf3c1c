// The built program, signed in against the fake service, ended by a signal while it records:
// it tears down as a quit from its menu does; killed outright, the next start clears up.

#include "vault/SessionVault.h"

#include "DesktopAudio.h"
#include "DesktopSession.h"
#include "FakeService.h"
#include "Fixtures.h"
#include "ProgramHome.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <chrono>
#include <csignal>
#include <optional>

using namespace std::chrono_literals;
using VorlaTest::FakeService;
using VorlaTest::ScriptedResponse;
using VorlaTest::storedSession;

namespace {

// The id here and in webchatPath must stay the same: the chat's history is served under the path
// of this one agent.
const QByteArray agentsBody =
    R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"Assistant","runtime":"assistant",)"
    R"("createdByCurrentUser":true}])";
const QByteArray webchatPath = "/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e/webchat";

// Blocks until xdotool has ended; false if it could not be started or reported a failure.
bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// The keys stay down on the display after xdotool exits, until a second call with false lets them
// up.
bool holdChord(bool down)
{
    return xdotool({down ? QStringLiteral("keydown") : QStringLiteral("keyup"),
                    QStringLiteral("ctrl"), QStringLiteral("super")});
}

} // namespace

class TestDesktopQuit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void cleanup()
    {
        // Runs after each row, failed ones too. A chord left down would still be held when the
        // next row starts.
        holdChord(false);
        // Nothing of the session stays in the member's keyring.
        VorlaShell::SessionVault::save(nullptr);
        // The keyring is emptied with a delay, so this waits until no session can be read back and
        // the next test starts without one.
        QVERIFY(QTest::qWaitFor([] { return !storedSession(); }, 10'000));
    }

    void aSignalWhileRecordingTearsDown_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
        // No teardown at all: the next start deletes what it left.
        QTest::newRow("SIGKILL") << SIGKILL;
    }

    void aSignalWhileRecordingTearsDown()
    {
#ifndef VORLA_TEST_PROGRAM
        QSKIP("built without the program");
#else
        QFETCH(int, signal);
        FakeService service;
        service.serveTls();
        service.route("GET", "/api/v1/me",
                      ScriptedResponse::json(200, VorlaTest::fixtureBytes("wire/identity.json")));
        service.route("GET", "/api/v1/agents", ScriptedResponse::json(200, agentsBody));
        service.route("GET", webchatPath + "/history",
                      ScriptedResponse::json(200, R"({"messages":[]})"));
        // How each chat socket ended: the close code the service saw.
        QList<int> closeCodes;
        // Connected before the program starts, so its first chat socket is not missed. Each socket
        // adds one code when it disconnects, so an empty list means that none has closed yet.
        connect(&service, &FakeService::webSocketConnected, this, [&](QWebSocket* socket) {
            connect(socket, &QWebSocket::disconnected, this,
                    [&closeCodes, socket] { closeCodes.append(int(socket->closeCode())); });
            socket->sendTextMessage(QStringLiteral(R"({"type":"ready","watermark":"wm_1"})"));
        });

        // Settings of its own, so the tour it has seen stays out of the other tests.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString recordings = home.filePath(QStringLiteral("recordings"));
        QVERIFY(QDir().mkpath(recordings));
        // Starts from the full environment, so the program still reaches the display, keyring and
        // sound server; only the config directory is replaced.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           home.filePath(QStringLiteral("config")));
        // A microphone of its own on the session's sound server.
        VorlaTest::PipeMicrophone microphone(
            QStringLiteral("vorla_quit_mic_%1").arg(QCoreApplication::applicationPid()));
        QVERIFY(microphone.loaded());
        // The name ends in this process's id, which keeps parallel runs on one sound server apart.
        // The device must be listed before the program is started with it.
        QTRY_VERIFY_WITH_TIMEOUT(VorlaTest::deviceListed(microphone.id()), 5000);
        QProcess program;
        // A failed check returns from the test at once; the guard then kills the program, so it
        // does not go on recording into the next row.
        const auto ended = qScopeGuard([&] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished(5000);
            }
        });
        // Used for both launches: the restart after SIGKILL must get the same recordings folder to
        // find the file left there.
        const QStringList arguments{
            QStringLiteral("--endpoint"),        service.origin(),
            QStringLiteral("--recordings"),      recordings,
            QStringLiteral("--microphone"),      QString::fromUtf8(microphone.id()),
            QStringLiteral("--onboarding-seen"), QStringLiteral("--signed-in")};
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(VORLA_TEST_PROGRAM), arguments);
        QVERIFY(program.waitForStarted());

        // Signed in: the session restored from the keyring opens the chat socket.
        QTRY_VERIFY_WITH_TIMEOUT(
            !service.webSockets().empty() || program.state() != QProcess::Running, 20'000);
        // The wait above also ends when the program dies, so an early exit fails here without
        // using up the 20 seconds.
        QCOMPARE(program.state(), QProcess::Running);
        QTRY_VERIFY_WITH_TIMEOUT(!service.requestsTo("/api/v1/agents").isEmpty(), 10'000);
        // Held: the recording's file appears.
        const QDir folder(recordings);
        QVERIFY(holdChord(true));
        QTRY_VERIFY_WITH_TIMEOUT(!folder.entryList(QDir::Files).isEmpty(), 10'000);
        // No socket has closed so far, so a code that turns up later comes from the teardown.
        QVERIFY(closeCodes.isEmpty());

        // The chord is still down, so the signal arrives in the middle of a recording.
        QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
        QVERIFY(program.waitForFinished(15'000));
        if (signal == SIGKILL) {
            // SIGKILL cannot be caught, so the unfinished recording is still in the folder, and
            // the restart has something to delete.
            QCOMPARE(folder.entryList(QDir::Files).size(), 1);
            // Let up before the restart, so the next program does not start with the chord held.
            QVERIFY(holdChord(false));
            QProcess next;
            const auto nextEnded = qScopeGuard([&] {
                if (next.state() != QProcess::NotRunning) {
                    next.kill();
                    next.waitForFinished(5000);
                }
            });
            next.setProcessEnvironment(environment);
            next.setProcessChannelMode(QProcess::ForwardedChannels);
            next.start(QStringLiteral(VORLA_TEST_PROGRAM), arguments);
            QVERIFY(next.waitForStarted());
            // Hidden files count here as well, so a leftover with a leading dot would keep this
            // waiting.
            QTRY_VERIFY_WITH_TIMEOUT(folder.entryList(QDir::Files | QDir::Hidden).isEmpty() ||
                                         next.state() != QProcess::Running,
                                     20'000);
            QCOMPARE(next.state(), QProcess::Running);
            // The restarted program is ended by SIGTERM and must exit with 0, so clearing up has
            // not spoilt its own teardown.
            QCOMPARE(::kill(pid_t(next.processId()), SIGTERM), 0);
            QVERIFY(next.waitForFinished(15'000));
            QCOMPARE(next.exitCode(), 0);
            // The checks below are for an orderly end, which a killed process does not have.
            return;
        }
        // A process that dies of a signal's default action is reported as CrashExit. NormalExit
        // with code 0 shows that the program caught the signal and left by itself.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // The recording discarded, the conversation stopped as the program going away.
        QCOMPARE(folder.entryList(QDir::Files), QStringList());
        // Exactly one code, 1001, so one chat socket was opened and closed. Polled, because the
        // service may read the close only after the process has ended.
        QTRY_COMPARE_WITH_TIMEOUT(closeCodes,
                                  QList<int>{int(QWebSocketProtocol::CloseCodeGoingAway)}, 5000);
#endif
    }
};

VORLA_DESKTOP_TEST_MAIN(TestDesktopQuit, QApplication)
#include "tst_desktop_quit.moc"
