#include "panel/FrameTracker.h"
#include "panel/PanelMask.h"

#include <QPainterPath>
#include <QQuickWindow>
#include <QRegion>
#include <QTest>

using namespace VorlaShell;

namespace {

QPainterPath box(const QRect& rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

// The window's mask over an outline the test moves, and frames it prepares and shows.
struct Masked {
    QQuickWindow window;
    FrameTracker frames{window};
    QPainterPath outline = box(QRect(100, 0, 200, 32));
    PanelMask mask{window, frames, [this] { return outline; }};

    // A frame is prepared with the outline as it is now.
    void prepare(quint64 frame, const QRect& rect)
    {
        outline = box(rect);
        emit frames.framePrepared(frame);
    }
    void show(quint64 frame) { emit frames.frameShown(frame); }
};

} // namespace

// Without a compositor the panel's window is cut to its outline. A pixel cut from the window is
// lost: the desktop shows there until the program draws again, late on a busy machine.
class TestPanelMask : public QObject {
    Q_OBJECT
private slots:
    // What the shown frame drew stays until the frame that no longer draws it is shown; what a
    // coming frame will draw is there before it.
    void theMaskKeepsTheShownFrameAndTheComingOnes()
    {
        Masked m;
        const QRegion pill(QRect(100, 0, 200, 32));
        QCOMPARE(m.mask.region(), pill);
        QCOMPARE(m.window.mask(), pill);

        // Growing: the coming frame's outline is added at once.
        m.prepare(1, QRect(50, 0, 300, 200));
        QCOMPARE(m.mask.region(), QRegion(QRect(50, 0, 300, 200)));
        m.show(1);
        // Shrinking: the shown frame keeps its outline while two smaller frames are on their
        // way, however late they are.
        m.prepare(2, QRect(80, 0, 240, 100));
        m.prepare(3, QRect(100, 0, 200, 40));
        QCOMPARE(m.mask.region(), QRegion(QRect(50, 0, 300, 200)));
        m.show(2);
        QCOMPARE(m.mask.region(), QRegion(QRect(80, 0, 240, 100)));
        m.show(3);
        QCOMPARE(m.mask.region(), QRegion(QRect(100, 0, 200, 40)));
        QCOMPARE(m.window.mask(), m.mask.region());
    }

    // The window grows from the pill, moving its corner left; its picture stays where it is on
    // the screen. For the step itself the mask covers the pill where it lies in the window both
    // before and after, so the X server keeps the pill's pixels through it.
    void aNewSizeKeepsThePictureThroughTheStep()
    {
        Masked m;
        const QRect pill(300, 0, 400, 32);
        const QRect large(100, 0, 800, 600);
        m.mask.windowMoving(pill, large);
        const QRegion before(QRect(100, 0, 200, 32));
        const QRegion after = before.translated(200, 0);
        QCOMPARE(m.window.mask(), before.united(after));
        m.mask.windowMoved(pill, large);
        QCOMPARE(m.window.mask(), after);

        // And back to the pill's size, once its frame is shown.
        m.mask.windowMoving(large, pill);
        QCOMPARE(m.window.mask(), after.united(before));
        m.mask.windowMoved(large, pill);
        QCOMPARE(m.window.mask(), before);

        // A plain move carries the picture and its mask along.
        m.mask.windowMoving(pill, pill.translated(0, 50));
        m.mask.windowMoved(pill, pill.translated(0, 50));
        QCOMPARE(m.window.mask(), before);
    }
};

QTEST_MAIN(TestPanelMask)
#include "tst_panel_mask.moc"
