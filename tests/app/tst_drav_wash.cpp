#include "appearance/Color.h"
#include "appearance/DravWash.h"
#include "appearance/NotchBackground.h"

#include <QElapsedTimer>
#include <QTest>

using namespace VorlaShell;

namespace {

// How far two colours are apart, summed over the three channels.
int distance(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

QColor pixel(const QImage& image, double x, double y)
{
    const double scale = image.devicePixelRatio();
    return image.pixelColor(int(x * scale), int(y * scale));
}

} // namespace

Q_DECLARE_METATYPE(VorlaShell::NotchBackground)

class TestDravWash : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { DravWashImage::clearCache(); }

    // The desktop theme has no wash colours: nothing is drawn.
    void desktopDrawsNothing()
    {
        QVERIFY(DravWashImage::image(NotchBackground::Desktop, QSizeF(300, 200), 1).isNull());
    }

    void washFillsItsSpaceOpaquely_data()
    {
        QTest::addColumn<NotchBackground>("background");
        QTest::addColumn<double>("scale");
        QTest::newRow("morning") << NotchBackground::Morning << 1.0;
        QTest::newRow("dusk at 2x") << NotchBackground::Dusk << 2.0;
        QTest::newRow("night at 1.5x") << NotchBackground::Night << 1.5;
    }

    // The image covers the space at the device scale, opaque everywhere; far from every blob
    // (the middle of the left edge, in a tall space) the base colour shows.
    void washFillsItsSpaceOpaquely()
    {
        QFETCH(NotchBackground, background);
        QFETCH(double, scale);
        const QImage wash = DravWashImage::image(background, QSizeF(200, 900), scale);
        QCOMPARE(wash.size(), QSize(int(std::ceil(200 * scale)), int(std::ceil(900 * scale))));
        QCOMPARE(wash.devicePixelRatio(), scale);
        for (const QPoint& p : {QPoint(0, 0), QPoint(wash.width() - 1, wash.height() - 1),
                                QPoint(wash.width() / 2, wash.height() / 2)})
            QCOMPARE(wash.pixelColor(p).alpha(), 255);
        const QColor base = dravColors(background)[0];
        QVERIFY2(distance(pixel(wash, 2, 450), base) < 12, qPrintable(pixel(wash, 2, 450).name()));
    }

    // The lower blobs hang from the bottom edge whatever the height: near the bottom of a
    // tall space the wash leaves its base colour, in its middle it does not.
    void lowerBlobsFollowTheBottomEdge()
    {
        const QList<QColor> colors = dravColors(NotchBackground::Night);
        const QImage tall = DravWashImage::image(NotchBackground::Night, QSizeF(300, 1200), 1);
        // Blob 3 (0.7 w x 0.55 w at 0.4 w, h - 0.25 w) is centred near (225, h - 34).
        const QColor nearBottom = pixel(tall, 225, 1190);
        QVERIFY2(distance(nearBottom, colors[0]) > 60, qPrintable(nearBottom.name()));
        QVERIFY2(distance(pixel(tall, 225, 600), colors[0]) < 12,
                 qPrintable(pixel(tall, 225, 600).name()));
    }

    // One image per theme, size and scale: the same key gives the cached image back, another
    // key renders anew.
    void cachedPerThemeSizeAndScale()
    {
        const QImage first = DravWashImage::image(NotchBackground::Morning, QSizeF(320, 200), 1);
        QCOMPARE(DravWashImage::image(NotchBackground::Morning, QSizeF(320, 200), 1).cacheKey(),
                 first.cacheKey());
        QVERIFY(DravWashImage::image(NotchBackground::Morning, QSizeF(320, 200), 2).cacheKey() !=
                first.cacheKey());
        QVERIFY(DravWashImage::image(NotchBackground::Dusk, QSizeF(320, 200), 1).cacheKey() !=
                first.cacheKey());
        QVERIFY(DravWashImage::image(NotchBackground::Morning, QSizeF(321, 200), 1).cacheKey() !=
                first.cacheKey());
    }

    // The full-screen wash: printed against its goal of 30 ms, then served from the cache.
    void renderTimeAtFullScreen()
    {
        QElapsedTimer timer;
        timer.start();
        DravWashImage::image(NotchBackground::Dusk, QSizeF(1512, 982), 1);
        const qint64 firstNs = timer.nsecsElapsed();
        timer.restart();
        const QImage wash = DravWashImage::image(NotchBackground::Morning, QSizeF(1512, 982), 1);
        const qint64 renderNs = timer.nsecsElapsed();
        timer.restart();
        const QImage again = DravWashImage::image(NotchBackground::Morning, QSizeF(1512, 982), 1);
        const qint64 cachedNs = timer.nsecsElapsed();
        qInfo("wash at 1512 x 982: %.1f ms rendered (goal 30 ms; the first in the process "
              "%.1f ms), %.3f ms cached",
              double(renderNs) / 1e6, double(firstNs) / 1e6, double(cachedNs) / 1e6);
        QCOMPARE(again.cacheKey(), wash.cacheKey());
        QVERIFY(!wash.isNull());
    }
};

QTEST_MAIN(TestDravWash)
#include "tst_drav_wash.moc"
