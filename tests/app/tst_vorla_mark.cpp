#include "brand/VorlaMark.h"
#include "brand/VorlaMarkItem.h"
#include "brand/VorlaWordmark.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace VorlaShell;

namespace {

// Every drawing here is at 4 pixels per design unit, so that a pixel names a design point.
constexpr double scale = 4;

const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

enum class Ink { Top, Bottom, Clear };

QImage blank(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The mark at 4 pixels per unit (its height is 65 units in its own frame), centred in a 480 x 320
// image, so design point (x, y) lands on pixel (240 + 4 (x - 52), 160 + 4 (y - 32)).
QImage renderMark(const VorlaMark& base, const QDateTime& now = reference)
{
    VorlaMark mark = base;
    mark.size = 65 * scale;
    QImage image = blank({480, 320});
    QPainter painter(&image);
    mark.paint(painter, QRectF(0, 0, 480, 320), now);
    return image;
}

QColor markPixel(const QImage& image, QPointF design)
{
    const QPointF pixel = QPointF(240, 160) + (design - QPointF(52, 32)) * scale;
    return image.pixelColor(pixel.toPoint());
}

// A region of design space, -20..124 by -10..74, at 4 pixels per unit.
QImage renderDesign(const std::function<void(QPainter&)>& draw)
{
    QImage image = blank({576, 336});
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(80, 40);
    painter.scale(scale, scale);
    draw(painter);
    return image;
}

// Pixels fully inked in `a` and blank in `b`. Edge pixels don't count: a stroked circle's outline
// is an approximation that lies up to a fraction of a pixel off the exact ring here.
int inkedOnlyIn(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            count += qAlpha(a.pixel(x, y)) == 255 && qAlpha(b.pixel(x, y)) == 0 ? 1 : 0;
    }
    return count;
}

// The whole band of a loop, drawn independently of the mark: the ring between radius 16.5 and
// 27.5 around (centreX, 32).
QPainterPath ring(double centreX)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addEllipse(QPointF(centreX, 32), 27.5, 27.5);
    path.addEllipse(QPointF(centreX, 32), 16.5, 16.5);
    return path;
}

} // namespace

Q_DECLARE_METATYPE(Ink)

class TestVorlaMark : public QObject {
    Q_OBJECT
private slots:
    // The loops cross at (52, 32 -+ 16.97). Above the centre the left loop passes over the right
    // one, below the right one over the left; each gap keeps 3.5 units clear of the band on top.
    void loopsLinkWithOneGapEach_data()
    {
        QTest::addColumn<QPointF>("design");
        QTest::addColumn<Ink>("ink");
        QTest::newRow("right loop, right side") << QPointF(88, 32) << Ink::Top;
        QTest::newRow("left loop, left side") << QPointF(16, 32) << Ink::Bottom;
        QTest::newRow("inside the right loop") << QPointF(66, 32) << Ink::Clear;
        QTest::newRow("inside the left loop") << QPointF(38, 32) << Ink::Clear;
        QTest::newRow("between the crossings") << QPointF(52, 32) << Ink::Clear;
        QTest::newRow("upper crossing") << QPointF(52, 15.03) << Ink::Bottom;
        QTest::newRow("lower crossing") << QPointF(52, 48.97) << Ink::Top;
        QTest::newRow("right loop, gap above") << QPointF(58.63, 11.27) << Ink::Clear;
        QTest::newRow("right loop, whole below") << QPointF(58.63, 52.73) << Ink::Top;
        QTest::newRow("left loop, gap below") << QPointF(45.37, 52.73) << Ink::Clear;
        QTest::newRow("left loop, whole above") << QPointF(45.37, 11.27) << Ink::Bottom;
        QTest::newRow("right loop, top") << QPointF(66, 7) << Ink::Top;
        QTest::newRow("above the right loop") << QPointF(66, 3.5) << Ink::Clear;
    }
    void loopsLinkWithOneGapEach()
    {
        QFETCH(QPointF, design);
        QFETCH(Ink, ink);
        const QColor clear(0, 0, 0, 0);

        // Working with reduce motion: still, in the two brand colours.
        const QImage working = renderMark({.working = true, .reduceMotion = true});
        const QColor lilac(0xBD, 0xB4, 0xC6);
        const QColor peach(0xF4, 0xA9, 0x8A);
        QCOMPARE(markPixel(working, design), ink == Ink::Top      ? lilac
                                             : ink == Ink::Bottom ? peach
                                                                  : clear);

        // Not working: one colour whatever the motion setting.
        for (const bool reduceMotion : {false, true}) {
            const QImage plain =
                renderMark({.color = QColor(0x20, 0x40, 0x60), .reduceMotion = reduceMotion});
            QCOMPARE(markPixel(plain, design),
                     ink == Ink::Clear ? clear : QColor(0x20, 0x40, 0x60));
        }
    }

