// The built program, signed in against the fake service, launched a second time while it still
// starts: the chat that second launch opens shows its page once the page has loaded, in the
// panel, on the test desktop's screen.

#include "app/SingleInstance.h"
#include "vault/SessionVault.h"

#include "DesktopSession.h"
#include "FakeService.h"
#include "Fixtures.h"
#include "ProgramHome.h"
#include "ShellModelFixture.h"

#include <QApplication>
#include <QColor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWebSocket>

#include <chrono>

using namespace std::chrono_literals;
using VorlaTest::FakeService;
using VorlaTest::ScriptedResponse;
using VorlaTest::storedSession;

namespace {

const QByteArray& agentsBody = VorlaTest::ShellModelFixture::agentsBody;
const QByteArray webchatPath = "/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e/webchat";
// The page is one colour from edge to edge, which no other part of the panel has.
const QColor pageColour(255, 0, 255);
const QByteArray chatPage = R"(<!doctype html><html><head><title>Chat</title></head>
<body style="margin:0;background:#ff00ff;height:100vh"></body></html>)";

QColor screenColour(QPoint point)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, point.x(), point.y(), 1, 1)
        .toImage()
        .pixelColor(0, 0);
}

} // namespace

class TestDesktopLaunch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void cleanup()
    {
        // Nothing of the session stays in the member's keyring.
        VorlaShell::SessionVault::save(nullptr);
        QVERIFY(QTest::qWaitFor([] { return !storedSession(); }, 10'000));
    }

    // The second launch comes before the chat's view exists (the session is still being
    // opened): the chat opens at once, and the view that comes later shows in it.
    void aLaunchDuringStartUpShowsThePage()
    {
#ifndef VORLA_TEST_PROGRAM
        QSKIP("built without the program");
#else
        FakeService service;
        service.serveTls();
        // Slow to answer, so the second launch comes while the program still opens the
        // session, before the chat has a view.
        ScriptedResponse identity =
            ScriptedResponse::json(200, VorlaTest::fixtureBytes("wire/identity.json"));
        identity.delay = 3s;
        service.route("GET", "/api/v1/me", identity);
        service.route("GET", "/api/v1/agents", ScriptedResponse::json(200, agentsBody));
        service.route("GET", webchatPath + "/history",
                      ScriptedResponse::json(200, R"({"messages":[]})"));
        service.route("GET", "/agent", ScriptedResponse::html(chatPage));
        connect(&service, &FakeService::webSocketConnected, this, [](QWebSocket* socket) {
            socket->sendTextMessage(QStringLiteral(R"({"type":"ready","watermark":"wm_1"})"));
        });

        // A home of its own: settings with the tour seen, and the web engine trusting the fake
        // service's certificate.
        const VorlaTest::ProgramHome home;
        QVERIFY(home.ready());
        QProcessEnvironment environment = home.environment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const QStringList arguments{u"--endpoint"_qs, service.origin(), u"--onboarding-seen"_qs,
                                    u"--signed-in"_qs};

        QProcess program;
        const auto ended = qScopeGuard([&] { VorlaTest::stopProcess(program); });
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(VORLA_TEST_PROGRAM), arguments);
        QVERIFY(program.waitForStarted());
        // Running as the one instance, the session not opened yet.
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return bus->isServiceRegistered(VorlaShell::SingleInstance::serviceName) ||
                       program.state() != QProcess::Running;
            },
            20'000));
        QCOMPARE(program.state(), QProcess::Running);

        QProcess second;
        second.setProcessEnvironment(environment);
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QStringLiteral(VORLA_TEST_PROGRAM), arguments);
        QVERIFY(second.waitForFinished(20'000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(service.requestsTo("/agent").isEmpty(),
                 "the page was asked for before the second launch: nothing here races");

        QByteArray printed;
        QVERIFY(QTest::qWaitFor(
            [&] {
                printed += program.readAllStandardOutput();
                return printed.contains("chat loaded") || program.state() != QProcess::Running;
            },
            30'000));
        QCOMPARE(program.state(), QProcess::Running);

        // The chat stands open and shows the page. The window is as large as the largest
        // panel, while the chat opens large and shrinks to compact once the conversation is
        // known: the point looked at lies in the page at either size.
        const QString display = environment.value(QStringLiteral("DISPLAY"));
        QVERIFY(QTest::qWaitFor([&] { return VorlaTest::programPanel(display).width() >= 400; },
                                20'000));
        const QRect open = VorlaTest::programPanel(display);
        const QPoint middle(open.center().x(), open.top() + 260);
        QColor seen;
        const bool shown = QTest::qWaitFor(
            [&] {
                seen = screenColour(middle);
                return qAbs(seen.red() - pageColour.red()) < 16 &&
                       qAbs(seen.green() - pageColour.green()) < 16 &&
                       qAbs(seen.blue() - pageColour.blue()) < 16;
            },
            10'000);
        // A crash while the chat opens also leaves no page on the screen: said as such.
        QVERIFY2(program.state() == QProcess::Running, "the program ended while its chat opened");
        QVERIFY2(shown,
                 qPrintable(u"the open chat shows %1 where its page belongs"_qs.arg(seen.name())));
#endif
    }

    // Where OpenGL draws on the processor, as Mesa's llvmpipe does on this desktop's Xvfb, the
    // program draws its windows with Qt Quick's software renderer; a launch that may play the
    // tour, whose reveal is a shader effect, keeps OpenGL.
    void theRendererFollowsOpenGLAndTheTour_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QByteArray>("chosen");
        QTest::newRow("tour seen") << QStringList{u"--onboarding-seen"_qs}
                                   << QByteArray("software renderer; OpenGL: llvmpipe");
        QTest::newRow("tour to play")
            << QStringList{} << QByteArray("OpenGL renderer; OpenGL: llvmpipe");
    }
    void theRendererFollowsOpenGLAndTheTour()
    {
#ifndef VORLA_TEST_PROGRAM
        QSKIP("built without the program");
#else
        QFETCH(QStringList, flags);
        QFETCH(QByteArray, chosen);
        FakeService service;
        service.serveTls();
        const VorlaTest::ProgramHome home;
        QVERIFY(home.ready());
        QProcessEnvironment environment = home.environment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QProcess program;
        const auto ended = qScopeGuard([&] { VorlaTest::stopProcess(program); });
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VORLA_TEST_PROGRAM),
                      QStringList{u"--endpoint"_qs, service.origin()} + flags);
        QVERIFY(program.waitForStarted());
        const QByteArray line = "ai.vorla.desktop.graphics: ";
        QByteArray printed;
        QVERIFY(QTest::qWaitFor(
            [&] {
                printed += program.readAllStandardError();
                return printed.contains(line) || program.state() != QProcess::Running;
            },
            20'000));
        QVERIFY2(printed.contains(line + chosen), printed.constData());
#endif
    }
};

VORLA_DESKTOP_TEST_MAIN(TestDesktopLaunch, QApplication)
#include "tst_desktop_launch.moc"
