// The built program on a Wayland desktop: weston, kwin or mutter with XWayland nested in the
// test desktop's display (scripts/wayland-session.sh), and the program signed in against the
// fake service in XWayland. With a native Wayland client holding the keyboard, a second launch
// and a click open the chat, text typed reaches the page's composer, Escape tucks it away, and
// the next keys reach the native client again: the keyboard goes to the open panel and back
// where it came from. With an X program in front, one hold of Ctrl+Super sends one voice
// message, whatever the compositor does with the keyboard meanwhile. Under GNOME's mutter the
// resting pill keeps its window states through openings and closings, and under every
// compositor it stays beside the full-app window. And on the test desktop's own X display,
// without a window manager, keys typed after Escape never reach the tucked-away chat.

#include "vault/SessionVault.h"

#include "DesktopAudio.h"
#include "DesktopSession.h"
#include "FakeService.h"
#include "Fixtures.h"
#include "ProgramHome.h"
#include "ShellModelFixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWebSocket>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

using VorlaTest::FakeService;
using VorlaTest::ScriptedResponse;
using VorlaTest::storedSession;

namespace {

const QByteArray& agentsBody = VorlaTest::ShellModelFixture::agentsBody;
const QByteArray webchatPath = "/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e/webchat";
const QByteArray mediaPath = webchatPath + "/media";
const QByteArray mediaRecord = R"({"id":"med_9","filename":"voice-note.wav",)"
                               R"("mimeType":"audio/wav","sizeBytes":3244,)"
                               R"("expiresAt":"2026-01-02T12:00:00Z"})";

// The chat page: one composer over the whole page, which tells the service what it holds, and
// every key the page gets with the element that had the focus. The composer keeps the page's
// focus, as the chat's own does: what is watched is where the desktop sends the keys.
const QByteArray chatPage = R"(<!doctype html><html><head><title>Chat</title></head><body
style="margin:0"><textarea id="composer" style="position:fixed;inset:0;width:100%;height:100%">
</textarea><script>
const composer = document.getElementById("composer");
composer.value = "";
composer.focus();
composer.addEventListener("blur", () => setTimeout(() => composer.focus(), 0));
// One report after another: side by side, "hell" could arrive after "hello".
let reported = Promise.resolve();
composer.addEventListener("input", () => {
    const text = composer.value;
    reported = reported.then(() => fetch("/seen/text", {method: "POST", body: text}));
});
document.addEventListener("keydown", (e) => fetch("/seen/key",
    {method: "POST", body: e.key + " in " + (document.activeElement ? document.activeElement.id : "")}));
</script></body></html>)";

// The middle of weston's screen, which its window on the test desktop shows 1:1 from the top left.
constexpr QPoint screenCentre(756, 491);

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// A native Wayland client that logs the keys it gets.
class NativeClient {
public:
    NativeClient()
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Line by line: into a pipe it would write its log in blocks.
        m_process.start(QStringLiteral("stdbuf"),
                        {QStringLiteral("-oL"), QStringLiteral("weston-eventdemo"),
                         QStringLiteral("--log-key"), QStringLiteral("--title=native")});
    }
    ~NativeClient()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    bool started() { return m_process.waitForStarted(5000); }
    // The characters of the keys it got pressed, in order.
    QString typed()
    {
        m_log += m_process.readAll();
        QString text;
        for (const QByteArray& line : m_log.split('\n')) {
            // "key key: 30, unicode: 97, state: pressed, modifiers: 0x0"
            const qsizetype code = line.indexOf("unicode: ");
            if (code < 0 || !line.contains("state: pressed"))
                continue;
            const uint unicode = line.mid(code + 9).split(',').value(0).toUInt();
            if (unicode > 0)
                text += QChar(char16_t(unicode));
        }
        return text;
    }

private:
    QProcess m_process;
    QByteArray m_log;
};

// Where the pointer is on the X display `display`.
QPoint pointerOn(const QString& display)
{
    QProcess location;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    location.setProcessEnvironment(environment);
    location.start(QStringLiteral("xdotool"), {u"getmouselocation"_qs, u"--shell"_qs});
    if (!location.waitForFinished(5000))
        return {-1, -1};
    // X=756
    // Y=200
    QPoint point(-1, -1);
    for (const QByteArray& line : location.readAllStandardOutput().split('\n')) {
        if (line.startsWith("X="))
            point.setX(line.mid(2).toInt());
        else if (line.startsWith("Y="))
            point.setY(line.mid(2).toInt());
    }
    return point;
}

