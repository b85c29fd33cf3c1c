// The program as a screen reader meets it: its tree and its events read through the real
// accessibility bus (at-spi-bus-launcher with a screen reader's status, read with
// gi.repository.Atspi by tests/app/atspi_tree.py under Debian's own Python, where python3-gi is),
// signed in against the fake service.

#include "vault/SessionVault.h"

#include "DesktopAudio.h"
#include "DesktopPointer.h"
#include "DesktopSession.h"
#include "FakeService.h"
#include "Fixtures.h"
#include "ProgramHome.h"
#include "ScriptedChat.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QWebSocket>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include <csignal>

using VorlaTest::FakeService;
using VorlaTest::ScriptedResponse;
using VorlaTest::storedSession;

namespace {

const QByteArray agentsPath = "/api/v1/agents";
const QByteArray agentsBody =
    R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"Assistant","runtime":"assistant",)"
    R"("createdByCurrentUser":true}])";
const QByteArray webchatPath = "/api/v1/agents/0f8fad5b-d9cb-469f-a165-70867728950e/webchat";
const QByteArray mediaPath = webchatPath + "/media";
const QByteArray mediaRecord = R"({"id":"med_9","filename":"voice-note.wav",)"
                               R"("mimeType":"audio/wav","sizeBytes":3244,)"
                               R"("expiresAt":"2026-01-02T12:00:00Z"})";
// The service's chat page, reduced to what a screen reader finds first in it; its composer takes
// the keyboard, as the service's page does.
const QByteArray chatPage =
    "<!doctype html><html lang=en><title>Chat</title><main><h1>Your assistant</h1>"
    "<ul aria-label=\"Messages\"><li>Hello, how can I help?</li></ul>"
    "<textarea autofocus aria-label=\"Message your assistant\"></textarea></main></html>";

QString launcherPath()
{
    for (const char* folder : {"/usr/libexec", "/usr/lib/at-spi2-core"}) {
        const QString path = QString::fromLatin1(folder) + QStringLiteral("/at-spi-bus-launcher");
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return QStandardPaths::findExecutable(QStringLiteral("at-spi-bus-launcher"));
}

// The process of the accessibility registry (at-spi2-registryd) on the launcher's bus.
std::optional<uint> registryProcess()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    call.setAutoStartService(false);
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(call);
    if (!address.isValid())
        return std::nullopt;
    const QString name = QStringLiteral("vorla-test-a11y");
    std::optional<uint> pid;
    {
        QDBusConnection a11y = QDBusConnection::connectToBus(address.value(), name);
        const QDBusReply<uint> reply =
            a11y.interface()->servicePid(QStringLiteral("org.a11y.atspi.Registry"));
        if (reply.isValid())
            pid = reply.value();
    }
    QDBusConnection::disconnectFromBus(name);
    return pid;
}

