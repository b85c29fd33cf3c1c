/*
 * Drives a real PanelController and NotchModel with pointer input and direct calls, then checks
 * window frames, model state and saved settings. A test builds a Run on its own settings file,
 * waits for the panel to be exposed where it needs the pointer, acts, and then compares. Two kinds
 * of time are in play: X server events arrive in real time and are polled for, while glides and
 * save delays move when the test advances the fake clock. Restart and saved-frame cases work by
 * letting one owner of the settings file end before the next one opens it. Except for the pure
 * size calculation, the tests skip themselves off the xcb platform.
 */
#include "model/PanelSettings.h"
#include "panel/PanelController.h"
#include "panel/PanelDocking.h"
#include "panel/SecondaryWindows.h"

#include "backdrop/BackdropWindow.h"
#include "backdrop/DesktopBackdrop.h"
#include "dock/DockPreview.h"
#include "platform/X11Compositing.h"

#include "DesktopPointer.h"
#include "DesktopSession.h"
#include "FakeDesktop.h"
#include "FakeKeyboard.h"
#include "FakeService.h"
#include "ShellFakes.h"
#include "TestClock.h"

#include "config/Settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickView>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using namespace VorlaShell;
using Presentation = NotchModel::Presentation;
using NotchGeometry::DockEdge;
using VorlaTest::button;
using VorlaTest::moveTo;

namespace {

// Model with fake children, the real controller, and settings in a file that a second
// controller (the next run) reads again.
struct Run {
    // Must stay above settings: members are initialised in declaration order, and the initialiser
    // of settings reads this path.
    QString settingsFile;
    VorlaCore::Settings settings{settingsFile};
    VorlaTest::FakeService service;
    VorlaTest::TestClock clock;
    VorlaTest::ShellLog log;
    VorlaTest::FakeKeyboard keyboard;
    VorlaTest::FakeSessionWatcher session;
    VorlaTest::FakeActiveWindow activeWindow;
    // Model and controller come after everything they are handed. Destruction runs in reverse, so
    // the clock, settings and fakes outlive both of them.
    std::unique_ptr<NotchModel> model;
    std::unique_ptr<PanelController> controller;

    // Builds the model first, because the controller's constructor call dereferences it. The fake
    // children get the log, which is how a test can later count chat loads through run.log.
    explicit Run(const QString& file) : settingsFile(file)
    {
        NotchModel::Children children = VorlaTest::fakeChildren(log);
        model = std::make_unique<NotchModel>(
            NotchModel::Environment{service.endpoint(), clock, settings, {}}, std::move(children));
        controller = std::make_unique<PanelController>(
            *model, clock, settings,
            PanelController::Desktop{
                .keyboard = keyboard, .session = session, .activeWindow = activeWindow});
    }
    // The controller was given a reference to the model, so it has to be gone before the model is
    // destroyed.
    ~Run() { controller.reset(); }

