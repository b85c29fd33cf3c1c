#include "panel/PanelController.h"

#include "notch/NotchSilhouette.h"
#include "platform/X11Compositing.h"
#include "platform/Xcb.h"

#include "DesktopPointer.h"
#include "DesktopSession.h"
#include "FakeDesktop.h"
#include "FakeKeyboard.h"
#include "ScreenGrabber.h"
#include "ShellModelFixture.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using namespace VorlaShell;
using Presentation = NotchModel::Presentation;
using NotchGeometry::DockEdge;

namespace {

// What lies under the panel: a plain colour no part of the panel draws, far from black even
// under the shadow and the dimmed desktop.
const QColor deskColour(70, 130, 200);

class Desk final : public QRasterWindow {
public:
    // Painted by the X server, as a wallpaper set on the root window is: an area of the desk
    // that comes out from under the panel shows the desk at once, not when this program next
    // paints it (which would hide a cut of the panel's window behind the picture it had).
    void paintedByTheServer()
    {
        const uint32_t pixel = deskColour.rgb() & 0xFFFFFFu;
        xcb_connection_t* x = Xcb::connection();
        xcb_change_window_attributes(x, xcb_window_t(winId()), XCB_CW_BACK_PIXEL, &pixel);
        xcb_flush(x);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(QPoint(), size()), deskColour);
    }
};

// Keeps every core busy, and half as many threads again, while it lives: the panel's frames
// then reach the screen late, as on a loaded machine.
class BusyMachine {
public:
    BusyMachine()
    {
        const unsigned threads = std::max(2u, std::thread::hardware_concurrency()) * 3 / 2;
        for (unsigned i = 0; i < threads; ++i) {
            m_threads.emplace_back([this] {
                std::uint64_t spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    m_sink.store(++spin, std::memory_order_relaxed);
            });
        }
    }
    ~BusyMachine()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_sink{0};
    std::vector<std::thread> m_threads;
};

bool black(QRgb pixel)
{
    return qRed(pixel) + qGreen(pixel) + qBlue(pixel) < 60;
}

// The mark's and texts' ink on the black band.
bool ink(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 190;
}

// Where the program was when a frame was taken: settled frames are held to the exact outline,
// moving ones to the area the outline moves in.
enum class Phase { Resting, Moving, Open };

// The pixels of `area` that lie inside `outline` (in the screen's coordinates) or within a
// pixel of it: the antialiased edge.
QImage coverage(const QRect& area, const QPainterPath& outline)
{
    QImage image(area.size(), QImage::Format_Grayscale8);
    image.fill(0);
    QPainter painter(&image);
    painter.translate(-area.topLeft());
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(Qt::white);
    painter.drawPath(outline);
    return image;
}

// Looks at each frame as it is grabbed: where the mark in the top band is, and whether black
// shows where the desktop should.
class FrameCheck {
public:
    using Clock = VorlaTest::ScreenGrabber::Clock;

    // `area` is the grabbed part of the screen; `pill` and `open` are the panel's frames at rest
    // and open, `shape` its outline, all in the screen's coordinates.
    FrameCheck(const QRect& area, const QRect& pill, const QRect& open,
               const NotchSilhouette& shape)
        : m_area(area), m_pill(pill), m_open(open), m_band(int(shape.neckHeight)),
          m_resting(coverage(area, shape.path(pill.size()).translated(pill.topLeft()))),
          m_opened(coverage(area, shape.path(open.size())
                                      .translated(open.topLeft())
                                      .united(shape.path(pill.size()).translated(pill.topLeft()))))
    {
    }

    // Frames are looked at after they are taken: each is held to the phase of its own time.
    void setPhase(Phase phase)
    {
        const std::scoped_lock guard(m_lock);
        m_phases.emplace_back(Clock::now(), phase);
    }
    void note(const QString& event)
    {
        const std::scoped_lock guard(m_lock);
        m_notes << QStringLiteral("%1 at %2 ms").arg(event).arg(sinceStart(Clock::now()));
    }

