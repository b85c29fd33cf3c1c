#include "app/TrayIcon.h"
#include "notch/NotchSilhouette.h"
#include "panel/NotchViewState.h"

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QTest>

#include <algorithm>

using namespace VorlaShell;
using NotchGeometry::DockEdge;

Q_DECLARE_METATYPE(NotchGeometry::DockEdge)

namespace {

QImage openPanel(const QString& background, const QString& glass)
{
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    BackdropLayers layers{.background = *notchBackgroundFromRaw(background),
                          .glass = *glassAppearanceFromRaw(glass),
                          .opaque = true};
    NotchBackdropItem::paintLayers(painter, NotchSilhouette{DockEdge::Top, 184, 32},
                                   QSizeF(400, 300), 1, layers, QColor(255, 255, 255, 191), 32);
    return image;
}

} // namespace

class TestNotchView : public QObject {
    Q_OBJECT
private slots:
    void silhouetteOutlines_data()
    {
        QTest::addColumn<DockEdge>("dock");
        QTest::addColumn<double>("neckWidth");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QPointF>("inside");
        QTest::addColumn<QPointF>("outside");

        // The closed pill (height topInset + 4): full width along the screen edge, flared top
        // corners, and the body 12 in from each side below them.
        QTest::newRow("closed: top edge full width")
            << DockEdge::Top << 184.0 << QSizeF(208, 36) << QPointF(5, 0.2) << QPointF(1, 20);
        QTest::newRow("closed: bottom corner rounded by 9")
            << DockEdge::Top << 184.0 << QSizeF(208, 36) << QPointF(104, 35.5)
            << QPointF(12.5, 35.5);
        // The open panel: the neck over the camera band, the body below it.
        QTest::newRow("open: beside the neck is screen")
            << DockEdge::Top << 184.0 << QSizeF(400, 300) << QPointF(200, 5) << QPointF(50, 16);
        QTest::newRow("open: body corner rounded by 24")
            << DockEdge::Top << 184.0 << QSizeF(400, 300) << QPointF(24, 299) << QPointF(1, 299);
        QTest::newRow("open: neck flares into the top edge")
            << DockEdge::Top << 184.0 << QSizeF(400, 300) << QPointF(115, 0.5) << QPointF(110, 6);
        // A body narrower than the neck: side 0, square body corners.
        QTest::newRow("open: narrow body has square corners")
            << DockEdge::Top << 184.0 << QSizeF(150, 300) << QPointF(0.5, 299.5)
            << QPointF(-1, 100);
        // At the right edge: flat on the screen side, rounded by 24 on the left.
        QTest::newRow("right: flat corners on the edge")
            << DockEdge::Right << 184.0 << QSizeF(300, 400) << QPointF(299.5, 0.5) << QPointF(1, 1);
        QTest::newRow("right: bottom left rounded") << DockEdge::Right << 184.0 << QSizeF(300, 400)
                                                    << QPointF(24, 399.5) << QPointF(1, 399);
    }

    void silhouetteOutlines()
    {
        QFETCH(DockEdge, dock);
        QFETCH(double, neckWidth);
        QFETCH(QSizeF, size);
        QFETCH(QPointF, inside);
        QFETCH(QPointF, outside);
        const QPainterPath path = NotchSilhouette{dock, neckWidth, 32}.path(size);
        // The neck reaches past a body narrower than itself.
        const double neckLeft = std::min(0.0, (size.width() - neckWidth) / 2);
        QCOMPARE(path.boundingRect().left(), dock == DockEdge::Top ? neckLeft : 0.0);
        QCOMPARE(path.boundingRect().height(), size.height());
        QVERIFY(path.contains(inside));
        QVERIFY(!path.contains(outside));
    }

    void shadowFadesOutsideTheOutline_data()
    {
        QTest::addColumn<double>("strength");
        QTest::newRow("closed") << 0.1;
        QTest::newRow("open") << 0.24;
    }

    void shadowFadesOutsideTheOutline()
    {
        QFETCH(double, strength);
        // A 200 x 100 outline at the right edge in an item grown by the radius of 20.
        QImage image(240, 140, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        NotchShadowItem::paintShadow(painter, NotchSilhouette{DockEdge::Right, 0, 0},
                                     QSizeF(240, 140), strength, 20, 8);
        painter.end();
        // Under the outline (moved down by 8): the full strength, within the 8-bit rounding of
        // each ring.
        const int full = image.pixelColor(120, 78).alpha();
        QVERIFY2(qAbs(full - strength * 255) <= 6, qPrintable(QString::number(full)));
        // Fading outwards below the outline, and nothing beyond the radius.
        const int near = image.pixelColor(120, 130).alpha();
        const int far = image.pixelColor(120, 139).alpha();
        QVERIFY(near < full && near > 0);
        QVERIFY(far < near);
        QCOMPARE(image.pixelColor(120, 2).alpha(), 0);
    }

    void clockText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("truncated") << 5.9 << QStringLiteral("0:05");
        QTest::newRow("minutes") << 75.0 << QStringLiteral("1:15");
        QTest::newRow("ten minutes") << 600.0 << QStringLiteral("10:00");
        QTest::newRow("negative") << -3.0 << QStringLiteral("0:00");
        QTest::newRow("not a number") << qQNaN() << QStringLiteral("0:00");
    }

