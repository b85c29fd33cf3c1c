/*
 * Pins down the numbers behind docking: the text forms of chat sizes and edges, notch detection,
 * view sizes, docked frames and the edge picked for a pointer position. Most rows start from
 * plainScreen or notchedScreen, which build a geometry from one default screen, and the slot then
 * compares its results with the expected columns. All coordinates have y growing upwards, so the
 * top edge of a screen is its y plus its height. The expected values depend on one another, for
 * example panel sizes on chat sizes, so one changed constant can fail several tables.
 */
#include "ChatSize.h"
#include "DockEdge.h"
#include "NotchGeometry.h"

#include <QSet>
#include <QTest>

#include <limits>

using namespace NotchGeometry;
using Geometry = NotchGeometry::NotchGeometry;
using OptionalRect = std::optional<QRectF>;
using OptionalEdge = std::optional<DockEdge>;

namespace {

// Its top edge is at y 982, and its horizontal centre is at 756.
const QRectF defaultScreen(0, 0, 1512, 982);

// Builds a screen without a notch. With no visible frame given, the geometry uses the whole screen
// as the visible one.
Geometry plainScreen(const QRectF& screen = defaultScreen, const OptionalRect& visible = {})
{
    return Geometry(screen, visible, 0, std::nullopt, std::nullopt);
}

// A notch whose camera housing spans [left, right) on the default screen's top band.
Geometry notchedScreen(double left, double right, double inset = 32,
                       const OptionalRect& visible = {})
{
    // The side areas fill the top band up to the housing on both sides. With 656 and 856 they are
    // each 656 wide, which leaves a gap of 200 centred on 756.
    const double top = defaultScreen.height() - inset;
    return Geometry(defaultScreen, visible, inset, QRectF(0, top, left, inset),
                    QRectF(right, top, defaultScreen.width() - right, inset));
}

} // namespace