    void look(const QImage& frame, Clock::time_point taken)
    {
        const std::optional<QRect> mark = markIn(frame);
        const int blacks = blacksOutside(frame, phaseAt(taken));
        const std::scoped_lock guard(m_lock);
        ++m_frames;
        if (!mark) {
            ++m_framesWithoutMark;
            m_worst = frame;
            m_notes << QStringLiteral("no mark at %1 ms").arg(sinceStart(taken));
        } else if (!m_restingMark) {
            m_restingMark = mark;
        } else {
            const int shift = std::max({std::abs(mark->left() - m_restingMark->left()),
                                        std::abs(mark->right() - m_restingMark->right()),
                                        std::abs(mark->top() - m_restingMark->top()),
                                        std::abs(mark->bottom() - m_restingMark->bottom())});
            if (shift > 1 && shift > m_markShift)
                m_worst = frame;
            m_markShift = std::max(m_markShift, shift);
        }
        if (blacks > 0) {
            if (blacks > m_blackOutside)
                m_worst = frame;
            m_blackOutside = std::max(m_blackOutside, blacks);
            ++m_framesWithBlackOutside;
        }
    }

    // Read once the grabber has stopped.
    int frames() const { return m_frames; }
    bool sawMarkAtRest() const { return m_restingMark.has_value(); }
    int framesWithoutMark() const { return m_framesWithoutMark; }
    int markShift() const { return m_markShift; }
    int blackOutside() const { return m_blackOutside; }
    int framesWithBlackOutside() const { return m_framesWithBlackOutside; }
    const QStringList& notes() const { return m_notes; }
    const QImage& worst() const { return m_worst; }

private:
    qint64 sinceStart(Clock::time_point at) const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at - m_start).count();
    }

    Phase phaseAt(Clock::time_point taken)
    {
        const std::scoped_lock guard(m_lock);
        Phase phase = Phase::Resting;
        for (const auto& [since, then] : m_phases) {
            if (since > taken)
                break;
            phase = then;
        }
        return phase;
    }

    // The mark: the leftmost ink of the band and the ink close right of it.
    std::optional<QRect> markIn(const QImage& frame) const
    {
        int left = m_area.width();
        for (int y = 0; y < m_band; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            for (int x = 0; x < left; ++x) {
                if (ink(line[x])) {
                    left = x;
                    break;
                }
            }
        }
        QRect mark;
        for (int y = 0; y < m_band; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            for (int x = left; x < std::min(m_area.width(), left + 30); ++x) {
                if (ink(line[x]))
                    mark = mark.united(QRect(x, y, 1, 1));
            }
        }
        return mark.isEmpty() ? std::nullopt : std::optional(mark);
    }

    // Settled frames are held to the outline; while the panel moves, to the neck in the band
    // and to the open frame below it, which every step of the motion lies within.
    int blacksOutside(const QImage& frame, Phase phase) const
    {
        const QImage& cover = phase == Phase::Resting ? m_resting : m_opened;
        int blacks = 0;
        for (int y = 0; y < m_area.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            const uchar* inside = cover.constScanLine(y);
            for (int x = 0; x < m_area.width(); ++x) {
                if (!black(line[x]))
                    continue;
                const QPoint at = m_area.topLeft() + QPoint(x, y);
                bool outside = false;
                if (phase != Phase::Moving)
                    outside = inside[x] == 0;
                else if (at.y() < m_band)
                    outside = at.x() < m_pill.left() || at.x() > m_pill.right();
                else
                    outside = !m_open.contains(at);
                blacks += outside ? 1 : 0;
            }
        }
        return blacks;
    }

    const QRect m_area;
    const QRect m_pill;
    const QRect m_open;
    const int m_band;
    const QImage m_resting;
    const QImage m_opened;
    const Clock::time_point m_start = Clock::now();
    std::mutex m_lock;
    std::vector<std::pair<Clock::time_point, Phase>> m_phases;
    int m_frames = 0;
    std::optional<QRect> m_restingMark;
    int m_framesWithoutMark = 0;
    int m_markShift = 0;
    int m_blackOutside = 0;
    int m_framesWithBlackOutside = 0;
    QStringList m_notes;
    QImage m_worst;
};

} // namespace