    // The centres stand 28 + 2 x drift apart: the bands stop touching at 55 (drift 13.5), the
    // clearance stops reaching the other band at 58.5 (drift 15.25).
    void strandIsCutOnlyWhileTheLoopsReach_data()
    {
        QTest::addColumn<double>("drift");
        QTest::addColumn<bool>("cut");
        QTest::newRow("linked") << 0.0 << true;
        QTest::newRow("pulled in") << -4.0 << true;
        QTest::newRow("bands still overlap") << 13.0 << true;
        QTest::newRow("notch without a crossing") << 14.5 << true;
        QTest::newRow("clearance out of reach") << 16.0 << false;
        QTest::newRow("update window's spread") << 18.0 << false;
    }
    void strandIsCutOnlyWhileTheLoopsReach()
    {
        QFETCH(double, drift);
        QFETCH(bool, cut);
        for (const bool top : {true, false}) {
            const QImage strand = renderDesign([&](QPainter& painter) {
                painter.fillPath(VorlaStrand{top, drift}.designPath(), Qt::black);
            });
            const QImage whole = renderDesign([&](QPainter& painter) {
                painter.fillPath(ring(top ? 66 + drift : 38 - drift), Qt::black);
            });
            QCOMPARE(inkedOnlyIn(strand, whole), 0);
            const int missing = inkedOnlyIn(whole, strand);
            if (cut)
                QVERIFY2(missing > 20, qPrintable(QString::number(missing)));
            else
                QCOMPARE(missing, 0);
        }
    }