// Types `key` until `heard` holds, at most `seconds` long: what is typed while the keyboard
// moves between windows is lost, so the test types again until it arrives.
bool typeUntil(const QString& key, const std::function<bool()>& heard, int seconds = 15)
{
    QElapsedTimer waited;
    waited.start();
    while (!heard()) {
        if (waited.elapsed() > seconds * 1000 || !xdotool({QStringLiteral("type"), key}))
            return false;
        QTest::qWait(150);
    }
    qInfo("%s arrived after %lld ms", qPrintable(key), waited.elapsed());
    return true;
}

// The program signed in against the fake service, which serves the chat page above and takes
// voice messages, in a home of its own, on the X display `display`, with a microphone of its
// own. Stopped when it goes.
class Program {
public:
    FakeService service;

    ~Program() { VorlaTest::stopProcess(m_program); }

    // Starts it and waits until it rests with its chat loaded; fails the test otherwise.
    void launch(const QString& display)
    {
        service.serveTls();
        service.route("GET", "/api/v1/me",
                      ScriptedResponse::json(200, VorlaTest::fixtureBytes("wire/identity.json")));
        service.route("GET", "/api/v1/agents", ScriptedResponse::json(200, agentsBody));
        service.route("GET", webchatPath + "/history",
                      ScriptedResponse::json(200, R"({"messages":[]})"));
        service.route("GET", "/agent", ScriptedResponse::html(chatPage));
        service.route("POST", "/seen/text",
                      ScriptedResponse{.status = 204, .headers = {}, .body = {}});
        service.route("POST", "/seen/key",
                      ScriptedResponse{.status = 204, .headers = {}, .body = {}});
        service.route("POST", mediaPath, ScriptedResponse::json(200, mediaRecord));
        QObject::connect(
            &service, &FakeService::webSocketConnected, &service, [](QWebSocket* socket) {
                socket->sendTextMessage(QStringLiteral(R"({"type":"ready","watermark":"wm_1"})"));
            });

        // A home of its own: settings with the tour seen, and the web engine trusting the fake
        // service's certificate.
        QVERIFY(m_home.ready());
        const QString recordings = m_home.filePath(u"recordings"_qs);
        QVERIFY(QDir().mkpath(recordings));
        QVERIFY(m_microphone.loaded());
        QTRY_VERIFY_WITH_TIMEOUT(VorlaTest::deviceListed(m_microphone.id()), 5000);
        environment = m_home.environment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        arguments = {u"--endpoint"_qs,        service.origin(),
                     u"--onboarding-seen"_qs, u"--signed-in"_qs,
                     u"--recordings"_qs,      recordings,
                     u"--microphone"_qs,      QString::fromUtf8(m_microphone.id())};

        m_program.setProcessEnvironment(environment);
        m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program.start(QStringLiteral(VORLA_TEST_PROGRAM), arguments);
        QVERIFY(m_program.waitForStarted());
        QByteArray printed;
        QVERIFY(QTest::qWaitFor(
            [&] {
                printed += m_program.readAllStandardOutput();
                return printed.contains("chat loaded") || m_program.state() != QProcess::Running;
            },
            30'000));
        QCOMPARE(m_program.state(), QProcess::Running);
    }

    // Chooses the status menu's item `title`, as a click in the tray's menu does.
    void choose(const QString& title)
    {
        m_program.write("menu " + title.toUtf8() + '\n');
        m_program.waitForBytesWritten(5000);
    }

    bool running() const { return m_program.state() == QProcess::Running; }

    // A second launch, which opens the chat in the running program and ends.
    void launchAgain()
    {
        QProcess second;
        second.setProcessEnvironment(environment);
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QStringLiteral(VORLA_TEST_PROGRAM), arguments);
        QVERIFY(second.waitForFinished(20'000));
        QCOMPARE(second.exitCode(), 0);
    }

    // What the page's composer holds, as it last reported it.
    QByteArray composer() const
    {
        const auto posts = service.requestsTo("/seen/text");
        return posts.isEmpty() ? QByteArray() : posts.last().body;
    }

    // The microphone hears a steady hum while `busy` holds, for at most `timeout` ms.
    bool hum(const std::function<bool()>& busy, int timeout)
    {
        return QTest::qWaitFor(
            [&] {
                if (m_microphone.drained())
                    m_microphone.play(std::vector<qint16>(1600, 3000));
                return !m_microphone.write() || !busy();
            },
            timeout);
    }

    QProcessEnvironment environment;
    QStringList arguments;

private:
    VorlaTest::ProgramHome m_home;
    VorlaTest::PipeMicrophone m_microphone{
        QStringLiteral("vorla_wayland_mic_%1").arg(QCoreApplication::applicationPid())};
    QProcess m_program;
};

// The chat opens at the top centre of the display `display`: waits until it stands open there.
QRect standsOpen(const QString& display)
{
    if (!QTest::qWaitFor([&] { return VorlaTest::programPanel(display).width() >= 400; }, 20'000))
        return {};
    QRect open;
    const bool still = QTest::qWaitFor(
        [&] {
            const QRect now = VorlaTest::programPanel(display);
            return std::exchange(open, now) == now;
        },
        5000);
    return still ? open : QRect();
}

// Moves the pointer to `point` on the compositor's screen until XWayland, on `display`, has it
// there (it learns where the pointer is only from motion over its own windows, and a
// compositor may pass motion on a frame later), then clicks.
bool clickAt(const QString& display, QPoint point)
{
    QElapsedTimer waited;
    waited.start();
    for (int step = 0; waited.elapsed() < 5000; ++step) {
        // Moved off and back when XWayland missed the move.
        const QPoint to = point + QPoint(0, step % 2);
        xdotool({u"mousemove"_qs, QString::number(to.x()), QString::number(to.y())});
        if (QTest::qWaitFor([&] { return pointerOn(display) == to; }, 300) && to == point)
            return xdotool({u"click"_qs, u"1"_qs});
    }
    return false;
}

// Presses `key` until `done` holds, at most `seconds` long: a key pressed while the keyboard
// moves between windows is lost.
bool pressUntil(const QString& key, const std::function<bool()>& done, int seconds = 10)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > seconds * 1000 || !xdotool({u"key"_qs, key}))
            return false;
        if (QTest::qWaitFor(done, 1000))
            break;
    }
    return true;
}

// The window manager's states of the window `id` on the X display `display`
// ("_NET_WM_STATE_ABOVE", ...) and its workspace, as xprop reads them.
struct WindowStates {
    QStringList states;
    QString desktop;

    bool operator==(const WindowStates&) const = default;
    QString toString() const
    {
        return u"states ["_qs + states.join(u", "_qs) + u"], workspace "_qs +
               (desktop.isEmpty() ? u"none"_qs : desktop);
    }
};

WindowStates windowStates(const QString& display, quint32 id)
{
    QProcess xprop;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    xprop.setProcessEnvironment(environment);
    xprop.start(QStringLiteral("xprop"), {u"-id"_qs, QString::number(id), u"-notype"_qs,
                                          u"_NET_WM_STATE"_qs, u"_NET_WM_DESKTOP"_qs});
    if (!xprop.waitForFinished(5000))
        return {};
    // _NET_WM_STATE = _NET_WM_STATE_ABOVE, _NET_WM_STATE_STICKY
    // _NET_WM_DESKTOP = 4294967295
    // (or "_NET_WM_STATE:  not found.")
    WindowStates read;
    for (const QString& line : QString::fromLocal8Bit(xprop.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith(u"_NET_WM_STATE = "))
            read.states = line.mid(16).split(u", "_qs, Qt::SkipEmptyParts);
        else if (line.startsWith(u"_NET_WM_DESKTOP = "))
            read.desktop = line.mid(18).trimmed();
    }
    read.states.sort();
    return read;
}

// Whether the window `id` on the X display `display` is, and stays, a panel of the window
// manager's: above the others, out of the taskbar and the pager, on every workspace. The
// program sets these from its own connection, and the window manager answers in its own time:
// the states are read until they have held for a second, at most `seconds` long. `last` gets
// the last reading.
bool keepsPanelStates(const QString& display, quint32 id, WindowStates* last, int seconds = 10)
{
    static const QStringList wanted{u"_NET_WM_STATE_ABOVE"_qs, u"_NET_WM_STATE_SKIP_PAGER"_qs,
                                    u"_NET_WM_STATE_SKIP_TASKBAR"_qs, u"_NET_WM_STATE_STICKY"_qs};
    const auto isPanel = [](const WindowStates& read) {
        return read.desktop == u"4294967295" &&
               std::all_of(wanted.cbegin(), wanted.cend(),
                           [&read](const QString& state) { return read.states.contains(state); });
    };
    QElapsedTimer held;
    return QTest::qWaitFor(
        [&] {
            const WindowStates read = windowStates(display, id);
            const bool steady = read == std::exchange(*last, read);
            if (!isPanel(read)) {
                held.invalidate();
                return false;
            }
            if (!steady || !held.isValid())
                held.start();
            return held.elapsed() >= 1000;
        },
        seconds * 1000);
}

// An X program that logs the keys it gets: xev's window.
class XProgram {
public:
    explicit XProgram(const QString& display)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("stdbuf"),
                        {u"-oL"_qs, u"xev"_qs, u"-event"_qs, u"keyboard"_qs, u"-geometry"_qs,
                         u"600x400+400+400"_qs, u"-name"_qs, u"in-front"_qs});
    }
    ~XProgram()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    bool started() { return m_process.waitForStarted(5000); }
    // Whether it got the key of `keysym` ("a", "Control_L") pressed.
    bool got(const QString& keysym)
    {
        m_log += m_process.readAll();
        return m_log.contains(", " + keysym.toLatin1() + ")");
    }

private:
    QProcess m_process;
    QByteArray m_log;
};

} // namespace