// Frame grabs of the screen while the panel opens and tucks away, on the test desktop (Xvfb),
// with and without a compositor: the pill stays where it is while the panel grows out of it and
// shrinks back into it, and no black shows where the desktop should.
class TestPanelFrames : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb")
            QFAIL("the desktop session has no X display");
        if (X11Compositing::compositorRunning())
            QSKIP("a compositor already runs on this display");
        QStandardPaths::setTestModeEnabled(true);
    }

    // A busy machine draws the frames late. Without a compositor the window's mask then must
    // not cut away the pill that is on the screen while the frame that grows it is on its way.
    void thePillStaysWhileThePanelOpensAndTucksAway_data()
    {
        QTest::addColumn<bool>("compositor");
        QTest::addColumn<bool>("talk");
        QTest::addColumn<bool>("busy");
        QTest::newRow("open key, bare X server") << false << false << false;
        QTest::newRow("hold to talk, bare X server") << false << true << false;
        QTest::newRow("open key, bare X server, busy machine") << false << false << true;
        QTest::newRow("hold to talk, bare X server, busy machine") << false << true << true;
        QTest::newRow("open key, compositor") << true << false << false;
        QTest::newRow("hold to talk, compositor") << true << true << false;
    }

    void thePillStaysWhileThePanelOpensAndTucksAway()
    {
        QFETCH(bool, compositor);
        QFETCH(bool, talk);
        QFETCH(bool, busy);
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer slows every frame down by itself: loaded on top, the grabs come too
        // seldom to see anything.
        if (busy)
            QSKIP("the busy machine's frames are timed in the plain build");
#endif

        QProcess xcompmgr;
        auto stopCompositor = qScopeGuard([&xcompmgr] {
            if (xcompmgr.state() == QProcess::NotRunning)
                return;
            xcompmgr.terminate();
            xcompmgr.waitForFinished(3000);
            QTRY_VERIFY_WITH_TIMEOUT(!X11Compositing::compositorRunning(), 5000);
        });
        if (compositor) {
            xcompmgr.start(QStringLiteral("xcompmgr"), {});
            QVERIFY(xcompmgr.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(X11Compositing::compositorRunning(), 5000);
        }

        // About 2.2 s of grabs: at least one every 40 ms on average, or every 110 ms on a busy
        // machine. A machine loaded by more than the test (other tests, the sanitizers) can slow
        // the X server itself so that the grabs come too seldom to see the motion: that run says
        // nothing, and the panel is watched again. A fault seen in any run fails at once.
#if defined(__SANITIZE_ADDRESS__)
        // Instrumented, the program keeps the X server busy enough by itself (about one grab in
        // 70 ms with a compositor): held to the busy machine's rate.
        const int enoughFrames = 20;
#else
        const int enoughFrames = busy ? 20 : 55;
#endif
        int frames = 0;
        for (int run = 0; run < 3 && frames <= enoughFrames; ++run) {
            if (run > 0)
                qInfo("only %d frames grabbed: watching once more", frames);
            watchOpenAndTuckAway(talk, busy, frames);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY2(frames > enoughFrames, qPrintable(QString::number(frames)));
    }

private:
    // Opens the panel and tucks it away while the screen is grabbed; `frames` is how many were.
    void watchOpenAndTuckAway(bool talk, bool busy, int& frames)
    {
        VorlaTest::ShellModelFixture shell;
        QVERIFY(shell.connect());
        NotchModel& model = *shell.model;
        VorlaTest::FakeKeyboard keyboard;
        VorlaTest::FakeSessionWatcher session;
        VorlaTest::FakeActiveWindow activeWindow;

        // The desktop under the panel, mapped first so that it lies below.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        Desk desk;
        desk.setFlags(Qt::FramelessWindowHint);
        desk.setGeometry(QRect(screen.left(), screen.top(), screen.width(), 700));
        desk.show();
        QVERIFY(QTest::qWaitForWindowExposed(&desk));
        desk.paintedByTheServer();

        auto controller = std::make_unique<PanelController>(
            model, shell.clock, shell.settings,
            PanelController::Desktop{
                .keyboard = keyboard, .session = session, .activeWindow = activeWindow});
        QQuickWindow& panel = *controller->panel();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The pointer away from the band, which would grow the mark.
        VorlaTest::moveTo(screen.bottomLeft() + QPoint(20, -20));

        const auto frameOf = [&](const QSizeF& size) {
            return controller->desktopFrame(model.panelFrame(size));
        };
        const NotchGeometry::NotchGeometry& g = model.geometry();
        const QRect pill = frameOf(g.closedSize());
        const QRect open = frameOf(talk ? g.listeningSize() : g.chatSize(model.chatSize()));
        // Wide enough to follow the pill anywhere in the largest window.
        const QRect area =
            frameOf(g.panelSize())
                .adjusted(-48, 0, 48, 0)
                .intersected(QRect(screen.left(), 0, screen.width(), open.bottom() + 48));
        FrameCheck check(area, pill, open, NotchSilhouette{DockEdge::Top, 184, g.topInset()});
        QTest::qWait(300);

        VorlaTest::ScreenGrabber grabber(
            area, 20ms,
            [&check](const QImage& frame, VorlaTest::ScreenGrabber::Clock::time_point taken) {
                check.look(frame, taken);
            });
        QVERIFY(grabber.start());
        const auto hold = [](std::chrono::milliseconds time) { QTest::qWait(int(time.count())); };
        std::optional<BusyMachine> load;
        if (busy)
            load.emplace();
        hold(200ms);

        // Open as the member does: the open key, or holding the talk keys.
        check.setPhase(Phase::Moving);
        check.note(QStringLiteral("open"));
        if (talk)
            controller->shortcut().onTalkStart();
        else
            controller->shortcut().onOpen();
        QCOMPARE(model.presentation(), talk ? Presentation::Listening : Presentation::Chat);
        hold(PanelController::openSettle);
        shell.clock.advance(PanelController::openSettle);
        hold(300ms);
        check.setPhase(Phase::Open);
        hold(200ms);

        // Tuck away: the window shrinks to the pill after the settle.
        check.setPhase(Phase::Moving);
        // A frame being grabbed still counts as open.
        std::this_thread::sleep_for(40ms);
        check.note(QStringLiteral("close"));
        if (talk)
            controller->shortcut().onTalkCancel();
        else
            model.closeChat();
        QCOMPARE(model.presentation(), Presentation::Resting);
        hold(PanelController::restingSettle);
        check.note(QStringLiteral("settle"));
        shell.clock.advance(PanelController::restingSettle);
        hold(500ms);
        check.setPhase(Phase::Resting);
        hold(200ms);
        grabber.stop();
        load.reset();
        frames = check.frames();

        qInfo("%d frames, longest gap %lld ms: mark moved by up to %d px (%d frames without it), "
              "up to %d black pixels outside the outline (in %d frames); %s",
              check.frames(), qint64(grabber.longestGap().count()), check.markShift(),
              check.framesWithoutMark(), check.blackOutside(), check.framesWithBlackOutside(),
              qPrintable(check.notes().join(QStringLiteral(", "))));
        const auto keepWorst = qScopeGuard([&check] {
            if (!QTest::currentTestFailed() || check.worst().isNull())
                return;
            const QString file = QDir::temp().filePath(
                QStringLiteral("panel-frame-%1.png").arg(QTest::currentDataTag()));
            check.worst().save(file);
            qWarning("worst frame: %s", qPrintable(file));
        });
        QVERIFY(check.sawMarkAtRest());
        QCOMPARE(check.framesWithoutMark(), 0);
        QVERIFY2(check.markShift() <= 1, qPrintable(QString::number(check.markShift())));
        QCOMPARE(check.blackOutside(), 0);
    }
};

VORLA_DESKTOP_TEST_MAIN(TestPanelFrames, QGuiApplication)
#include "tst_panel_frames.moc"
