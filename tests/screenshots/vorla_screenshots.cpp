// Writes a picture of every view of the panel and of the program's windows into a folder, as
// the member sees them on the test desktop, so that a reviewer can look at all of them in one
// place. Run by scripts/screenshots.sh inside scripts/desktop-session.sh:
//
//     vorla_screenshots [--grab-display DISPLAY] FOLDER
//
// On a Wayland desktop the program runs in XWayland, whose own screen shows nothing of what the
// compositor draws: --grab-display names the X display that shows the compositor's output (the
// test desktop, where weston's window shows it 1:1 from the top left) to take the pictures from.
//
// The panel runs against the fake service, signed in with a connected conversation; its web
// chat is the tests' stand-in, so the chat area shows "Opening chat…". The update window shows
// a download in progress, driven by the tests' update framework. Exits with 1 when a view did
// not show.

#include "panel/PanelController.h"
#include "panel/SecondaryWindows.h"

#include "appearance/AppearanceKey.h"
#include "appearance/Fonts.h"
#include "platform/X11Compositing.h"
#include "platform/X11WindowManager.h"

#include "conversation/LiveConversation.h"
#include "wire/ChatMessage.h"

#include "DesktopSession.h"
#include "FakeDesktop.h"
#include "FakeKeyboard.h"
#include "ShellModelFixture.h"
#include "UpdatesFixture.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QRasterWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using namespace VorlaShell;
using Presentation = NotchModel::Presentation;
using NotchGeometry::DockEdge;

namespace {

// A soft wallpaper, so that the glass shows what lies behind it.
class Wallpaper final : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRectF all(QPointF(), size());
        QLinearGradient sky(all.topLeft(), all.bottomRight());
        sky.setColorAt(0, QColor(0x5B, 0x7D, 0xA8));
        sky.setColorAt(1, QColor(0x2E, 0x4A, 0x3F));
        painter.fillRect(all, sky);
        QRadialGradient sun(all.width() * 0.7, all.height() * 0.25, all.width() * 0.35);
        sun.setColorAt(0, QColor(0xF2, 0xC1, 0x7D));
        sun.setColorAt(1, Qt::transparent);
        painter.fillRect(all, sun);
    }
};

// The pixels of another X display's screen, for a program whose own display shows none of them.
class DisplayGrabber {
public:
    explicit DisplayGrabber(const QByteArray& display) : m_connection(xcb_connect(display, nullptr))
    {
    }
    ~DisplayGrabber() { xcb_disconnect(m_connection); }
    DisplayGrabber(const DisplayGrabber&) = delete;
    DisplayGrabber& operator=(const DisplayGrabber&) = delete;

    bool connected() const { return !xcb_connection_has_error(m_connection); }
    QImage grab(const QRect& area) const
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        if (!screen || screen->root_depth != 24)
            return {};
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(area.x()),
                          int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height()), ~0U),
            nullptr);
        if (!reply)
            return {};
        // 24-bit pixels in 32-bit words, as Xvfb keeps them.
        const QImage image(xcb_get_image_data(reply), area.width(), area.height(), area.width() * 4,
                           QImage::Format_RGB32);
        QImage copy = image.copy();
        std::free(reply);
        return copy;
    }

private:
    xcb_connection_t* m_connection;
};

class Shots {
public:
    Shots(const QString& folder, const DisplayGrabber* grabber)
        : m_folder(folder), m_grabber(grabber)
    {
    }

