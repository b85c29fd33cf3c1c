/*
 * Checks the conversion between desktop coordinates, where y grows downwards, and panel
 * coordinates, where y grows upwards from the bottom-left corner of the primary screen. The table
 * rows are run in both directions, so the two conversions must undo each other. The last case
 * follows the whole path: screen rectangles are converted, the geometry computes frames from them,
 * and the frames go back to the desktop.
 */
#include "DesktopCoordinates.h"
#include "NotchGeometry.h"

#include <QTest>

using namespace NotchGeometry;
using Geometry = NotchGeometry::NotchGeometry;

class TestDesktopCoordinates : public QObject {
    Q_OBJECT
private slots:
    // For a rectangle, panel x is desktop x less the primary's left, and panel y is the primary's
    // bottom less desktop y less the height. The height counts because the origin corner changes
    // from top-left to bottom-left: for the pill, 982 - 0 - 32 = 950.
    void rects_data()
    {
        QTest::addColumn<QRectF>("primary");
        QTest::addColumn<QRectF>("desktop");
        QTest::addColumn<QRectF>("panel");

        const QRectF primary(0, 0, 1512, 982);
        QTest::newRow("primary itself") << primary << primary << primary;
        QTest::newRow("pill at the top")
            << primary << QRectF(664, 0, 184, 32) << QRectF(664, 950, 184, 32);
        QTest::newRow("bar along the bottom")
            << primary << QRectF(0, 942, 1512, 40) << QRectF(0, 0, 1512, 40);
        // Negative results are valid: 982 - 200 - 1080 = -298, since this screen reaches below the
        // primary.
        QTest::newRow("screen to the right, lower down")
            << primary << QRectF(1512, 200, 1920, 1080) << QRectF(1512, -298, 1920, 1080);
        QTest::newRow("screen above")
            << primary << QRectF(0, -1080, 1920, 1080) << QRectF(0, 982, 1920, 1080);
        // The windowing system may put the primary screen anywhere on the desktop.
        const QRectF shifted(1920, 100, 1512, 982);
        QTest::newRow("primary away from the origin") << shifted << shifted << primary;
        // The primary's bottom is 100 + 982 = 1082, so y is 1082 - 0 - 1080 = 2 and x is 0 - 1920.
        QTest::newRow("screen left of a shifted primary")
            << shifted << QRectF(0, 0, 1920, 1080) << QRectF(-1920, 2, 1920, 1080);
    }
    void rects()
    {
        QFETCH(QRectF, primary);
        QFETCH(QRectF, desktop);
        QFETCH(QRectF, panel);
        const DesktopCoordinates coordinates(primary);
        QCOMPARE(coordinates.fromDesktop(desktop), panel);
        QCOMPARE(coordinates.toDesktop(panel), desktop);
    }

    // A point has no height to subtract. In the last row y is 1082 - 110 = 972 and x is 1930 -
    // 1920 = 10.
    void points_data()
    {
        QTest::addColumn<QRectF>("primary");
        QTest::addColumn<QPointF>("desktop");
        QTest::addColumn<QPointF>("panel");

        const QRectF primary(0, 0, 1512, 982);
        QTest::newRow("top-left corner") << primary << QPointF(0, 0) << QPointF(0, 982);
        QTest::newRow("bottom-left corner") << primary << QPointF(0, 982) << QPointF(0, 0);
        QTest::newRow("inside") << primary << QPointF(1502.5, 10) << QPointF(1502.5, 972);
        QTest::newRow("primary away from the origin")
            << QRectF(1920, 100, 1512, 982) << QPointF(1930, 110) << QPointF(10, 972);
    }
    void points()
    {
        QFETCH(QRectF, primary);
        QFETCH(QPointF, desktop);
        QFETCH(QPointF, panel);
        const DesktopCoordinates coordinates(primary);
        QCOMPARE(coordinates.fromDesktop(desktop), panel);
        QCOMPARE(coordinates.toDesktop(panel), desktop);
    }

    // The launch path: screens in, frames out, the pointer in for snapping.
    void panelFramesLandOnTheScreenEdges()
    {
        const QRectF screen(1920, 100, 1512, 982);
        const QRectF available(1920, 132, 1512, 950); // a 32 high bar along the top
        const DesktopCoordinates coordinates(screen);
        // The geometry works in panel coordinates, so both rectangles are converted first: the
        // screen becomes (0, 0, 1512, 982) and the available area (0, 0, 1512, 950).
        const Geometry geometry(coordinates.fromDesktop(screen), coordinates.fromDesktop(available),
                                0, std::nullopt, std::nullopt);

        // The top pill ignores the bar and touches the screen's own edge, y 100 on the desktop.
        const QRectF pill =
            coordinates.toDesktop(geometry.dockFrame(DockEdge::Top, geometry.closedSize(), 0.5));
        QCOMPARE(pill, QRectF(1920 + 664, 100, 184, 32));

        const QSizeF rightPill = geometry.closedSize(DockEdge::Right);
        // Position 1 is the upper end, 16 below the bar, and position 0 the lower end, 16 above
        // the screen's bottom. Up and down would be swapped if the frame were not flipped back.
        QCOMPARE(coordinates.toDesktop(geometry.dockFrame(DockEdge::Right, rightPill, 1)),
                 QRectF(1920 + 1512 - 44, 132 + 16, 44, 96));
        QCOMPARE(coordinates.toDesktop(geometry.dockFrame(DockEdge::Right, rightPill, 0)),
                 QRectF(1920 + 1512 - 44, 100 + 982 - 16 - 96, 44, 96));

        // The pointer needs the same conversion as the frame. The three points become (680, 977),
        // (1505, 482) and (680, 7): 5 from the top, 7 from the right, and close only to the
        // bottom, which is no dock edge.
        const QRectF frame = coordinates.fromDesktop(screen);
        QCOMPARE(candidateEdge(coordinates.fromDesktop(QPointF(2600, 105)), frame),
                 std::optional(DockEdge::Top));
        QCOMPARE(candidateEdge(coordinates.fromDesktop(QPointF(3425, 600)), frame),
                 std::optional(DockEdge::Right));
        QCOMPARE(candidateEdge(coordinates.fromDesktop(QPointF(2600, 1075)), frame),
                 std::optional<DockEdge>());
    }
};

QTEST_GUILESS_MAIN(TestDesktopCoordinates)
#include "tst_desktop_coordinates.moc"