    QQuickWindow& panel() const { return *controller->panel(); }
    // Takes a panel size to a rectangle on the desktop in two steps: the model places the size
    // within its panel frame, and the controller maps that to screen coordinates.
    QRect frameOf(const QSizeF& size) const
    {
        return controller->desktopFrame(model->panelFrame(size));
    }
    // Follows the model's current dock edge, so the same call gives the top frame before a docking
    // and the right-hand frame after it.
    QRect pill() const { return frameOf(model->geometry().closedSize(model->dockEdge())); }
};

// "Open full app": the full chat size, applied on the next turn, shows in its own window.
bool openFullApp(NotchModel& model)
{
    // The presentation changes on a later turn of the event loop, so the helper spins the loop
    // until it does. It returns false on timeout, and callers must check that before they ask for
    // the window.
    model.setChatSize(NotchGeometry::ChatSize::Full);
    return QTest::qWaitFor([&model] { return model.presentation() == Presentation::Window; });
}

// Searches hidden windows too, so a non-null result does not mean the window is on screen; callers
// test isVisible() as well. Returns null when no window has the name.
QWindow* windowNamed(const QString& name)
{
    for (QWindow* window : QGuiApplication::allWindows())
        if (window->objectName() == name)
            return window;
    return nullptr;
}

// A file that cannot be opened reads as empty bytes. A before and after comparison therefore also
// holds when the file did not exist at either time.
QByteArray fileBytes(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The panel's docking drag, backdrop and secondary windows on the test desktop (Xvfb).
class TestPanelDocking : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Qt Test runs all test functions on one object, so this count carries on from test to test
    // and keeps the names in the shared directory distinct: s1.json, s2.json and so on.
    int m_runs = 0;

    QString freshSettings() { return m_dir.filePath(QStringLiteral("s%1.json").arg(++m_runs)); }

    // Pointer moves, exposure and compositing need a real X display, so tests that use them ask
    // this first and skip on other platforms, such as offscreen.
    static bool onDesktop()
    {
        if (QGuiApplication::platformName() == u"xcb")
            return true;
        return false;
    }

private slots:
    // Sends standard paths to Qt's test locations, so a run does not touch the user's own
    // configuration and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void fullAppSize_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("expected");
        // The three rows cover both limits. Large is capped at 1180 x 820. Medium leaves 64 free
        // each way: 1000 - 64 = 936 and 700 - 64 = 636. Small would come to 636 x 436 by the same
        // sum, but is held at 800 x 560, even though that is larger than the space available.
        QTest::newRow("large") << QSize(1512, 982) << QSize(1180, 820);
        QTest::newRow("medium") << QSize(1000, 700) << QSize(936, 636);
        QTest::newRow("small keeps the minimum") << QSize(700, 500) << QSize(800, 560);
    }
    void fullAppSize()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, expected);
        QCOMPARE(SecondaryWindows::fullAppSize(available), expected);
    }

    // A drag of the pill to the right edge shows the preview at the dock frame, docks there,
    // is saved, and the next run starts docked at the right on the same screen.
    void dragToTheRightEdgeDocksAndSurvivesARestart()
    {
        if (!onDesktop())
            QSKIP("needs the X11 desktop: run inside scripts/desktop-session.sh");
        const QString file = freshSettings();
        // Lives outside the block so that the second run can be compared with the frame the first
        // one ended at.
        QRect docked;
        {
            // The inner block destroys this run before the next one opens the same file, as a real
            // restart would.
            Run run(file);
            QVERIFY(QTest::qWaitForWindowExposed(&run.panel()));
            QCOMPARE(run.model->dockEdge(), DockEdge::Top);
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            const QPoint start = run.panel().geometry().center();
            QVERIFY(moveTo(start));
            // The help tag shows under the pill, outside it, so the press still reaches it.
            QTRY_VERIFY(windowNamed("topBandHelpTag") &&
                        windowNamed("topBandHelpTag")->isVisible());
            QVERIFY(!windowNamed("topBandHelpTag")->geometry().intersects(run.pill()));
            QVERIFY(button("mousedown"));
            // A short move with the button held turns the press into a drag. The test waits for
            // the model to report it before making the long move and timing it.
            QVERIFY(moveTo(start + QPoint(10, 10)));
            QTRY_VERIFY(run.model->isDragging());

            // 20 pixels in from the right edge and a third of the way down. On a 1920 x 1080
            // screen at the origin that is x = 1919 - 20 = 1899 and y = 360.
            const QPoint target(screen.right() - 20, screen.top() + screen.height() / 3);
            const QPoint origin = run.panel().position();
            QElapsedTimer timer;
            timer.start();
            QVERIFY(moveTo(QPoint(screen.center().x(), target.y())));
            QVERIFY(moveTo(target));
            QTRY_VERIFY(run.controller->docking().preview() &&
                        run.controller->docking().preview()->isVisible());
            qInfo("pointer move to panel and preview moved: %lld ms (goal 16 ms, includes "
                  "xdotool)",
                  qint64(timer.elapsed()));
            QVERIFY(run.panel().position() != origin);

            // The preview stands where the pill will dock, its outline 4 inside its frame.
            const NotchGeometry::NotchGeometry& g = run.model->geometry();
            // The position along a side edge counts upwards, 1.0 at the top and 0.0 at the bottom.
            // With y = 360 on a 1080 high screen it is 1 - 360 / 1080, about 0.667. The casts keep
            // the division from being done in integers, which would give 0.
            const double position =
                1.0 - double(target.y() - screen.top()) / double(screen.height());
            const QRect expected = run.controller->desktopFrame(
                g.dockFrame(DockEdge::Right, g.closedSize(DockEdge::Right), position));
            // The place may differ by a pixel or two from the frame computed here; the size,
            // checked next, must match exactly.
            QVERIFY2(
                qAbs(run.controller->docking().preview()->geometry().x() - expected.x()) <= 1 &&
                    qAbs(run.controller->docking().preview()->geometry().y() - expected.y()) <= 2,
                qPrintable(QStringLiteral("%1,%2 vs %3,%4")
                               .arg(run.controller->docking().preview()->geometry().x())
                               .arg(run.controller->docking().preview()->geometry().y())
                               .arg(expected.x())
                               .arg(expected.y())));
            QCOMPARE(run.controller->docking().preview()->size(), expected.size());
            // Its outline and stroke keep 4 from the frame's edges, less half the stroke.
            const QRect outline = run.controller->docking().preview()->mask().boundingRect();
            // The mask is in the preview's own coordinates, so the expected frame is moved to the
            // origin first. An inset of 3 on every side makes a 60 x 200 frame into a 54 x 194
            // mask at 3,3.
            QCOMPARE(outline, QRect(QPoint(), expected.size()).adjusted(3, 3, -3, -3));
            QCOMPARE(run.controller->docking().preview()->edge(), DockEdge::Right);
            // Moving along the same edge keeps the picture.
            const int builds = run.controller->docking().preview()->pictureBuilds();
            QVERIFY(moveTo(target + QPoint(0, 40)));
            QCOMPARE(run.controller->docking().preview()->pictureBuilds(), builds);

            QVERIFY(button("mouseup"));
            QTRY_VERIFY(!run.model->isDragging());
            QVERIFY(!run.controller->docking().preview()->isVisible());
            QCOMPARE(run.model->dockEdge(), DockEdge::Right);
            QCOMPARE(run.settings.string(VorlaShell::DockPreference::edge),
                     QStringLiteral("right"));
            // Only the presence of the number is checked here. Its value is proved at the end,
            // where the next run must reach the same frame from it.
            QVERIFY(run.settings.number(VorlaShell::DockPreference::verticalPosition).has_value());
            QCOMPARE(run.settings.string(VorlaShell::DockPreference::screen),
                     QGuiApplication::primaryScreen()->name());
            // Lets work timed on the fake clock finish before the resting frame is read.
            run.clock.advance(300ms);
            docked = run.pill();
            QCOMPARE(run.panel().geometry(), docked);
            // QRect::right() is left + width - 1, so a panel flush with the edge has the same
            // right() as the screen. One pixel of slack is allowed.
            QVERIFY(docked.right() >= screen.right() - 1);
        }
        Run next(file);
        QCOMPARE(next.model->dockEdge(), DockEdge::Right);
        QCOMPARE(next.panel().geometry(), docked);
    }

    // Released away from both edges, the panel glides back on the clock and nothing is saved.
    void aReleaseAwayFromTheEdgesGlidesBack()
    {
        if (!onDesktop())
            QSKIP("needs the X11 desktop: run inside scripts/desktop-session.sh");
        const QString file = freshSettings();
        Run run(file);
        QVERIFY(QTest::qWaitForWindowExposed(&run.panel()));
        // Read after the run has started, so that anything written during start-up is not taken
        // for a change made by the drag.
        const QByteArray before = fileBytes(file);
        const QRect home = run.panel().geometry();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QVERIFY(moveTo(home.center()));
        QVERIFY(button("mousedown"));
        QVERIFY(moveTo(screen.center() - QPoint(100, 0)));
        QVERIFY(moveTo(screen.center()));
        QTRY_VERIFY(run.panel().geometry() != home);
        // Both states are correct: the preview may not have been created yet, or it may exist but
        // be hidden.
        QVERIFY(!run.controller->docking().preview() ||
                !run.controller->docking().preview()->isVisible());
        QVERIFY(button("mouseup"));
        QTRY_VERIFY(!run.model->isDragging());
        QVERIFY(run.controller->docking().isGliding());
        // The two advances bracket the glide. After 120 ms the panel must still be away from home,
        // and after 120 + 160 = 280 ms it must have arrived. A change to the glide's duration has
        // to stay between those times or change these steps.
        run.clock.advance(120ms);
        const QRect midway = run.panel().geometry();
        QVERIFY(midway != home);
        run.clock.advance(160ms);
        QVERIFY(!run.controller->docking().isGliding());
        QCOMPARE(run.panel().geometry(), home);
        QCOMPARE(run.model->dockEdge(), DockEdge::Top);
        QCOMPARE(fileBytes(file), before);
    }

    // With a compositor the open chat dims the desktop and a click there tucks it away.
    void theBackdropMapsAndAClickTucksTheChatAway()
    {
        if (!onDesktop())
            QSKIP("needs the X11 desktop: run inside scripts/desktop-session.sh");
        if (X11Compositing::compositorRunning())
            QSKIP("a compositor already runs on this display");
        QProcess compositor;
        compositor.start(QStringLiteral("xcompmgr"), {});
        QVERIFY(compositor.waitForStarted());
        // Set up right after the start, so the compositor is stopped even when a check below
        // returns early. One left running would make the later compositor tests skip. The run is
        // declared further down and so is destroyed before the compositor stops.
        auto stop = qScopeGuard([&compositor] {
            compositor.terminate();
            compositor.waitForFinished(3000);
        });
        // A started process has not necessarily taken over compositing yet, so wait for that
        // before building the controller.
        QTRY_VERIFY_WITH_TIMEOUT(X11Compositing::compositorRunning(), 5000);

        Run run(freshSettings());
        QVERIFY(QTest::qWaitForWindowExposed(&run.panel()));
        run.model->openChat();
        QCOMPARE(run.model->presentation(), Presentation::Chat);
        QVERIFY(run.controller->backdrop().isVisible());
        QVERIFY(!run.controller->backdrop().windows().isEmpty());
        BackdropWindow* cover = run.controller->backdrop().windows().first();
        QVERIFY(QTest::qWaitForWindowExposed(cover));
        run.clock.advance(500ms);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The bottom left corner, 40 pixels in, is far from the panel at the top, so the click
        // lands on the cover and not on the chat.
        QVERIFY(moveTo(QPoint(screen.left() + 40, screen.bottom() - 40)));
        QVERIFY(button("click"));
        QTRY_COMPARE(run.model->presentation(), Presentation::Resting);
        QVERIFY(!run.controller->backdrop().isVisible());
    }

    // Without a compositor there are no covers; the chat closes when another program's
    // window takes the activation.
    void withoutACompositorNoCovers()
    {
        if (!onDesktop())
            QSKIP("needs the X11 desktop: run inside scripts/desktop-session.sh");
        if (X11Compositing::compositorRunning())
            QSKIP("a compositor already runs on this display");
        Run run(freshSettings());
        QVERIFY(QTest::qWaitForWindowExposed(&run.panel()));
        run.model->openChat();
        QCOMPARE(run.model->presentation(), Presentation::Chat);
        // The covers are checked right after opening, with no wait, as in the compositor test,
        // where they are already visible at this point.
        QVERIFY(run.controller->backdrop().windows().isEmpty());
    }

    // The full-app window opens at its saved frame, hosts the same chat without loading it
    // again, saves its frame once it rests, and closing it returns the panel to rest.
    void theFullAppWindowOpensAtItsSavedFrame()
    {
        if (!onDesktop())
            QSKIP("needs the X11 desktop: run inside scripts/desktop-session.sh");
        const QString file = freshSettings();
        {
            // The saved frame is text in the order x, y, width, height. The seeding object goes
            // out of scope before the run opens the file.
            VorlaCore::Settings seed(file);
            seed.setString(SecondaryWindows::fullAppFrameKey, QStringLiteral("40 60 900 600"));
        }
        Run run(file);
        // Loads made while starting up are counted out, so any increase after this comes from
        // opening the window.
        const qsizetype loads = run.log.loads.size();
        QElapsedTimer timer;
        timer.start();
        QVERIFY(openFullApp(*run.model));
        QQuickWindow* window = run.controller->windows().fullApp();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        qInfo("\"Open full app\" to window shown: %lld ms (goal 150 ms), %lld reloads",
              qint64(timer.elapsed()), qint64(run.log.loads.size() - loads));
        QCOMPARE(run.log.loads.size(), loads);
        QTRY_COMPARE(window->size(), QSize(900, 600));
        // Sign-in requests belong to whichever window hosts the chat: the full-app window while it
        // is open, and the panel again once it is closed.
        QCOMPARE(run.model->panelRequests()->signInWindow(), window);

        // The X server confirms the new frame later, and each confirmation restarts the wait:
        // let the clock run a full delay each time round.
        window->resize(1000, 640);
        // Each poll calls the lambda again, so each round advances the clock and then reads the
        // setting. A missing value counts as empty and just fails the round. Only the size is
        // matched, whatever the position, and the leading space stops a width such as 11000 from
        // passing as 1000.
        QTRY_VERIFY([&run] {
            run.clock.advance(SecondaryWindows::fullAppSaveDelay);
            return run.settings.string(SecondaryWindows::fullAppFrameKey)
                .value_or(QString())
                .endsWith(QStringLiteral(" 1000 640"));
        }());

        window->close();
        QTRY_COMPARE(run.model->presentation(), Presentation::Resting);
        QVERIFY(!window->isVisible());
        QCOMPARE(run.model->panelRequests()->signInWindow(), &run.panel());
    }

    // A malformed or off-screen saved frame is ignored: the window takes its first size.
    void aBadSavedFrameIsIgnored_data()
    {
        QTest::addColumn<QString>("saved");
        // One row for each way a frame can be unusable: a field that is not a number, a position
        // that no screen covers, and a width of zero.
        QTest::newRow("malformed") << "40 sixty 900 600";
        QTest::newRow("off every screen") << "-90000 -90000 900 600";
        QTest::newRow("empty size") << "40 60 0 600";
    }
    void aBadSavedFrameIsIgnored()
    {
        if (!onDesktop())
            QSKIP("needs the X11 desktop: run inside scripts/desktop-session.sh");
        QFETCH(QString, saved);
        const QString file = freshSettings();
        {
            VorlaCore::Settings seed(file);
            seed.setString(SecondaryWindows::fullAppFrameKey, saved);
        }
        Run run(file);
        QVERIFY(openFullApp(*run.model));
        QQuickWindow* window = run.controller->windows().fullApp();
        QVERIFY(window);
        // The fallback is worked out from the primary screen's available area, the same function
        // the size test checks, so the expectation holds on any screen size.
        QCOMPARE(window->size(), SecondaryWindows::fullAppSize(
                                     QGuiApplication::primaryScreen()->availableGeometry().size()));
    }

    // About and Appearance open their windows; Appearance shows above the open chat.
    void aboutAndAppearanceWindows()
    {
        if (!onDesktop())
            QSKIP("needs the X11 desktop: run inside scripts/desktop-session.sh");
        Run run(freshSettings());
        run.controller->showAbout();
        QQuickWindow* about = run.controller->windows().about();
        QVERIFY(about);
        QVERIFY(QTest::qWaitForWindowExposed(about));
        QCOMPARE(about->title(), QStringLiteral("About Vorla AI"));
        QCOMPARE(about->size(), SecondaryWindows::aboutSize);
        // Closing only hides the window. The second call must show the same object again, which
        // the pointer comparison proves.
        about->close();
        run.controller->showAbout();
        QCOMPARE(run.controller->windows().about(), about);
        QVERIFY(about->isVisible());

        run.model->openChat();
        run.controller->showAppearance();
        QQuickWindow* appearance = run.controller->windows().appearance();
        QVERIFY(appearance);
        QVERIFY(QTest::qWaitForWindowExposed(appearance));
        QCOMPARE(appearance->title(), QStringLiteral("Appearance"));
        QVERIFY(appearance->flags().testFlag(Qt::WindowStaysOnTopHint));
        // Opening one of the program's own windows must not tuck the chat away.
        QCOMPARE(run.model->presentation(), Presentation::Chat);
    }
};

// The Q_OBJECT class is defined in this source file, so its generated moc code is included below,
// after the full class definition it needs.
VORLA_DESKTOP_TEST_MAIN(TestPanelDocking, QApplication)
#include "tst_panel_docking.moc"
