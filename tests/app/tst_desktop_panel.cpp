#include "app/AppDelegate.h"

#include "panel/PanelController.h"
#include "platform/X11Compositing.h"
#include "qml/QmlTypes.h"
#include "vault/KeychainSessionVault.h"

#include "DesktopSession.h"
#include "FakeKeyboard.h"
#include "FakeService.h"
#include "ShellFakes.h"
#include "TestClock.h"

#include "DesktopCoordinates.h"
#include "NotchGeometry.h"
#include "api/CookieStorage.h"
#include "api/StagingAPI.h"
#include "config/Settings.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QQuickWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using namespace VorlaShell;
using Presentation = NotchModel::Presentation;

namespace {

QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return {};
    return process.readAllStandardOutput();
}

void click(const QPoint& global)
{
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
         QStringLiteral("click"), QStringLiteral("1")});
}

// A window's frame as the X server has it mapped; an empty rectangle when it is not viewable.
QRect mappedFrame(WId window)
{
    const QByteArray info =
        run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    if (!info.contains("IsViewable"))
        return {};
    const auto field = [&](const QByteArray& name) {
        const qsizetype at = info.indexOf(name);
        const qsizetype end = info.indexOf('\n', at);
        return info.mid(at + name.size(), end - at - name.size()).trimmed().toInt();
    };
    return QRect(field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
                 field("Height:"));
}

// The first window whose name is exactly `name`.
std::optional<WId> windowNamed(const QString& name)
{
    const QByteArray found =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QLatin1Char('^') + name + '$'});
    const QList<QByteArray> ids = found.split('\n');
    bool ok = false;
    const WId id = ids.value(0).toULongLong(&ok);
    return ok ? std::optional<WId>(id) : std::nullopt;
}

// The middle of the one icon embedded in the tray host (trayer's window "panel"): Qt does not
// know where the host put it.
QPoint trayIcon()
{
    const std::optional<WId> host = windowNamed(QStringLiteral("panel"));
    if (!host)
        return {};
    const QRect frame = mappedFrame(*host);
    return frame.isEmpty() ? QPoint() : frame.center();
}

// Whether a window of the program `name` is embedded in the tray host.
bool trayHolds(const QString& name)
{
    const std::optional<WId> host = windowNamed(QStringLiteral("panel"));
    return host && run(QStringLiteral("xwininfo"),
                       {QStringLiteral("-tree"), QStringLiteral("-id"), QString::number(*host)})
                       .contains('"' + name.toUtf8() + '"');
}

#ifdef VORLA_PROGRAM
// The panel's frames on the primary screen, for a panel that does not run in this process.
struct Frames {
    QRect pill;
    QRect largest;
};

Frames framesOnPrimaryScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const NotchGeometry::DesktopCoordinates coordinates{QRectF(screen->geometry())};
    const NotchGeometry::NotchGeometry geometry(
        coordinates.fromDesktop(QRectF(screen->geometry())),
        coordinates.fromDesktop(QRectF(screen->availableGeometry())), 0, std::nullopt,
        std::nullopt);
    const auto frame = [&](const QSizeF& size) {
        return coordinates.toDesktop(geometry.dockFrame(NotchGeometry::DockEdge::Top, size, 0.5))
            .toAlignedRect();
    };
    return {frame(geometry.closedSize()), frame(geometry.panelSize())};
}

#endif

} // namespace

class TestDesktopPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        registerQmlTypes();
    }

    void trayMenuOpensAndTucksAwayThePanel()
    {
        QTemporaryDir dir;
        VorlaCore::Settings settings(dir.filePath(QStringLiteral("settings.json")));
        settings.setBoolean(VorlaCore::onboardingSeenKey, true);
        VorlaTest::FakeService service;
        service.route("GET", "/api/v1/me",
                      VorlaTest::ScriptedResponse::json(
                          200, R"({"user":{"id":"user_01","name":"Ada","email":"ada@example.com"},)"
                               R"("activeOrganization":{"id":"org_01","name":"Engines"}})"));
        service.route("GET", "/api/v1/agents", VorlaTest::ScriptedResponse::json(200, "[]"));
        VorlaTest::TestClock clock;
        VorlaTest::ShellLog log;
        VorlaTest::FakeKeyboard keyboard;
        QNetworkCookie session("skelvane.session", "token");
        session.setDomain(service.endpoint().host());
        session.setPath(QStringLiteral("/"));
        session.setSecure(true);
        log.stored = {session};
        NotchModel::Children children = VorlaTest::fakeChildren(log);
        AppDelegate app(NotchModel::Environment{service.endpoint(), clock, settings, {}},
                        std::move(children), keyboard);
        app.applicationDidFinishLaunching({});
        NotchModel& model = app.model();
        PanelController& controller = *app.controller();
        const auto pill = [&] {
            return controller.desktopFrame(model.panelFrame(model.geometry().closedSize()));
        };
        const auto largest = [&] {
            return controller.desktopFrame(model.panelFrame(model.geometry().panelSize()));
        };

        // The icon embeds in the tray host; the pill is mapped at its frame.
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(trayHolds(QCoreApplication::applicationName()), 5000);
        // Without a compositor the window is cut to its content.
        QCOMPARE(controller.masked(), !X11Compositing::compositorRunning());
        const WId panel = controller.panel()->winId();
        QTRY_COMPARE_WITH_TIMEOUT(mappedFrame(panel), pill(), 5000);

        const auto choose = [&](const QString& title) {
            QMenu* menu = app.statusMenu();
            // A click that lands while the tray is still settling after the last menu closed
            // is lost on a busy display: click again rather than fail.
            bool shown = false;
            for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
                click(trayIcon());
                shown = QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000);
            }
            if (!shown)
                return false;
            for (QAction* action : menu->actions()) {
                if (action->text() == title) {
                    click(menu->mapToGlobal(menu->actionGeometry(action).center()));
                    return QTest::qWaitFor([menu] { return !menu->isVisible(); }, 5000);
                }
            }
            return false;
        };

        click(trayIcon());
        QTRY_VERIFY_WITH_TIMEOUT(app.statusMenu()->isVisible(), 5000);
        QStringList titles;
        for (const QAction* action : app.statusMenu()->actions())
            titles << (action->isSeparator() ? QString() : action->text());
        QCOMPARE(titles, AppDelegate::statusMenuTitles());
        QTest::keyClick(app.statusMenu(), Qt::Key_Escape);
        QTRY_VERIFY(!app.statusMenu()->isVisible());

        QVERIFY(choose(QStringLiteral("Open chat    Ctrl+Alt+Space")));
        QCOMPARE(model.presentation(), Presentation::Chat);
        QTRY_COMPARE_WITH_TIMEOUT(mappedFrame(panel), largest(), 5000);

        QVERIFY(choose(QStringLiteral("Tuck away    Esc")));
        QCOMPARE(model.presentation(), Presentation::Resting);
        clock.advance(PanelController::restingSettle);
        QTRY_COMPARE_WITH_TIMEOUT(mappedFrame(panel), pill(), 5000);
    }

    void aSecondLaunchOpensTheChatInTheFirst()
    {
#ifndef VORLA_PROGRAM
        QSKIP("built without the program");
#else
        // A session in the keyring, so the first launch restores it and rests.
        VorlaCore::CookieStorage signedIn;
        QNetworkCookie cookie("skelvane.session", "token");
        cookie.setDomain(VorlaCore::StagingAPI::origin().host());
        cookie.setPath(QStringLiteral("/"));
        cookie.setSecure(true);
        cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
        signedIn.setCookies({cookie});
        KeychainSessionVault vault;
        vault.save(&signedIn);
        QVERIFY(QTest::qWaitFor(
            [&] {
                VorlaCore::CookieStorage restored;
                vault.restore(&restored);
                return restored.cookies().size() == 1;
            },
            5000));

        const Frames frames = framesOnPrimaryScreen();
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(QStringLiteral(VORLA_PROGRAM), {});
        QVERIFY(first.waitForStarted());
        std::optional<WId> panel;
        QTRY_VERIFY_WITH_TIMEOUT((panel = windowNamed(QStringLiteral("Vorla AI"))).has_value(),
                                 10000);
        QTRY_COMPARE_WITH_TIMEOUT(mappedFrame(*panel), frames.pill, 5000);

        QProcess second;
        second.start(QStringLiteral(VORLA_PROGRAM), {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(mappedFrame(*panel), frames.largest, 5000);
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        if (!first.waitForFinished(5000))
            first.kill();
        first.waitForFinished(5000);
        vault.save(nullptr);
#endif
    }
};

VORLA_DESKTOP_TEST_MAIN(TestDesktopPanel, QApplication)
#include "tst_desktop_panel.moc"