    // Narrower than 104 : 64 fills the width, wider fills the height; centred either way.
    void strandsFitTheirRectangle_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("k");
        QTest::newRow("mark frame 1.6 : 1") << QRectF(0, 0, 160, 100) << 160.0 / 104;
        QTest::newRow("wide") << QRectF(10, 20, 300, 100) << 100.0 / 64;
        QTest::newRow("tall") << QRectF(-50, 0, 104, 640) << 1.0;
        QTest::newRow("exact design") << QRectF(0, 0, 104, 64) << 1.0;
    }
    void strandsFitTheirRectangle()
    {
        QFETCH(QRectF, rect);
        QFETCH(double, k);
        // Together the loops span 10.5..93.5 by 4.5..59.5, centred on (52, 32).
        const QRectF both = VorlaStrand{true, 0}.path(rect).boundingRect().united(
            VorlaStrand{false, 0}.path(rect).boundingRect());
        const QRectF expected(rect.center().x() - 41.5 * k, rect.center().y() - 27.5 * k, 83 * k,
                              55 * k);
        const double tolerance = 0.01 * k;
        QVERIFY2(qAbs(both.left() - expected.left()) < tolerance &&
                     qAbs(both.right() - expected.right()) < tolerance &&
                     qAbs(both.top() - expected.top()) < tolerance &&
                     qAbs(both.bottom() - expected.bottom()) < tolerance,
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(both.x())
                                .arg(both.y())
                                .arg(both.width())
                                .arg(both.height())));
    }

    void swayFollowsTheClockOnlyWhileWorking_data()
    {
        QTest::addColumn<bool>("working");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<int>("msecs");
        QTest::addColumn<double>("drift");
        QTest::newRow("quarter sway") << true << false << 700 << 2.0;
        QTest::newRow("three quarters") << true << false << 2100 << -2.0;
        QTest::newRow("eighth") << true << false << 350 << 1.4142136;
        QTest::newRow("a period on") << true << false << 2800 + 700 << 2.0;
        QTest::newRow("years on") << true << false << 2800 * 1000 * 100 + 700 << 2.0;
        QTest::newRow("reduce motion keeps spread") << true << true << 700 << 5.0;
        QTest::newRow("idle keeps spread") << false << false << 700 << 5.0;
    }
    void swayFollowsTheClockOnlyWhileWorking()
    {
        QFETCH(bool, working);
        QFETCH(bool, reduceMotion);
        QFETCH(int, msecs);
        QFETCH(double, drift);
        const VorlaMark mark{.working = working, .spread = 5, .reduceMotion = reduceMotion};
        QVERIFY(qAbs(mark.drift(reference.addMSecs(msecs)) - drift) < 1e-6);
        QCOMPARE(mark.redrawInterval().has_value(), working && !reduceMotion);
    }

    void swayingMarkDrawsAtTheDriftOfItsTime()
    {
        const QImage swaying = renderMark({.working = true}, reference.addMSecs(700));
        const QImage still = renderMark({.working = true, .spread = 2, .reduceMotion = true});
        const QImage rest = renderMark({.working = true, .reduceMotion = true});
        QCOMPARE(swaying, still);
        QVERIFY(swaying != rest);
    }

    void markFrameIsCentredInItsBounds()
    {
        // 16 high in a 26 x 16 box: 25.6 x 16 centred, the tray icon's size.
        const VorlaMark mark{.size = 16, .color = Qt::black};
        QCOMPARE(mark.frameSize(), QSizeF(25.6, 16));
        QImage image = blank({26 * 2, 16 * 2});
        image.setDevicePixelRatio(2);
        {
            QPainter painter(&image);
            mark.paint(painter, QRectF(0, 0, 26, 16), reference);
        }
        // The loops span 10.5..93.5 of 104 units at 16/65 points a unit, centred: 2.8 to 23.2.
        auto columnInked = [&](int x) {
            for (int y = 0; y < image.height(); ++y) {
                if (qAlpha(image.pixel(x, y)) > 0)
                    return true;
            }
            return false;
        };
        int first = 0;
        while (first < image.width() && !columnInked(first))
            ++first;
        int last = image.width() - 1;
        while (last >= 0 && !columnInked(last))
            --last;
        QCOMPARE(first, 5);
        QCOMPARE(last, 46);
    }

    // The view item: the frame sits `glowRadius` in from every side and the glow, when it has a
    // colour, shows in that margin. Drawn at one pixel per design unit (size 65).
    void markItemGlowsAroundItsFrame_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<QColor>("glowColor");
        QTest::addColumn<double>("margin");
        QTest::addColumn<int>("changes");
        QTest::addColumn<bool>("glows");
        QTest::newRow("no glow") << 0.0 << QColor(Qt::transparent) << 0.0 << 0 << false;
        QTest::newRow("glow") << 12.0 << QColor(Qt::red) << 12.0 << 2 << true;
        QTest::newRow("glow without colour")
            << 12.0 << QColor(Qt::transparent) << 12.0 << 1 << false;
        QTest::newRow("negative radius") << -3.0 << QColor(Qt::red) << 0.0 << 1 << false;
    }
    void markItemGlowsAroundItsFrame()
    {
        QFETCH(double, radius);
        QFETCH(QColor, glowColor);
        QFETCH(double, margin);
        QFETCH(int, changes);
        QFETCH(bool, glows);
        VorlaMarkItem item;
        item.setSize(65);
        item.setColor(Qt::black);
        QSignalSpy changed(&item, &VorlaMarkItem::markChanged);
        item.setGlowColor(glowColor);
        item.setGlowRadius(radius);
        item.setGlowRadius(radius);
        QCOMPARE(item.glowRadius(), margin);
        // Setting the same radius twice tells the views once.
        QCOMPARE(changed.size(), changes);
        QCOMPARE(QSizeF(item.implicitWidth(), item.implicitHeight()),
                 QSizeF(104 + 2 * margin, 65 + 2 * margin));

        item.setWidth(item.implicitWidth());
        item.setHeight(item.implicitHeight());
        QImage image = blank(QSize(qRound(item.width()), qRound(item.height())));
        {
            QPainter painter(&image);
            item.paint(&painter);
        }
        // The left loop's band (design x 10.5 to 21.5) in the mark's colour, and 6 units left
        // of it either the glow's colour fading out or nothing.
        const QPoint frame(qRound(margin), qRound(margin));
        QCOMPARE(image.pixel(frame + QPoint(16, 32)), qRgb(0, 0, 0));
        const QColor beside = image.pixelColor(frame + QPoint(4, 32));
        if (glows) {
            QVERIFY2(beside.alpha() > 10 && beside.alpha() < 128,
                     qPrintable(beside.name(QColor::HexArgb)));
            QCOMPARE(beside.green(), 0);
            QCOMPARE(beside.blue(), 0);
        } else {
            QCOMPARE(beside.alpha(), 0);
        }
    }

    void wordmarkFitsItsBox_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<QSizeF>("frame");
        QTest::addColumn<QRectF>("drawn");
        QTest::newRow("same ratio")
            << 88.0 << QSizeF(176, 56) << QSizeF(88, 28) << QRectF(0, 0, 88, 28);
        QTest::newRow("taller image")
            << 88.0 << QSizeF(200, 100) << QSizeF(88, 28) << QRectF(16, 0, 56, 28);
        QTest::newRow("wider image")
            << 88.0 << QSizeF(880, 140) << QSizeF(88, 28) << QRectF(0, 7, 88, 14);
        QTest::newRow("width 176")
            << 176.0 << QSizeF(88, 28) << QSizeF(176, 56) << QRectF(0, 0, 176, 56);
        QTest::newRow("no image") << 88.0 << QSizeF(0, 0) << QSizeF(88, 28) << QRectF();
    }
    void wordmarkFitsItsBox()
    {
        QFETCH(double, width);
        QFETCH(QSizeF, image);
        QFETCH(QSizeF, frame);
        QFETCH(QRectF, drawn);
        const VorlaWordmark wordmark{width};
        QCOMPARE(wordmark.frameSize(), frame);
        QCOMPARE(wordmark.imageRect(image), drawn);
    }
};

QTEST_MAIN(TestVorlaMark)
#include "tst_vorla_mark.moc"
