#include "dock/DockDragView.h"
#include "model/PanelSettings.h"
#include "panel/PanelAnnouncements.h"
#include "panel/PanelController.h"
#include "panel/PanelDocking.h"
#include "panel/SecondaryWindows.h"

#include "about/AboutInfo.h"
#include "appearance/AppearanceKey.h"
#include "appearance/Fonts.h"
#include "backdrop/DesktopBackdrop.h"
#include "chatview/ChatViewRules.h"
#include "model/OnboardingCopy.h"
#include "notch/NotchItems.h"
#include "notch/NotchSilhouette.h"
#include "onboarding/OnboardingWindow.h"
#include "platform/X11Compositing.h"

#include "ButtonKeys.h"
#include "FakeDesktop.h"
#include "FakeKeyboard.h"
#include "Fixtures.h"
#include "QuickItems.h"
#include "ShellModelFixture.h"

#include "config/Settings.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeySequence>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickView>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

using namespace std::chrono_literals;
using namespace VorlaShell;
using Presentation = NotchModel::Presentation;
using Phase = Recorder::Phase;

namespace {

// The real controller and view over the model with fake children, on the test clock, a fake
// keyboard and a fake desktop.
struct Panel {
    VorlaTest::ShellModelFixture shell;
    NotchModel* const model = shell.model.get();
    VorlaTest::TestClock& clock = shell.clock;
    VorlaCore::Settings& settings = shell.settings;
    VorlaTest::ShellLog& log = shell.log;
    VorlaTest::FakeKeyboard keyboard;
    VorlaTest::FakeSessionWatcher session;
    VorlaTest::FakeActiveWindow activeWindow;
    // A tray host shows the status item.
    bool tray = true;
    // A compositing manager draws the desktop.
    bool compositing = X11Compositing::compositorRunning();
    std::unique_ptr<PanelController> controller;

    explicit Panel(std::function<void(Panel&)> before = {})
    {
        if (before)
            before(*this);
        controller = std::make_unique<PanelController>(
            *model, clock, settings,
            PanelController::Desktop{.keyboard = keyboard,
                                     .session = session,
                                     .activeWindow = activeWindow,
                                     .trayAvailable = [this] { return tray; },
                                     .compositing = [this] { return compositing; }},
            PanelController::Masking::Never);
    }
    ~Panel() { controller.reset(); }

    QQuickWindow& window() const { return *controller->panel(); }
    QRect frameOf(const QSizeF& size) const
    {
        return controller->desktopFrame(model->panelFrame(size));
    }
    QRect pill() const { return frameOf(model->geometry().closedSize(model->dockEdge())); }
    QRect largest() const { return frameOf(model->geometry().panelSize(model->dockEdge())); }
    int composerFocuses() const { return int(log.opens.count(true)); }
    // The page opens its first popup or file panel, or closes its last one.
    void pageModal(bool open)
    {
        log.modal = open;
        model->webChat().onModalChanged(open);
    }
    QObject* item(const char* name) const
    {
        auto* view = static_cast<QQuickView*>(controller->panel());
        return view->rootObject()->findChild<QObject*>(QString::fromLatin1(name));
    }
};

// The accessibility tree's elements under `node`, itself included, that a screen reader is
// shown and that have `role`.
QList<QAccessibleInterface*> shownElements(QAccessibleInterface* node, QAccessible::Role role)
{
    QList<QAccessibleInterface*> found;
    if (node->role() == role && !node->state().invisible)
        found.append(node);
    for (int i = 0; i < node->childCount(); ++i) {
        if (QAccessibleInterface* child = node->child(i))
            found += shownElements(child, role);
    }
    return found;
}

// The shown chat action under `root` whose label is `label`.
QQuickItem* actionLabelled(QQuickItem* root, const QString& label)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (root->objectName().startsWith(u"chatAction") && root->property("label") == label)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = actionLabelled(child, label))
            return found;
    }
    return nullptr;
}

// The items in the visual tree under `root`, itself included.
qsizetype countItems(const QQuickItem* root)
{
    qsizetype count = 1;
    for (const QQuickItem* child : root->childItems())
        count += countItems(child);
    return count;
}

} // namespace

using SessionEvent = void (VorlaTest::FakeSessionWatcher::*)();
// Where the window manager has the activation once the panel lost the keyboard.
enum class ActiveAfter { AnotherProgram, Panel, NoXWindow };
Q_DECLARE_METATYPE(ActiveAfter)
// Where the keyboard is, without a window manager, once the panel lost it.
enum class KeyboardAfter { Pointer, Panel, AnotherProgram };
Q_DECLARE_METATYPE(KeyboardAfter)
Q_DECLARE_METATYPE(SessionEvent)
Q_DECLARE_METATYPE(Phase)