    // The screen's pixels over `frame`, grown by a margin for the shadow.
    bool take(const QString& name, const QRect& frame, int margin = 24)
    {
        QTest::qWait(150);
        const QRect area = frame.adjusted(-margin, -margin, margin, margin)
                               .intersected(QGuiApplication::primaryScreen()->geometry());
        const QPixmap shot = m_grabber ? QPixmap::fromImage(m_grabber->grab(area))
                                       : QGuiApplication::primaryScreen()->grabWindow(
                                             0, area.x(), area.y(), area.width(), area.height());
        const QString file = QDir(m_folder).filePath(name + QStringLiteral(".png"));
        if (shot.isNull() || !shot.save(file)) {
            std::fprintf(stderr, "screenshots: could not write %s\n", qPrintable(file));
            m_failed = true;
            return false;
        }
        std::printf("%s\n", qPrintable(file));
        return true;
    }
    void fail(const char* what)
    {
        std::fprintf(stderr, "screenshots: %s\n", what);
        m_failed = true;
    }
    bool failed() const { return m_failed; }

private:
    QString m_folder;
    const DisplayGrabber* m_grabber;
    bool m_failed = false;
};

// An item of the panel's view by name.
QQuickItem* panelItem(QQuickWindow& panel, const QString& name = QStringLiteral("panel"))
{
    auto* view = qobject_cast<QQuickView*>(&panel);
    return view && view->rootObject() ? view->rootObject()->findChild<QQuickItem*>(name) : nullptr;
}

// Where the listening view's level meter lies in the panel's window.
std::optional<QRectF> meterOnScreen(QQuickWindow& panel)
{
    const QQuickItem* meter = panelItem(panel, QStringLiteral("levelMeter"));
    if (!meter || !meter->isVisible())
        return std::nullopt;
    return meter->mapRectToScene(QRectF(0, 0, meter->width(), meter->height()));
}

QString describe(const std::optional<QRectF>& rect)
{
    if (!rect)
        return QStringLiteral("nowhere");
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect->x())
        .arg(rect->y())
        .arg(rect->width())
        .arg(rect->height());
}

struct Look {
    const char* name;
    NotchBackground background;
    GlassAppearance glass;
};

constexpr Look looks[] = {{"light", NotchBackground::Morning, GlassAppearance::Light},
                          {"dark", NotchBackground::Night, GlassAppearance::Dark}};

} // namespace

