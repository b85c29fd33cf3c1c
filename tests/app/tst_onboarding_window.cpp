#include "ButtonKeys.h"
#include "QuickItems.h"
#include "SceneGraphDrain.h"
#include "ShellModelFixture.h"

#include "model/Onboarding.h"
#include "model/PanelSettings.h"
#include "onboarding/OnboardingWindow.h"

#include "DesktopCoordinates.h"
#include "NotchGeometry.h"
#include "config/Settings.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using namespace VorlaShell;
using Presentation = NotchModel::Presentation;

using VorlaTest::findItem;

namespace {

void deliverDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The panel model on the primary screen, whose panel requests make and fade the tour window
// over a stand-in panel and write down the presentations asked for.
struct Tour {
    VorlaTest::ShellModelFixture f;
    QWindow panel;
    VorlaTest::FakePanelRequests requests;
    QList<Presentation>& asked = requests.presented;

    Tour()
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const NotchGeometry::DesktopCoordinates coordinates{QRectF(screen->geometry())};
        f.model->setGeometry(NotchGeometry::NotchGeometry(
            coordinates.fromDesktop(QRectF(screen->geometry())),
            coordinates.fromDesktop(QRectF(screen->availableGeometry())), 0, std::nullopt,
            std::nullopt));
        panel.setFlags(Qt::Tool | Qt::FramelessWindowHint);
        panel.setGeometry(
            coordinates.toDesktop(f.model->panelFrame(f.model->geometry().closedSize()))
                .toAlignedRect());
        panel.show();
        requests.makeTourWindow = [this](NotchModel& model, Onboarding& tour) {
            return OnboardingWindow::make(model, tour, f.clock, &panel, true);
        };
        requests.fadeTourWindow = &OnboardingWindow::fade;
        f.model->setPanelRequests(&requests);
        // The desktop bound the usual open key.
        f.model->setOpenTrigger(u"Ctrl+Alt+Space"_qs);
    }

    OnboardingWindow* window() const
    {
        return qobject_cast<OnboardingWindow*>(f.model->onboardingWindow());
    }
    QQuickItem* item(const char* name) const
    {
        return window() ? findItem(window()->rootObject(), QString::fromLatin1(name)) : nullptr;
    }
};

} // namespace

class TestOnboardingWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanupTestCase() { VorlaTest::drainSceneGraph(); }

    // The window covers the panel's screen, is frameless and outside the window manager, and
    // hosts the canvas over the drifting backdrop with the mark landing on the pill's left ear.
    void coversThePanelsScreen()
    {
        Tour t;
        t.f.model->startOnboarding();
        OnboardingWindow* window = t.window();
        QVERIFY(window);
        QCOMPARE(window->status(), QQuickView::Ready);
        QVERIFY(window->errors().isEmpty());
        QVERIFY(window->isVisible());
        QCOMPARE(window->title(), u"Welcome to Vorla AI"_qs);
        QVERIFY(window->flags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(window->flags().testFlag(Qt::X11BypassWindowManagerHint));
        QCOMPARE(window->geometry(), QGuiApplication::primaryScreen()->geometry());
        QVERIFY(window->compositing());

        // No notch: the 184-point pill is centred; its left ear's middle is 46 points in, and
        // the mark sits half the top inset below the screen's top.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QPointF landing(screen.width() / 2.0 - 92 + 46, t.f.model->geometry().topInset() / 2);
        QCOMPARE(window->tourPlacement().landing, landing);
        QCOMPARE(window->rootObject()->property("landing").toPointF(), landing);
        QCOMPARE(window->rootObject()->size(), QSizeF(screen.size()));
        QVERIFY(t.item("drifting"));
        QVERIFY(t.item("backdrop")->isVisible());
        QVERIFY(!t.item("backdropLayer")->isVisible());

        // A second start keeps the first tour and its window.
        Onboarding* first = t.f.model->onboarding();
        t.f.model->startOnboarding();
        QCOMPARE(t.f.model->onboarding(), first);
        QCOMPARE(t.window(), window);
    }

    // The end of the tour fades the window over 0.35 s on the clock, opening the chat as the
    // fade starts; nothing the member does during the fade reaches the tour again.
    void finishingFadesTheWindowOut()
    {
        Tour t;
        t.f.model->startOnboarding();
        QPointer<OnboardingWindow> window = t.window();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        t.f.clock.advance(5050ms);
        QVERIFY(t.f.model->onboarding()->introDone());

        t.f.model->onboarding()->finish();
        QVERIFY(!t.f.model->onboarding());
        QVERIFY(!t.f.model->onboardingWindow());
        QCOMPARE(t.asked, QList<Presentation>{Presentation::Chat});
        QVERIFY(window->fading());
        QVERIFY(!window->rootObject()->isEnabled());
        QVERIFY(window->flags().testFlag(Qt::WindowTransparentForInput));

        QTest::keyClick(window.data(), Qt::Key_Return);
        QTest::keyClick(window.data(), Qt::Key_Escape);
        t.f.clock.advance(175ms);
        QVERIFY(window->isVisible());
        QVERIFY(window->opacity() > 0.4 && window->opacity() < 0.6);
        t.f.clock.advance(175ms);
        QVERIFY(!window->isVisible());
        deliverDeferredDeletes();
        QVERIFY(!window);
        QCOMPARE(t.asked, QList<Presentation>{Presentation::Chat});
    }

    // Return and Escape reach the card: Escape skips at once, Return on the last step signs in.
    void keysEndTheTour_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("key");
        QTest::newRow("escape skips on the first step") << 0 << int(Qt::Key_Escape);
        QTest::newRow("return signs in on the last step") << 4 << int(Qt::Key_Return);
    }

    void keysEndTheTour()
    {
        QFETCH(int, steps);
        QFETCH(int, key);
        Tour t;
        t.f.model->startOnboarding();
        QPointer<OnboardingWindow> window = t.window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        t.f.clock.advance(5050ms);
        for (int i = 0; i < steps; ++i)
            t.f.model->onboarding()->next();
        QVERIFY(t.item("card")->isVisible());
        QVERIFY(!t.f.settings.boolean(VorlaShell::onboardingSeenKey).value_or(false));

        QTest::keyClick(window.data(), Qt::Key(key));
        QVERIFY(!t.f.model->onboarding());
        QCOMPARE(t.f.settings.boolean(VorlaShell::onboardingSeenKey), std::optional(true));
        QCOMPARE(t.asked, QList<Presentation>{Presentation::Chat});
        QVERIFY(window->fading());
    }

    // "Skip tour", and "Sign in" on the last step, set off every way a member can in the tour's
    // own window: the tour ends from within the card, whose window fades and then goes.
    void buttonsEndTheTour_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        VorlaTest::addButtonWays("skipButton", true);
        VorlaTest::addButtonWays("primaryButton", true);
    }

    void buttonsEndTheTour()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        Tour t;
        t.f.model->startOnboarding();
        QPointer<OnboardingWindow> window = t.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        t.f.clock.advance(5050ms);
        if (button == u"primaryButton") {
            for (int i = 0; i < 4; ++i)
                t.f.model->onboarding()->next();
        }
        QQuickItem* item = t.item(qPrintable(button));
        QVERIFY(item && item->isVisible());
        item->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(VorlaTest::setOff(*window, item, key));
        QVERIFY(!t.f.model->onboarding());
        QCOMPARE(t.f.settings.boolean(VorlaShell::onboardingSeenKey), std::optional(true));
        QCOMPARE(t.asked, QList<Presentation>{Presentation::Chat});
        QVERIFY(window->fading());
        t.f.clock.advance(OnboardingWindow::fadeDuration);
        deliverDeferredDeletes();
        QVERIFY(!window);
    }

    // Closed from outside, the window skips the tour rather than leaving it stuck: the chat,
    // which the tour would otherwise keep taking, opens.
    void aClosedWindowSkipsTheTour()
    {
        Tour t;
        t.f.model->startOnboarding();
        QPointer<OnboardingWindow> window = t.window();
        QVERIFY(window);
        QVERIFY(!window->close());
        QVERIFY(!t.f.model->onboarding());
        QCOMPARE(t.asked, QList<Presentation>{Presentation::Chat});
        t.f.clock.advance(OnboardingWindow::fadeDuration);
        QVERIFY(!window->isVisible());
        t.f.model->openChat();
        QCOMPARE(t.asked.size(), 2);
    }

    // Without a compositor the clear window would be black: the backdrop covers it from the
    // first frame, and the window goes at once instead of fading.
    void withoutACompositor()
    {
        Tour t;
        t.requests.makeTourWindow = [&t](NotchModel& model, Onboarding& tour) {
            return OnboardingWindow::make(model, tour, t.f.clock, &t.panel, false);
        };
        t.f.model->startOnboarding();
        QPointer<OnboardingWindow> window = t.window();
        QVERIFY(window);
        QCOMPARE(window->status(), QQuickView::Ready);
        QVERIFY(t.item("backdropLayer")->isVisible());
        QVERIFY(!t.item("backdrop")->isVisible());
        QCOMPARE(window->color().alpha(), 255);

        t.f.model->onboarding()->finish();
        QVERIFY(!window->isVisible());
        QCOMPARE(window->opacity(), 1.0);
        deliverDeferredDeletes();
        QVERIFY(!window);
        QCOMPARE(t.asked, QList<Presentation>{Presentation::Chat});
    }

    // The canvas follows the desktop's wish for less motion, at the start and as it changes.
    void followsReduceMotion_data()
    {
        QTest::addColumn<bool>("before");
        QTest::newRow("motion at the start") << false;
        QTest::newRow("reduced at the start") << true;
    }
    void followsReduceMotion()
    {
        QFETCH(bool, before);
        Tour t;
        t.f.accessibility.setReduceMotion(before);
        t.f.model->startOnboarding();
        OnboardingWindow* window = t.window();
        QVERIFY(window);
        QCOMPARE(window->rootObject()->property("reduceMotion").toBool(), before);
        t.f.accessibility.setReduceMotion(!before);
        QCOMPARE(window->rootObject()->property("reduceMotion").toBool(), !before);
    }

    // Every step's card sits where the first step's does: the illustration in the same frame
    // with its picture centred in it (the last step's keycaps as the talk step's), the progress
    // dots, the title and the buttons, with motion and without.
    void everyStepKeepsTheCardsLayout_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("motion") << false;
        QTest::newRow("reduced motion") << true;
    }
    void everyStepKeepsTheCardsLayout()
    {
        QFETCH(bool, reduceMotion);
        Tour t;
        t.f.accessibility.setReduceMotion(reduceMotion);
        t.f.model->startOnboarding();
        OnboardingWindow* window = t.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        t.f.clock.advance(5050ms);
        Onboarding* tour = t.f.model->onboarding();
        QVERIFY(tour->introDone());
        const auto frame = [&t](const char* name) {
            const QQuickItem* item = t.item(name);
            return item && item->isVisible() ? item->mapRectToScene(item->boundingRect())
                                             : QRectF();
        };
        // The card comes in and settles in the middle of the window.
        QTRY_COMPARE(frame("card").center().y(), window->height() / 2.0);
        const QRectF card = frame("card");
        const QRectF stage = frame("stage");
        const QRectF dots = frame("progress");
        const double title = frame("title").y();
        const QRectF primary = frame("primaryButton");
        QVERIFY(card.contains(stage) && stage.bottom() <= dots.top());

        const std::array<const char*, Onboarding::stepCount> pictures{
            "miniScreen", "talk", "miniScreen", "miniScreen", "readyKeys"};
        for (int step = 0; step < Onboarding::stepCount; ++step) {
            if (step > 0)
                tour->next();
            QCOMPARE(int(tour->step()), step);
            // The new illustration slides in from the right.
            QTRY_COMPARE(frame("stage"), stage);
            QCOMPARE(frame("card"), card);
            QCOMPARE(frame("progress"), dots);
            QCOMPARE(frame("title").y(), title);
            QCOMPARE(frame("primaryButton"), primary);
            const QRectF picture = frame(pictures[size_t(step)]);
            QVERIFY2(stage.contains(picture), pictures[size_t(step)]);
            QVERIFY2(qAbs(picture.center().y() - stage.center().y()) < 1,
                     qPrintable(QStringLiteral("step %1: the picture's centre at %2, the stage's "
                                               "at %3")
                                    .arg(step)
                                    .arg(picture.center().y())
                                    .arg(stage.center().y())));
        }
    }

    // A click cuts the intro short as soon as the window shows: the card rises the last 16
    // points into the middle, never from above it, however early the click comes.
    void aCardShownAtOnceRisesIntoPlace()
    {
        Tour t;
        t.f.model->startOnboarding();
        OnboardingWindow* window = t.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(20, window->height() - 20));
        QVERIFY(t.f.model->onboarding()->introDone());
        const QQuickItem* card = t.item("card");
        QVERIFY(card && card->isVisible());
        const double rest = (window->height() - card->height()) / 2;
        QElapsedTimer clock;
        clock.start();
        const auto top = [card] { return card->mapRectToScene(card->boundingRect()).top(); };
        do {
            QVERIFY2(top() >= rest - 0.5 && top() <= rest + 16.5,
                     qPrintable(QStringLiteral("the card's top at %1 after %2 ms, its place %3")
                                    .arg(top())
                                    .arg(clock.elapsed())
                                    .arg(rest)));
            QTest::qWait(16);
        } while (clock.elapsed() < 1000);
        // The rise takes 0.8 s of frames; a busy machine may draw its last one late.
        QTRY_COMPARE(top(), rest);
    }

    // The model may go first at shutdown; the window goes with it.
    void theWindowGoesWithTheModel()
    {
        auto t = std::make_unique<Tour>();
        t->f.model->startOnboarding();
        QPointer<OnboardingWindow> window = t->window();
        QVERIFY(window);
        t->f.model.reset();
        QVERIFY(!window);
    }
};

QTEST_MAIN(TestOnboardingWindow)
#include "tst_onboarding_window.moc"