class TestPanelController : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Any warning of the view (a broken binding, a missing property) fails the test.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Vorla/"))); }

    void theViewFollowsTheDock_data()
    {
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("topBand");
        QTest::addColumn<bool>("rightPill");
        QTest::newRow("top, resting") << false << false << true << false;
        QTest::newRow("top, open keeps the band") << false << true << true << false;
        QTest::newRow("right, resting") << true << false << false << true;
        QTest::newRow("right, open drops the pill") << true << true << false << false;
    }

    void theViewFollowsTheDock()
    {
        QFETCH(bool, right);
        QFETCH(bool, open);
        QFETCH(bool, topBand);
        QFETCH(bool, rightPill);
        Panel panel([&](Panel& p) {
            if (right)
                p.model->setDockEdge(NotchGeometry::DockEdge::Right);
        });
        if (open)
            panel.model->openChat();
        QCOMPARE(panel.item("topBand")->property("visible").toBool(), topBand);
        QCOMPARE(panel.item("rightPill")->property("visible").toBool(), rightPill);
        QCOMPARE(panel.window().geometry(), open ? panel.largest() : panel.pill());
    }

    void showsThePillAtRestWithTheViewLoaded()
    {
        Panel panel;
        auto* view = static_cast<QQuickView*>(panel.controller->panel());
        QVERIFY2(view->errors().isEmpty(), qPrintable(view->errors().value(0).toString()));
        QVERIFY(view->rootObject());
        QVERIFY(panel.window().isVisible());
        QCOMPARE(panel.window().geometry(), panel.pill());
        QCOMPARE(panel.window().flags() & Qt::X11BypassWindowManagerHint,
                 Qt::X11BypassWindowManagerHint);
        QCOMPARE(panel.window().flags() & Qt::WindowStaysOnTopHint, Qt::WindowStaysOnTopHint);
        // Centred at the top of the primary screen.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(panel.window().geometry().top(), screen.top());
        QCOMPARE(panel.window().geometry().center().x(), screen.center().x());
        QCOMPARE(panel.controller->viewState().pillText(),
                 QStringLiteral("Click to open · Drag to the top or right edge"));
        // The wing has room for the first half; the help tag says it all.
        QCOMPARE(panel.item("pillText")->property("text").toString(), u"Click to open"_qs);
        QCOMPARE(panel.item("topBandHelpTag")->property("text").toString(),
                 QStringLiteral("Click to open · Drag to the top or right edge"));
        QCOMPARE(panel.keyboard.log, QStringList({QStringLiteral("install handler"),
                                                  QStringLiteral("register Ctrl+Alt+Space")}));
    }

    // The open panel draws the theme's backdrop inside its outline: Morning and Night differ,
    // and beside the neck, where the strip over the screen's edge stops, nothing is drawn.
    void theOpenPanelsBackdropFollowsTheTheme()
    {
        Panel panel;
        panel.model->openChat();
        panel.clock.advance(1s);
        auto* item = qobject_cast<QQuickItem*>(panel.item("panel"));
        QVERIFY(item);
        const QSizeF chat = panel.model->panelSize();
        QTRY_COMPARE(item->size(), chat);
        // The view's own picture, with its clear pixels.
        const auto grab = [&] {
            auto* view = static_cast<QQuickView*>(panel.controller->panel());
            const QSharedPointer<QQuickItemGrabResult> result = view->rootObject()->grabToImage();
            if (!result || !QTest::qWaitFor([&] { return !result->image().isNull(); }))
                return QImage();
            return result->image().convertToFormat(QImage::Format_ARGB32);
        };
        // In the padding under the content, and beside the neck in the band's rows.
        const QPoint body =
            item->position().toPoint() + QPoint(int(chat.width() / 2), int(chat.height()) - 6);
        const QPoint beside = item->position().toPoint() + QPoint(40, 8);
        const QPoint neck = item->position().toPoint() + QPoint(int(chat.width() / 2), 8);
        const QImage morning = grab();
        // The same glass: only the theme's wash changes.
        storeBackground(panel.settings, NotchBackground::Night);
        const QImage night = grab();
        const QColor m = morning.pixelColor(body);
        const QColor n = night.pixelColor(body);
        QVERIFY2(std::abs(m.red() - n.red()) + std::abs(m.green() - n.green()) +
                         std::abs(m.blue() - n.blue()) >
                     90,
                 qPrintable(m.name() + QLatin1Char(' ') + n.name()));
        for (const QImage& image : {morning, night}) {
            // At most the panel's shadow.
            QVERIFY(image.pixelColor(beside).alpha() < 64);
            QCOMPARE(image.pixelColor(neck).rgb(), QColor(Qt::black).rgb());
        }
    }

    void theChatIsPaddedWithinThePanel_data()
    {
        QTest::addColumn<bool>("right");
        QTest::addColumn<double>("top");
        // Below the band over the screen's edge, or 24 down at the right edge; then 12 more at
        // the top only.
        QTest::newRow("top") << false << 28.0 + 12;
        QTest::newRow("right") << true << 24.0;
    }

    void theChatIsPaddedWithinThePanel()
    {
        QFETCH(bool, right);
        QFETCH(double, top);
        Panel panel([&](Panel& p) {
            if (right)
                p.model->setDockEdge(NotchGeometry::DockEdge::Right);
        });
        panel.model->openChat();
        auto* item = qobject_cast<QQuickItem*>(panel.item("panel"));
        auto* chat = qobject_cast<QQuickItem*>(panel.item("chatSurfaceHost"));
        QVERIFY(item && chat);
        QTRY_COMPARE(item->size(), panel.model->panelSize());
        const QRectF frame = chat->mapRectToItem(item, chat->boundingRect());
        QCOMPARE(frame.left(), 24.0);
        QCOMPARE(item->width() - frame.right(), 24.0);
        QCOMPARE(frame.top(), top);
        QCOMPARE(item->height() - frame.bottom(), 16.0);
    }

    // The error row says how to open Vorla on this desktop: through the tray where one shows
    // the status item, otherwise the mark and the desktop's own shortcuts. No key is named.
    void reportsAHotKeyThatCannotBeRegistered_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QString>("error");
        QTest::newRow("a tray host")
            << true << u"Ctrl+Alt+Space could not be registered. Open Vorla from the tray."_qs;
        QTest::newRow("no tray host")
            << false
            << u"Ctrl+Alt+Space could not be registered. Click the Vorla mark to open Vorla, or "
               "bind a shortcut to vorla-ai in your desktop’s keyboard settings."_qs;
    }
    void reportsAHotKeyThatCannotBeRegistered()
    {
        QFETCH(bool, tray);
        QFETCH(QString, error);
        Panel panel([tray](Panel& p) {
            p.tray = tray;
            p.keyboard.takenElsewhere.append(GlobalShortcut::openChord);
        });
        QCOMPARE(panel.model->escapeShortcutAvailable(), false);
        QCOMPARE(panel.model->error().value_or(QString()), error);
        QCOMPARE(panel.model->openTrigger(), QString());
        // The panel and the menus still work.
        panel.model->openChat();
        QCOMPARE(panel.model->presentation(), Presentation::Chat);
    }

    // The desktop binds the open key itself, when it answers: while it asks nothing is named
    // and nothing is wrong; bound, its trigger is named; declined, the error row shows, and a
    // binding that comes later takes the row away again (another error stays).
    void theOpenKeyFollowsTheDesktopsBinding()
    {
        using State = Binding::State;
        Panel panel([](Panel& p) {
            p.keyboard.bind(GlobalShortcut::openChord, Binding{State::Asking, {}});
        });
        QSignalSpy triggers(panel.model, &NotchModel::openTriggerChanged);
        QCOMPARE(panel.model->openTrigger(), QString());
        QCOMPARE(panel.model->error(), std::nullopt);

        panel.keyboard.bind(GlobalShortcut::openChord, Binding{State::Unbound, {}});
        QCOMPARE(panel.model->openTrigger(), QString());
        QCOMPARE(panel.model->error(), std::optional(GlobalShortcut::startFailedError(true)));
        QCOMPARE(triggers.size(), 0);

        panel.keyboard.bind(GlobalShortcut::openChord, Binding{State::Bound, u"Meta+V"_qs});
        QCOMPARE(panel.model->openTrigger(), u"Meta+V"_qs);
        QCOMPARE(panel.model->error(), std::nullopt);
        QCOMPARE(triggers.size(), 1);

        panel.model->setError(u"The chat could not be reached."_qs);
        panel.keyboard.bind(GlobalShortcut::openChord, Binding{State::Bound, u"Meta+B"_qs});
        QCOMPARE(panel.model->openTrigger(), u"Meta+B"_qs);
        QCOMPARE(panel.model->error(), std::optional(u"The chat could not be reached."_qs));
    }

    // Where the hold reaches Vorla only while an X11 app is in front, the tour and the About
    // window say so; while the desktop has not answered they read as usual, and where it binds
    // the hold they, and the listening view, name the trigger it bound.
    void theHoldsReachFollowsTheDesktop()
    {
        using State = Binding::State;
        Panel panel([](Panel& p) { p.keyboard.bindHold(Binding{State::Asking, {}}); });
        QVERIFY(panel.model->holdWorksEverywhere());
        panel.model->startOnboarding();
        Onboarding* tour = panel.model->onboarding();
        QVERIFY(tour);
        tour->next();
        QCOMPARE(tour->step(), Onboarding::Step::Talk);
        QCOMPARE(tour->instruction(), Onboarding::copy(Onboarding::Step::Talk).body);
        panel.controller->showAbout();
        QQuickWindow* about = panel.controller->windows().about();
        QVERIFY(about);
        QQuickItem* hint = VorlaTest::findItem(about->contentItem(), u"controlsHint"_qs);
        QVERIFY(hint);
        QVERIFY(!hint->property("text").toString().contains(u"X11"));

        QSignalSpy reach(panel.model, &NotchModel::holdWorksEverywhereChanged);
        panel.keyboard.bindHold(Binding{State::Unbound, {}});
        QVERIFY(!panel.model->holdWorksEverywhere());
        QCOMPARE(reach.size(), 1);
        QCOMPARE(tour->instruction(),
                 OnboardingCopy::talkBodyOverX11Only(OnboardingCopy::usualHold));
        QVERIFY(tour->instruction().startsWith(u"Hold Control and Super, say something"));
        QVERIFY(hint->property("text").toString().endsWith(AboutInfo::holdOverX11Only));
        QVERIFY(hint->property("text").toString().contains(u"Hold Ctrl+Super to talk."));

        panel.keyboard.bindHold(Binding{State::Bound, u"Meta+H"_qs});
        QVERIFY(panel.model->holdWorksEverywhere());
        QCOMPARE(panel.model->holdTrigger(), u"Meta+H"_qs);
        QCOMPARE(tour->instruction(),
                 u"Hold Meta+H, say something, then let go. This is just practice."_qs);
        QCOMPARE(tour->holdKeys(),
                 (QVariantList{QVariantMap{{u"symbol"_qs, u"Meta"_qs}, {u"label"_qs, QString()}},
                               QVariantMap{{u"symbol"_qs, u"H"_qs}, {u"label"_qs, QString()}}}));
        QCOMPARE(hint->property("text").toString(),
                 u"Ctrl+Alt+Space to open. Hold Meta+H to talk. Release to send."_qs);
        tour->finish();
        // The listening view's hint, while the keys are held.
        QVERIFY(panel.shell.connect());
        panel.model->talkStarted();
        QTRY_COMPARE(panel.model->presentation(), Presentation::Listening);
        QCOMPARE(panel.item("hint")->property("text").toString(),
                 u"Release Meta+H to send · Esc to discard"_qs);
    }

    void openingGrowsThePanelAndFocusesAfterTheSettle()
    {
        Panel panel;
        panel.model->openChat();
        QCOMPARE(panel.model->presentation(), Presentation::Chat);
        QCOMPARE(panel.window().geometry(), panel.largest());
        QVERIFY(panel.keyboard.log.contains(QStringLiteral("register Escape")));
        panel.clock.advance(459ms);
        QCOMPARE(panel.composerFocuses(), 0);
        panel.clock.advance(1ms);
        QCOMPARE(panel.composerFocuses(), 1);

        // Presenting the chat again does not focus again after the delay.
        panel.model->openChat();
        panel.clock.advance(1s);
        QCOMPARE(panel.composerFocuses(), 1);
    }

    void restingShrinksToThePillOnlyAfterTheSettle()
    {
        Panel panel;
        panel.model->openChat();
        panel.clock.advance(1s);
        panel.model->closeChat();
        QCOMPARE(panel.model->presentation(), Presentation::Resting);
        QCOMPARE(panel.window().geometry(), panel.largest());
        panel.clock.advance(239ms);
        QCOMPARE(panel.window().geometry(), panel.largest());
        panel.clock.advance(1ms);
        QCOMPARE(panel.window().geometry(), panel.pill());
        QVERIFY(!panel.controller->isSettling());
    }

    void aNewPresentationCancelsTheSettle()
    {
        Panel panel;
        panel.model->openChat();
        panel.clock.advance(1s);
        panel.model->closeChat();
        panel.clock.advance(100ms);
        panel.model->openChat();
        panel.clock.advance(200ms);
        // The rest's shrink was cancelled: the chat keeps the large frame.
        QCOMPARE(panel.window().geometry(), panel.largest());
        QCOMPARE(panel.model->presentation(), Presentation::Chat);
    }

    void aClickOutsideTheContentClosesTheChat_data()
    {
        QTest::addColumn<bool>("inside");
        QTest::addColumn<Presentation>("expected");
        QTest::newRow("inside the content") << true << Presentation::Chat;
        QTest::newRow("outside the content") << false << Presentation::Resting;
    }

    void aClickOutsideTheContentClosesTheChat()
    {
        QFETCH(bool, inside);
        QFETCH(Presentation, expected);
        Panel panel;
        panel.model->openChat();
        panel.clock.advance(1s);
        const QRect content = panel.frameOf(panel.model->panelSize());
        const QRect window = panel.window().geometry();
        QVERIFY(window.contains(content) && window != content);
        const QPoint global = inside ? content.center() : window.bottomLeft() + QPoint(1, -1);
        QTest::mouseClick(&panel.window(), Qt::LeftButton, {}, global - window.topLeft());
        QCOMPARE(panel.model->presentation(), expected);
    }

    void escapeTucksAwayOnlyWhileOpen_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("overlayRequests");
        QTest::newRow("resting passes through") << false << 0;
        QTest::newRow("chat asks the page first") << true << 1;
    }

    void escapeTucksAwayOnlyWhileOpen()
    {
        QFETCH(bool, open);
        QFETCH(int, overlayRequests);
        Panel panel;
        if (open)
            panel.model->openChat();
        QTest::keyClick(&panel.window(), Qt::Key_Escape);
        QCOMPARE(panel.log.overlayRequests.size(), overlayRequests);
        if (open) {
            panel.log.overlayRequests.first()(false);
            QCOMPARE(panel.model->presentation(), Presentation::Resting);
        }
    }

    void screenChangeClosesTheChatAndMovesThePill()
    {
        Panel panel;
        panel.model->openChat();
        panel.controller->screenParametersChanged();
        QCOMPARE(panel.model->presentation(), Presentation::Resting);
        QVERIFY(!panel.controller->isSettling());
        QCOMPARE(panel.window().geometry(), panel.pill());
        panel.clock.advance(1s);
        QCOMPARE(panel.composerFocuses(), 0);
    }

    void theSavedScreenIsChosenByName_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::newRow("the screen's name") << QGuiApplication::primaryScreen()->name();
        QTest::newRow("no connected screen") << QStringLiteral("HDMI-9");
    }

    void theSavedScreenIsChosenByName()
    {
        QFETCH(QString, saved);
        Panel panel(
            [&](Panel& p) { p.settings.setString(VorlaShell::DockPreference::screen, saved); });
        // Either way the only screen is chosen; an unknown name falls back without failing.
        const QRectF screen = panel.model->geometry().screen();
        QCOMPARE(screen.size(), QSizeF(QGuiApplication::primaryScreen()->geometry().size()));
    }

    void sleepAndLockCloseTheChat_data()
    {
        QTest::addColumn<SessionEvent>("report");
        QTest::addColumn<Presentation>("expected");
        QTest::addColumn<int>("pings");
        QTest::newRow("going to sleep")
            << SessionEvent(&VorlaTest::FakeSessionWatcher::sleep) << Presentation::Resting << 0;
        QTest::newRow("waking") << SessionEvent(&VorlaTest::FakeSessionWatcher::wake)
                                << Presentation::Chat << 1;
        QTest::newRow("locking") << SessionEvent(&VorlaTest::FakeSessionWatcher::lock)
                                 << Presentation::Resting << 0;
        QTest::newRow("unlocking")
            << SessionEvent(&VorlaTest::FakeSessionWatcher::unlock) << Presentation::Chat << 1;
    }

    // Sleep and lock tuck the chat away; waking and unlocking keep it and check at once that
    // the chat's connection survived.
    void sleepAndLockCloseTheChat()
    {
        QFETCH(SessionEvent, report);
        QFETCH(Presentation, expected);
        QFETCH(int, pings);
        Panel panel;
        QVERIFY(panel.shell.connect());
        panel.model->openChat();
        const int before = panel.shell.chat.socket().pingCount();
        (panel.session.*report)();
        QCOMPARE(panel.model->presentation(), expected);
        QCOMPARE(panel.shell.chat.socket().pingCount() - before, pings);

        // Once shut down the panel no longer follows the session.
        panel.model->openChat();
        panel.controller->shutdown();
        panel.session.sleep();
        panel.session.wake();
        QCOMPARE(panel.model->presentation(), Presentation::Chat);
    }

    // Timers stand still while the machine sleeps: the wake runs what fell due meanwhile, here
    // the deadline of a message the service never confirmed.
    void wakingRunsWhatFellDueAsleep()
    {
        Panel panel;
        QVERIFY(panel.shell.connect());
        RorUdad::LiveConversation& conversation = *panel.model->session().conversation();
        conversation.setDraft(QStringLiteral("Still there?"));
        const int timers = panel.clock.pendingCount();
        conversation.send(false);
        // The status line's clock, and the deadline once the frame is out.
        QVERIFY(QTest::qWaitFor([&] { return panel.clock.pendingCount() >= timers + 2; }, 5000));
        const int pings = panel.shell.chat.socket().pingCount();

        panel.clock.advance(5s);
        panel.session.sleep();
        panel.clock.suspend(30s);
        panel.clock.advance(1s);
        QVERIFY(conversation.pending());
        QCOMPARE(panel.model->presentation(), Presentation::Resting);

        panel.session.wake();
        QVERIFY(!conversation.pending());
        QCOMPARE(conversation.error(),
                 std::optional<QString>(RorUdad::LiveConversation::deliveryUnconfirmedText));
        QCOMPARE(conversation.draft(), QStringLiteral("Still there?"));
        // The chat that the sleep tucked away shows the message given back.
        QCOMPARE(panel.model->presentation(), Presentation::Chat);
        QVERIFY(panel.shell.chat.socket().pingCount() > pings);
    }

    void activationGoesBackToTheProgramInFront_data()
    {
        QTest::addColumn<bool>("foreignInFront");
        QTest::addColumn<bool>("panelActive");
        QTest::addColumn<QList<quint32>>("activations");
        QTest::newRow("another program's window") << true << true << QList<quint32>{42};
        QTest::newRow("one of the program's own windows") << false << true << QList<quint32>{};
        QTest::newRow("the panel never took the keys") << true << false << QList<quint32>{};
    }

    // Opening from rest remembers the other program's window in front; tucking away hands the
    // activation back to it, when the panel had it. A window that comes to the front while
    // the chat is open changes nothing.
    void activationGoesBackToTheProgramInFront()
    {
        QFETCH(bool, foreignInFront);
        QFETCH(bool, panelActive);
        QFETCH(QList<quint32>, activations);
        Panel panel;
        if (foreignInFront)
            panel.activeWindow.activateForeign(42);
        else
            panel.activeWindow.activateOwn(42);
        panel.model->openChat();
        panel.activeWindow.activateForeign(7);
        if (panelActive) {
            panel.clock.advance(1s);
            QTRY_VERIFY(panel.window().isActive());
        }
        panel.model->closeChat();
        QCOMPARE(panel.activeWindow.activations, activations);

        // Open again from rest: the window in front then is the one remembered.
        panel.activeWindow.activations.clear();
        panel.activeWindow.activateForeign(9);
        panel.model->openChat();
        panel.window().requestActivate();
        QTRY_VERIFY(panel.window().isActive());
        panel.model->closeChat();
        QCOMPARE(panel.activeWindow.activations, QList<quint32>{9});
    }

    // Where a window manager runs, the panel is one of its ordinary windows (the only kind a
    // Wayland compositor gives the keyboard to) from the start, kept off the taskbar: one native
    // window, never made again, resting, open or listening (a new window during a hold hands
    // the keyboard over, which XWayland reports as the held keys let go and pressed again).
    // Resting it takes no keyboard; open it may, and it goes above its covers once they show.
    // Without a window manager the panel stays outside any.
    void thePanelIsOneWindowOfTheWindowManager_data()
    {
        QTest::addColumn<bool>("windowManager");
        QTest::addColumn<bool>("activatesOnMap");
        QTest::addColumn<Presentation>("open");
        QTest::newRow("chat, window manager") << true << false << Presentation::Chat;
        QTest::newRow("listening, window manager") << true << false << Presentation::Listening;
        QTest::newRow("chat, no window manager") << false << false << Presentation::Chat;
        QTest::newRow("chat, one that activates what it maps")
            << true << true << Presentation::Chat;
        QTest::newRow("listening, one that activates what it maps")
            << true << true << Presentation::Listening;
    }
    void thePanelIsOneWindowOfTheWindowManager()
    {
        QFETCH(bool, windowManager);
        QFETCH(bool, activatesOnMap);
        QFETCH(Presentation, open);
        Panel panel([&](Panel& p) {
            p.activeWindow.windowManager = windowManager;
            p.activeWindow.activatesOnMap = activatesOnMap;
        });
        QQuickWindow& window = panel.window();
        const auto bypasses = [&] {
            return window.flags().testFlag(Qt::X11BypassWindowManagerHint);
        };
        const auto takesNoKeyboard = [&] {
            return window.flags().testFlag(Qt::WindowDoesNotAcceptFocus);
        };
        const auto isTool = [&] { return (window.flags() & Qt::WindowType_Mask) == Qt::Tool; };
        // Such a window manager activates the ordinary windows it maps: the open chat is one,
        // mapped again when it opens and when it goes; the listening view maps nothing.
        const bool remaps = activatesOnMap && open == Presentation::Chat;
        int hides = 0;
        connect(&window, &QWindow::visibleChanged, this, [&](bool visible) {
            if (!visible)
                ++hides;
        });
        const WId id = window.winId();
        QCOMPARE(panel.controller->isManaged(), windowManager);
        QCOMPARE(bypasses(), !windowManager);
        QCOMPARE(isTool(), !windowManager || activatesOnMap);
        QVERIFY(window.flags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(takesNoKeyboard(), windowManager);

        for (int round = 0; round < 2; ++round) {
            panel.activeWindow.raises.clear();
            if (open == Presentation::Chat)
                panel.model->openChat();
            else
                panel.controller->present(Presentation::Listening);
            QCOMPARE(panel.model->presentation(), open);
            QVERIFY(!takesNoKeyboard());
            QCOMPARE(isTool(), !windowManager || (activatesOnMap && !remaps));
            // Above its covers once they show: the window manager stacks them above it.
            QTRY_VERIFY(panel.controller->backdrop().isExposed());
            QCOMPARE(panel.activeWindow.raises.contains(quint32(id)), windowManager);
            QCOMPARE(window.winId(), id);
            QCOMPARE(hides, remaps ? 2 * round + 1 : 0);
            QVERIFY(window.isVisible());
            QCOMPARE(window.geometry(), panel.largest());

            panel.clock.advance(1s);
            QCOMPARE(window.winId(), id);
            panel.model->closeChat();
            QCOMPARE(panel.model->presentation(), Presentation::Resting);
            QCOMPARE(takesNoKeyboard(), windowManager);
            QCOMPARE(bypasses(), !windowManager);
            QCOMPARE(isTool(), !windowManager || activatesOnMap);
            QCOMPARE(window.winId(), id);
            QCOMPARE(hides, remaps ? 2 * round + 2 : 0);
            QVERIFY(window.isVisible());
            panel.clock.advance(1s);
            QCOMPARE(window.geometry(), panel.pill());
        }
    }

    // Tucked away, the panel that had the keyboard gives it up on its one native window.
    // Without a window manager nothing would take it from the pill, so it lets go of it, and
    // the keys typed next never reach the parked chat. With one, the window that was in front
    // gets it back; where that was no X window (a native Wayland one), the pill hides for a
    // moment once its content closed, and the window manager hands the keyboard on.
    void tuckingAwayGivesUpTheKeyboard_data()
    {
        QTest::addColumn<bool>("windowManager");
        QTest::addColumn<quint32>("inFront");
        QTest::addColumn<bool>("released");
        QTest::addColumn<QList<quint32>>("activations");
        QTest::addColumn<int>("hidden");
        QTest::newRow("no window manager") << false << 0u << true << QList<quint32>{} << 0;
        QTest::newRow("an X window in front") << true << 42u << false << QList<quint32>{42} << 0;
        QTest::newRow("a native Wayland window in front")
            << true << 0u << false << QList<quint32>{} << 1;
    }
    void tuckingAwayGivesUpTheKeyboard()
    {
        QFETCH(bool, windowManager);
        QFETCH(quint32, inFront);
        QFETCH(bool, released);
        QFETCH(QList<quint32>, activations);
        QFETCH(int, hidden);
        Panel panel([windowManager](Panel& p) { p.activeWindow.windowManager = windowManager; });
        QQuickWindow& window = panel.window();
        const WId id = window.winId();
        if (inFront)
            panel.activeWindow.activateForeign(inFront);
        panel.model->openChat();
        panel.clock.advance(1s);
        window.requestActivate();
        QTRY_VERIFY(window.isActive());
        panel.activeWindow.activations.clear();
        int hides = 0;
        connect(&window, &QWindow::visibleChanged, this, [&](bool visible) {
            if (!visible)
                ++hides;
        });

        panel.model->closeChat();
        QCOMPARE(panel.model->presentation(), Presentation::Resting);
        QCOMPARE(panel.activeWindow.releases,
                 released ? QList<quint32>{quint32(id)} : QList<quint32>{});
        QCOMPARE(panel.activeWindow.activations, activations);
        // Whatever still reaches the pill goes to no item that takes text.
        QCOMPARE(window.activeFocusItem(), window.contentItem());
        QCOMPARE(hides, 0);
        panel.clock.advance(PanelController::restingSettle);
        QCOMPARE(hides, hidden);
        QVERIFY(window.isVisible());
        QCOMPARE(window.winId(), id);
        panel.clock.advance(PanelController::restingSettle);
        QCOMPARE(window.geometry(), panel.pill());
    }

    // The open chat asks the window manager for the keyboard as a pager would (the request it
    // follows), and again at every click in the panel; without one it takes the keyboard
    // itself as it opens.
    void theOpenChatAsksForTheKeyboard_data()
    {
        QTest::addColumn<bool>("windowManager");
        QTest::newRow("window manager") << true;
        QTest::newRow("no window manager") << false;
    }
    void theOpenChatAsksForTheKeyboard()
    {
        QFETCH(bool, windowManager);
        Panel panel([windowManager](Panel& p) { p.activeWindow.windowManager = windowManager; });
        panel.model->openChat();
        QVERIFY(panel.activeWindow.activations.isEmpty());
        panel.clock.advance(PanelController::openSettle);
        const auto panelId = quint32(panel.window().winId());
        QCOMPARE(panel.activeWindow.activations,
                 windowManager ? QList<quint32>{panelId} : QList<quint32>{});
        QCOMPARE(panel.activeWindow.takes,
                 windowManager ? QList<quint32>{} : QList<quint32>{panelId});

        const QRect content = panel.frameOf(panel.model->panelSize());
        const QPoint inside = content.center() - panel.window().geometry().topLeft();
        QTest::mouseClick(&panel.window(), Qt::LeftButton, {}, inside);
        QTest::mouseClick(&panel.window(), Qt::LeftButton, {}, inside);
        QCOMPARE(panel.activeWindow.activations,
                 windowManager ? QList<quint32>(3, panelId) : QList<quint32>{});
        QCOMPARE(panel.model->presentation(), Presentation::Chat);
    }

    // Activation moving to another program's window (Alt+Tab, a click on it) closes the chat
    // where the window manager gave it the keyboard, even with a compositor and its covers;
    // not while a popup or file panel of the page is open, nor when it moves to a window of
    // the program's own. Without a window manager the covers take that click instead. A
    // keyboard loss the window manager does not back (it still has the panel active, as kwin
    // does while the panel's new window replaces the old) keeps the chat open; a native Wayland
    // window taking the activation leaves no X window active, and closes it.
    void activationMovingAwayClosesTheChat_data()
    {
        QTest::addColumn<bool>("windowManager");
        QTest::addColumn<bool>("modal");
        QTest::addColumn<bool>("toOwnWindow");
        QTest::addColumn<ActiveAfter>("activeAfter");
        QTest::addColumn<Presentation>("expected");
        QTest::newRow("to another program")
            << true << false << false << ActiveAfter::AnotherProgram << Presentation::Resting;
        QTest::newRow("while a page popup is open")
            << true << true << false << ActiveAfter::AnotherProgram << Presentation::Chat;
        QTest::newRow("to a window of the program's own")
            << true << false << true << ActiveAfter::Panel << Presentation::Chat;
        QTest::newRow("no window manager, covers shown")
            << false << false << false << ActiveAfter::AnotherProgram << Presentation::Chat;
        QTest::newRow("keyboard lost, the panel still active")
            << true << false << false << ActiveAfter::Panel << Presentation::Chat;
        QTest::newRow("to a native Wayland window")
            << true << false << false << ActiveAfter::NoXWindow << Presentation::Resting;
    }
    void activationMovingAwayClosesTheChat()
    {
        QFETCH(bool, windowManager);
        QFETCH(bool, modal);
        QFETCH(bool, toOwnWindow);
        QFETCH(ActiveAfter, activeAfter);
        QFETCH(Presentation, expected);
        QVERIFY(X11Compositing::compositorRunning());
        Panel panel([windowManager](Panel& p) { p.activeWindow.windowManager = windowManager; });
        panel.model->openChat();
        panel.clock.advance(1s);
        QTRY_VERIFY(panel.window().isActive());
        QVERIFY(!panel.controller->backdrop().windows().isEmpty());
        if (modal)
            panel.pageModal(true);
        QWindow own;
        if (activeAfter == ActiveAfter::AnotherProgram)
            panel.activeWindow.activateForeign(0x5a0001);
        else if (activeAfter == ActiveAfter::NoXWindow)
            panel.activeWindow.activateOwn(0);
        else
            panel.activeWindow.activateOwn(quint32(panel.window().winId()));
        // The desktop reports where the activation went: nowhere of this program's, or its
        // other window.
        emit qGuiApp->focusWindowChanged(toOwnWindow ? &own : nullptr);
        panel.clock.advance(PanelController::activationCheck);
        QCOMPARE(panel.model->presentation(), expected);
    }

    // Without a window manager or compositor a keyboard loss stands for a click outside when
    // another program took the keyboard; not when it is the keyboard the pill gave up itself as
    // it tucked away, which the toolkit reports late, when the chat may be open again.
    void onlyAnotherProgramTakingTheKeyboardClosesTheChat_data()
    {
        QTest::addColumn<KeyboardAfter>("keyboardAfter");
        QTest::addColumn<Presentation>("expected");
        QTest::newRow("given up as it tucked away") << KeyboardAfter::Pointer << Presentation::Chat;
        QTest::newRow("the panel took it again") << KeyboardAfter::Panel << Presentation::Chat;
        QTest::newRow("another program took it")
            << KeyboardAfter::AnotherProgram << Presentation::Resting;
    }
    void onlyAnotherProgramTakingTheKeyboardClosesTheChat()
    {
        QFETCH(KeyboardAfter, keyboardAfter);
        QFETCH(Presentation, expected);
        Panel panel([](Panel& p) { p.compositing = false; });
        const auto id = quint32(panel.window().winId());
        panel.model->openChat();
        panel.clock.advance(1s);
        QTRY_VERIFY(panel.window().isActive());
        QCOMPARE(panel.activeWindow.keyboardWindow(), std::optional<quint32>(id));
        panel.model->closeChat();
        QCOMPARE(panel.activeWindow.keyboardWindow(), std::nullopt);
        panel.model->openChat();
        if (keyboardAfter == KeyboardAfter::Panel)
            panel.activeWindow.keyboard = id;
        else if (keyboardAfter == KeyboardAfter::AnotherProgram)
            panel.activeWindow.keyboard = 0x5a0001;
        emit qGuiApp->focusWindowChanged(nullptr);
        QCOMPARE(panel.model->presentation(), expected);
    }

    // The desktop's wish for less motion reaches the view as it changes, and the backdrop
    // then shows without a fade.
    void reduceMotionIsFollowed_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("motion") << false;
        QTest::newRow("reduced motion") << true;
    }
    void reduceMotionIsFollowed()
    {
        QFETCH(bool, reduce);
        Panel panel;
        QVERIFY(!panel.controller->viewState().reduceMotion());
        panel.shell.accessibility.setReduceMotion(reduce);
        QCOMPARE(panel.controller->viewState().reduceMotion(), reduce);
        panel.model->openChat();
        QVERIFY(panel.controller->backdrop().isVisible());
        QCOMPARE(panel.controller->backdrop().alpha(), reduce ? DesktopBackdrop::shownAlpha : 0.0);
        panel.clock.advance(DesktopBackdrop::fadeDuration);
        QCOMPARE(panel.controller->backdrop().alpha(), DesktopBackdrop::shownAlpha);
    }

    // While a popup or file panel of the page is open it keeps Escape and the keys, the
    // desktop is not dimmed under it and the panel does not move; its close gives all back.
    void aPageModalKeepsTheKeys()
    {
        Panel panel;
        panel.model->openChat();
        QVERIFY(panel.controller->backdrop().isVisible());
        panel.keyboard.log.clear();
        panel.pageModal(true);
        QCOMPARE(panel.keyboard.log, QStringList{QStringLiteral("unregister Escape")});
        QVERIFY(!panel.controller->backdrop().isVisible());
        panel.clock.advance(1s);
        QCOMPARE(panel.composerFocuses(), 0);
        panel.controller->docking().begin(panel.window().geometry().center());
        QVERIFY(!panel.model->isDragging());

        panel.pageModal(false);
        QCOMPARE(panel.keyboard.log.last(), QStringLiteral("register Escape"));
        QVERIFY(panel.controller->backdrop().isVisible());
        panel.controller->focusComposer();
        QCOMPARE(panel.composerFocuses(), 1);
    }

    // Every drag handle of the panel's view docks the panel through the controller's docking:
    // the pill's at either edge and the open chat's header.
    void theDragHandlesDockThePanel()
    {
        Panel panel;
        const auto handle = [&](const QString& name) {
            return qobject_cast<DockDragView*>(
                VorlaTest::findItem(panel.window().contentItem(), name));
        };
        DockDragTarget* docking = &panel.controller->docking();
        for (const QString& name : {u"pillDragHandle"_qs, u"rightPillDragHandle"_qs}) {
            QVERIFY2(handle(name), qPrintable(name));
            QCOMPARE(handle(name)->docking(), docking);
        }
        panel.model->openChat();
        QTRY_VERIFY(handle(u"headerDragHandle"_qs));
        QCOMPARE(handle(u"headerDragHandle"_qs)->docking(), docking);
    }

    // "Open full app" moves the chat's one view into the full-app window, and closing that
    // window puts the view back in its parking place: the page is never loaded again.
    void theFullAppWindowBorrowsTheParkedView()
    {
        Panel panel;
        const qsizetype loads = panel.log.loads.size();
        panel.controller->present(Presentation::Window);
        QCOMPARE(panel.model->presentation(), Presentation::Window);
        QVERIFY(panel.controller->windows().fullApp()->isVisible());
        QCOMPARE(panel.log.parks, 1);
        QCOMPARE(panel.controller->signInWindow(), panel.controller->windows().fullApp());

        panel.model->openChat();
        QCOMPARE(panel.model->presentation(), Presentation::Chat);
        QVERIFY(!panel.controller->windows().fullApp()->isVisible());
        QCOMPARE(panel.log.parks, 2);
        QCOMPARE(panel.log.loads.size(), loads);
        QCOMPARE(panel.controller->signInWindow(), &panel.window());
    }

    // Signed out, the full-app window's chat shows the web sign-in's area, which takes its
    // view from the same place as the panel's.
    void theFullAppWindowShowsTheSignInWithoutAConversation()
    {
        Panel panel;
        panel.model->setChatSize(NotchGeometry::ChatSize::Full);
        QTRY_COMPARE(panel.model->presentation(), Presentation::Window);
        auto* window = static_cast<QQuickView*>(panel.controller->windows().fullApp());
        QQuickItem* host = VorlaTest::findItem(window->rootObject(), QStringLiteral("signInHost"));
        QVERIFY(host);
        QCOMPARE(host->property("views").value<QObject*>(), &panel.controller->viewState());
        QVERIFY(host->width() > 0 && host->height() > 0);
    }

    // Signed out, the open chat's sign-in area takes the web sign-in's one view and fills
    // itself with it.
    void theSignInAreaTakesTheWebSignInsView()
    {
        QQuickItem page;
        Panel panel;
        panel.log.signInView = &page;
        panel.model->openChat();
        QQuickItem* host = nullptr;
        QTRY_VERIFY((host = VorlaTest::findItem(panel.window().contentItem(), u"signInHost"_qs)));
        QCOMPARE(panel.log.signInViewsAsked, QList<bool>{false});
        QCOMPARE(host->property("view").value<QQuickItem*>(), &page);
        QCOMPARE(page.parentItem(), host);
        QTRY_VERIFY(page.isVisible());
        QTRY_VERIFY(host->width() > 0 && host->height() > 0);
        QCOMPARE(page.size(), host->size());
    }

    // The composer's window: the full-app window in the window presentation (the panel is then
    // the pill), the panel otherwise; the page is told to focus its composer in both.
    void theComposerIsFocusedInTheWindowShown_data()
    {
        QTest::addColumn<Presentation>("presentation");
        QTest::newRow("chat") << Presentation::Chat;
        QTest::newRow("full-app window") << Presentation::Window;
    }

    void theComposerIsFocusedInTheWindowShown()
    {
        QFETCH(Presentation, presentation);
        Panel panel;
        panel.controller->present(presentation);
        QWindow* other = panel.controller->windows().fullApp();
        QWindow* expected = &panel.window();
        if (presentation == Presentation::Window)
            std::swap(other, expected);
        // Something else has the keys first.
        QWindow elsewhere;
        elsewhere.show();
        elsewhere.requestActivate();
        QTRY_COMPARE(QGuiApplication::focusWindow(), &elsewhere);
        const int focuses = panel.composerFocuses();
        panel.controller->focusComposer();
        QTRY_COMPARE(QGuiApplication::focusWindow(), expected);
        QCOMPARE(panel.composerFocuses(), focuses + 1);
    }

    // Escape in the full-app window tucks it away as in the panel, after asking the page to
    // close its overlay; a page popup or file panel, or a popup of the view, keeps it.
    void escapeInTheFullAppWindow()
    {
        Panel panel;
        QVERIFY(panel.shell.connect());
        panel.controller->present(Presentation::Window);
        auto* window = static_cast<QQuickView*>(panel.controller->windows().fullApp());
        QVERIFY(QTest::qWaitForWindowActive(window));

        panel.log.modal = true;
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(panel.log.overlayRequests.isEmpty());
        panel.log.modal = false;

        // The appearance popover takes the first Escape, which closes it.
        QQuickItem* appearance = VorlaTest::findItem(
            window->rootObject(),
            QStringLiteral("chatAction%1").arg(int(ChatViewRules::Control::Appearance)));
        QVERIFY(appearance);
        QVERIFY(QMetaObject::invokeMethod(appearance, "clicked"));
        // The capsule's actions, not the header's that the window's surface hides.
        auto* popover = appearance->parentItem()->findChild<QObject*>(u"appearancePopover"_qs);
        QVERIFY(popover);
        QTRY_VERIFY(popover->property("opened").toBool());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!popover->property("visible").toBool());
        QVERIFY(panel.log.overlayRequests.isEmpty());

        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(panel.log.overlayRequests.size(), 1);
        panel.log.overlayRequests.first()(false);
        QCOMPARE(panel.model->presentation(), Presentation::Resting);
        QVERIFY(!window->isVisible());
    }

    // Every action of the full-app window, set off as a member would. About, and the size
    // switch that leaves size full, hide the very window whose button still handles the press:
    // the window's view outlives the press, and the next opening shows one that works.
    void theFullAppWindowsActionsTakeEveryPress_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        for (const char* button : {"About Vorla AI", "Switch to Compact", "Appearance"})
            VorlaTest::addButtonWays(button, true);
    }

    void theFullAppWindowsActionsTakeEveryPress()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        Panel panel;
        QVERIFY(panel.shell.connect());
        panel.model->setChatSize(NotchGeometry::ChatSize::Full);
        QTRY_COMPARE(panel.model->presentation(), Presentation::Window);
        auto* window = static_cast<QQuickView*>(panel.controller->windows().fullApp());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const auto press = [&](int way) -> QQuickItem* {
            QQuickItem* action = actionLabelled(window->rootObject(), button);
            if (!action)
                return nullptr;
            action->forceActiveFocus(Qt::TabFocusReason);
            return VorlaTest::setOff(*window, action, way) ? action : nullptr;
        };
        QQuickItem* pressed = press(key);
        QVERIFY(pressed);
        // Whatever the press left for the event loop runs: a window torn down later included.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();

        if (button == u"Appearance") {
            auto* popover = pressed->parentItem()->findChild<QObject*>(u"appearancePopover"_qs);
            QVERIFY(popover);
            QTRY_VERIFY(popover->property("opened").toBool());
            QCOMPARE(panel.model->presentation(), Presentation::Window);
            return;
        }
        QVERIFY(!window->isVisible());
        if (button == u"About Vorla AI") {
            QVERIFY(panel.controller->windows().about());
            QVERIFY(panel.controller->windows().about()->isVisible());
            QCOMPARE(panel.model->presentation(), Presentation::Resting);
            panel.controller->windows().about()->close();
            panel.model->openChat();
        } else {
            QCOMPARE(panel.model->presentation(), Presentation::Chat);
            QCOMPARE(panel.model->chatSize(), NotchGeometry::ChatSize::Compact);
            panel.model->setChatSize(NotchGeometry::ChatSize::Full);
        }
        // Shown again, the window's actions work again.
        QTRY_COMPARE(panel.model->presentation(), Presentation::Window);
        QCOMPARE(panel.controller->windows().fullApp(), window);
        QVERIFY(window->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(press(VorlaTest::clickWay));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QVERIFY(!window->isVisible());
        QCOMPARE(panel.model->presentation(),
                 button == u"About Vorla AI" ? Presentation::Resting : Presentation::Chat);
    }

    // The open panel's actions, set off as a member would: those that close the chat take
    // their own view away with it.
    void theChatsActionsTakeEveryPress_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        for (const char* button :
             {"About Vorla AI", "Close chat", "Switch to Full app", "Appearance"})
            VorlaTest::addButtonWays(button, true);
    }

    void theChatsActionsTakeEveryPress()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        Panel panel;
        QVERIFY(panel.shell.connect());
        panel.model->setChatSize(NotchGeometry::ChatSize::Large);
        QTRY_COMPARE(panel.model->presentation(), Presentation::Chat);
        panel.clock.advance(1s);
        QVERIFY(QTest::qWaitForWindowExposed(&panel.window()));
        auto& view = static_cast<QQuickView&>(panel.window());
        // Once the panel has grown out of the pill.
        QQuickItem* action = nullptr;
        QTRY_VERIFY((action = actionLabelled(view.rootObject(), button)));
        action->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(VorlaTest::setOff(view, action, key));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();

        if (button == u"Appearance") {
            auto* popover = action->parentItem()->findChild<QObject*>(u"appearancePopover"_qs);
            QVERIFY(popover);
            QTRY_VERIFY(popover->property("opened").toBool());
            QCOMPARE(panel.model->presentation(), Presentation::Chat);
        } else if (button == u"Switch to Full app") {
            QCOMPARE(panel.model->presentation(), Presentation::Window);
            QVERIFY(panel.controller->windows().fullApp()->isVisible());
        } else {
            QCOMPARE(panel.model->presentation(), Presentation::Resting);
            const QQuickWindow* about = panel.controller->windows().about();
            QCOMPARE(about && about->isVisible(), button == u"About Vorla AI");
        }
    }

    // In the panel too the appearance popover takes the first Escape and the chat the next:
    // while the popover holds the keys, Escape is not taken from the desktop and reaches the
    // panel, which holds them.
    void escapeClosesThePanelsAppearancePopoverFirst()
    {
        Panel panel;
        QVERIFY(panel.shell.connect());
        panel.model->setChatSize(NotchGeometry::ChatSize::Large);
        QTRY_COMPARE(panel.model->presentation(), Presentation::Chat);
        panel.clock.advance(1s);
        QVERIFY(QTest::qWaitForWindowActive(&panel.window()));
        const KeyChord escape = GlobalShortcut::escapeChord;
        QCOMPARE(panel.keyboard.registrationCount(escape), 1);
        // The desktop gives a press to the hot key that takes it, else to the window with the
        // keys.
        const auto pressEscape = [&] {
            if (!panel.keyboard.press(escape))
                QTest::keyClick(&panel.window(), Qt::Key_Escape);
        };

        QQuickItem* appearance = VorlaTest::findItem(
            static_cast<QQuickView&>(panel.window()).rootObject(),
            QStringLiteral("chatAction%1").arg(int(ChatViewRules::Control::Appearance)));
        QVERIFY(appearance);
        QVERIFY(QMetaObject::invokeMethod(appearance, "clicked"));
        auto* popover = appearance->parentItem()->findChild<QObject*>(u"appearancePopover"_qs);
        QVERIFY(popover);
        QTRY_VERIFY(popover->property("opened").toBool());
        QCOMPARE(panel.keyboard.registrationCount(escape), 0);

        pressEscape();
        QTRY_VERIFY(!popover->property("visible").toBool());
        QVERIFY(panel.log.overlayRequests.isEmpty());
        QCOMPARE(panel.model->presentation(), Presentation::Chat);
        QCOMPARE(panel.keyboard.registrationCount(escape), 1);

        pressEscape();
        QCOMPARE(panel.log.overlayRequests.size(), 1);
        panel.log.overlayRequests.first()(false);
        QCOMPARE(panel.model->presentation(), Presentation::Resting);
        QCOMPARE(panel.keyboard.registrationCount(escape), 0);
    }

    // Without a window manager's close button the About window closes with the keys of other
    // programs' About windows; closing it over the chat shows the dimmed desktop again.
    // The Appearance window closes with the same keys.
    void theAboutWindowClosesWithItsKeys_data()
    {
        QTest::addColumn<bool>("appearance");
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("about: escape") << false << QKeySequence(Qt::Key_Escape);
        QTest::newRow("about: ctrl+w") << false << QKeySequence(Qt::CTRL | Qt::Key_W);
        QTest::newRow("appearance: escape") << true << QKeySequence(Qt::Key_Escape);
        QTest::newRow("appearance: ctrl+w") << true << QKeySequence(Qt::CTRL | Qt::Key_W);
    }

    void theAboutWindowClosesWithItsKeys()
    {
        QFETCH(bool, appearance);
        QFETCH(QKeySequence, keys);
        Panel panel;
        const auto show = [&] {
            if (appearance)
                panel.controller->showAppearance();
            else
                panel.controller->showAbout();
            return appearance ? panel.controller->windows().appearance()
                              : panel.controller->windows().about();
        };
        QQuickWindow* window = show();
        QVERIFY(window && window->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keySequence(window, keys);
        QVERIFY(!window->isVisible());
        // Shown again, it closes again.
        QCOMPARE(show(), window);
        QVERIFY(window->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keySequence(window, keys);
        QVERIFY(!window->isVisible());
    }

    // A staged update shows in the panel's chat and in the full-app window alike, both drawn
    // from the model's one value: "Later" in one leaves none in the other.
    void theUpdateBannerShowsInBothChats()
    {
        Panel panel;
        const auto banner = [](QQuickWindow* window) {
            return VorlaTest::findItem(window->contentItem(), QStringLiteral("updateBanner"));
        };
        panel.controller->present(Presentation::Window);
        QQuickWindow* fullApp = panel.controller->windows().fullApp();
        QVERIFY(!banner(fullApp));
        panel.model->setPendingUpdate(QStringLiteral("2.3.0"));
        QVERIFY(banner(fullApp) && banner(fullApp)->isVisible());
        QCOMPARE(banner(fullApp)->property("version").toString(), "2.3.0");

        panel.model->openChat();
        QQuickItem* inPanel = banner(&panel.window());
        QVERIFY(inPanel);
        // The panel's content fades in.
        QTRY_VERIFY(inPanel->isVisible());
        QCOMPARE(inPanel->property("version").toString(), "2.3.0");
        QQuickItem* later = inPanel->findChild<QQuickItem*>(QStringLiteral("laterButton"));
        QVERIFY(later);
        QVERIFY(QMetaObject::invokeMethod(later, "clicked"));
        QCOMPARE(panel.model->pendingUpdate(), std::nullopt);
        QVERIFY(!banner(&panel.window()));

        panel.controller->present(Presentation::Window);
        fullApp = panel.controller->windows().fullApp();
        QVERIFY(fullApp->isVisible());
        QVERIFY(!banner(fullApp));
    }

    // In the full-app window the chat actions float over the chat's top right: with them there,
    // the banner ends before them, so nothing covers its buttons.
    void theWindowsBannerKeepsClearOfTheActions()
    {
        Panel panel;
        QVERIFY(panel.shell.connect());
        panel.model->setPendingUpdate(QStringLiteral("2.3.0"));
        panel.controller->present(Presentation::Window);
        QQuickWindow* fullApp = panel.controller->windows().fullApp();
        const auto frame = [&](const QString& name) {
            QQuickItem* item = VorlaTest::findItem(fullApp->contentItem(), name);
            return item && item->isVisible() ? item->mapRectToScene(item->boundingRect())
                                             : QRectF();
        };
        std::ignore = fullApp->grabWindow();
        const QRectF capsule = frame(QStringLiteral("actionsCapsule"));
        const QRectF banner = frame(QStringLiteral("updateBanner"));
        QVERIFY(!capsule.isEmpty() && !banner.isEmpty());
        QVERIFY(banner.right() + 8 <= capsule.left());
        QVERIFY(banner.left() < capsule.left() / 2);

        // Without a conversation there are no actions, and the banner takes the whole width.
        panel.model->session().endSession();
        std::ignore = fullApp->grabWindow();
        QVERIFY(frame(QStringLiteral("actionsCapsule")).isEmpty());
        QCOMPARE(frame(QStringLiteral("updateBanner")).right(), fullApp->width() - 8.0);
    }

    // The panel makes the tour's window over itself, composited as the desktop is, a window
    // of the window manager where one runs (which asks for the keyboard once shown and at
    // every click), and fades it out when the tour ends.
    void theTourWindowIsThePanels_data()
    {
        QTest::addColumn<bool>("windowManager");
        QTest::newRow("window manager") << true;
        QTest::newRow("no window manager") << false;
    }
    void theTourWindowIsThePanels()
    {
        QFETCH(bool, windowManager);
        Panel panel([windowManager](Panel& p) { p.activeWindow.windowManager = windowManager; });
        panel.model->startOnboarding();
        QPointer<OnboardingWindow> window =
            qobject_cast<OnboardingWindow*>(panel.model->onboardingWindow());
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->compositing(), X11Compositing::compositorRunning());
        QCOMPARE(window->flags().testFlag(Qt::X11BypassWindowManagerHint), !windowManager);
        const QList<quint32> asked =
            windowManager ? QList<quint32>{quint32(window->winId())} : QList<quint32>{};
        QTRY_COMPARE(panel.activeWindow.activations, asked);
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, window->height() - 5));
        QCOMPARE(panel.activeWindow.activations, windowManager ? asked + asked : asked);
        panel.model->onboarding()->finish();
        QVERIFY(window->fading());
        panel.clock.advance(OnboardingWindow::fadeDuration);
        QVERIFY(!window->isVisible());
    }

    // Each opening builds the chat surface and each tuck-away destroys it: many cycles leave
    // as many objects and items in the panel as one did.
    void openTuckCyclesLeaveNothingBehind()
    {
        Panel panel;
        QQuickWindow& window = panel.window();
        const auto cycle = [&] {
            panel.model->openChat();
            panel.clock.advance(1s);
            QVERIFY(panel.item("mainArea"));
            panel.model->closeChat();
            panel.clock.advance(1s);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        const auto counts = [&] {
            return std::pair(window.findChildren<QObject*>().size(),
                             countItems(window.contentItem()));
        };
        cycle();
        const auto once = counts();
        for (int i = 0; i < 20; ++i)
            cycle();
        QCOMPARE(counts(), once);
    }

    void shutdownTearsDownInOrder()
    {
        Panel panel;
        panel.model->openChat();
        panel.log.phase = Phase::Recording;
        panel.log.calls.clear();
        panel.keyboard.log.clear();
        panel.controller->shutdown();
        QCOMPARE(panel.log.calls, QStringList({QStringLiteral("webChat.unload"),
                                               QStringLiteral("recorder.discard")}));
        QCOMPARE(panel.keyboard.log, QStringList({QStringLiteral("unregister Escape"),
                                                  QStringLiteral("unregister Ctrl+Alt+Space"),
                                                  QStringLiteral("remove handler")}));
        QVERIFY(panel.keyboard.faults.isEmpty());
        QVERIFY(!panel.controller->isSettling());
        QVERIFY(!panel.window().isVisible());

        // Nothing reacts any more: no presentation, no outside click, no second teardown.
        panel.model->closeChat();
        QCOMPARE(panel.model->presentation(), Presentation::Chat);
        panel.controller->screenParametersChanged();
        panel.controller->shutdown();
        QCOMPARE(panel.log.calls.count(QStringLiteral("webChat.unload")), 1);
    }

    void theStopButtonFollowsTheRecorder_data()
    {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<int>("finishes");
        QTest::addColumn<Presentation>("expected");
        QTest::addColumn<QString>("status");
        QTest::newRow("recording sends") << Phase::Recording << 1 << Presentation::Listening
                                         << QStringLiteral("Listening · 0:00");
        QTest::newRow("processing keeps the message")
            << Phase::Processing << 0 << Presentation::Listening << QStringLiteral("Preparing…");
        QTest::newRow("authorizing discards") << Phase::Authorizing << 0 << Presentation::Resting
                                              << QStringLiteral("Allow the microphone…");
    }

    void theStopButtonFollowsTheRecorder()
    {
        QFETCH(Phase, phase);
        QFETCH(int, finishes);
        QFETCH(Presentation, expected);
        QFETCH(QString, status);
        Panel panel;
        panel.controller->present(Presentation::Listening);
        panel.log.phase = phase;
        panel.controller->viewState().refresh();
        QCOMPARE(panel.item("listeningStatus")->property("text").toString(), status);
        QCOMPARE(panel.item("hint")->property("text").toString(),
                 QStringLiteral("Stop to send · Esc to discard"));
        panel.controller->viewState().stop();
        QCOMPARE(panel.log.finishes, finishes);
        QCOMPARE(panel.model->presentation(), expected);
    }

    void theListeningViewShowsTheRecordersTimeAndLevel()
    {
        Panel panel;
        panel.controller->present(Presentation::Listening);
        panel.log.phase = Phase::Recording;
        panel.log.seconds = 75.6;
        panel.log.level = 0.5f;
        // The recorder reports each change; the view reads it then, not on its next tick.
        QVERIFY(panel.model->recorder().onMeterChanged);
        panel.model->recorder().onMeterChanged();
        QCOMPARE(panel.item("listeningStatus")->property("text").toString(),
                 QStringLiteral("Listening · 1:15"));
        QCOMPARE(panel.item("levelMeter")->property("level").toDouble(), 0.5);
    }

    // The listening status counts in digits of equal width, so the level meter beside it,
    // whose width follows the status, holds still while the clock counts.
    void theLevelMeterHoldsStillWhileTheClockCounts()
    {
        // The bundled typefaces, whose digits are proportional, as the program has them.
        registerFonts();
        Panel panel;
        panel.controller->present(Presentation::Listening);
        panel.log.phase = Phase::Recording;
        panel.log.level = 0.5f;
        auto* meter = qobject_cast<QQuickItem*>(panel.item("levelMeter"));
        auto* status = qobject_cast<QQuickItem*>(panel.item("listeningStatus"));
        auto* frame = qobject_cast<QQuickItem*>(panel.item("panel"));
        QVERIFY(meter && status && frame);
        // The panel has grown to the listening view's size.
        QTRY_COMPARE(frame->width(), panel.controller->viewState().panelWidth());
        std::optional<QRectF> meterAt;
        std::optional<double> statusWidth;
        for (const auto& [seconds, text] : {std::pair(7.4, u"0:07"_qs), std::pair(11.2, u"0:11"_qs),
                                            std::pair(68.9, u"1:08"_qs)}) {
            panel.log.seconds = seconds;
            panel.model->recorder().onMeterChanged();
            QCOMPARE(status->property("text").toString(), u"Listening · "_qs + text);
            const QRectF at = meter->mapRectToScene(QRectF(0, 0, meter->width(), meter->height()));
            QVERIFY(at.width() > 100);
            if (!meterAt) {
                meterAt = at;
                statusWidth = status->implicitWidth();
                continue;
            }
            QCOMPARE(at, *meterAt);
            QCOMPARE(status->implicitWidth(), *statusWidth);
        }
    }

    // A screen reader finds the meter in the panel's accessibility tree and hears whether the
    // microphone records.
    void theLevelMetersLabelReachesTheAccessibilityTree()
    {
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        Panel panel;
        panel.controller->present(Presentation::Listening);
        panel.log.phase = Phase::Recording;
        panel.controller->viewState().refresh();
        QObject* meter = panel.item("levelMeter");
        QVERIFY(meter);
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&panel.window());
        QVERIFY(root);
        const std::function<QAccessibleInterface*(QAccessibleInterface*)> find =
            [&](QAccessibleInterface* node) -> QAccessibleInterface* {
            if (node->object() == meter)
                return node;
            for (int i = 0; i < node->childCount(); ++i) {
                if (QAccessibleInterface* child = node->child(i)) {
                    if (QAccessibleInterface* found = find(child))
                        return found;
                }
            }
            return nullptr;
        };
        QAccessibleInterface* reading = find(root);
        QVERIFY2(reading, "the meter is not in the panel's accessibility tree");
        QCOMPARE(reading->text(QAccessible::Name), u"Microphone is recording"_qs);

        // Converting the recording: the meter no longer records.
        panel.log.phase = Phase::Processing;
        panel.controller->viewState().refresh();
        QCOMPARE(find(root)->text(QAccessible::Name), u"Microphone is not recording"_qs);
    }

    // The resting pill is one button to a screen reader, wherever it is docked: named by the
    // assistant's status while it works, with the drag help, and its press opens the chat as a
    // click does.
    void thePillIsOneButtonThatOpensTheChat_data()
    {
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("working");
        QTest::addColumn<QByteArray>("handle");
        QTest::addColumn<QString>("name");
        const QString idle = u"Open or drag Vorla to dock"_qs;
        QTest::newRow("top") << false << false << QByteArray("pillDragHandle") << idle;
        QTest::newRow("top, sending")
            << false << true << QByteArray("pillDragHandle") << u"Sending"_qs;
        QTest::newRow("right") << true << false << QByteArray("rightPillDragHandle") << idle;
        QTest::newRow("right, sending")
            << true << true << QByteArray("rightPillDragHandle") << u"Sending"_qs;
    }
    void thePillIsOneButtonThatOpensTheChat()
    {
        QFETCH(bool, right);
        QFETCH(bool, working);
        QFETCH(QByteArray, handle);
        QFETCH(QString, name);
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        Panel panel([&](Panel& p) {
            if (right)
                p.model->setDockEdge(NotchGeometry::DockEdge::Right);
        });
        if (working) {
            QVERIFY(panel.shell.connect());
            RorUdad::LiveConversation* conversation = panel.model->session().conversation();
            conversation->setDraft(QStringLiteral("hello"));
            conversation->send(false);
        }
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&panel.window());
        QVERIFY(root);
        const QList<QAccessibleInterface*> buttons = shownElements(root, QAccessible::Button);
        QCOMPARE(buttons.size(), 1);
        QAccessibleInterface* pill = buttons.first();
        QCOMPARE(pill->object(), panel.item(handle.constData()));
        QCOMPARE(pill->text(QAccessible::Name), name);
        QCOMPARE(pill->text(QAccessible::Description),
                 u"Drag to the top or right screen edge to dock Vorla"_qs);
        QAccessibleActionInterface* actions = pill->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(panel.model->presentation(), Presentation::Chat);
    }

    // Where the panel has the keyboard, Tab reaches the listening view's two buttons in their
    // order, and Return, Space or a screen reader's press does what a click does: discard drops
    // the recording and tucks the panel away, stop sends the recording.
    void theListeningButtonsTakeTheKeyboard_data()
    {
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("key"); // 0: the screen reader's press
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("discards");
        QTest::addColumn<int>("finishes");
        const QByteArray discard("discardButton");
        const QByteArray stop("stopButton");
        const QString discardName = u"Discard voice note"_qs;
        const QString stopName = u"Stop recording and send"_qs;
        QTest::newRow("discard: return")
            << discard << 1 << int(Qt::Key_Return) << discardName << 1 << 0;
        QTest::newRow("discard: space")
            << discard << 1 << int(Qt::Key_Space) << discardName << 1 << 0;
        QTest::newRow("discard: press") << discard << 1 << 0 << discardName << 1 << 0;
        QTest::newRow("stop: enter") << stop << 2 << int(Qt::Key_Enter) << stopName << 0 << 1;
        QTest::newRow("stop: space") << stop << 2 << int(Qt::Key_Space) << stopName << 0 << 1;
        QTest::newRow("stop: press") << stop << 2 << 0 << stopName << 0 << 1;
    }
    void theListeningButtonsTakeTheKeyboard()
    {
        QFETCH(QByteArray, button);
        QFETCH(int, tabs);
        QFETCH(int, key);
        QFETCH(QString, name);
        QFETCH(int, discards);
        QFETCH(int, finishes);
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        Panel panel;
        panel.controller->present(Presentation::Listening);
        panel.log.phase = Phase::Recording;
        panel.controller->viewState().refresh();
        panel.window().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&panel.window()));
        auto* target = qobject_cast<QQuickItem*>(panel.item(button.constData()));
        QVERIFY(target);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(target);
        QVERIFY(element);
        QCOMPARE(element->role(), QAccessible::Button);
        QCOMPARE(element->text(QAccessible::Name), name);
        QVERIFY(element->state().focusable);

        // The listening view fades in; Tab passes over what does not show yet.
        QTRY_VERIFY(target->isVisible());
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(&panel.window(), Qt::Key_Tab);
        QVERIFY(target->hasActiveFocus());
        QVERIFY(element->state().focused);
        if (key)
            QTest::keyClick(&panel.window(), Qt::Key(key));
        else
            element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(panel.log.discards, discards);
        QCOMPARE(panel.log.finishes, finishes);
        if (discards)
            QCOMPARE(panel.model->presentation(), Presentation::Resting);
    }

    // The reply cue and a staged update reach the pill's mark wherever it is docked, and leave
    // it when the model clears them.
    void thePillsMarkFollowsTheReplyCueAndTheUpdate_data()
    {
        QTest::addColumn<bool>("right");
        QTest::addColumn<QByteArray>("mark");
        QTest::newRow("top") << false << QByteArray("replyMark");
        QTest::newRow("right") << true << QByteArray("rightReplyMark");
    }
    void thePillsMarkFollowsTheReplyCueAndTheUpdate()
    {
        QFETCH(bool, right);
        QFETCH(QByteArray, mark);
        Panel panel([&](Panel& p) {
            if (right)
                p.model->setDockEdge(NotchGeometry::DockEdge::Right);
        });
        QObject* item = panel.item(mark.constData());
        QVERIFY(item);
        QVERIFY(!item->property("replyCueStarted").toDateTime().isValid());
        QVERIFY(!item->property("updatePending").toBool());

        const QDateTime started = panel.clock.now();
        panel.model->setReplyCueStarted(started);
        panel.model->setPendingUpdate(QStringLiteral("2.1.0"));
        QCOMPARE(item->property("replyCueStarted").toDateTime(), started);
        QVERIFY(item->property("updatePending").toBool());

        panel.model->setReplyCueStarted(std::nullopt);
        panel.model->setPendingUpdate(std::nullopt);
        QVERIFY(!item->property("replyCueStarted").toDateTime().isValid());
        QVERIFY(!item->property("updatePending").toBool());
    }

    // The mark's label is drawn at 11 pixels like every 11-size text of the program, and fits
    // where the pill shows it at either edge: inside the mark and the pill's outline, at full
    // size for "Update" and up to 99 messages, made smaller only for a count too long for it.
    void thePillsLabelFitsInThePill_data()
    {
        QTest::addColumn<bool>("right");
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("fullSize");
        for (const bool right : {false, true}) {
            const char* edge = right ? "right" : "top";
            QTest::addRow("%s, update", edge) << right << 0 << "Update" << true;
            QTest::addRow("%s, 1 msg", edge) << right << 1 << "1 msg" << true;
            QTest::addRow("%s, 99 msg", edge) << right << 99 << "99 msg" << true;
            QTest::addRow("%s, 999 msg", edge) << right << 999 << "999 msg" << !right;
            QTest::addRow("%s, 123456 msg", edge) << right << 123456 << "123456 msg" << !right;
        }
    }
    void thePillsLabelFitsInThePill()
    {
        QFETCH(bool, right);
        QFETCH(int, unread);
        QFETCH(QString, label);
        QFETCH(bool, fullSize);
        registerFonts();
        Panel panel([&](Panel& p) {
            if (right)
                p.model->setDockEdge(NotchGeometry::DockEdge::Right);
        });
        auto* mark =
            qobject_cast<ReplyMarkItem*>(panel.item(right ? "rightReplyMark" : "replyMark"));
        auto* frame = qobject_cast<QQuickItem*>(panel.item("panel"));
        QVERIFY(mark && frame);
        QCOMPARE(frame->size(), panel.model->geometry().closedSize(panel.model->dockEdge()));
        mark->setProperty("updatePending", true);
        mark->setProperty("unreadMessages", unread);
        QCOMPARE(mark->label(), label);

        const QFont font = ReplyMarkItem::labelFont();
        QCOMPARE(font.pixelSize(), 11);
        QCOMPARE(font.weight(), QFont::DemiBold);
        const QRectF text = mark->labelRect();
        const QSizeF full = QFontMetricsF(font).size(Qt::TextSingleLine, label);
        QCOMPARE(text.size() == full, fullSize);
        QVERIFY2(mark->boundingRect().contains(text),
                 qPrintable(QStringLiteral("%1 in %2 wide").arg(text.width()).arg(mark->width())));
        const QPainterPath outline =
            NotchSilhouette{panel.model->dockEdge(), panel.controller->viewState().neckWidth(),
                            panel.model->geometry().topInset()}
                .path(frame->size());
        QVERIFY(outline.contains(mark->mapRectToItem(frame, text)));
    }

    // The top pill's line reads whole, shrunk down to 8 pixels where it must, or as its leading
    // clause, inside the pill's body: never a word cut off at the pill's edge, where the outer
    // flare narrows the body.
    void thePillsTextStaysInItsBody_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("resting") << QString() << u"Click to open"_qs;
        QTest::newRow("thinking") << u"Thinking"_qs << u"Thinking"_qs;
    }

    void thePillsTextStaysInItsBody()
    {
        QFETCH(QString, status);
        QFETCH(QString, shown);
        registerFonts();
        Panel panel;
        if (!status.isEmpty()) {
            QVERIFY(panel.shell.connect());
            panel.shell.chat.sendsMessage(VorlaTest::chatMessageJson(
                QStringLiteral("q1"), QStringLiteral("in"), QStringLiteral("hi"), 9));
            const double now = double(panel.clock.now().toMSecsSinceEpoch()) / 1000;
            panel.shell.chat.reportsActivity(true, now + 60);
            QTRY_COMPARE(panel.controller->viewState().pillText(), status);
        }
        auto* line = qobject_cast<QQuickItem*>(panel.item("pillText"));
        QVERIFY(line);
        QTRY_COMPARE(line->property("text").toString(), shown);
        QVERIFY(!line->property("truncated").toBool());

        // No ink past the body's padding, where the flare begins.
        const QImage picture = panel.window().grabWindow();
        QVERIFY(!picture.isNull());
        const qreal scale = picture.devicePixelRatio();
        const QRectF box(line->mapToScene(QPointF()), line->size());
        const qreal end = box.right() - NotchViewState::pillLineEndPadding + 1;
        int inkRight = -1;
        for (int y = int(box.top() * scale); y < int(box.bottom() * scale); ++y) {
            for (int x = int(box.left() * scale); x < picture.width(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                if (pixel.alpha() > 128 && pixel.lightness() > 40)
                    inkRight = std::max(inkRight, x);
            }
        }
        QVERIFY(inkRight > box.left() * scale);
        QVERIFY2(inkRight <= end * scale,
                 qPrintable(QStringLiteral("ink up to %1, the body's padding at %2")
                                .arg(inkRight)
                                .arg(end * scale)));
    }

    // The pill's status line follows the conversation as it changes and the clock only while
    // it is shown: a resting pill runs no timer.
    void theStatusLineFollowsTheClockOnlyWhileShown()
    {
        Panel panel;
        QVERIFY(panel.shell.connect());
        NotchViewState& state = panel.controller->viewState();
        QObject* text = panel.item("topBandHelpTag");
        QObject* mark = panel.item("replyMark");
        QVERIFY(text && mark);
        QCOMPARE(text->property("text").toString(), NotchViewState::restingText);
        QVERIFY(!state.followsClock());
        panel.clock.advance(5s);
        QVERIFY(!state.followsClock());

        // The member's message is on its way, then waits for the answer, which ends the line.
        RorUdad::LiveConversation* conversation = panel.model->session().conversation();
        conversation->setDraft(QStringLiteral("hello"));
        conversation->send(false);
        QCOMPARE(text->property("text").toString(), QStringLiteral("Sending"));
        QVERIFY(mark->property("working").toBool());
        QVERIFY(state.followsClock());
        const QString id = conversation->pending()->id;
        panel.shell.chat.accepts(id);
        QTRY_COMPARE(text->property("text").toString(), QStringLiteral("Thinking"));
        QVERIFY(state.followsClock());
        panel.shell.chat.sendsMessage(VorlaTest::chatMessageJson(
            QStringLiteral("a1"), QStringLiteral("out"), QStringLiteral("hi"), 9));
        QTRY_COMPARE(text->property("text").toString(), NotchViewState::restingText);
        QVERIFY(!mark->property("working").toBool());
        QVERIFY(!state.followsClock());

        // An activity that runs out ends the line by the clock alone, at the first reading after.
        const double now = double(panel.clock.now().toMSecsSinceEpoch()) / 1000;
        panel.shell.chat.sendsMessage(VorlaTest::chatMessageJson(
            QStringLiteral("q2"), QStringLiteral("in"), QStringLiteral("next"), 10));
        panel.shell.chat.reportsActivity(true, now + 2.5);
        QTRY_COMPARE(text->property("text").toString(), QStringLiteral("Thinking"));
        QVERIFY(state.followsClock());
        panel.clock.advance(2s);
        QCOMPARE(text->property("text").toString(), QStringLiteral("Thinking"));
        panel.clock.advance(1s);
        QCOMPARE(text->property("text").toString(), NotchViewState::restingText);
        QVERIFY(!state.followsClock());
    }

    // What a screen reader is told of the voice road from the panel: listening and the hint
    // once, each status once as it starts (not the clock, not a new working label), the reply
    // and where to read it; nothing of the statuses while the chat shows its page.
    void theVoiceRoadIsSaidOnceEach()
    {
        Panel panel;
        QVERIFY(panel.shell.connect());
        panel.model->setOpenTrigger(QStringLiteral("Ctrl+Alt+Space"));
        QStringList said;
        PanelAnnouncements announcements(*panel.model, panel.controller->viewState(),
                                         [&](const QString& text) { said.append(text); });
        const auto meter = [&] {
            if (panel.model->recorder().onMeterChanged)
                panel.model->recorder().onMeterChanged();
        };

        // Held: said once the recording runs, and the clock that counts says nothing.
        panel.model->talkStarted();
        QTRY_COMPARE(panel.model->presentation(), Presentation::Listening);
        QCoreApplication::processEvents();
        QCOMPARE(said, QStringList());
        panel.log.phase = Phase::Recording;
        meter();
        const QString listening =
            QStringLiteral("Listening. Release Ctrl+Super to send. Esc to discard.");
        QTRY_COMPARE(said, QStringList{listening});
        for (const double seconds : {1.0, 2.0, 3.0}) {
            panel.log.seconds = seconds;
            meter();
            QCoreApplication::processEvents();
        }
        QCOMPARE(said, QStringList{listening});
        panel.model->talkCancelled();
        QTRY_COMPARE(panel.model->presentation(), Presentation::Resting);

        // Sent from the pill: sending, working, a new label of the same work, the reply.
        RorUdad::LiveConversation* conversation = panel.model->session().conversation();
        conversation->setDraft(QStringLiteral("hello"));
        conversation->send(false);
        QTRY_COMPARE(said.size(), 2);
        QCOMPARE(said.last(), QStringLiteral("Sending"));
        panel.shell.chat.accepts(conversation->pending()->id);
        QTRY_COMPARE(said.size(), 3);
        QCOMPARE(said.last(), QStringLiteral("Thinking"));
        panel.shell.chat.sendsTodos(
            VorlaTest::fixtureObject(QStringLiteral("events/todo_activity.json"))
                .value(QStringLiteral("activity"))
                .toObject());
        QTRY_VERIFY(panel.controller->viewState().statusLine() != u"Thinking");
        QVERIFY(panel.controller->viewState().working());
        panel.clock.advance(1s);
        QCoreApplication::processEvents();
        QCOMPARE(said.size(), 3);
        panel.shell.chat.sendsTodos(QJsonObject{{"contractVersion", "skelvane.todos/1"},
                                                {"observedAt", 1},
                                                {"mainRunning", false},
                                                {"activities", QJsonArray()}});
        panel.shell.chat.sendsMessage(VorlaTest::chatMessageJson(
            QStringLiteral("a1"), QStringLiteral("out"), QStringLiteral("hi"), 9));
        QVERIFY(QTest::qWaitFor(
            [&] {
                panel.clock.advance(RorUdad::LiveConversation::replyFirstCheck);
                return panel.model->unreadMessages() == 1;
            },
            5000));
        QTRY_COMPARE(said,
                     (QStringList{listening, QStringLiteral("Sending"), QStringLiteral("Thinking"),
                                  QStringLiteral("Vorla AI, 1 unread message. Press "
                                                 "Ctrl+Alt+Space to read it in the chat.")}));

        // With the chat open the page tells its own statuses.
        panel.model->openChat();
        QTRY_COMPARE(panel.model->presentation(), Presentation::Chat);
        conversation->setDraft(QStringLiteral("again"));
        conversation->send(false);
        QTRY_VERIFY(panel.controller->viewState().working());
        QCoreApplication::processEvents();
        QCOMPARE(said.size(), 4);
    }

    void announcedTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stop hint")
            << PanelAnnouncements::listeningText(QStringLiteral("Stop to send · Esc to discard"))
            << QStringLiteral("Listening. Stop to send. Esc to discard.");
        QTest::newRow("replies with the open key")
            << PanelAnnouncements::replyText(2, QStringLiteral("Ctrl+Alt+Space"))
            << QStringLiteral(
                   "Vorla AI, 2 unread messages. Press Ctrl+Alt+Space to read them in the chat.");
        QTest::newRow("a reply without an open key")
            << PanelAnnouncements::replyText(1, QString())
            << QStringLiteral("Vorla AI, 1 unread message. Open the chat from the tray menu or "
                              "the pill to read it.");
    }

    void announcedTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }
};

QTEST_MAIN(TestPanelController)
#include "tst_panel_controller.moc"
