/*
 * Checks the panel on an X11 display by comparing the frame the X server has for its window with
 * the frames the geometry code works out. One test runs the application delegate in this process
 * over fakes and works it through its tray menu, one puts a model and controller under a changing
 * work area, and one starts the built program twice and watches it from outside. Window frames
 * change asynchronously, so they are mostly polled up to a timeout, while the panel's settling
 * runs on a test clock that a test moves by hand. The work area and the keyring live outside the
 * process, so what a test writes there has to be taken away again.
 */
#include "app/AppDelegate.h"
#include "app/SystemDesktop.h"

#include "model/PanelSettings.h"
#include "panel/PanelController.h"
#include "platform/X11Compositing.h"
#include "vault/KeychainSessionVault.h"

#include "DesktopSession.h"
#include "DesktopTray.h"
#include "FakeDesktop.h"
#include "FakeKeyboard.h"
#include "FakeService.h"
#include "SessionCookie.h"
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
#include <QScopeGuard>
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
using VorlaTest::mappedFrame;
using VorlaTest::trayHolds;
using VorlaTest::windowNamed;

// Lets the enum travel as a test data column through addColumn and QFETCH. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(NotchGeometry::DockEdge)

namespace {

#ifdef VORLA_PROGRAM
// The panel's frames on the primary screen, for a panel that does not run in this process.
struct Frames {
    QRect pill;
    QRect largest;
};

// Repeats the panel's geometry from the screen alone, since the program's own model is out of
// reach in another process. It holds for a panel docked at the top edge, halfway along.
Frames framesOnPrimaryScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const NotchGeometry::DesktopCoordinates coordinates{QRectF(screen->geometry())};
    const NotchGeometry::NotchGeometry geometry(
        coordinates.fromDesktop(QRectF(screen->geometry())),
        coordinates.fromDesktop(QRectF(screen->availableGeometry())), 0, std::nullopt,
        std::nullopt);
    const auto frame = [&](const QSizeF& size) {
        // Rounds outwards to whole pixels: a frame from 100.5 to 300.5 becomes 100 to 301, so 201
        // pixels wide.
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
    // Points this process's standard paths at test directories, so the user's own settings are
    // left alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void trayMenuOpensAndTucksAwayThePanel()
    {
        QTemporaryDir dir;
        VorlaCore::Settings settings(dir.filePath(QStringLiteral("settings.json")));
        settings.setBoolean(VorlaShell::onboardingSeenKey, true);
        VorlaTest::FakeService service;
        service.route("GET", "/api/v1/me",
                      VorlaTest::ScriptedResponse::json(
                          200, R"({"user":{"id":"user_01","name":"Ada","email":"ada@example.com"},)"
                               R"("activeOrganization":{"id":"org_01","name":"Engines"}})"));
        service.route("GET", "/api/v1/agents", VorlaTest::ScriptedResponse::json(200, "[]"));
        VorlaTest::TestClock clock;
        VorlaTest::ShellLog log;
        VorlaTest::FakeKeyboard keyboard;
        VorlaShell::SystemDesktop systemDesktop;
        // The cookie carries the fake service's host. With a stored session the launch comes to
        // rest as the pill instead of opening the chat to sign in.
        const QNetworkCookie session = VorlaTest::sessionCookie(service.endpoint().host());
        log.stored = {session};
        NotchModel::Children children = VorlaTest::fakeChildren(log);
        // Declared after the clock, settings and fakes it works with, so it is destroyed before
        // them. It shares the test's clock, which is advanced further down.
        AppDelegate app(NotchModel::Environment{service.endpoint(), clock, settings, {}},
                        std::move(children), systemDesktop.with(keyboard));
        app.applicationDidFinishLaunching({});
        NotchModel& model = app.model();
        PanelController& controller = *app.controller();
        // Worked out afresh on each call, so a polled comparison follows the model's current
        // geometry instead of a frame remembered from launch.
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
        // The native id is taken once and serves each frame check below, so the test also relies
        // on the window staying the same one as it grows and shrinks.
        const WId panel = controller.panel()->winId();
        QTRY_COMPARE_WITH_TIMEOUT(mappedFrame(panel), pill(), 5000);

        const auto choose = [&](const QString& title) {
            return VorlaTest::chooseFromTray(app.statusMenu(), title);
        };

        VorlaTest::clickAt(VorlaTest::trayIcon());
        QTRY_VERIFY_WITH_TIMEOUT(app.statusMenu()->isVisible(), 5000);
        QStringList titles;
        // A separator counts as an empty title, so the comparison covers where the separators sit
        // as well as the order of the entries.
        for (const QAction* action : app.statusMenu()->actions())
            titles << (action->isSeparator() ? QString() : action->text());
        QCOMPARE(titles, AppDelegate::statusMenuTitles());
        QTest::keyClick(app.statusMenu(), Qt::Key_Escape);
        // The open menu holds the pointer and keyboard, so it has to be gone before the next
        // choice is made.
        QTRY_VERIFY(!app.statusMenu()->isVisible());

        QVERIFY(choose(QStringLiteral("Open chat    Ctrl+Alt+Space")));
        // The model changes within the choice itself and is compared at once; the window's new
        // frame reaches the X server later and is polled.
        QCOMPARE(model.presentation(), Presentation::Chat);
        QTRY_COMPARE_WITH_TIMEOUT(mappedFrame(panel), largest(), 5000);

        QVERIFY(choose(QStringLiteral("Tuck away    Esc")));
        QCOMPARE(model.presentation(), Presentation::Resting);
        // The settle time after tucking away runs on the test clock, so waiting in real time would
        // not bring it to an end.
        clock.advance(PanelController::restingSettle);
        QTRY_COMPARE_WITH_TIMEOUT(mappedFrame(panel), pill(), 5000);
    }

    // The pill rests in the screen's work area, as the window manager publishes it: below a
    // top bar (never over its clock), and at the right edge beside a dock there. The test plays
    // the window manager, writing _NET_WORKAREA on the root window.
    void thePillRestsInTheWorkArea_data()
    {
        QTest::addColumn<NotchGeometry::DockEdge>("edge");
        QTest::addColumn<QRect>("workArea");
        // A bar 32 pixels high on a screen of 1512 by 982 leaves 982 - 32 = 950 rows, starting at
        // y 32.
        QTest::newRow("below a top bar") << NotchGeometry::DockEdge::Top << QRect(0, 32, 1512, 950);
        // A dock 72 pixels wide leaves 1512 - 72 = 1440 columns at full height, so the last free
        // column is 1439.
        QTest::newRow("beside a dock on the right")
            << NotchGeometry::DockEdge::Right << QRect(0, 0, 1440, 982);
    }
    void thePillRestsInTheWorkArea()
    {
        QFETCH(NotchGeometry::DockEdge, edge);
        QFETCH(QRect, workArea);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The rows are written for this one screen size, so another size stops the test here,
        // before its frames are compared.
        QCOMPARE(screen.size(), QSize(1512, 982));
        // Writes x, y, width and height as 32-bit cardinals, for the first row "0, 32, 1512, 950".
        // True only if xprop started and exited with 0.
        const auto publish = [](const QRect& area) {
            return QProcess::execute(QStringLiteral("xprop"),
                                     {u"-root"_qs, u"-format"_qs, u"_NET_WORKAREA"_qs, u"32c"_qs,
                                      u"-set"_qs, u"_NET_WORKAREA"_qs,
                                      u"%1, %2, %3, %4"_qs.arg(area.x())
                                          .arg(area.y())
                                          .arg(area.width())
                                          .arg(area.height())}) == 0;
        };
        // A root window property outlives the process that set it. The guard is made before the
        // first write and also runs when a failed check returns early, so the next row starts from
        // the whole screen again.
        const auto withdrawn = qScopeGuard([] {
            QProcess::execute(QStringLiteral("xprop"),
                              {u"-root"_qs, u"-remove"_qs, u"_NET_WORKAREA"_qs});
        });
        QTemporaryDir dir;
        VorlaCore::Settings settings(dir.filePath(QStringLiteral("settings.json")));
        // Stored before the model and controller are built, so the pill starts at the row's edge
        // and need not be moved there.
        VorlaShell::PanelSettings::setDockEdge(settings, edge);
        VorlaTest::FakeService service;
        VorlaTest::TestClock clock;
        VorlaTest::ShellLog log;
        VorlaTest::FakeKeyboard keyboard;
        VorlaTest::FakeSessionWatcher session;
        VorlaTest::FakeActiveWindow activeWindow;
        NotchModel model(NotchModel::Environment{service.endpoint(), clock, settings, {}},
                         VorlaTest::fakeChildren(log));
        PanelController controller(model, clock, settings,
                                   PanelController::Desktop{.keyboard = keyboard,
                                                            .session = session,
                                                            .activeWindow = activeWindow});
        QQuickWindow& panel = *controller.panel();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // No window manager publishes a work area on the test desktop: the whole screen.
        if (edge == NotchGeometry::DockEdge::Top)
            QCOMPARE(panel.geometry().top(), screen.top());
        else
            QCOMPARE(panel.geometry().right(), screen.right());

        QVERIFY(publish(workArea));
        // Qt learns of the new property through an X event. Waiting for the screen first separates
        // a work area that did not arrive from a pill that did not follow it.
        QTRY_COMPARE(QGuiApplication::primaryScreen()->availableGeometry(), workArea);
        // Waited for whole: the toolkit pairs the size of a configure event it reads late with
        // the window's current place, so a frame may read half moved for a moment.
        const auto rests = [&] {
            // QRect's right and centre count the last pixel as inside. The top bar row wants top
            // 32 and centre x (0 + 1511) / 2 = 755; the dock row wants right 1439 and the whole
            // frame inside the area.
            const QRect frame = panel.geometry();
            return edge == NotchGeometry::DockEdge::Top
                       ? frame.top() == workArea.top() &&
                             frame.center().x() == workArea.center().x()
                       : frame.right() == workArea.right() && workArea.contains(frame);
        };
        QTRY_VERIFY2(rests(), qPrintable(u"the pill at %1,%2 %3x%4"_qs.arg(panel.x())
                                             .arg(panel.y())
                                             .arg(panel.width())
                                             .arg(panel.height())));

        // The open chat stays inside the work area too.
        model.openChat();
        QVERIFY(workArea.contains(panel.geometry()));
        controller.shutdown();
    }

    // The second process has to hand over and exit with 0, while the first stays alive and grows
    // from the pill to the open chat. Both are judged only by process state and by the window's
    // frame on the X server.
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
        // A day ahead, so the cookie has not expired when the program reads it.
        cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
        signedIn.setCookies({cookie});
        KeychainSessionVault vault;
        vault.save(&signedIn);
        QVERIFY(QTest::qWaitFor(
            [&] {
                // A fresh storage on each try, so the count is that of one restore. The program
                // starts only once the keyring gives the cookie back.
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
        // The assignment runs again on each poll, and the id found by the last one stays in panel
        // for the checks below.
        QTRY_VERIFY_WITH_TIMEOUT((panel = windowNamed(QStringLiteral("Vorla AI"))).has_value(),
                                 10000);
        QTRY_COMPARE_WITH_TIMEOUT(mappedFrame(*panel), frames.pill, 5000);

        QProcess second;
        second.start(QStringLiteral(VORLA_PROGRAM), {});
        QVERIFY(second.waitForFinished(10000));
        // Checked before the exit code, which means nothing for a process that crashed.
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(mappedFrame(*panel), frames.largest, 5000);
        // Rules out that the chat opened while the first process was on its way out.
        QCOMPARE(first.state(), QProcess::Running);

        // Asks with SIGTERM first and kills after five seconds; the last wait collects the process
        // in the second case.
        first.terminate();
        if (!first.waitForFinished(5000))
            first.kill();
        first.waitForFinished(5000);
        // Saving null empties the keyring entry written at the start.
        vault.save(nullptr);
#endif
    }
};

VORLA_DESKTOP_TEST_MAIN(TestDesktopPanel, QApplication)
#include "tst_desktop_panel.moc"
