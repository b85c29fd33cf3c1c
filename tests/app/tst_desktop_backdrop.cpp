#include "TestClock.h"

#include "backdrop/BackdropWindow.h"
#include "backdrop/DesktopBackdrop.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWindow>

using namespace VorlaShell;
using namespace std::chrono_literals;
using Screens = QList<DesktopBackdrop::Screen>;

namespace {

const Screens twoScreens{{QStringLiteral("left"), QRect(0, 0, 1512, 982), nullptr},
                         {QStringLiteral("right"), QRect(1512, 0, 1920, 1080), nullptr}};

// A backdrop over a desktop the test describes: its screens, whether a compositor runs,
// whether motion is reduced.
struct Backdrop {
    VorlaTest::TestClock clock;
    Screens screens = twoScreens;
    bool compositing = true;
    bool reduceMotion = false;
    bool blurSupported = false;
    bool windowManager = false;
    bool keepsAbove = true;
    QList<QWindow*> blurred;
    int dismissals = 0;
    QWindow panel;
    std::unique_ptr<DesktopBackdrop> backdrop;

    Backdrop()
    {
        backdrop = std::make_unique<DesktopBackdrop>(
            clock, DesktopBackdrop::Desktop{
                       .screens = [this] { return screens; },
                       .compositing = [this] { return compositing; },
                       .blurBehindSupported = [this] { return blurSupported; },
                       .reduceMotion = [this] { return reduceMotion; },
                       .requestBlurBehind = [this](QWindow* w) { blurred.append(w); },
                       .windowManager = [this] { return windowManager; },
                       .keepsAbove = [this] { return keepsAbove; },
                   });
        backdrop->setOnDismiss([this] { ++dismissals; });
    }

    DesktopBackdrop* operator->() const { return backdrop.get(); }

    QList<QRect> geometries() const
    {
        QList<QRect> list;
        for (BackdropWindow* w : backdrop->windows())
            list.append(w->geometry());
        return list;
    }
    QList<bool> shown() const
    {
        QList<bool> list;
        for (BackdropWindow* w : backdrop->windows())
            list.append(w->isVisible());
        return list;
    }
    QList<double> opacities() const
    {
        QList<double> list;
        for (BackdropWindow* w : backdrop->windows())
            list.append(w->opacity());
        return list;
    }
};

void click(QWindow* window, const QPoint& at)
{
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, at, window->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier, QPointingDevice::primaryPointingDevice());
        QGuiApplication::sendEvent(window, &event);
    }
}

} // namespace