class TestNotchGeometry : public QObject {
    Q_OBJECT
private slots:
    // Raw values are matched exactly, without trimming or case folding. The title shown to users
    // is not a raw value, so "Full app" is refused.
    void chatSizeRawValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<ChatSize>>("size");
        QTest::newRow("compact") << "compact" << std::optional(ChatSize::Compact);
        QTest::newRow("large") << "large" << std::optional(ChatSize::Large);
        QTest::newRow("full") << "full" << std::optional(ChatSize::Full);
        QTest::newRow("capitalised") << "Compact" << std::optional<ChatSize>();
        QTest::newRow("upper case") << "FULL" << std::optional<ChatSize>();
        QTest::newRow("blank around") << " large" << std::optional<ChatSize>();
        QTest::newRow("empty") << "" << std::optional<ChatSize>();
        QTest::newRow("title") << "Full app" << std::optional<ChatSize>();
    }
    void chatSizeRawValues()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<ChatSize>, size);
        QCOMPARE(chatSizeFromRaw(text), size);
        // Only accepted texts can be checked on the way back; for the other rows there is no size
        // to convert.
        if (size)
            QCOMPARE(rawValue(*size), text);
    }

    void chatSizeTitlesAndCycle()
    {
        QCOMPARE(allChatSizes, (std::array{ChatSize::Compact, ChatSize::Large, ChatSize::Full}));
        QCOMPARE(title(ChatSize::Compact), QStringLiteral("Compact"));
        // The escapes are UTF-8 bytes, hence fromUtf8. They keep the expected text independent of
        // the encoding of this source file.
        QCOMPARE(title(ChatSize::Large), QString::fromUtf8("Large \xC2\xB7 2\xC3\x97"));
        QCOMPARE(title(ChatSize::Full), QStringLiteral("Full app"));
        // The cycle follows the order of allChatSizes and wraps from the last size to the first.
        QCOMPARE(next(ChatSize::Compact), ChatSize::Large);
        QCOMPARE(next(ChatSize::Large), ChatSize::Full);
        QCOMPARE(next(ChatSize::Full), ChatSize::Compact);
        // Large is listed twice, so a count of 3 shows that equal sizes hash alike and collapse.
        const QSet<ChatSize> sizes{ChatSize::Compact, ChatSize::Large, ChatSize::Full,
                                   ChatSize::Large};
        QCOMPARE(sizes.size(), 3);
    }

    void dockEdgeRawValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptionalEdge>("edge");
        QTest::newRow("top") << "top" << OptionalEdge(DockEdge::Top);
        QTest::newRow("right") << "right" << OptionalEdge(DockEdge::Right);
        QTest::newRow("capitalised") << "Right" << OptionalEdge();
        // Left is not an edge that can be docked to, so its name gives nothing, just like a
        // misspelt one.
        QTest::newRow("left") << "left" << OptionalEdge();
        QTest::newRow("trailing blank") << "right " << OptionalEdge();
        QTest::newRow("empty") << "" << OptionalEdge();
    }
    void dockEdgeRawValues()
    {
        QFETCH(QString, text);
        QFETCH(OptionalEdge, edge);
        QCOMPARE(dockEdgeFromRaw(text), edge);
        if (edge)
            QCOMPARE(rawValue(*edge), text);
    }

    // A notch needs a positive inset, both side areas and a gap between them. If one of these
    // fails, the camera width falls back to 120, the top inset to 28 and the centre to the middle
    // of the screen, all together.
    void notchDetection_data()
    {
        QTest::addColumn<QRectF>("screen");
        QTest::addColumn<OptionalRect>("visible");
        QTest::addColumn<double>("inset");
        QTest::addColumn<OptionalRect>("left");
        QTest::addColumn<OptionalRect>("right");
        QTest::addColumn<bool>("hasNotch");
        QTest::addColumn<double>("cameraWidth");
        QTest::addColumn<double>("topInset");
        QTest::addColumn<double>("centerX");
        QTest::addColumn<QRectF>("visibleFrame");

        const OptionalRect none;
        const QRectF leftArea(0, 950, 656, 32);
        const QRectF rightArea(856, 950, 656, 32);
        QTest::newRow("no inset, no areas") << defaultScreen << none << 0.0 << none << none << false
                                            << 120.0 << 28.0 << 756.0 << defaultScreen;
        QTest::newRow("notch 200 wide centred")
            << defaultScreen << none << 32.0 << OptionalRect(leftArea) << OptionalRect(rightArea)
            << true << 200.0 << 32.0 << 756.0 << defaultScreen;
        // The camera spans the gap from 700 to 880, so it is 180 wide and centred on 790, not on
        // the screen's 756.
        QTest::newRow("notch off centre")
            << defaultScreen << none << 37.5 << OptionalRect(QRectF(0, 944.5, 700, 37.5))
            << OptionalRect(QRectF(880, 944.5, 632, 37.5)) << true << 180.0 << 37.5 << 790.0
            << defaultScreen;
        // A gap of 0 is not a notch. In the next row the gap is 700 - 800 = -100, which must not
        // come out as a negative width.
        QTest::newRow("areas touching")
            << defaultScreen << none << 32.0 << OptionalRect(QRectF(0, 950, 756, 32))
            << OptionalRect(QRectF(756, 950, 756, 32)) << false << 120.0 << 28.0 << 756.0
            << defaultScreen;
        QTest::newRow("areas overlapping")
            << defaultScreen << none << 32.0 << OptionalRect(QRectF(0, 950, 800, 32))
            << OptionalRect(QRectF(700, 950, 812, 32)) << false << 120.0 << 28.0 << 756.0
            << defaultScreen;
        // The inset of 32 is dropped along with the notch: the expected top inset is 28.
        QTest::newRow("inset without right area")
            << defaultScreen << none << 32.0 << OptionalRect(leftArea) << none << false << 120.0
            << 28.0 << 756.0 << defaultScreen;
        QTest::newRow("inset without left area")
            << defaultScreen << none << 32.0 << none << OptionalRect(rightArea) << false << 120.0
            << 28.0 << 756.0 << defaultScreen;
        QTest::newRow("areas without inset")
            << defaultScreen << none << 0.0 << OptionalRect(leftArea) << OptionalRect(rightArea)
            << false << 120.0 << 28.0 << 756.0 << defaultScreen;
        QTest::newRow("negative inset")
            << defaultScreen << none << -4.0 << OptionalRect(leftArea) << OptionalRect(rightArea)
            << false << 120.0 << 28.0 << 756.0 << defaultScreen;
        // The centre includes the screen's own offset: 1512 + 1920 / 2 = 2472.
        QTest::newRow("screen away from the origin, visible frame given")
            << QRectF(1512, -98, 1920, 1080) << OptionalRect(QRectF(1512, -98, 1920, 1050)) << 0.0
            << none << none << false << 120.0 << 28.0 << 2472.0 << QRectF(1512, -98, 1920, 1050);
    }
    void notchDetection()
    {
        QFETCH(QRectF, screen);
        QFETCH(OptionalRect, visible);
        QFETCH(double, inset);
        QFETCH(OptionalRect, left);
        QFETCH(OptionalRect, right);
        const Geometry g(screen, visible, inset, left, right);
        QCOMPARE(g.screen(), screen);
        // QTEST reads the expected value from the named column itself, so only the inputs are
        // fetched above.
        QTEST(g.hasNotch(), "hasNotch");
        QTEST(g.cameraWidth(), "cameraWidth");
        QTEST(g.topInset(), "topInset");
        QTEST(g.centerX(), "centerX");
        QTEST(g.visibleFrame(), "visibleFrame");
    }

    // Columns without an edge in their name are for the top. At the right edge the visible frame
    // limits the heights as well, while at the top only the screen does.
    void sizes_data()
    {
        QTest::addColumn<Geometry>("geometry");
        QTest::addColumn<QSizeF>("closed");
        QTest::addColumn<QSizeF>("compact");
        QTest::addColumn<QSizeF>("large");
        QTest::addColumn<QSizeF>("listening");
        QTest::addColumn<QSizeF>("panel");
        QTest::addColumn<QSizeF>("largeAtRight");
        QTest::addColumn<QSizeF>("compactAtRight");
        QTest::addColumn<QSizeF>("panelAtRight");

        // The closed pill is 120 + 64 wide and 28 + 4 high. The large chat is twice the compact
        // width and 982 - 28 - 48 = 906 high. The panel adds 40 to its width and 32 to its height.
        QTest::newRow("default screen") << plainScreen() << QSizeF(184, 32) << QSizeF(448, 460)
                                        << QSizeF(896, 906) << QSizeF(448, 144) << QSizeF(936, 938)
                                        << QSizeF(896, 906) << QSizeF(448, 460) << QSizeF(936, 938);
        // The inset of 32 replaces 28, so the pill and the listening view grow by 4 while the
        // large chat loses 4. The pill is the camera width plus 160 here, not plus 64.
        QTest::newRow("notch 200 wide, inset 32")
            << notchedScreen(656, 856) << QSizeF(360, 36) << QSizeF(448, 460) << QSizeF(896, 902)
            << QSizeF(448, 148) << QSizeF(936, 934) << QSizeF(896, 902) << QSizeF(448, 460)
            << QSizeF(936, 934);
        // Chats keep 32 of the width free: 400 - 32 = 368. The panel would need 368 + 40 = 408 and
        // is cut to the screen's 400.
        QTest::newRow("screen 400 wide")
            << plainScreen(QRectF(0, 0, 400, 982)) << QSizeF(184, 32) << QSizeF(368, 460)
            << QSizeF(368, 906) << QSizeF(368, 144) << QSizeF(400, 938) << QSizeF(368, 906)
            << QSizeF(368, 460) << QSizeF(400, 938);
        // The visible frame changes only the right-edge columns: both the large chat and the panel
        // are held to 700 - 32 = 668, while the top ones still use the full 982.
        QTest::newRow("visible frame 700 high")
            << plainScreen(defaultScreen, QRectF(0, 50, 1512, 700)) << QSizeF(184, 32)
            << QSizeF(448, 460) << QSizeF(896, 906) << QSizeF(448, 144) << QSizeF(936, 938)
            << QSizeF(896, 668) << QSizeF(448, 460) << QSizeF(936, 668);
        // The chat is limited to 500 - 28 - 48 = 424, which now also cuts the compact size. At the
        // right the panel would be 424 + 32 = 456, but the visible frame allows only 475 - 32 =
        // 443.
        QTest::newRow("short screen")
            << plainScreen(QRectF(0, 0, 1512, 500), QRectF(0, 0, 1512, 475)) << QSizeF(184, 32)
            << QSizeF(448, 424) << QSizeF(896, 424) << QSizeF(448, 144) << QSizeF(936, 456)
            << QSizeF(896, 424) << QSizeF(448, 424) << QSizeF(936, 443);
        // The listening view is taller than the capped chat, and the screen caps the panel.
        QTest::newRow("tiny screen")
            << plainScreen(QRectF(0, 0, 600, 200)) << QSizeF(184, 32) << QSizeF(448, 124)
            << QSizeF(568, 124) << QSizeF(448, 144) << QSizeF(600, 176) << QSizeF(568, 124)
            << QSizeF(448, 124) << QSizeF(600, 156);
    }
    void sizes()
    {
        QFETCH(Geometry, geometry);
        QTEST(geometry.closedSize(), "closed");
        // Leaving out the edge must mean the top, so each size is checked both ways against the
        // same column.
        QTEST(geometry.closedSize(DockEdge::Top), "closed");
        QTEST(geometry.compactChatSize(), "compact");
        QTEST(geometry.chatSize(ChatSize::Compact), "compact");
        // Full has no size of its own in this geometry and gives the compact one, at either edge.
        QTEST(geometry.chatSize(ChatSize::Full), "compact");
        QTEST(geometry.chatSize(ChatSize::Large), "large");
        QTEST(geometry.chatSize(ChatSize::Compact, DockEdge::Top), "compact");
        QTEST(geometry.chatSize(ChatSize::Full, DockEdge::Top), "compact");
        QTEST(geometry.chatSize(ChatSize::Large, DockEdge::Top), "large");
        QTEST(geometry.chatSize(ChatSize::Large, DockEdge::Right), "largeAtRight");
        QTEST(geometry.chatSize(ChatSize::Compact, DockEdge::Right), "compactAtRight");
        QTEST(geometry.chatSize(ChatSize::Full, DockEdge::Right), "compactAtRight");
        QTEST(geometry.listeningSize(), "listening");
        QTEST(geometry.listeningSize(DockEdge::Top), "listening");
        QTEST(geometry.panelSize(), "panel");
        QTEST(geometry.panelSize(DockEdge::Top), "panel");
        QTEST(geometry.panelSize(DockEdge::Right), "panelAtRight");
        // At the right edge the pill and the listening view do not depend on the screen.
        QCOMPARE(geometry.closedSize(DockEdge::Right), QSizeF(44, 96));
        QCOMPARE(geometry.listeningSize(DockEdge::Right), QSizeF(320, 160));
    }

    // At the top a frame is centred on the camera and kept within the screen. At the right,
    // position is the fraction of the visible height, counted from the bottom, at which the
    // frame's centre should sit; the result is then kept 16 away from both ends.
    void dockFrame_data()
    {
        QTest::addColumn<Geometry>("geometry");
        QTest::addColumn<DockEdge>("edge");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("position");
        QTest::addColumn<QRectF>("frame");

        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double infinity = std::numeric_limits<double>::infinity();
        const Geometry plain = plainScreen();
        // Visible from y 60 (below it a dock) to 950 (above it a top bar).
        const Geometry docked = plainScreen(defaultScreen, QRectF(0, 60, 1512, 890));
        const QSizeF pill(44, 96);

        QTest::newRow("top, centred")
            << plain << DockEdge::Top << QSizeF(184, 32) << 0.5 << QRectF(664, 950, 184, 32);
        // Not a number would spoil any arithmetic it entered, so this row proves that position is
        // not used at the top.
        QTest::newRow("top ignores position")
            << plain << DockEdge::Top << QSizeF(184, 32) << nan << QRectF(664, 950, 184, 32);
        // Centred on the camera at 1300, the frame would start at 1076 and run off the screen, so
        // it is moved to 1512 - 448 = 1064.
        QTest::newRow("top, camera near the right edge")
            << notchedScreen(1250, 1350) << DockEdge::Top << QSizeF(448, 460) << 0.5
            << QRectF(1064, 522, 448, 460);
        QTest::newRow("top, camera near the left edge")
            << notchedScreen(50, 150) << DockEdge::Top << QSizeF(448, 460) << 0.5
            << QRectF(0, 522, 448, 460);
        // Both bounds cannot hold. The left one would give 0, but the right one is applied last
        // and gives 1512 - 1600 = -88.
        QTest::newRow("top, wider than the screen: right bound wins")
            << plain << DockEdge::Top << QSizeF(1600, 40) << 0.5 << QRectF(-88, 942, 1600, 40);
        QTest::newRow("top, screen away from the origin")
            << plainScreen(QRectF(1512, -98, 1920, 1080)) << DockEdge::Top << QSizeF(448, 144)
            << 0.5 << QRectF(2248, 838, 448, 144);
        // The centre would be at y 60, the bottom of the visible frame, so the pill would start at
        // 12. The margin lifts it to 60 + 16 = 76.
        QTest::newRow("right, position 0")
            << docked << DockEdge::Right << pill << 0.0 << QRectF(1468, 76, 44, 96);
        // The highest allowed start is 950 - 16 - 96 = 838, which leaves 16 below the top bar.
        QTest::newRow("right, position 1")
            << docked << DockEdge::Right << pill << 1.0 << QRectF(1468, 838, 44, 96);
        QTest::newRow("right, position 0.5")
            << docked << DockEdge::Right << pill << 0.5 << QRectF(1468, 457, 44, 96);
        // The centre is at 60 + 0.25 × 890 = 282.5, and half the pill's height less gives 234.5.
        // Interpolating between the end positions 76 and 838 would give 266.5 instead, so the two
        // methods agree in the middle but not here.
        QTest::newRow("right, position 0.25")
            << docked << DockEdge::Right << pill << 0.25 << QRectF(1468, 234.5, 44, 96);
        QTest::newRow("right, position -3")
            << docked << DockEdge::Right << pill << -3.0 << QRectF(1468, 76, 44, 96);
        QTest::newRow("right, position 2")
            << docked << DockEdge::Right << pill << 2.0 << QRectF(1468, 838, 44, 96);
        // Not a number gives the same frame as position 0, so a spoilt position still yields a
        // usable frame.
        QTest::newRow("right, not a number")
            << docked << DockEdge::Right << pill << nan << QRectF(1468, 76, 44, 96);
        QTest::newRow("right, infinity")
            << docked << DockEdge::Right << pill << infinity << QRectF(1468, 838, 44, 96);
        QTest::newRow("right, minus infinity")
            << docked << DockEdge::Right << pill << -infinity << QRectF(1468, 76, 44, 96);
        // The upper bound would be 950 - 16 - 900 = 34, below the lower bound of 76. The lower one
        // wins, so the frame extends past the top of the visible area.
        QTest::newRow("right, taller than the visible frame less 32: lower bound wins")
            << docked << DockEdge::Right << QSizeF(896, 900) << 0.5 << QRectF(616, 76, 896, 900);
        // The whole screen counts as visible here, so the highest start is 982 - 16 - 160 = 806.
        QTest::newRow("right, no visible frame given")
            << plain << DockEdge::Right << QSizeF(320, 160) << 1.0 << QRectF(1192, 806, 320, 160);
    }
    void dockFrame()
    {
        QFETCH(Geometry, geometry);
        QFETCH(DockEdge, edge);
        QFETCH(QSizeF, size);
        QFETCH(double, position);
        QTEST(geometry.dockFrame(edge, size, position), "frame");
    }

    // A point picks an edge if it is at most 80 away from it and inside the frame grown by 1 on
    // its sides. The nearer edge wins, and the top wins a tie.
    void candidateEdge_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<OptionalEdge>("edge");

        const QRectF f = defaultScreen;
        const OptionalEdge top(DockEdge::Top);
        const OptionalEdge right(DockEdge::Right);
        const OptionalEdge none;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("10 from right and top: top") << f << QPointF(1502, 972) << top;
        // One unit further from the top is enough to hand the choice to the right edge.
        QTest::newRow("10 from right, 11 from top: right") << f << QPointF(1502, 971) << right;
        QTest::newRow("81 from both") << f << QPointF(1431, 901) << none;
        QTest::newRow("exactly 80 from both: top") << f << QPointF(1432, 902) << top;
        QTest::newRow("exactly 80 from the right") << f << QPointF(1432, 500) << right;
        QTest::newRow("exactly 80 from the top") << f << QPointF(700, 902) << top;
        QTest::newRow("80.5 from the top") << f << QPointF(700, 901.5) << none;
        // The growth by 1 lets a pointer slightly past the edge still count. The grown frame ends
        // at 1513, and that value itself is already outside.
        QTest::newRow("0.5 outside the right edge") << f << QPointF(1512.5, 500) << right;
        QTest::newRow("on the grown right edge, exclusive") << f << QPointF(1513, 500) << none;
        QTest::newRow("2 outside the right edge") << f << QPointF(1514, 500) << none;
        QTest::newRow("0.5 above the top edge") << f << QPointF(700, 982.5) << top;
        QTest::newRow("on the grown top edge, exclusive") << f << QPointF(700, 983) << none;
        // The left bound is inclusive while the right and top ones are not. The left edge only
        // limits the area; the top, 7 away, is what gets picked.
        QTest::newRow("on the grown left edge, inclusive, near the top")
            << f << QPointF(-1, 975) << top;
        QTest::newRow("outside the grown left edge") << f << QPointF(-1.5, 975) << none;
        QTest::newRow("near the left edge only") << f << QPointF(5, 500) << none;
        QTest::newRow("near the bottom edge only") << f << QPointF(756, 5) << none;
        QTest::newRow("bottom-left corner") << f << QPointF(0, 0) << none;
        QTest::newRow("top-right corner") << f << QPointF(1512, 982) << top;
        // The y value alone would pick the top. Comparisons with not a number are false, so the
        // point never counts as inside the frame.
        QTest::newRow("not a number") << f << QPointF(nan, 975) << none;
        const QRectF away(1512, -98, 1920, 1080);
        QTest::newRow("screen away from the origin, top") << away << QPointF(3422, 972) << top;
        QTest::newRow("screen away from the origin, right") << away << QPointF(3422, 300) << right;
        // The point is only 10 below the top line, but it lies left of this screen's start at
        // 1512. Distance alone must not pick an edge for a neighbouring screen.
        QTest::newRow("screen away from the origin, point on another screen")
            << away << QPointF(1502, 972) << none;
    }
    void candidateEdge()
    {
        QFETCH(QRectF, frame);
        QFETCH(QPointF, point);
        // This slot has the same name as the function under test and hides it, so the call has to
        // be qualified.
        QTEST(::NotchGeometry::candidateEdge(point, frame), "edge");
    }
};

QTEST_GUILESS_MAIN(TestNotchGeometry)
#include "tst_notch_geometry.moc"
