/*
 * Loads the drifting backdrop's QML item in a real window and checks where its four ellipses
 * stand, when their animations run and how their blurred images are cached. The layout tests build
 * a Backdrop, which owns engine, window and item, and read positions back through frame() and
 * animations through animation(). Expected geometry is written for a 1000 by 600 item and indexed
 * by ellipse number less one. The last test needs no window and calls DravBlobImage directly.
 */
#include "drift/DravBlob.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

using VorlaShell::DravBlobImage;

namespace {

struct Backdrop {
    QQmlEngine engine;
    QList<QQmlError> warnings;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;

    // Creation is split in two: motion setting, parent and size are set between beginCreate() and
    // completeCreate(), so the item completes with them in place. If loading fails, root stays
    // null and the errors are kept in warnings.
    explicit Backdrop(bool reduceMotion, QSizeF size = {1000, 600})
    {
        QObject::connect(&engine, &QQmlEngine::warnings, &engine,
                         [this](const QList<QQmlError>& list) { warnings += list; });
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vorla/DriftingDrav.qml")));
        auto* object = component.beginCreate(engine.rootContext());
        warnings += component.errors();
        root.reset(qobject_cast<QQuickItem*>(object));
        if (!root)
            return;
        root->setProperty("reduceMotion", reduceMotion);
        root->setParentItem(window.contentItem());
        root->setSize(size);
        component.completeCreate();
        window.resize(size.toSize());
        window.show();
    }

    // Repeater delegates are the root's child items, not its QObject children.
    QQuickItem* ellipse(int n) const
    {
        for (QQuickItem* item : root->childItems()) {
            if (item->objectName() == QStringLiteral("ellipse%1").arg(n))
                return item;
        }
        return nullptr;
    }
    // Needs n from 1 to 4 and a loaded root, because the item found by name is used directly. The
    // position is relative to the root.
    QRectF frame(int n) const
    {
        const QQuickItem* item = ellipse(n);
        return QRectF(item->x(), item->y(), item->width(), item->height());
    }
    QObject* animation(int n) const { return ellipse(n)->property("animation").value<QObject*>(); }
    int runningAnimations() const
    {
        int running = 0;
        for (int n = 1; n <= 4; ++n)
            running += animation(n)->property("running").toBool() ? 1 : 0;
        return running;
    }
};

using Frames = QList<QRectF>;

const Frames baseFrames{
    {-140, -220, 620, 500}, {580, -80, 500, 420}, {420, 380, 600, 460}, {20, 420, 420, 360}};

} // namespace

class TestDriftingDrav : public QObject {
    Q_OBJECT

private slots:
    void stillUnderReduceMotion()
    {
        Backdrop drav(true);
        QVERIFY(drav.root);
        QVERIFY2(drav.warnings.isEmpty(), qPrintable(drav.warnings.value(0).toString()));
        QVERIFY(QTest::qWaitForWindowExposed(&drav.window));
        QCOMPARE(drav.root->property("drift").toBool(), false);
        QCOMPARE(drav.runningAnimations(), 0);
        for (int n = 1; n <= 4; ++n)
            QCOMPARE(drav.frame(n), baseFrames[n - 1]);
        QVERIFY(drav.root->clip());
        // The base fill is wash colour 0 of morning.
        auto* base = drav.root->findChild<QQuickItem*>(QStringLiteral("base"));
        QCOMPARE(base->property("color").value<QColor>(), QColor(200, 201, 212));
        QCOMPARE(drav.ellipse(4)->property("color").value<QColor>(), QColor(248, 200, 174));
        QVERIFY(drav.warnings.isEmpty());
    }