class TestDesktopBackdrop : public QObject {
    Q_OBJECT
private slots:
    // The offscreen platform cannot raise windows or set their opacity, and says so on every
    // call; the backdrop's own state is what these tests read.
    void initTestCase()
    {
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                if (message.startsWith(u"This plugin does not support"))
                    return;
                previous(type, context, message);
            });
    }

    // The covers are made on the first show, one per screen in the screens' order, each a
    // frameless window that never takes focus and bypasses the window manager.
    void coversAreMadeLazilyOnePerScreen()
    {
        Backdrop b;
        QVERIFY(b->windows().isEmpty());
        b->showBackdrop(&b.panel);
        QCOMPARE(b.geometries(),
                 (QList<QRect>{QRect(0, 0, 1512, 982), QRect(1512, 0, 1920, 1080)}));
        QCOMPARE(b.shown(), (QList<bool>{true, true}));
        for (BackdropWindow* w : b->windows()) {
            QCOMPARE(w->title(), QStringLiteral("Vorla background"));
            const Qt::WindowFlags flags = w->flags();
            QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
            QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
            QVERIFY(flags.testFlag(Qt::X11BypassWindowManagerHint));
            QVERIFY(!flags.testFlag(Qt::WindowTransparentForInput));
        }
        QVERIFY(b.blurred.isEmpty());
    }

    void blurIsRequestedOnlyWhereTheDesktopOffersIt()
    {
        Backdrop b;
        b.blurSupported = true;
        b->showBackdrop(&b.panel);
        QCOMPARE(b.blurred.size(), 2);
        QCOMPARE(b.blurred[1], b->windows()[1]);
    }

    // The fade runs on the clock: 0 at the start, part way after half the time, 0.85 at the
    // end. With reduced motion the alpha is set at once.
    void fadeIn_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("animated") << false;
        QTest::newRow("reduced motion") << true;
    }

    void fadeIn()
    {
        QFETCH(bool, reduceMotion);
        Backdrop b;
        b.reduceMotion = reduceMotion;
        b->showBackdrop(&b.panel);
        if (reduceMotion) {
            QCOMPARE(b.opacities(), (QList<double>{0.85, 0.85}));
            QCOMPARE(b.clock.pendingCount(), 0);
            b->hideBackdrop();
            QCOMPARE(b.opacities(), (QList<double>{0, 0}));
            QCOMPARE(b.shown(), (QList<bool>{false, false}));
            return;
        }
        QCOMPARE(b->alpha(), 0.0);
        b.clock.advance(96ms);
        QVERIFY2(b->alpha() > 0.2 && b->alpha() < 0.7, qPrintable(QString::number(b->alpha())));
        b.clock.advance(84ms);
        QCOMPARE(b.opacities(), (QList<double>{0.85, 0.85}));
        QCOMPARE(b.clock.pendingCount(), 0);
    }

    void showingTwiceDoesNothing()
    {
        Backdrop b;
        b->showBackdrop(&b.panel);
        b.clock.advance(300ms);
        const QUuid transition = b->transition();
        const QList<BackdropWindow*> windows = b->windows();
        b->showBackdrop(&b.panel);
        QCOMPARE(b->transition(), transition);
        QCOMPARE(b->windows(), windows);
        QCOMPARE(b.clock.pendingCount(), 0);
    }

    // Hiding lets clicks through at once and orders the covers out when the fade ends.
    void hideFadesOutThenOrdersOut()
    {
        Backdrop b;
        b->showBackdrop(&b.panel);
        b.clock.advance(300ms);
        b->hideBackdrop();
        for (BackdropWindow* w : b->windows())
            QVERIFY(w->passesThrough());
        QCOMPARE(b.shown(), (QList<bool>{true, true}));
        b.clock.advance(100ms);
        QCOMPARE(b.shown(), (QList<bool>{true, true}));
        b.clock.advance(100ms);
        QCOMPARE(b.shown(), (QList<bool>{false, false}));
        QCOMPARE(b.opacities(), (QList<double>{0, 0}));
    }

    // A show inside a fade-out renews the token: the interrupted fade-out's completion finds
    // it changed and leaves the covers shown; they fade back to 0.85.
    void showDuringFadeOutKeepsTheCovers()
    {
        Backdrop b;
        b->showBackdrop(&b.panel);
        b.clock.advance(300ms);
        b->hideBackdrop();
        b.clock.advance(90ms);
        const double halfway = b->alpha();
        QVERIFY(halfway > 0 && halfway < 0.85);
        b->showBackdrop(&b.panel);
        QCOMPARE(b.shown(), (QList<bool>{true, true}));
        for (BackdropWindow* w : b->windows())
            QVERIFY(!w->passesThrough());
        b.clock.advance(500ms);
        QCOMPARE(b.shown(), (QList<bool>{true, true}));
        QCOMPARE(b.opacities(), (QList<double>{0.85, 0.85}));
    }

    void teardownDuringFadeOutClosesEverything()
    {
        Backdrop b;
        b->showBackdrop(&b.panel);
        b.clock.advance(300ms);
        b->hideBackdrop();
        b.clock.advance(50ms);
        b->teardown();
        QVERIFY(b->windows().isEmpty());
        QVERIFY(!b->isVisible());
        b.clock.advance(500ms);
        QVERIFY(b->windows().isEmpty());
    }

    // A backdrop gone mid-fade leaves nothing scheduled behind.
    void destroyedMidFade()
    {
        Backdrop b;
        b->showBackdrop(&b.panel);
        b.clock.advance(50ms);
        b.backdrop.reset();
        QCOMPARE(b.clock.pendingCount(), 0);
        b.clock.advance(500ms);
    }

    // A click on the cover of any screen dismisses once; during a fade-out it passes through.
    void clickDismissesOnce_data()
    {
        QTest::addColumn<int>("screen");
        QTest::newRow("first screen") << 0;
        QTest::newRow("second screen") << 1;
    }

    void clickDismissesOnce()
    {
        QFETCH(int, screen);
        Backdrop b;
        b->showBackdrop(&b.panel);
        click(b->windows()[screen], QPoint(400, 300));
        QCOMPARE(b.dismissals, 1);

        b->hideBackdrop();
        click(b->windows()[screen], QPoint(400, 300));
        QCOMPARE(b.dismissals, 1);
    }

    void accessibilityPressDismisses()
    {
        Backdrop b;
        b->showBackdrop(&b.panel);
        QAccessibleInterface* cover = QAccessible::queryAccessibleInterface(b->windows()[1]);
        QVERIFY(cover);
        QCOMPARE(cover->role(), QAccessible::Button);
        QCOMPARE(cover->text(QAccessible::Name),
                 QStringLiteral("Dismiss Vorla and clear background blur"));
        QAccessibleActionInterface* actions = cover->actionInterface();
        QVERIFY(actions);
        QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(b.dismissals, 1);
    }

    // Without a compositor a translucent window would be black: no cover is made, and showing
    // and hiding stay harmless.
    void noCompositorNoCovers()
    {
        Backdrop b;
        b.compositing = false;
        b->showBackdrop(&b.panel);
        QVERIFY(b->windows().isEmpty());
        QVERIFY(b->isVisible());
        b.clock.advance(300ms);
        b->hideBackdrop();
        b.clock.advance(300ms);
        QVERIFY(b->windows().isEmpty());
        QCOMPARE(b.dismissals, 0);
    }

    // After the screens change and the backdrop is torn down, the next show covers exactly
    // the screens of that moment.
    void teardownThenShowCoversTheNewScreens()
    {
        Backdrop b;
        b->showBackdrop(&b.panel);
        b->teardown();
        b.screens = {{QStringLiteral("only"), QRect(0, 0, 2560, 1440), nullptr}};
        b->showBackdrop(&b.panel);
        QCOMPARE(b.geometries(), QList<QRect>{QRect(0, 0, 2560, 1440)});
        b.clock.advance(300ms);
        QCOMPARE(b.opacities(), QList<double>{0.85});
    }
};

QTEST_MAIN(TestDesktopBackdrop)
#include "tst_desktop_backdrop.moc"