// The application's tree as the reader prints it; empty while it is not on the bus, or when the
// reader did not finish by `deadline`.
QJsonObject readTree(qint64 pid, QDeadlineTimer deadline)
{
    QProcess reader;
    reader.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(VORLA_ATSPI_READER), QStringLiteral("tree"), QString::number(pid)});
    if (!reader.waitForFinished(int(std::max<qint64>(deadline.remainingTime(), 1000))) ||
        reader.exitCode() != 0) {
        reader.kill();
        reader.waitForFinished();
        qWarning("atspi_tree.py tree: %s", reader.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

bool showing(const QJsonObject& node)
{
    return node[u"states"].toArray().contains(QStringLiteral("showing"));
}

// Every node under `node` (itself included) that `matches`.
void collect(const QJsonObject& node, const std::function<bool(const QJsonObject&)>& matches,
             QList<QJsonObject>& found)
{
    if (matches(node))
        found.append(node);
    for (const QJsonValue child : node[u"children"].toArray())
        collect(child.toObject(), matches, found);
}

std::optional<QJsonObject> findShown(const QJsonObject& tree, const QString& role,
                                     const QString& name)
{
    QList<QJsonObject> found;
    collect(
        tree,
        [&](const QJsonObject& node) {
            return node[u"role"].toString() == role && node[u"name"].toString() == name &&
                   showing(node);
        },
        found);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

// Reads the tree until it shows a node of `role` named `name`, for at most `ms`: a program
// that stops answering the reader fails the step in time.
std::optional<QJsonObject> awaitShown(qint64 pid, const QString& role, const QString& name,
                                      QJsonObject& tree, int ms)
{
    const QDeadlineTimer deadline(ms);
    for (;;) {
        tree = readTree(pid, deadline);
        if (std::optional<QJsonObject> node = findShown(tree, role, name))
            return node;
        if (deadline.hasExpired())
            return std::nullopt;
        QTest::qWait(200);
    }
}

// The shown nodes of `role`, as "role \"name\"".
QStringList shownOf(const QJsonObject& tree, const QString& role)
{
    QList<QJsonObject> found;
    collect(
        tree,
        [&](const QJsonObject& node) { return node[u"role"].toString() == role && showing(node); },
        found);
    QStringList named;
    for (const QJsonObject& node : found)
        named.append(role + QStringLiteral(" \"") + node[u"name"].toString() + u'"');
    return named;
}

// A focused node, where it stands in the tree read in order: its subtree is [first, last].
struct FocusedNode {
    QJsonObject node;
    int first = 0;
    int last = 0;
    bool inPage = false;
};

void collectFocused(const QJsonObject& node, bool inPage, int& counter, QList<FocusedNode>& found)
{
    inPage = inPage || node[u"role"].toString() == u"document web";
    const int first = counter++;
    const qsizetype at = found.size();
    if (node[u"states"].toArray().contains(QStringLiteral("focused")))
        found.append({node, first, first, inPage});
    for (const QJsonValue child : node[u"children"].toArray())
        collectFocused(child.toObject(), inPage, counter, found);
    if (at < found.size() && found[at].first == first)
        found[at].last = counter - 1;
}

// The node that has the keyboard focus, as "role \"name\"", empty where none has.
QString focused(const QJsonObject& tree)
{
    int counter = 0;
    QList<FocusedNode> found;
    collectFocused(tree, false, counter, found);
    // A window holding the focused control is focused too: the innermost is the control. The
    // page's own nodes say what the web engine last focused in it, which holds only while the web
    // view has the keys: the engine leaves its document marked focused once Tab takes the keys
    // out of the page, while the panel's control beside it has them.
    std::optional<FocusedNode> control;
    std::optional<FocusedNode> inPage;
    for (const FocusedNode& node : found)
        (node.inPage ? inPage : control) = node;
    std::optional<FocusedNode> holder = control;
    if (!holder || (inPage && inPage->first >= holder->first && inPage->first <= holder->last))
        holder = inPage;
    if (!holder)
        return {};
    return holder->node[u"role"].toString() + QStringLiteral(" \"") +
           holder->node[u"name"].toString() + u'"';
}

// Every node that says it has the focus, for a failure's message.
QString allFocused(const QJsonObject& tree)
{
    QList<QJsonObject> found;
    collect(
        tree,
        [](const QJsonObject& node) {
            return node[u"states"].toArray().contains(QStringLiteral("focused"));
        },
        found);
    QStringList named;
    for (const QJsonObject& node : found)
        named.append(node[u"role"].toString() + QStringLiteral(" \"") + node[u"name"].toString() +
                     u'"');
    return named.join(QStringLiteral(", "));
}

// Reads the tree until `done` holds of it, for at most `ms`.
bool awaitTree(qint64 pid, QJsonObject& tree, int ms,
               const std::function<bool(const QJsonObject&)>& done)
{
    const QDeadlineTimer deadline(ms);
    for (;;) {
        tree = readTree(pid, deadline);
        if (done(tree))
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(200);
    }
}

// A screen reader's act on the application's showing node of `role` named `name` through the
// bus: "press" does its Press action, "focus" moves the focus to it (grab_focus).
bool actThroughBus(const QString& act, qint64 pid, const QString& role, const QString& name)
{
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VORLA_ATSPI_READER), act, QString::number(pid), role, name});
    if (!reader.waitForFinished(15'000)) {
        reader.kill();
        reader.waitForFinished();
        return false;
    }
    return reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0;
}

bool pressThroughBus(qint64 pid, const QString& role, const QString& name)
{
    return actThroughBus(QStringLiteral("press"), pid, role, name);
}

// The roles and names of the shown nodes, one a line, for a failure's message.
QString outline(const QJsonObject& node, int depth = 0)
{
    if (!showing(node) && depth > 1)
        return {};
    QString text = QString(depth * 2, u' ') + node[u"role"].toString() + QStringLiteral(" \"") +
                   node[u"name"].toString() + QStringLiteral("\"\n");
    for (const QJsonValue child : node[u"children"].toArray())
        text += outline(child.toObject(), depth + 1);
    return text;
}

// One event a screen reader was told of, of the program's.
struct Heard {
    QString type;
    int detail = 0;
    QString role;
    QString name;

    // Orca 43 speaks an object of these roles that shows, whatever window has the keyboard;
    // a change of its name only where it has the focus.
    bool announcing() const { return role == u"notification" || role == u"alert"; }
    bool shows() const { return type == u"object:state-changed:showing" && detail == 1; }
    bool renamed() const { return type == u"object:property-change:accessible-name"; }
    QString text() const
    {
        return type + u' ' + QString::number(detail) + u' ' + role + QStringLiteral(" \"") + name +
               u'"';
    }
};

// The accessibility bus as a desktop starts it once a screen reader is on, and a listener on it
// for what a reader hears. Without the display the launcher leaves the X root window alone, so
// only the session bus's status says that a reader runs.
class ReaderBus {
public:
    ReaderBus()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        m_bus.setProcessEnvironment(environment);
        // The bus and the registry it starts outlive no pipe of the test's: CTest waits for them.
        m_bus.setStandardOutputFile(QProcess::nullDevice());
        m_bus.setStandardErrorFile(QProcess::nullDevice());
    }
    ~ReaderBus()
    {
        // The registry the bus started stays after the launcher ends: it goes first.
        if (const std::optional<uint> registry = registryProcess())
            ::kill(pid_t(*registry), SIGTERM);
        for (QProcess* process : {&m_listener, &m_bus})
            VorlaTest::stopProcess(*process, 5000);
    }

    // The bus, then the listener, which hears from before the program starts so that the
    // program's bridge knows from its first moment which events are listened to. Empty when
    // both run, else why not.
    QString start()
    {
        const QString launcher = launcherPath();
        if (launcher.isEmpty())
            return QStringLiteral("at-spi-bus-launcher (at-spi2-core) is not installed");
        QDBusConnection session = QDBusConnection::sessionBus();
        if (!session.isConnected())
            return QStringLiteral("no session bus");
        const auto busRuns = [&] {
            return session.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value();
        };
        if (busRuns())
            return QStringLiteral("another accessibility bus runs in this session");
        m_bus.start(launcher,
                    {QStringLiteral("--launch-immediately"), QStringLiteral("--screen-reader=1")});
        if (!m_bus.waitForStarted() || !QTest::qWaitFor(busRuns, 10'000))
            return QStringLiteral("the accessibility bus did not start");
        m_listener.start(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral(VORLA_ATSPI_READER), QStringLiteral("listen")});
        if (!m_listener.waitForStarted() ||
            !QTest::qWaitFor([&] { return m_listener.canReadLine(); }, 20'000) ||
            m_listener.readLine().trimmed() != "listening")
            return QStringLiteral("the listener did not start");
        return {};
    }

    // Everything heard so far of the process `pid`, in order.
    const QList<Heard>& heard(qint64 pid)
    {
        while (m_listener.canReadLine()) {
            const QJsonObject event = QJsonDocument::fromJson(m_listener.readLine()).object();
            if (event[u"pid"].toInteger() != pid)
                continue;
            m_heard.append({event[u"type"].toString(), event[u"detail"].toInt(),
                            event[u"role"].toString(), event[u"name"].toString()});
        }
        return m_heard;
    }

    // What Orca speaks of what was heard of `pid` from the `from`th event on: the texts of the
    // notifications and alerts that showed.
    QStringList spoken(qint64 pid, qsizetype from = 0)
    {
        QStringList texts;
        const QList<Heard>& events = heard(pid);
        for (qsizetype i = from; i < events.size(); ++i) {
            if (events[i].announcing() && events[i].shows())
                texts.append(events[i].name);
        }
        return texts;
    }

    // The whole of what was heard, one event a line, for a failure's message.
    QString report(qint64 pid)
    {
        QStringList lines;
        for (const Heard& event : heard(pid))
            lines.append(event.text());
        return lines.join(u'\n');
    }

private:
    QProcess m_bus;
    QProcess m_listener;
    QList<Heard> m_heard;
};

} // namespace

class TestDesktopAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void cleanup()
    {
        VorlaShell::SessionVault::save(nullptr);
        QVERIFY(QTest::qWaitFor([] { return !storedSession(); }, 10'000));
    }

    void aScreenReaderReadsTheChatAndHearsItsStatus()
    {
#ifndef VORLA_TEST_PROGRAM
        QSKIP("built without the program");
#else
        ReaderBus reader;
        const QString notStarted = reader.start();
        QVERIFY2(notStarted.isEmpty(), qPrintable(notStarted));
        QProcess program;
        const auto ended = qScopeGuard([&] { VorlaTest::stopProcess(program, 5000); });

        FakeService service;
        service.serveTls();
        service.route("GET", "/api/v1/me",
                      ScriptedResponse::json(200, VorlaTest::fixtureBytes("wire/identity.json")));
        service.route("GET", webchatPath + "/history",
                      ScriptedResponse::json(200, R"({"messages":[]})"));
        service.route("GET", "/agent", ScriptedResponse::html(chatPage));
        connect(&service, &FakeService::webSocketConnected, this, [](QWebSocket* socket) {
            socket->sendTextMessage(QStringLiteral(R"({"type":"ready","watermark":"wm_1"})"));
        });
        // The assistant's list is first held (the chat is opening), then fails.
        service.route("GET", agentsPath, ScriptedResponse::json(500, "{}"));
        service.hold("GET", agentsPath);

        // A home of its own: settings with the tour seen, and the web engine trusting the fake
        // service's certificate.
        const VorlaTest::ProgramHome home;
        QVERIFY(home.ready());
        const QProcessEnvironment environment = home.environment();
        const QStringList endpoint{QStringLiteral("--endpoint"), service.origin()};
        // A microphone of its own on the session's sound server, for the listening view.
        VorlaTest::PipeMicrophone microphone(
            QStringLiteral("vorla_a11y_mic_%1").arg(QCoreApplication::applicationPid()));
        QVERIFY(microphone.loaded());
        const QString recordings = home.filePath(QStringLiteral("recordings"));
        QVERIFY(QDir().mkpath(recordings));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(VORLA_TEST_PROGRAM),
                      endpoint + QStringList{QStringLiteral("--microphone"),
                                             QString::fromUtf8(microphone.id()),
                                             QStringLiteral("--recordings"), recordings,
                                             QStringLiteral("--onboarding-seen"),
                                             QStringLiteral("--signed-in")});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(service.held("GET", agentsPath) > 0, 20'000);

        // A second launch opens the chat in the running program.
        QProcess second;
        second.setProcessEnvironment(environment);
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QStringLiteral(VORLA_TEST_PROGRAM), endpoint);
        QVERIFY(second.waitForFinished(30'000));
        QCOMPARE(second.exitCode(), 0);

        // The opening status is in the tree, as a notification a reader speaks as it shows.
        QJsonObject tree;
        const qint64 pid = program.processId();
        // The whole tree last read and what was heard, where a step fails.
        const auto report = qScopeGuard([&] {
            if (QTest::currentTestFailed() && program.state() == QProcess::NotRunning)
                qWarning("The program ended: %s, status %d",
                         program.exitStatus() == QProcess::CrashExit ? "crashed" : "exited",
                         program.exitCode());
            if (QTest::currentTestFailed())
                qWarning().noquote() << "The tree last read:\n"
                                     << outline(tree) << "\nHeard:\n"
                                     << reader.report(pid);
        });
        // The opening status is read as text and said as it shows.
        const QString opening = QStringLiteral("Opening your assistant…");
        QVERIFY(awaitShown(pid, QStringLiteral("label"), opening, tree, 20'000));
        QTRY_VERIFY_WITH_TIMEOUT(reader.spoken(pid).contains(opening), 5000);
        // The open panel's own controls, by role and name.
        QVERIFY2(findShown(tree, QStringLiteral("push button"), QStringLiteral("Close chat")),
                 qPrintable(outline(tree)));

        // The failure is announced: a reader hears it as it shows.
        service.release("GET", agentsPath);
        const QString failure = QStringLiteral("Couldn’t open your assistant");
        QTRY_VERIFY2_WITH_TIMEOUT(reader.spoken(pid).contains(failure), "the failure was not heard",
                                  20'000);
        const std::optional<QJsonObject> retry = awaitShown(
            pid, QStringLiteral("push button"), QStringLiteral("Try again"), tree, 10'000);
        QVERIFY(retry);

        // Tried again (a click where the reader says the button is), the chat's page opens and
        // its content is in the tree.
        service.route("GET", agentsPath, ScriptedResponse::json(200, agentsBody));
        const QJsonArray box = (*retry)[u"extents"].toArray();
        QCOMPARE(box.size(), 4);
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("mousemove"),
                                    QString::number(box[0].toInt() + box[2].toInt() / 2),
                                    QString::number(box[1].toInt() + box[3].toInt() / 2),
                                    QStringLiteral("click"), QStringLiteral("1")}),
                 0);
        QVERIFY(awaitShown(pid, QStringLiteral("heading"), QStringLiteral("Your assistant"), tree,
                           30'000));
        const std::optional<QJsonObject> composer =
            findShown(tree, QStringLiteral("text"), QStringLiteral("Message your assistant"));
        QVERIFY(composer);
        QVERIFY((*composer)[u"states"].toArray().contains(QStringLiteral("editable")));
        QVERIFY(findShown(tree, QStringLiteral("list"), QStringLiteral("Messages")));
        // The open panel's controls around the page, each named for what it does.
        for (const QString& name :
             {QStringLiteral("Drag Vorla to dock"), QStringLiteral("Search this chat"),
              QStringLiteral("Close chat")})
            QVERIFY2(findShown(tree, QStringLiteral("push button"), name), qPrintable(name));

        // The keyboard starts in the composer, and Tab walks on through the panel's controls and
        // back to the composer.
        const QString button = QStringLiteral("push button");
        const QString composerFocus = QStringLiteral("text \"Message your assistant\"");
        const QStringList tabOrder{composerFocus,
                                   QStringLiteral("push button \"Search this chat\""),
                                   QStringLiteral("push button \"Switch to Large · 2×\""),
                                   QStringLiteral("push button \"Close chat\""), composerFocus};
        const auto tabTo = [&](const QString& expected, int ms) {
            if (!VorlaTest::xdotool({QStringLiteral("key"), QStringLiteral("Tab")}))
                return false;
            return awaitTree(pid, tree, ms,
                             [&](const QJsonObject& t) { return focused(t) == expected; });
        };
        QVERIFY2(awaitTree(pid, tree, 10'000,
                           [&](const QJsonObject& t) { return focused(t) == composerFocus; }),
                 qPrintable(focused(tree)));
        for (qsizetype i = 1; i < tabOrder.size(); ++i) {
            bool reached = tabTo(tabOrder[i], i == 1 ? 3000 : 10'000);
            // The first key after the page's load can go unanswered (seen once in a run): once
            // more, while the composer still has the focus.
            if (!reached && i == 1 && focused(tree) == composerFocus)
                reached = tabTo(tabOrder[i], 10'000);
            QVERIFY2(reached, qPrintable(tabOrder[i] + QStringLiteral(" is not focused but ") +
                                         focused(tree) + QStringLiteral(" (all focused: ") +
                                         allFocused(tree) + u')'));
        }

        // The reader moves the focus to the composer while a panel button has the keyboard:
        // the keys follow it into the page, and what is typed lands in the composer.
        QVERIFY(tabTo(QStringLiteral("push button \"Search this chat\""), 10'000));
        QVERIFY(actThroughBus(QStringLiteral("focus"), pid, QStringLiteral("text"),
                              QStringLiteral("Message your assistant")));
        QVERIFY2(awaitTree(pid, tree, 10'000,
                           [&](const QJsonObject& t) { return focused(t) == composerFocus; }),
                 qPrintable(focused(tree) + QStringLiteral(" (all focused: ") + allFocused(tree) +
                            u')'));
        QVERIFY(VorlaTest::xdotool({QStringLiteral("type"), QStringLiteral("hello ")}));
        QVERIFY2(awaitTree(pid, tree, 10'000,
                           [&](const QJsonObject& t) {
                               const std::optional<QJsonObject> typed =
                                   findShown(t, QStringLiteral("text"),
                                             QStringLiteral("Message your assistant"));
                               return typed && (*typed)[u"text"].toString() == u"hello ";
                           }),
                 qPrintable(outline(tree)));
        // The button's Space did not press it: its control would have failed to open.
        QCOMPARE(shownOf(tree, QStringLiteral("label")).filter(QStringLiteral("isn’t ready")),
                 QStringList());

        // A screen reader's press tucks the chat away: the resting pill is one button, whose
        // press opens the chat again.
        QVERIFY(pressThroughBus(pid, button, QStringLiteral("Close chat")));
        const QString pill = QStringLiteral("Open or drag Vorla to dock");
        const QStringList onlyThePill{button + QStringLiteral(" \"") + pill + u'"'};
        QVERIFY2(awaitTree(pid, tree, 10'000,
                           [&](const QJsonObject& t) { return shownOf(t, button) == onlyThePill; }),
                 qPrintable(shownOf(tree, button).join(u'\n')));

        // Held, the voice chord shows the listening view; a screen reader's press on its
        // discard button drops the recording and leaves the pill alone again.
        const auto chord = [](const char* action) {
            return VorlaTest::xdotool(
                {QString::fromLatin1(action), QStringLiteral("ctrl"), QStringLiteral("super")});
        };
        const auto released = qScopeGuard([&] { chord("keyup"); });
        QVERIFY(chord("keydown"));
        const QString discard = QStringLiteral("Discard voice note");
        QVERIFY(awaitShown(pid, button, discard, tree, 10'000));
        QVERIFY(findShown(tree, button, QStringLiteral("Stop recording and send")));
        QVERIFY(pressThroughBus(pid, button, discard));
        QVERIFY2(awaitTree(pid, tree, 10'000,
                           [&](const QJsonObject& t) { return shownOf(t, button) == onlyThePill; }),
                 qPrintable(shownOf(tree, button).join(u'\n')));
        QVERIFY(chord("keyup"));

        QVERIFY(pressThroughBus(pid, button, pill));
        QVERIFY(awaitShown(pid, button, QStringLiteral("Close chat"), tree, 10'000));

        // Its press switches the size and opens the About window, whose texts and links it reads.
        QVERIFY(pressThroughBus(pid, button, QStringLiteral("Switch to Large · 2×")));
        QVERIFY(awaitShown(pid, button, QStringLiteral("About Vorla AI"), tree, 10'000));
        QVERIFY(pressThroughBus(pid, button, QStringLiteral("About Vorla AI")));
        QVERIFY(awaitShown(pid, QStringLiteral("label"),
                           QStringLiteral("Your assistant, right here."), tree, 10'000));
        for (const QString& link :
             {QStringLiteral("Website"), QStringLiteral("Support"), QStringLiteral("Status")})
            QVERIFY2(findShown(tree, QStringLiteral("link"), link), qPrintable(link));

        // The full-app window's frame is told apart from the panel's, and holds the page.
        QVERIFY(pressThroughBus(pid, button, pill));
        QVERIFY(awaitShown(pid, button, QStringLiteral("Switch to Full app"), tree, 10'000));
        QVERIFY(pressThroughBus(pid, button, QStringLiteral("Switch to Full app")));
        QVERIFY(awaitShown(pid, QStringLiteral("frame"), QStringLiteral("Vorla AI Chat"), tree,
                           10'000));
        QVERIFY(findShown(tree, QStringLiteral("frame"), QStringLiteral("Vorla AI")));
        QList<QJsonObject> windows;
        collect(
            tree,
            [](const QJsonObject& node) {
                return node[u"role"].toString() == u"frame" &&
                       node[u"name"].toString() == u"Vorla AI Chat";
            },
            windows);
        QCOMPARE(windows.size(), 1);
        QVERIFY(awaitTree(pid, tree, 10'000, [&](const QJsonObject& t) {
            QList<QJsonObject> full;
            collect(
                t,
                [](const QJsonObject& node) {
                    return node[u"name"].toString() == u"Vorla AI Chat" && showing(node);
                },
                full);
            return !full.isEmpty() &&
                   findShown(full.first(), QStringLiteral("document web"), QStringLiteral("Chat"));
        }));

        // Nothing empty was said, the try again included.
        for (const Heard& event : reader.heard(pid))
            QVERIFY2(!event.announcing() || !event.name.trimmed().isEmpty(),
                     qPrintable(event.text()));
#endif
    }

    // The voice road from a panel that never takes the keyboard, through one hold, the send,
    // the assistant's work and its reply, as the reader speaks it; then an Escape that tucks the
    // chat away and a send that fails.
    void aScreenReaderHearsTheVoiceRoad()
    {
#ifndef VORLA_TEST_PROGRAM
        QSKIP("built without the program");
#else
        ReaderBus reader;
        const QString notStarted = reader.start();
        QVERIFY2(notStarted.isEmpty(), qPrintable(notStarted));

        FakeService service;
        service.serveTls();
        service.route("GET", "/api/v1/me",
                      ScriptedResponse::json(200, VorlaTest::fixtureBytes("wire/identity.json")));
        service.route("GET", agentsPath, ScriptedResponse::json(200, agentsBody));
        service.route("GET", webchatPath + "/history",
                      ScriptedResponse::json(200, R"({"messages":[]})"));
        service.route("GET", "/agent", ScriptedResponse::html(chatPage));
        service.route("POST", mediaPath, ScriptedResponse::json(200, mediaRecord));
        QStringList frames;
        connect(&service, &FakeService::webSocketConnected, this, [&frames](QWebSocket* socket) {
            connect(socket, &QWebSocket::textMessageReceived,
                    [&frames](const QString& text) { frames.append(text); });
            socket->sendTextMessage(QStringLiteral(R"({"type":"ready","watermark":"wm_1"})"));
        });
        const auto serviceSends = [&](const QJsonObject& frame) {
            service.webSockets().back()->sendTextMessage(
                QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
        };

        const VorlaTest::ProgramHome home;
        QVERIFY(home.ready());
        VorlaTest::PipeMicrophone microphone(
            QStringLiteral("vorla_a11y_road_mic_%1").arg(QCoreApplication::applicationPid()));
        QVERIFY(microphone.loaded());
        const QString recordings = home.filePath(QStringLiteral("recordings"));
        QVERIFY(QDir().mkpath(recordings));
        QProcess program;
        const auto ended = qScopeGuard([&] { VorlaTest::stopProcess(program, 5000); });
        program.setProcessEnvironment(home.environment());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(VORLA_TEST_PROGRAM),
                      {QStringLiteral("--endpoint"), service.origin(),
                       QStringLiteral("--microphone"), QString::fromUtf8(microphone.id()),
                       QStringLiteral("--recordings"), recordings,
                       QStringLiteral("--onboarding-seen"), QStringLiteral("--signed-in")});
        QVERIFY(program.waitForStarted());
        const qint64 pid = program.processId();
        QJsonObject tree;
        const auto report = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qWarning().noquote() << "The tree last read:\n"
                                     << outline(tree) << "\nHeard:\n"
                                     << reader.report(pid);
        });
        const QString button = QStringLiteral("push button");
        const QString pill = QStringLiteral("Open or drag Vorla to dock");
        QVERIFY(awaitShown(pid, button, pill, tree, 30'000));
        QTRY_VERIFY_WITH_TIMEOUT(!service.webSockets().empty(), 20'000);

        // Held: listening and how to send or discard, once, and never the clock.
        const auto chord = [](const char* action) {
            return VorlaTest::xdotool(
                {QString::fromLatin1(action), QStringLiteral("ctrl"), QStringLiteral("super")});
        };
        const auto released = qScopeGuard([&] { chord("keyup"); });
        const auto hold = [&] {
            if (!chord("keydown") ||
                !awaitShown(pid, button, QStringLiteral("Discard voice note"), tree, 10'000))
                return false;
            // A tone of 1.5 s at the pace it is spoken: the clock counts past a second.
            std::vector<qint16> tone(24'000);
            for (std::size_t i = 0; i < tone.size(); ++i)
                tone[i] = qint16(6000 * std::sin(2 * M_PI * 440 * double(i) / 16'000));
            QElapsedTimer playing;
            playing.start();
            std::size_t played = 0;
            return QTest::qWaitFor(
                [&] {
                    const auto due = std::min(tone.size(), std::size_t(playing.elapsed() * 16));
                    if (due > played) {
                        microphone.play(
                            {tone.begin() + qsizetype(played), tone.begin() + qsizetype(due)});
                        played = due;
                    }
                    return !microphone.write() || (played == tone.size() && microphone.drained());
                },
                10'000);
        };
        const QString listening =
            QStringLiteral("Listening. Release Ctrl+Super to send. Esc to discard.");
        const QString working = QStringLiteral("Thinking");
        const QString reply = QStringLiteral(
            "Vorla AI, 1 unread message. Press Ctrl+Alt+Space to read it in the chat.");
        qsizetype mark = reader.heard(pid).size();
        QVERIFY(hold());
        QTRY_COMPARE_WITH_TIMEOUT(reader.spoken(pid, mark), QStringList{listening}, 5000);

        // Let go: sending, the assistant at work, its reply and where to read it, each once.
        QVERIFY(chord("keyup"));
        QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(reader.spoken(pid, mark),
                                  (QStringList{listening, QStringLiteral("Sending")}), 5000);
        const QJsonObject send = QJsonDocument::fromJson(frames.last().toUtf8()).object();
        QCOMPARE(send.value("type").toString(), QStringLiteral("send"));
        serviceSends({{"type", "accepted"}, {"id", send.value("id")}});
        QTRY_COMPARE_WITH_TIMEOUT(reader.spoken(pid, mark).size(), 3, 5000);
        QCOMPARE(reader.spoken(pid, mark).last(), working);
        serviceSends(
            {{"type", "message"},
             {"message", VorlaTest::chatMessageJson(QStringLiteral("rep_1"), QStringLiteral("out"),
                                                    QStringLiteral("Noted."), 2)}});
        QTRY_COMPARE_WITH_TIMEOUT(
            reader.spoken(pid, mark),
            (QStringList{listening, QStringLiteral("Sending"), working, reply}), 10'000);
        const auto clockHeard = [&] {
            for (const Heard& event : reader.heard(pid)) {
                if (event.announcing() && event.name.startsWith(QStringLiteral("Listening ·")))
                    return true;
            }
            return false;
        };
        QVERIFY2(!clockHeard(), "the listening clock was announced");

        // Opened and tucked away with Escape: nothing is said, and the tucked chat is out of
        // the tree.
        QVERIFY(pressThroughBus(
            pid, button, QStringLiteral("Vorla AI, 1 unread message. Open or drag to dock")));
        QVERIFY(awaitShown(pid, QStringLiteral("heading"), QStringLiteral("Your assistant"), tree,
                           30'000));
        QVERIFY(awaitShown(pid, QStringLiteral("text"), QStringLiteral("Message your assistant"),
                           tree, 10'000));
        // What the open chat says has been said.
        QTest::qWait(1000);
        mark = reader.heard(pid).size();
        QVERIFY(VorlaTest::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        const QStringList onlyThePill{button + QStringLiteral(" \"") + pill + u'"'};
        QVERIFY2(awaitTree(pid, tree, 10'000,
                           [&](const QJsonObject& t) { return shownOf(t, button) == onlyThePill; }),
                 qPrintable(shownOf(tree, button).join(u'\n')));
        // Whatever the panel's leaving shows is read within the second.
        QTest::qWait(1000);
        QCOMPARE(reader.spoken(pid, mark), QStringList());
        tree = readTree(pid, QDeadlineTimer(10'000));
        QVERIFY2(shownOf(tree, QStringLiteral("document web")).isEmpty(),
                 qPrintable(outline(tree)));
        QVERIFY(!findShown(tree, QStringLiteral("text"), QStringLiteral("Message your assistant")));

        // The upload fails: its error is said as the chat opens with the recording.
        service.route("POST", mediaPath, ScriptedResponse::json(500, "{}"));
        mark = reader.heard(pid).size();
        QVERIFY(hold());
        QVERIFY(chord("keyup"));
        const QString uploadFailed = QStringLiteral(
            "Voice upload didn’t complete. Your recording is still here; try Send again.");
        QTRY_VERIFY_WITH_TIMEOUT(reader.spoken(pid, mark).contains(uploadFailed), 10'000);
        QTest::qWait(1000);
        // The chat's page may load again as it opens, and says so.
        QStringList failing = reader.spoken(pid, mark);
        failing.removeAll(QStringLiteral("Opening chat…"));
        QCOMPARE(failing, (QStringList{listening, QStringLiteral("Sending"), uploadFailed}));

        // Nothing empty was said on the whole road.
        for (const Heard& event : reader.heard(pid))
            QVERIFY2(!event.announcing() || !event.name.trimmed().isEmpty(),
                     qPrintable(event.text()));
#endif
    }
};

VORLA_DESKTOP_TEST_MAIN(TestDesktopAccessibility, QCoreApplication)
#include "tst_desktop_accessibility.moc"
