#include "app/AppDelegate.h"
#include "app/SystemDesktop.h"

#include "dock/DockPreview.h"
#include "model/Onboarding.h"
#include "model/PanelSettings.h"
#include "onboarding/OnboardingWindow.h"
#include "panel/PanelController.h"
#include "panel/PanelDocking.h"
#include "platform/X11KeyboardBackend.h"

#include "DelegateSteps.h"
#include "DesktopPointer.h"
#include "DesktopSession.h"
#include "FakeService.h"
#include "QuickItems.h"
#include "SessionCookie.h"
#include "ShellFakes.h"
#include "TestClock.h"

#include "config/Settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using namespace VorlaShell;
using Presentation = NotchModel::Presentation;
using Step = Onboarding::Step;
using NotchGeometry::DockEdge;
using VorlaTest::button;
using VorlaTest::findItem;
using VorlaTest::moveTo;
using VorlaTest::xdotool;

namespace {

// Whether the X server has the window mapped and viewable.
bool viewable(WId window)
{
    QProcess process;
    process.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    process.waitForFinished(10000);
    return process.readAllStandardOutput().contains("IsViewable");
}

// The root's children, bottom first, as the X server stacks them.
QList<WId> stacking()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
    QList<WId> windows;
    if (!tree)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
        windows.append(children[i]);
    free(tree);
    return windows;
}

// The window's frame as the X server has it, in root coordinates.
QRect serverFrame(WId window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window);
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (!geometry)
        return {};
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, geometry->root, 0, 0), nullptr);
    QRect frame;
    if (origin)
        frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    free(origin);
    free(geometry);
    return frame;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The program's delegate on the real display with the real X11 keyboard, over fake children.
struct Desktop {
    QTemporaryDir dir;
    VorlaCore::Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    VorlaTest::FakeService service;
    VorlaTest::TestClock clock;
    VorlaTest::ShellLog log;
    X11KeyboardBackend keyboard{clock};
    VorlaShell::SystemDesktop systemDesktop;
    std::unique_ptr<AppDelegate> delegate;

    explicit Desktop(bool signedIn)
    {
        service.route("GET", "/api/v1/me",
                      VorlaTest::ScriptedResponse::json(
                          200, R"({"user":{"id":"user_01","name":"Ada","email":"ada@example.com"},)"
                               R"("activeOrganization":{"id":"org_01","name":"Engines"}})"));
        service.route("GET", "/api/v1/agents", VorlaTest::ScriptedResponse::json(200, "[]"));
        if (signedIn) {
            const QNetworkCookie session = VorlaTest::sessionCookie(service.endpoint().host());
            log.stored = {session};
        }
        NotchModel::Children children = VorlaTest::fakeChildren(log);
        delegate = std::make_unique<AppDelegate>(
            NotchModel::Environment{service.endpoint(), clock, settings, {}}, std::move(children),
            systemDesktop.with(keyboard));
    }

    NotchModel& model() { return delegate->model(); }
    OnboardingWindow* window()
    {
        return qobject_cast<OnboardingWindow*>(model().onboardingWindow());
    }

    bool stepUntil(const std::function<bool()>& done) { return VorlaTest::stepUntil(clock, done); }
    // Lets the tour window draw one more frame.
    bool frame()
    {
        OnboardingWindow* tour = window();
        if (!tour)
            return false;
        // A frame swapped on the render thread reaches this thread as a queued call, which may
        // come after the disconnection: it must not write into a returned frame.
        const auto swapped = std::make_shared<bool>(false);
        const QMetaObject::Connection c = QObject::connect(tour, &QQuickWindow::frameSwapped, tour,
                                                           [swapped] { *swapped = true; });
        tour->update();
        const bool ok = QTest::qWaitFor([&swapped] { return *swapped; }, 5000);
        QObject::disconnect(c);
        return ok;
    }
};

} // namespace