    void clockText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(NotchViewState::clockText(seconds), text);
    }

    void accessibilityLabel_data()
    {
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << 0 << QStringLiteral("Open or drag Vorla to dock");
        QTest::newRow("one") << 1
                             << QStringLiteral("Vorla AI, 1 unread message. Open or drag to dock");
        QTest::newRow("three") << 3
                               << QStringLiteral(
                                      "Vorla AI, 3 unread messages. Open or drag to dock");
    }

    void accessibilityLabel()
    {
        QFETCH(int, unread);
        QFETCH(QString, label);
        QCOMPARE(NotchViewState::accessibilityLabel(unread), label);
    }

    void backdropLayersInsideTheOutline_data()
    {
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("glass");
        QTest::addColumn<QColor>("body");
        // Without a wash the opaque body is the solid glass under its tint: EFEDF2 under white
        // at 0.26, 1B222B under 0E141B at 0.38.
        QTest::newRow("desktop, light") << "desktop"
                                        << "light" << QColor(0xF3, 0xF2, 0xF5);
        QTest::newRow("desktop, dark") << "desktop"
                                       << "dark" << QColor(0x16, 0x1D, 0x25);
        // A theme's wash colours the body: no longer the glass alone.
        QTest::newRow("morning") << "morning"
                                 << "light" << QColor();
        QTest::newRow("night") << "night"
                               << "dark" << QColor();
    }

    // The open panel at the top, 400 x 300 with a neck of 184 x 32, drawn opaque.
    void backdropLayersInsideTheOutline()
    {
        QFETCH(QString, background);
        QFETCH(QString, glass);
        QFETCH(QColor, body);
        const QImage image = openPanel(background, glass);
        const QColor centre = image.pixelColor(200, 200);
        QCOMPARE(centre.alpha(), 255);
        if (body.isValid()) {
            QVERIFY2(qAbs(centre.red() - body.red()) <= 1 &&
                         qAbs(centre.green() - body.green()) <= 1 &&
                         qAbs(centre.blue() - body.blue()) <= 1,
                     qPrintable(centre.name()));
        } else {
            QCOMPARE_NE(centre.rgb(), openPanel(QStringLiteral("desktop"), glass).pixel(200, 200));
        }
        // The strip is black in the neck only: beside it the screen shows through.
        QCOMPARE(image.pixelColor(200, 10), QColor(Qt::black));
        for (const QPoint beside : {QPoint(50, 5), QPoint(50, 30), QPoint(350, 20)})
            QCOMPARE(image.pixelColor(beside).alpha(), 0);
        // The body's rounded corner is cut; its straight edges carry the hairline.
        QCOMPARE(image.pixelColor(1, 298).alpha(), 0);
        QCOMPARE_NE(image.pixelColor(0, 200).rgba(), image.pixelColor(5, 200).rgba());
    }

    void backdropThemesDiffer()
    {
        const QImage morning = openPanel(QStringLiteral("morning"), QStringLiteral("light"));
        const QImage night = openPanel(QStringLiteral("night"), QStringLiteral("dark"));
        // Night is the darker theme over the whole body.
        const auto lightness = [](const QImage& image) {
            double sum = 0;
            for (int y = 40; y < 290; y += 10)
                for (int x = 10; x < 390; x += 10)
                    sum += image.pixelColor(x, y).lightnessF();
            return sum;
        };
        QVERIFY(lightness(night) < lightness(morning) * 0.5);
    }

    void trayIconIsTheMarkCentredIn26By16_data()
    {
        QTest::addColumn<int>("scale");
        QTest::newRow("1x") << 1;
        QTest::newRow("2x") << 2;
    }

    void trayIconIsTheMarkCentredIn26By16()
    {
        QFETCH(int, scale);
        const QImage image = trayIconImage(scale);
        QCOMPARE(image.size(), QSize(26 * scale, 16 * scale));
        QCOMPARE(image.devicePixelRatio(), double(scale));
        // Black ink only, and its box centred within a pixel either way.
        int left = image.width();
        int right = -1;
        int top = image.height();
        int bottom = -1;
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 0)
                    continue;
                QCOMPARE(pixel.red() + pixel.green() + pixel.blue(), 0);
                if (pixel.alpha() > 128)
                    ++inked;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        QVERIFY(inked > 20 * scale * scale);
        QVERIFY(qAbs(left - (image.width() - 1 - right)) <= scale);
        QVERIFY(qAbs(top - (image.height() - 1 - bottom)) <= scale);
        // Two loops side by side: wider than high.
        QVERIFY(right - left > bottom - top);
    }
};

QTEST_MAIN(TestNotchView)
#include "tst_notch_view.moc"