    void driftsBetweenBaseAndDriftedPlaces()
    {
        Backdrop drav(false);
        QVERIFY(drav.root);
        QVERIFY(drav.warnings.isEmpty());
        QCOMPARE(drav.root->property("drift").toBool(), true);
        QCOMPARE(drav.runningAnimations(), 4);

        const QList<int> periods{9000, 11000, 13000, 15000};
        // The same sizes moved by a fixed offset: ellipse 1 goes 60 right and 40 down, from (-140,
        // -220) to (-80, -180), and ellipse 3 goes 70 left and 40 up.
        const Frames far{
            {-80, -180, 620, 500}, {530, -30, 500, 420}, {350, 340, 600, 460}, {80, 390, 420, 360}};
        for (int n = 1; n <= 4; ++n) {
            QQuickItem* ellipse = drav.ellipse(n);
            QCOMPARE(ellipse->property("period").toInt(), periods[n - 1]);
            QObject* animation = drav.animation(n);
            QVERIFY(animation);
            QVERIFY(animation->property("running").toBool());
            // A running animation could overwrite swing between the write and the reading of the
            // frame, so it is stopped before both ends, 1 and 0, are set by hand.
            QVERIFY(QMetaObject::invokeMethod(animation, "stop"));
            ellipse->setProperty("swing", 1.0);
            QCOMPARE(drav.frame(n), far[n - 1]);
            ellipse->setProperty("swing", 0.0);
            QCOMPARE(drav.frame(n), baseFrames[n - 1]);
        }

        // Hidden, or with reduce motion turned on, nothing runs.
        for (int n = 1; n <= 4; ++n)
            QVERIFY(QMetaObject::invokeMethod(drav.animation(n), "start"));
        QCOMPARE(drav.runningAnimations(), 4);
        drav.root->setVisible(false);
        QCOMPARE(drav.runningAnimations(), 0);
        drav.root->setVisible(true);
        QCOMPARE(drav.runningAnimations(), 4);
        // The animations have been running again, so the frames below also show that the ellipses
        // return to their base places instead of freezing where they were.
        drav.root->setProperty("reduceMotion", true);
        QCOMPARE(drav.runningAnimations(), 0);
        for (int n = 1; n <= 4; ++n)
            QCOMPARE(drav.frame(n), baseFrames[n - 1]);
    }

    void reLaysOutOnResize()
    {
        Backdrop drav(true);
        drav.root->setSize({500, 400});
        // Half the width halves offsets and sizes, although the height only falls to two thirds:
        // 620 by 500 becomes 310 by 250. Ellipse 3 keeps its place from the bottom edge: it
        // reached 240 below 600, now reaches 120 below 400, and 520 - 230 gives y = 290.
        QCOMPARE(drav.frame(1), QRectF(-70, -110, 310, 250));
        QCOMPARE(drav.frame(3), QRectF(210, 290, 300, 230));
    }

    void blursEachEllipseOncePerSize()
    {
        DravBlobImage::clearCache();
        const QColor peach(244, 169, 138);
        const auto first = DravBlobImage::image(peach, {600, 460}, 90, 1);
        const auto again = DravBlobImage::image(peach, {600, 460}, 90, 1);
        // Equal cache keys mean that both results share one set of pixels, so the second call did
        // not draw again.
        QCOMPARE(again.image.cacheKey(), first.image.cacheKey());
        const auto other = DravBlobImage::image(peach, {300, 230}, 90, 1);
        QVERIFY(other.image.cacheKey() != first.image.cacheKey());

        // Small, and spread well past the frame; solid in the middle, clear at the image edge.
        QVERIFY(first.image.width() < 200);
        // The rectangle reaches more than 200 beyond the 600 by 460 frame on each side, so it is
        // over 1000 wide while the image has fewer than 200 columns.
        QVERIFY(first.rect.left() < -200 && first.rect.top() < -200);
        QVERIFY(first.rect.right() > 800 && first.rect.bottom() > 660);
        const QImage& image = first.image;
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        QVERIFY2(middle.alpha() > 200, qPrintable(QString::number(middle.alpha())));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }
};

QTEST_MAIN(TestDriftingDrav)
#include "tst_drifting_drav.moc"