class TestDesktopTour : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Which window maps at launch: the tour's, over the flag, the session and the seen mark.
    void launchShowsTheTourOrNot_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("seen");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("tour");
        const QStringList flag{QStringLiteral("--onboarding")};
        QTest::newRow("fresh home") << false << false << QStringList() << true;
        QTest::newRow("signed out, seen") << false << true << QStringList() << false;
        QTest::newRow("signed in, never seen") << true << false << QStringList() << false;
        QTest::newRow("signed in, flag") << true << true << flag << true;
        QTest::newRow("signed out, seen, flag") << false << true << flag << true;
    }

    void launchShowsTheTourOrNot()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, seen);
        QFETCH(QStringList, arguments);
        QFETCH(bool, tour);
        Desktop d(signedIn);
        if (seen)
            d.settings.setBoolean(VorlaShell::onboardingSeenKey, true);
        QElapsedTimer launch;
        launch.start();
        d.delegate->applicationDidFinishLaunching(arguments);
        const WId panel = d.delegate->controller()->panel()->winId();
        QTRY_VERIFY_WITH_TIMEOUT(viewable(panel), 5000);
        if (!tour) {
            QVERIFY(!d.window());
            QCOMPARE(d.model().presentation(),
                     signedIn ? Presentation::Resting : Presentation::Chat);
            return;
        }
        OnboardingWindow* window = d.window();
        QVERIFY(window);
        const auto drawn = std::make_shared<bool>(false);
        connect(window, &QQuickWindow::frameSwapped, window, [drawn] { *drawn = true; });
        QTRY_VERIFY_WITH_TIMEOUT(*drawn, 5000);
        qInfo("launch to first tour frame: %lld ms", launch.elapsed());
        QTRY_VERIFY_WITH_TIMEOUT(viewable(window->winId()), 5000);
        // The real pill stays above the tour.
        QTRY_VERIFY_WITH_TIMEOUT(stacking().indexOf(panel) > stacking().indexOf(window->winId()),
                                 5000);
        QCOMPARE(d.model().presentation(), Presentation::Resting);
    }

    // One run through the tour with the real keys and pointer: Ctrl+Alt+Space, a Ctrl+Super hold
    // that records nothing, a drag of the pill to the right edge, Return past the sizes, "Sign
    // in", the fade and the chat on its sign-in page.
    void theTourEndToEnd()
    {
        Desktop d(false);
        d.delegate->applicationDidFinishLaunching({});
        QPointer<OnboardingWindow> window = d.window();
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(viewable(window->winId()), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 5000);
        Onboarding* tour = d.model().onboarding();
        d.clock.advance(5050ms);
        QVERIFY(tour->introDone());
        QCOMPARE(tour->step(), Step::Open);

        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")});
        QVERIFY(d.stepUntil([&] { return tour->step() == Step::Talk; }));
        QCOMPARE(d.model().presentation(), Presentation::Resting);
        // The open key went to the tour: its window keeps the keys.
        QVERIFY(window->isActive());

        xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+super")});
        QVERIFY(d.stepUntil([&] { return tour->holding(); }));
        xdotool({QStringLiteral("keyup"), QStringLiteral("super+ctrl")});
        QVERIFY(d.stepUntil([&] { return tour->step() == Step::Move; }));
        QCOMPARE(d.log.starts, 0);

        // The move step takes a real drag: press on the pill, travel past the drag threshold,
        // on to the right edge a third of the way down, and let go there.
        PanelController* controller = d.delegate->controller();
        QQuickWindow* panel = controller->panel();
        QCOMPARE(d.model().dockEdge(), DockEdge::Top);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QPoint grip = panel->geometry().center();
        const QPoint target(screen.right() - 20, screen.top() + screen.height() / 3);
        QVERIFY(moveTo(grip));
        QVERIFY(button("mousedown"));
        QVERIFY(moveTo(grip + QPoint(8, 8)));
        QTRY_VERIFY(d.model().isDragging());
        QVERIFY(moveTo(QPoint(screen.center().x(), target.y())));
        QVERIFY(moveTo(target));
        QTRY_VERIFY(controller->docking().preview() &&
                    controller->docking().preview()->isVisible());
        QCOMPARE(controller->docking().preview()->edge(), DockEdge::Right);
        // Nothing counts before the pill is let go.
        QVERIFY(!tour->succeeded());
        QVERIFY(button("mouseup"));
        QTRY_VERIFY(!d.model().isDragging());

        // The card shows the step's success at once, and the preview is gone.
        QCOMPARE(tour->succeeded(), std::optional(Step::Move));
        QCOMPARE(tour->step(), Step::Move);
        QQuickItem* instruction = findItem(window->rootObject(), QStringLiteral("instruction"));
        QVERIFY(instruction);
        QTRY_COMPARE(instruction->property("text").toString(),
                     Onboarding::copy(Step::Move).success);
        QVERIFY(!controller->docking().preview()->isVisible());
        QTRY_VERIFY(!viewable(controller->docking().preview()->winId()));

        // The pill docks where it was dropped, and that is kept for the next run.
        QCOMPARE(d.model().dockEdge(), DockEdge::Right);
        QCOMPARE(d.settings.string(VorlaShell::DockPreference::edge), QStringLiteral("right"));
        const std::optional<double> saved =
            d.settings.number(VorlaShell::DockPreference::verticalPosition);
        QVERIFY(saved.has_value());
        QCOMPARE(*saved, d.model().dockPosition());
        d.clock.advance(PanelDocking::glideDuration);
        const QRect docked = controller->desktopFrame(
            d.model().panelFrame(d.model().geometry().closedSize(DockEdge::Right)));
        QCOMPARE(panel->geometry(), docked);
        QVERIFY2(qAbs(docked.center().y() - target.y()) <= 1,
                 qPrintable(QStringLiteral("docked at %1, dropped at %2")
                                .arg(docked.center().y())
                                .arg(target.y())));
        QCOMPARE(docked.right(), screen.right());
        QTRY_COMPARE(serverFrame(panel->winId()), docked);
        QVERIFY(viewable(panel->winId()));
        QVERIFY(stacking().indexOf(panel->winId()) > stacking().indexOf(window->winId()));

        // 0.9 s after the drop the tour moves on; the tour window still has the keys.
        d.clock.advance(Onboarding::advanceDelay - PanelDocking::glideDuration - 1ms);
        QCOMPARE(tour->step(), Step::Move);
        d.clock.advance(1ms);
        QCOMPARE(tour->step(), Step::Sizes);
        QVERIFY(!tour->succeeded());
        QTRY_VERIFY(window->isActive());
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY(d.stepUntil([&] { return tour->step() == Step::Ready; }));
        QVERIFY(d.frame());

        QQuickItem* signIn = findItem(window->rootObject(), QStringLiteral("primaryButton"));
        QVERIFY(signIn);
        QCOMPARE(signIn->property("text").toString(), u"Sign in"_qs);
        // The card may still be rising into place (its entry runs on real time, the intro's
        // five seconds on the test's clock): click where the button comes to rest.
        const std::optional<QPoint> centre = VorlaTest::settledMiddle(signIn);
        QVERIFY(centre);
        const WId tourWindow = window->winId();
        const bool fades = window->compositing();
        xdotool({QStringLiteral("mousemove"), QString::number(centre->x()),
                 QString::number(centre->y()), QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(!d.model().onboarding(), 5000);
        QCOMPARE(d.model().presentation(), Presentation::Chat);
        QVERIFY(!d.model().isSignedIn());
        QCOMPARE(d.settings.boolean(VorlaShell::onboardingSeenKey), std::optional(true));

        // Without a compositor (bare Xvfb) the window goes at once; with one it fades first.
        if (fades) {
            QVERIFY(viewable(tourWindow));
            d.clock.advance(OnboardingWindow::fadeDuration);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!viewable(tourWindow), 5000);
        QTRY_VERIFY(!window);
        QVERIFY(viewable(d.delegate->controller()->panel()->winId()));
    }

    // What the tour costs in memory over the resting program, and what stays after it.
    void tourMemory()
    {
        Desktop d(true);
        d.delegate->applicationDidFinishLaunching({});
        QTRY_VERIFY_WITH_TIMEOUT(viewable(d.delegate->controller()->panel()->winId()), 5000);
        // The chat has been open once, as it will be after the tour.
        const auto openAndCloseTheChat = [&d] {
            d.model().openChat();
            d.clock.advance(PanelController::openSettle);
            QTest::qWait(200);
            d.model().closeChat();
            d.clock.advance(PanelController::restingSettle);
            QTest::qWait(200);
        };
        openAndCloseTheChat();
        const qint64 resting = residentKiB();

        d.model().startOnboarding();
        QPointer<OnboardingWindow> window = d.window();
        QVERIFY(window);
        for (int i = 0; i < 10; ++i) {
            d.clock.advance(500ms);
            QVERIFY(d.frame());
        }
        const qint64 touring = residentKiB();

        d.model().onboarding()->finish();
        d.clock.advance(OnboardingWindow::fadeDuration);
        QTRY_VERIFY(!window);
        QCOMPARE(d.model().presentation(), Presentation::Chat);
        openAndCloseTheChat();
        const qint64 after = residentKiB();
        qInfo("tour RSS over the resting program: %.1f MB; after the tour: %.1f MB",
              (touring - resting) / 1024.0, (after - resting) / 1024.0);
        QVERIFY(touring > 0 && resting > 0);
    }
};

VORLA_DESKTOP_TEST_MAIN(TestDesktopTour, QApplication)
#include "tst_desktop_tour.moc"