int main(int argc, char* argv[])
{
    if (!VorlaTest::inDesktopSession())
        return VorlaTest::skipOutsideDesktopSession(argv[0]);
    QApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    std::optional<QByteArray> grabDisplay;
    if (arguments.size() == 3 && arguments[0] == u"--grab-display") {
        grabDisplay = arguments[1].toLocal8Bit();
        arguments = arguments.mid(2);
    }
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: %s [--grab-display DISPLAY] FOLDER\n", argv[0]);
        return 2;
    }
    if (QGuiApplication::platformName() != u"xcb") {
        std::fprintf(stderr, "screenshots: needs an X display (scripts/desktop-session.sh)\n");
        return 2;
    }
    const QString folder = QDir(arguments[0]).absolutePath();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "screenshots: cannot make %s\n", qPrintable(arguments[0]));
        return 2;
    }
    std::optional<DisplayGrabber> grabber;
    if (grabDisplay) {
        grabber.emplace(*grabDisplay);
        if (!grabber->connected()) {
            std::fprintf(stderr, "screenshots: cannot open the display %s\n",
                         grabDisplay->constData());
            return 2;
        }
    }
    QStandardPaths::setTestModeEnabled(true);
    // Only the pictures' names and what went wrong.
    QLoggingCategory::setFilterRules(QStringLiteral("ai.vorla.*.info=false"));
    QApplication::setQuitOnLastWindowClosed(false);
    registerFonts();

    // A composited desktop, as most members have.
    QProcess compositor;
    if (!X11Compositing::compositorRunning()) {
        compositor.start(QStringLiteral("xcompmgr"), {});
        if (!compositor.waitForStarted() ||
            !QTest::qWaitFor([] { return X11Compositing::compositorRunning(); }, 5000))
            std::fprintf(stderr, "screenshots: no compositor: the glass is opaque\n");
    }

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // A compositor draws its own background.
    Wallpaper wallpaper;
    if (!grabber) {
        wallpaper.setFlags(Qt::FramelessWindowHint);
        wallpaper.setGeometry(screen);
        wallpaper.show();
        if (!QTest::qWaitForWindowExposed(&wallpaper))
            std::fprintf(stderr, "screenshots: the wallpaper did not show\n");
    }
    QCursor::setPos(screen.bottomLeft() + QPoint(4, -4));

    Shots shots(folder, grabber ? &*grabber : nullptr);
    {
        VorlaTest::ShellModelFixture shell;
        if (!shell.connect()) {
            std::fprintf(stderr, "screenshots: the fake service did not connect\n");
            return 1;
        }
        NotchModel& model = *shell.model;
        VorlaTest::FakeKeyboard keyboard;
        VorlaTest::FakeSessionWatcher session;
        VorlaTest::FakeActiveWindow activeWindow;
        // Where a window manager runs (a Wayland compositor's), the panel is its window, and a
        // tool window but for the chat where it activates every ordinary window it maps.
        activeWindow.windowManager = X11WindowManager::running();
        activeWindow.activatesOnMap = !X11WindowManager::honoursUserTime();
        PanelController controller(model, shell.clock, shell.settings,
                                   PanelController::Desktop{.keyboard = keyboard,
                                                            .session = session,
                                                            .activeWindow = activeWindow});
        QQuickWindow& panel = *controller.panel();
        if (!QTest::qWaitForWindowExposed(&panel))
            shots.fail("the panel did not show");
        const auto frameOf = [&](const QSizeF& size) {
            return controller.desktopFrame(model.panelFrame(size));
        };
        const auto rest = [&] {
            controller.present(Presentation::Resting);
            QTest::qWait(300);
            shell.clock.advance(PanelController::restingSettle);
            QTest::qWait(300);
        };
        const auto settle = [&] {
            QTest::qWait(300);
            shell.clock.advance(PanelController::openSettle);
            QTest::qWait(300);
            // A slow build may still be growing the panel: wait for its last frame.
            const QQuickItem* frame = panelItem(panel);
            const NotchViewState& view = controller.viewState();
            if (!QTest::qWaitFor(
                    [&] {
                        return frame && frame->width() == view.panelWidth() &&
                               frame->height() == view.panelHeight();
                    },
                    5000))
                shots.fail("the panel did not settle");
        };

        for (const DockEdge edge : {DockEdge::Top, DockEdge::Right}) {
            const QString dock =
                edge == DockEdge::Top ? QStringLiteral("top") : QStringLiteral("right");
            model.setDockEdge(edge);
            rest();
            shots.take(QStringLiteral("pill-") + dock, frameOf(model.panelSize()));
            // Replies that came while the chat was tucked away: the mark shows their count in its
            // place. The mark draws by the system's clock, so the cue starts on that clock, in
            // the label's first window.
            if (RorUdad::LiveConversation* conversation = model.session().conversation()) {
                for (int i = 1; i <= 12; ++i) {
                    VorlaCore::ChatMessage reply;
                    reply.id = QStringLiteral("reply-%1").arg(i);
                    reply.direction = QStringLiteral("out");
                    reply.text = QStringLiteral("Done.");
                    if (conversation->onReplyReady)
                        conversation->onReplyReady(reply);
                }
                model.setReplyCueStarted(QDateTime::currentDateTimeUtc().addMSecs(-900));
                QTest::qWait(400);
                shots.take(QStringLiteral("pill-") + dock + QStringLiteral("-reply"),
                           frameOf(model.panelSize()));
                model.setReplyCueStarted(std::nullopt);
            }
            for (const Look& look : looks) {
                storeBackground(shell.settings, look.background);
                storeGlass(shell.settings, look.glass);
                const QString suffix = dock + QLatin1Char('-') + QLatin1String(look.name);

                // Holding the talk keys: the listening view, recording.
                controller.shortcut().onTalkStart();
                shell.log.phase = Recorder::Phase::Recording;
                shell.log.seconds = 9.4;
                shell.log.level = 0.45f;
                model.recorder().onMeterChanged();
                settle();
                if (model.presentation() != Presentation::Listening)
                    shots.fail("the listening view did not show");
                shots.take(QStringLiteral("listening-") + suffix, frameOf(model.panelSize()));
                // Three shots a second apart while the clock counts (0:09, 0:10, 0:11): the
                // level meter holds still.
                if (edge == DockEdge::Top && look.glass == GlassAppearance::Light) {
                    const std::optional<QRectF> first = meterOnScreen(panel);
                    for (int second = 1; second <= 2; ++second) {
                        QTest::qWait(1000);
                        shell.log.seconds = 9.4 + second;
                        model.recorder().onMeterChanged();
                        shots.take(QStringLiteral("listening-%1-%2s").arg(suffix).arg(second),
                                   frameOf(model.panelSize()));
                        const std::optional<QRectF> now = meterOnScreen(panel);
                        if (!first || now != first) {
                            std::fprintf(stderr,
                                         "screenshots: the level meter moved from %s to %s\n",
                                         qPrintable(describe(first)), qPrintable(describe(now)));
                            shots.fail("the level meter moved while the clock counted");
                        }
                    }
                }
                controller.shortcut().onTalkCancel();
                shell.log.phase = Recorder::Phase::Idle;
                rest();

                controller.shortcut().onOpen();
                settle();
                if (model.presentation() != Presentation::Chat)
                    shots.fail("the chat did not show");
                shots.take(QStringLiteral("chat-") + suffix, frameOf(model.panelSize()));
                rest();
            }
        }
        model.setDockEdge(DockEdge::Top);
        rest();

        for (const Look& look : looks) {
            storeBackground(shell.settings, look.background);
            storeGlass(shell.settings, look.glass);
            controller.present(Presentation::Window);
            QQuickWindow* full = controller.windows().fullApp();
            if (!full || !QTest::qWaitForWindowExposed(full)) {
                shots.fail("the full-app window did not show");
                break;
            }
            QTest::qWait(300);
            shots.take(QStringLiteral("full-app-") + QLatin1String(look.name), full->geometry(), 0);
            rest();
        }

        storeBackground(shell.settings, NotchBackground::Morning);
        storeGlass(shell.settings, GlassAppearance::Light);
        controller.showAbout();
        if (QQuickWindow* about = controller.windows().about();
            about && QTest::qWaitForWindowExposed(about))
            shots.take(QStringLiteral("about"), about->geometry(), 0);
        else
            shots.fail("the About window did not show");
        controller.showAppearance();
        if (QQuickWindow* appearance = controller.windows().appearance();
            appearance && QTest::qWaitForWindowExposed(appearance))
            shots.take(QStringLiteral("appearance"), appearance->geometry(), 0);
        else
            shots.fail("the Appearance window did not show");
        controller.shutdown();
    }

    // The update window while an update downloads: its bar and percentage.
    {
        VorlaTest::UpdatesFixture updates;
        updates.framework.memberCheckStarts();
        updates.framework.finds(VorlaTest::feedItem(), true, false);
        updates.driver().primaryUpdateAction();
        updates.framework.downloadStarts();
        updates.framework.announcesLength(1000);
        updates.framework.receives(420);
        QQuickWindow* window = updates.driver().window();
        if (window && QTest::qWaitForWindowExposed(window)) {
            // The phase's entrance and the bar's growth.
            QTest::qWait(400);
            shots.take(QStringLiteral("update-progress"), window->geometry(), 0);
        } else {
            shots.fail("the update window did not show");
        }
    }

    if (compositor.state() != QProcess::NotRunning) {
        compositor.terminate();
        compositor.waitForFinished(3000);
    }
    return shots.failed() ? 1 : 0;
}