class TestDesktopWayland : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void cleanup()
    {
        xdotool({u"keyup"_qs, u"ctrl"_qs, u"super"_qs});
        // Nothing of the session stays in the member's keyring.
        VorlaShell::SessionVault::save(nullptr);
        QVERIFY(QTest::qWaitFor([] { return !storedSession(); }, 10'000));
    }

    void theKeyboardGoesToTheOpenPanelAndBack()
    {
#ifndef VORLA_TEST_PROGRAM
        QSKIP("built without the program");
#else
        const QString xwayland = qEnvironmentVariable("XWAYLAND_DISPLAY");
        if (xwayland.isEmpty() || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QFAIL("needs the Wayland desktop of scripts/wayland-session.sh");
        QElapsedTimer total;
        total.start();

        // The native client has the keyboard.
        QVERIFY(xdotool({u"mousemove"_qs, QString::number(screenCentre.x()),
                         QString::number(screenCentre.y())}));
        NativeClient native;
        QVERIFY(native.started());
        QVERIFY(typeUntil(u"a"_qs, [&] { return native.typed().contains(u'a'); }));

        Program program;
        program.launch(xwayland);
        if (QTest::currentTestFailed())
            return;
        const auto composer = [&program] { return program.composer(); };
        qInfo("the program rests with its chat loaded after %lld ms", total.elapsed());
        // Resting, the panel leaves the keyboard where it is.
        QVERIFY(typeUntil(u"b"_qs, [&] { return native.typed().contains(u'b'); }));

        // A second launch opens the chat in the running program and ends.
        program.launchAgain();
        if (QTest::currentTestFailed())
            return;

        // The chat opens at the top centre. A click while it still grows could land on the
        // dimmed desktop beside it, which tucks it away: the test clicks once it stands open.
        const QRect open = standsOpen(xwayland);
        const QPoint composerPoint(screenCentre.x(), 200);
        QVERIFY(open.contains(composerPoint));
        // A click in the composer; the keys reach it. The panel asks for the keyboard at every
        // click: a click that came before the window manager gave it the keyboard is followed
        // by another. XWayland learns where the pointer is only from motion over its own
        // windows: the pointer moved before the compositor showed the open panel under it is
        // still where it was for XWayland (over the panel's clear part outside the chat, where
        // a click tucks the chat away). Moved again, it is there before the click.
        QVERIFY(xdotool({u"mousemove"_qs, QString::number(composerPoint.x()),
                         QString::number(composerPoint.y())}));
        bool closed = false;
        const bool heard = typeUntil(u"x"_qs, [&] {
            if (composer().contains('x'))
                return true;
            closed = VorlaTest::programPanel(xwayland).width() < 400;
            if (closed)
                return true;
            if (const QPoint pointer = pointerOn(xwayland); pointer != composerPoint) {
                qInfo("XWayland has the pointer at %d,%d: moved again", pointer.x(), pointer.y());
                xdotool({u"mousemove"_qs, QString::number(composerPoint.x()),
                         QString::number(composerPoint.y() + 1)});
                xdotool({u"mousemove"_qs, QString::number(composerPoint.x()),
                         QString::number(composerPoint.y())});
                return false;
            }
            xdotool({u"click"_qs, u"1"_qs});
            return false;
        });
        QVERIFY2(!closed, "the chat closed before the first key reached it");
        if (!heard) {
            for (const auto& key : program.service.requestsTo("/seen/key"))
                qInfo("the page got %s", key.body.constData());
            QFAIL("the keys did not reach the composer");
        }
        QVERIFY(xdotool({u"key"_qs, u"ctrl+a"_qs, u"BackSpace"_qs}));
        QVERIFY(xdotool({u"type"_qs, u"--delay"_qs, u"40"_qs, u"hello"_qs}));
        QTRY_COMPARE_WITH_TIMEOUT(composer(), QByteArray("hello"), 10'000);
        const QString before = native.typed();
        QVERIFY(!before.contains(u'h'));

        // Escape tucks the chat away, and the keyboard goes back to the native client.
        QVERIFY(xdotool({u"key"_qs, u"Escape"_qs}));
        QVERIFY(typeUntil(u"z"_qs, [&] { return native.typed().contains(u'z'); }));
        QCOMPARE(composer(), QByteArray("hello"));
        QVERIFY(program.running());
        qInfo("the whole road took %lld ms", total.elapsed());
#endif
    }

    // One hold is one voice message, with an X program in front, whatever the compositor does
    // with the keyboard while the keys are held (kwin moved it to each new window the panel
    // made, and XWayland then reported the held keys let go and pressed again: one hold sent
    // six messages).
    void oneHoldIsOneVoiceMessage()
    {
#ifndef VORLA_TEST_PROGRAM
        QSKIP("built without the program");
#else
        const QString xwayland = qEnvironmentVariable("XWAYLAND_DISPLAY");
        if (xwayland.isEmpty() || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QFAIL("needs the Wayland desktop of scripts/wayland-session.sh");
        QVERIFY(xdotool({u"mousemove"_qs, QString::number(screenCentre.x()),
                         QString::number(screenCentre.y())}));
        Program program;
        program.launch(xwayland);
        if (QTest::currentTestFailed())
            return;
        // The X program in front has the keyboard.
        XProgram front(xwayland);
        QVERIFY(front.started());
        QVERIFY(typeUntil(u"a"_qs, [&] { return front.got(u"a"_qs); }));

        // Held for three seconds, while the microphone hears a hum.
        QVERIFY(xdotool({u"keydown"_qs, u"ctrl"_qs, u"super"_qs}));
        QElapsedTimer held;
        held.start();
        QVERIFY(program.hum([&] { return held.elapsed() < 3000; }, 5000));
        QVERIFY(xdotool({u"keyup"_qs, u"ctrl"_qs, u"super"_qs}));
        QVERIFY(
            program.hum([&] { return program.service.requestsTo(mediaPath).isEmpty(); }, 15'000));
        // Time for any further message to follow.
        QTest::qWait(3000);
        QCOMPARE(program.service.requestsTo(mediaPath).size(), 1);
        QVERIFY(program.running());
#endif
    }

    // Alt+Tab on Plasma leaves the open chat as on GNOME: the window manager activates the
    // program switched to, and the chat tucks away; the keys go there.
    void altTabLeavesTheChat()
    {
#ifndef VORLA_TEST_PROGRAM
        QSKIP("built without the program");
#else
        if (qEnvironmentVariable("VORLA_COMPOSITOR") != u"kwin")
            QSKIP("weston switches windows with Super+Tab, not Alt+Tab");
        const QString xwayland = qEnvironmentVariable("XWAYLAND_DISPLAY");
        QVERIFY(xdotool({u"mousemove"_qs, QString::number(screenCentre.x()),
                         QString::number(screenCentre.y())}));
        Program program;
        program.launch(xwayland);
        if (QTest::currentTestFailed())
            return;
        XProgram front(xwayland);
        QVERIFY(front.started());
        QVERIFY(typeUntil(u"a"_qs, [&] { return front.got(u"a"_qs); }));
        program.launchAgain();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!standsOpen(xwayland).isEmpty());
        QVERIFY(typeUntil(u"x"_qs, [&] { return program.composer().contains('x'); }));

        // As a hand does it: Alt down first, and kept down until the switcher took the Tab.
        QVERIFY(xdotool({u"keydown"_qs, u"alt"_qs, u"sleep"_qs, u"0.2"_qs, u"key"_qs, u"Tab"_qs,
                         u"sleep"_qs, u"0.2"_qs, u"keyup"_qs, u"alt"_qs}));
        QVERIFY(
            QTest::qWaitFor([&] { return VorlaTest::programPanel(xwayland).width() < 400; }, 5000));
        QVERIFY(typeUntil(u"q"_qs, [&] { return front.got(u"q"_qs); }));
        QVERIFY(!program.composer().contains('q'));
        QVERIFY(program.running());
#endif
    }

    // The resting pill stays a panel through openings and closings as a member makes them (a
    // click on the pill, a second launch; Escape): above the other windows, out of the taskbar
    // and the pager, on every workspace. With a native Wayland window in front, the pill hides
    // for a moment after each closing to hand the keyboard back; GNOME's mutter forgot the
    // states it had been given, and the pill fell behind other windows and showed in the
    // window switcher.
    void theRestingPillStaysAPanel()
    {
#ifndef VORLA_TEST_PROGRAM
        QSKIP("built without the program");
#else
        if (qEnvironmentVariable("VORLA_COMPOSITOR") != u"mutter")
            QSKIP("checked under GNOME's compositor, which dropped the states");
        const QString xwayland = qEnvironmentVariable("XWAYLAND_DISPLAY");
        if (xwayland.isEmpty() || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QFAIL("needs the Wayland desktop of scripts/wayland-session.sh");
        QVERIFY(xdotool({u"mousemove"_qs, QString::number(screenCentre.x()),
                         QString::number(screenCentre.y())}));
        NativeClient native;
        QVERIFY(native.started());
        QVERIFY(typeUntil(u"a"_qs, [&] { return native.typed().contains(u'a'); }));
        Program program;
        program.launch(xwayland);
        if (QTest::currentTestFailed())
            return;
        const std::optional<VorlaTest::ProgramWindow> pill =
            VorlaTest::programPanelWindow(xwayland);
        QVERIFY(pill && pill->frame.width() < 400);
        WindowStates states;
        QVERIFY2(keepsPanelStates(xwayland, pill->id, &states),
                 qPrintable(u"at start: "_qs + states.toString()));

        for (const QString& opening : {u"a click"_qs, u"a second launch"_qs, u"a click"_qs}) {
            if (opening == u"a click") {
                QVERIFY(clickAt(xwayland, pill->frame.center()));
            } else {
                program.launchAgain();
                if (QTest::currentTestFailed())
                    return;
            }
            QVERIFY2(!standsOpen(xwayland).isEmpty(), qPrintable(opening));
            QVERIFY(pressUntil(u"Escape"_qs,
                               [&] { return VorlaTest::programPanel(xwayland).width() < 400; }));
            QVERIFY2(keepsPanelStates(xwayland, pill->id, &states),
                     qPrintable(u"resting after "_qs + opening + u": "_qs + states.toString()));
        }
        QVERIFY(program.running());
#endif
    }

    // From the open chat to the full-app window ("Open full app" in the tray's menu), the pill
    // stays shown beside the full-app window. Under a compositor that activates every window
    // it maps (weston) the pill is hidden on the way to change its kind, and it never showed
    // again.
    void thePillStaysBesideTheFullApp()
    {
#ifndef VORLA_TEST_PROGRAM
        QSKIP("built without the program");
#else
        const QString xwayland = qEnvironmentVariable("XWAYLAND_DISPLAY");
        if (xwayland.isEmpty() || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QFAIL("needs the Wayland desktop of scripts/wayland-session.sh");
        Program program;
        program.launch(xwayland);
        if (QTest::currentTestFailed())
            return;
        const std::optional<VorlaTest::ProgramWindow> pill =
            VorlaTest::programPanelWindow(xwayland);
        QVERIFY(pill && pill->frame.width() < 400);
        QVERIFY(QTest::qWaitFor(
            [&] { return VorlaTest::shownFrame(xwayland, pill->id).has_value(); }, 5000));
        const QRect resting = *VorlaTest::shownFrame(xwayland, pill->id);
        program.launchAgain();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!standsOpen(xwayland).isEmpty());

        // The desktop here has no tray to click; the program's own menu item is chosen.
        program.choose(u"Open full app"_qs);
        const auto fullAppShown = [&] {
            const QList<VorlaTest::ProgramWindow> windows = VorlaTest::programWindows(xwayland);
            return std::any_of(windows.cbegin(), windows.cend(), [&](const auto& window) {
                const std::optional<QRect> shown = VorlaTest::shownFrame(xwayland, window.id);
                return window.id != pill->id && shown && shown->width() >= 800;
            });
        };
        QVERIFY2(QTest::qWaitFor(fullAppShown, 10'000), "the full-app window did not show");
        // weston places the pill itself whenever it maps it (see the README): there only its
        // size is the resting pill's.
        const bool placedByWeston = qEnvironmentVariable("VORLA_COMPOSITOR") == u"weston";
        std::optional<QRect> shown;
        const bool besideIt = QTest::qWaitFor(
            [&] {
                shown = VorlaTest::shownFrame(xwayland, pill->id);
                return shown &&
                       (placedByWeston ? shown->size() == resting.size() : *shown == resting);
            },
            5000);
        QVERIFY2(besideIt, shown ? qPrintable(u"the pill shows at %1,%2 %3x%4"_qs.arg(shown->x())
                                                  .arg(shown->y())
                                                  .arg(shown->width())
                                                  .arg(shown->height()))
                                 : "the pill does not show beside the full-app window");
        QVERIFY(program.running());
#endif
    }

    // On the test desktop's own X display, without a window manager: the chat took the
    // keyboard, and keys typed once Escape tucked it away never reach it, wherever the pointer
    // is (here over the resting pill).
    void keysAfterTuckingAwayNeverReachTheChat()
    {
#ifndef VORLA_TEST_PROGRAM
        QSKIP("built without the program");
#else
        if (qEnvironmentVariable("VORLA_COMPOSITOR") != u"weston")
            QSKIP("the X display is the same under every compositor: checked once, with weston");
        const QString display = qEnvironmentVariable("DISPLAY");
        Program program;
        program.launch(display);
        if (QTest::currentTestFailed())
            return;
        program.launchAgain();
        if (QTest::currentTestFailed())
            return;
        const QRect open = standsOpen(display);
        QVERIFY(!open.isEmpty());
        // Without a window manager the open chat takes the keyboard itself.
        QVERIFY(typeUntil(u"x"_qs, [&] { return program.composer().contains('x'); }));
        QVERIFY(xdotool({u"key"_qs, u"Escape"_qs}));
        QVERIFY(
            QTest::qWaitFor([&] { return VorlaTest::programPanel(display).width() < 400; }, 5000));
        const QRect pill = VorlaTest::programPanel(display);
        QVERIFY(xdotool({u"mousemove"_qs, QString::number(pill.center().x()),
                         QString::number(pill.center().y())}));
        const qsizetype keys = program.service.requestsTo("/seen/key").size();
        QVERIFY(xdotool({u"type"_qs, u"--delay"_qs, u"40"_qs, u"zz"_qs}));
        QTest::qWait(1500);
        QCOMPARE(program.service.requestsTo("/seen/key").size(), keys);
        QVERIFY(!program.composer().contains('z'));
        QVERIFY(program.running());
#endif
    }
};

VORLA_DESKTOP_TEST_MAIN(TestDesktopWayland, QApplication)
#include "tst_desktop_wayland.moc"
