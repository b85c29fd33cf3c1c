#include "panel/PanelController.h"

#include "appearance/ViewPalette.h"
#include "backdrop/DesktopBackdrop.h"
#include "chatview/WebChatState.h"
#include "model/PanelSettings.h"
#include "notch/NotchSilhouette.h"
#include "onboarding/OnboardingWindow.h"
#include "panel/FrameTracker.h"
#include "panel/PanelDocking.h"
#include "panel/PanelFocus.h"
#include "panel/PanelMask.h"
#include "panel/SecondaryWindows.h"
#include "platform/ActiveWindowSource.h"
#include "platform/Announcer.h"
#include "platform/DesktopScreens.h"
#include "platform/KeyboardBackend.h"
#include "platform/SessionWatcher.h"
#include "platform/X11Compositing.h"

#include "config/AppIdentity.h"
#include "config/Settings.h"
#include "conversation/LiveConversation.h"
#include "session/StagingSession.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainterPath>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QRegion>
#include <QScreen>
#include <QSystemTrayIcon>

#include <utility>

namespace VorlaShell {

using Presentation = NotchModel::Presentation;

namespace {

Q_LOGGING_CATEGORY(lcPanel, "ai.vorla.desktop.panel")

// Qt Quick's popups live in their window's overlay item while open.
bool popupHasFocus(const QQuickWindow& window)
{
    for (const QQuickItem* item = window.activeFocusItem(); item; item = item->parentItem()) {
        if (item->inherits("QQuickOverlay"))
            return true;
    }
    return false;
}

// The backdrop asks the panel's compositing query.
DesktopBackdrop::Desktop backdropDesktop(const AccessibilitySettings& accessibility,
                                         std::function<bool()> compositing)
{
    DesktopBackdrop::Desktop desktop = DesktopBackdrop::systemDesktop(&accessibility);
    desktop.compositing = std::move(compositing);
    return desktop;
}

} // namespace

PanelController::PanelController(NotchModel& model, VorlaCore::Clock& clock,
                                 VorlaCore::Settings& settings, Desktop desktop, Masking masking,
                                 QQmlEngine* engine, QObject* parent)
    : QObject(parent), m_model(model), m_clock(clock), m_settings(settings),
      m_trayAvailable(std::move(desktop.trayAvailable)),
      m_compositing(std::move(desktop.compositing)), m_viewState(model, clock, settings),
      m_announcements(model, m_viewState, &Announcer::announce),
      m_shortcut(std::make_unique<GlobalShortcut>(desktop.keyboard, clock)),
      m_backdrop(std::make_unique<DesktopBackdrop>(
          clock, backdropDesktop(model.accessibility(), m_compositing)))
{
    // The panel and the secondary windows come and go; only the tray's Quit ends the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const bool cut = masking == Masking::Always || (masking == Masking::Auto && !m_compositing());
    // Without a compositor the backdrop has no see-through glass: clear pixels would be black.
    m_viewState.setOpaqueBackdrop(!m_compositing());

    // Transparent, frameless and above everything: where a window manager runs, one of its
    // windows from the start (PanelFocus); without one, outside any, taking focus only through
    // requestActivate().
    QQuickWindow::setDefaultAlphaBuffer(true);
    m_panel =
        engine ? std::make_unique<QQuickView>(engine, nullptr) : std::make_unique<QQuickView>();
    m_panel->setFlags(PanelFocus::restingFlags(desktop.activeWindow));
    m_panel->setTitle(VorlaCore::VorlaAppIdentity::displayName());
    m_panel->setColor(Qt::transparent);
    m_panel->setResizeMode(QQuickView::SizeRootObjectToView);
    // The panel's engine also makes the secondary windows: all their views draw with the
    // member's glass.
    ViewPalette::follow(*m_panel->engine(), settings);
    m_panel->setInitialProperties({{QStringLiteral("notch"), QVariant::fromValue(&m_viewState)}});
    m_panel->setSource(QUrl(QStringLiteral("qrc:/Vorla/NotchView.qml")));
    for (const QQmlError& error : m_panel->errors())
        qCWarning(lcPanel) << "panel view:" << error.toString();
    connect(m_panel.get(), &QWindow::widthChanged, this, &PanelController::panelFrameChanged);
    connect(m_panel.get(), &QWindow::heightChanged, this, &PanelController::panelFrameChanged);
    // Moved and resized in one step, the window keeps its picture in place until the view has
    // drawn itself for the new frame.
    X11Compositing::keepContentInPlace(m_panel.get());
    m_frames = std::make_unique<FrameTracker>(*m_panel);

    m_docking = std::make_unique<PanelDocking>(model, clock, settings, *m_panel);
    m_windows =
        std::make_unique<SecondaryWindows>(model, clock, settings, *m_panel->engine(), m_viewState);
    m_focus = std::make_unique<PanelFocus>(
        PanelFocus::Panel{.window = *m_panel,
                          .model = model,
                          .backdrop = *m_backdrop,
                          .docking = *m_docking,
                          .windows = *m_windows,
                          .settling = [this] { return m_settle.isPending(); },
                          .compositing = m_compositing},
        clock, desktop.activeWindow);
    watchDocking();
    m_viewState.setDocking(m_docking.get());

    m_model.setPanelRequests(this);
    // While a popup or file panel of the page is open, Escape belongs to it.
    m_model.webChat().onModalChanged = [self = QPointer(this)](bool open) {
        if (self)
            self->modalChanged(open);
    };
    // So does a popup of the view itself, the appearance popover, while it holds the keys.
    connect(m_panel.get(), &QQuickWindow::activeFocusItemChanged, this,
            &PanelController::viewPopupChanged);
    m_backdrop->setOnDismiss([target = QPointer(&m_model)] {
        if (target)
            target->closeChat();
    });
    installShortcutCallbacks();

    const bool started = m_shortcut->start();
    m_model.setEscapeShortcutAvailable(started);
    // The desktop may bind the open key later, another one, or none.
    m_shortcut->onOpenKeyChanged = [self = QPointer(this)] {
        if (self)
            self->openKeyChanged();
    };
    openKeyChanged();
    m_shortcut->onHoldKeyChanged = [self = QPointer(this)] {
        if (self)
            self->holdKeyChanged();
    };
    holdKeyChanged();

    qApp->installEventFilter(this);
    m_filtering = true;

    watchScreens();
    watchSession(desktop.session);

    refreshGeometry(false);
    setPanelFrame(m_model.panelFrame(m_model.panelSize()));
    // Without a compositor clear pixels show black: the window is cut to the panel's outline.
    if (cut)
        m_mask = std::make_unique<PanelMask>(*m_panel, *m_frames, [this] { return outline(); });
    m_panel->show();
}

bool PanelController::systemTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

PanelController::~PanelController()
{
    shutdown();
    if (m_model.panelRequests() == this)
        m_model.setPanelRequests(nullptr);
}

QQuickWindow* PanelController::panel() const
{
    return m_panel.get();
}

void PanelController::installShortcutCallbacks()
{
    const QPointer<NotchModel> model(&m_model);
    const QPointer<PanelController> self(this);
    m_shortcut->onTalkStart = [model] {
        if (model)
            model->talkStarted();
    };
    m_shortcut->onTalkEnd = [model] {
        if (model)
            model->talkEnded();
    };
    m_shortcut->onTalkCancel = [model] {
        if (model)
            model->talkCancelled();
    };
    m_shortcut->onEscape = [model] {
        if (model)
            model->escapePressed();
    };
    m_shortcut->onOpen = [model, self] {
        if (!model)
            return;
        model->openChat();
        if (self)
            self->focusComposer();
    };
}

void PanelController::openKeyChanged()
{
    if (m_shutDown)
        return;
    const Binding key = m_shortcut->openKey();
    m_model.setOpenTrigger(key.trigger);
    const bool tray = m_trayAvailable && m_trayAvailable();
    if (key.state == Binding::State::Unbound) {
        m_model.setError(GlobalShortcut::startFailedError(tray));
        return;
    }
    // Bound after all (the member confirmed it late, or bound one in the desktop's settings):
    // the error about it is no longer true.
    const std::optional<QString> error = m_model.error();
    if (key.state == Binding::State::Bound && (error == GlobalShortcut::startFailedError(true) ||
                                               error == GlobalShortcut::startFailedError(false)))
        m_model.setError(std::nullopt);
}

void PanelController::holdKeyChanged()
{
    if (m_shutDown)
        return;
    // While the desktop has not answered, the usual texts stand.
    const Binding key = m_shortcut->holdKey();
    m_model.setHoldWorksEverywhere(key.state != Binding::State::Unbound);
    m_model.setHoldTrigger(key.state == Binding::State::Bound ? key.trigger : QString());
}

// -- Presentation ------------------------------------------------------------------------------

void PanelController::present(Presentation p)
{
    if (m_shutDown)
        return;
    cancelSettle();
    m_focus->cancelWait();
    m_docking->cancel();
    const bool wasChat = m_model.presentation() == Presentation::Chat;

    if (p == Presentation::Window) {
        m_model.setPresentation(Presentation::Window);
        m_shortcut->setEscape(false);
        m_backdrop->hideBackdrop();
        m_focus->presented(Presentation::Window);
        setPanelFrame(m_model.panelFrame(m_model.panelSize()));
        // The pill stays beside the full-app window; a window manager that reads the kind only
        // as it maps had it hidden to change it.
        m_panel->show();
        m_windows->showFullApp();
        return;
    }

    if (m_windows->fullAppShown() || m_model.presentation() == Presentation::Window)
        m_windows->hideFullApp();
    if (NotchModel::isOpen(p) && (m_model.presentation() == Presentation::Resting ||
                                  m_model.presentation() == Presentation::Window)) {
        m_focus->rememberPriorWindow();
        refreshGeometry(true);
    }
    const bool wasKey = m_panel->isActive();
    m_shortcut->setEscape(p != Presentation::Resting && !m_viewPopup);
    // The window takes the largest size for rest too, so the content can close inside it; the
    // settle step shrinks it to the pill afterwards.
    setPanelFrame(m_model.panelFrame(m_model.geometry().panelSize(m_model.dockEdge())));
    m_model.setPresentation(p);
    if (NotchModel::isOpen(p))
        showBackdrop();
    else
        m_backdrop->hideBackdrop();
    m_focus->presented(p);
    m_panel->show();
    m_focus->raise();
    m_focus->raiseAboveBackdrop();
    if (p == Presentation::Resting) {
        // The parked chat keeps no keys: whatever the desktop sends the pill goes nowhere.
        m_panel->contentItem()->forceActiveFocus();
        if (wasKey)
            m_focus->returnActivation();
    }
    m_settle = m_clock.schedule(p == Presentation::Resting ? restingSettle : openSettle,
                                [this, p, wasChat] { settle(p, wasChat); });
}

void PanelController::settle(Presentation p, bool wasChat)
{
    if (m_model.presentation() != p)
        return;
    // Covers that never showed keep the open panel waiting no longer.
    if (NotchModel::isOpen(p))
        m_focus->stopWaitingForCovers();
    if (p == Presentation::Resting) {
        // Hidden, the pill hands the keyboard on; it shows again at its own size, on the same
        // native window.
        if (m_focus->hideToHandBack()) {
            m_panel->hide();
            setPanelFrame(m_model.panelFrame(m_model.panelSize()));
            m_panel->show();
        } else {
            shrinkBetweenFrames();
        }
    }
    if (p == Presentation::Chat && !wasChat)
        focusComposer();
}

void PanelController::shrinkBetweenFrames()
{
    // A frame drawn for the large window but shown after the shrink would be shown from the
    // pill's corner: the window shrinks only while no frame is on its way to the screen.
    if (!m_panel->isExposed() || m_frames->idle()) {
        setPanelFrame(m_model.panelFrame(m_model.panelSize()));
        return;
    }
    m_shrink = connect(m_frames.get(), &FrameTracker::frameShown, this, [this] {
        if (!m_frames->idle())
            return;
        disconnect(std::exchange(m_shrink, {}));
        m_shrinkDeadline.cancel();
        setPanelFrame(m_model.panelFrame(m_model.panelSize()));
    });
    // A frame without changes is not drawn and never shown: the next one is.
    m_panel->update();
    // Should the frames never let up, the window shrinks all the same.
    m_shrinkDeadline = m_clock.schedule(restingSettle, [this] {
        disconnect(std::exchange(m_shrink, {}));
        setPanelFrame(m_model.panelFrame(m_model.panelSize()));
    });
}

void PanelController::cancelSettle()
{
    m_settle.cancel();
    m_shrinkDeadline.cancel();
    disconnect(std::exchange(m_shrink, {}));
}

QWindow* PanelController::signInWindow()
{
    if (m_windows->fullAppShown())
        return m_windows->fullApp();
    return m_panel.get();
}

void PanelController::focusComposer()
{
    // While the tour runs it takes the open key, and its window keeps the keys; while a popup
    // or file panel of the page is open, it keeps them.
    if (m_model.isDragging() || m_model.onboarding() || m_model.webChat().hasModal())
        return;
    // In the window presentation the member types in the full-app window; the panel is then
    // only the pill, which never takes the keys.
    QQuickWindow* window = m_model.presentation() == Presentation::Window && m_windows->fullApp()
                               ? m_windows->fullApp()
                               : m_panel.get();
    if (window != m_panel.get())
        window->raise();
    m_focus->askForKeyboard(*window);
    // The keys go to the page where the chat's view shows; a view parked elsewhere keeps none.
    if (WebChatState* chat = m_model.webChat().viewState()) {
        if (QQuickItem* view = chat->webView(); view && view->window() == window)
            view->forceActiveFocus();
    }
    m_model.webChat().open(true);
}

void PanelController::modalChanged(bool open)
{
    if (open) {
        m_shortcut->setEscape(false);
        m_backdrop->hideBackdrop(true);
        return;
    }
    const bool shown = NotchModel::isOpen(m_model.presentation());
    m_shortcut->setEscape(shown && !m_viewPopup);
    if (shown)
        showBackdrop();
}

void PanelController::viewPopupChanged()
{
    // Taken from the desktop, Escape would never reach the popup: the first one would close the
    // chat under it. Released, it reaches the panel, which holds the keys, and closes the popup
    // (escapeIn); the popup gone, Escape is taken again.
    if (m_shutDown)
        return;
    const bool popup = popupHasFocus(*m_panel);
    if (popup == m_viewPopup)
        return;
    m_viewPopup = popup;
    m_shortcut->setEscape(NotchModel::isOpen(m_model.presentation()) &&
                          !m_model.webChat().hasModal() && !m_viewPopup);
}

void PanelController::refreshGeometry(bool preferPointerScreen)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* chosen = nullptr;
    if (const std::optional<QString> saved = m_settings.string(DockPreference::screen)) {
        for (QScreen* screen : screens) {
            if (screen->name() == *saved) {
                chosen = screen;
                break;
            }
        }
    }
    if (!chosen && preferPointerScreen) {
        const QPoint pointer = QCursor::pos();
        for (QScreen* screen : screens) {
            if (screen->geometry().contains(pointer)) {
                chosen = screen;
                break;
            }
        }
    }
    // Linux screens have no camera housing, so the notched-screen step never applies.
    if (!chosen)
        chosen = QGuiApplication::primaryScreen();
    if (!chosen)
        return;
    m_model.setGeometry(DesktopScreens::geometryOf(*chosen));
}

QRect PanelController::desktopFrame(const QRectF& frame) const
{
    return DesktopScreens::desktopFrame(frame);
}

void PanelController::setPanelFrame(const QRectF& frame)
{
    const QRect target = desktopFrame(frame);
    const QRect from = m_panel->geometry();
    if (from == target)
        return;
    if (m_mask)
        m_mask->windowMoving(from, target);
    m_panel->setGeometry(target);
    if (m_mask)
        m_mask->windowMoved(from, target);
    panelFrameChanged();
}

void PanelController::panelFrameChanged()
{
    m_viewState.setOfferedSize(m_panel->size());
}

QPainterPath PanelController::outline() const
{
    if (!m_panelItem && m_panel->rootObject())
        m_panelItem = m_panel->rootObject()->findChild<QQuickItem*>(QStringLiteral("panel"));
    const QQuickItem* item = m_panelItem;
    if (!item)
        return {};
    const NotchSilhouette shape{m_model.dockEdge(), m_viewState.neckWidth(),
                                m_viewState.topInset()};
    return shape.path(item->size()).translated(item->position());
}

QRegion PanelController::maskRegion() const
{
    return m_mask ? m_mask->region() : QRegion();
}

// -- Backdrop and the windows above it -----------------------------------------------------------

void PanelController::showBackdrop()
{
    m_backdrop->showBackdrop(m_panel.get());
    m_focus->raiseAboveBackdrop();
}

// -- Docking by drag
// -------------------------------------------------------------------------------

void PanelController::watchDocking()
{
    connect(m_docking.get(), &PanelDocking::started, this, [this] {
        cancelSettle();
        m_backdrop->hideBackdrop(NotchModel::isOpen(m_model.presentation()));
    });
    connect(m_docking.get(), &PanelDocking::ended, this, [this] {
        if (!NotchModel::isOpen(m_model.presentation()))
            return;
        showBackdrop();
        // A drag that began before the covers showed cancelled the panel's wait for them.
        m_focus->stopWaitingForCovers();
    });
    connect(m_docking.get(), &PanelDocking::previewRaised, m_windows.get(),
            &SecondaryWindows::raiseAppearance);
    connect(m_docking.get(), &PanelDocking::settled, this, &PanelController::panelFrameChanged);
    connect(m_docking.get(), &PanelDocking::moving, this,
            [this](const QRect& from, const QRect& to) {
                if (m_mask)
                    m_mask->windowMoving(from, to);
            });
    connect(m_docking.get(), &PanelDocking::moved, this,
            [this](const QRect& from, const QRect& to) {
                if (m_mask)
                    m_mask->windowMoved(from, to);
            });
}

// -- Secondary windows -------------------------------------------------------------------------

void PanelController::showAbout()
{
    m_model.closeChat();
    m_backdrop->hideBackdrop();
    m_windows->showAbout();
}

void PanelController::showAppearance()
{
    m_windows->showAppearance();
}

void PanelController::secondaryWindowClosed(QWindow* window)
{
    if (window == m_windows->fullApp() && m_model.presentation() == Presentation::Window)
        m_model.closeChat();
    else if (window == m_windows->about() && NotchModel::isOpen(m_model.presentation()))
        showBackdrop();
}

void PanelController::bringToFront(QWindow* window)
{
    window->raise();
    window->requestActivate();
}

QWindow* PanelController::showOnboardingWindow(NotchModel& model, Onboarding& tour)
{
    const bool managed = m_focus->windowManagerRunning();
    OnboardingWindow* window =
        OnboardingWindow::make(model, tour, m_clock, m_panel.get(), m_compositing(), managed);
    if (!window)
        return nullptr;
    if (managed)
        m_focus->followTour(*window);
    // A window that bypasses the window manager gets keys only once it asks for them.
    window->show();
    window->raise();
    window->requestActivate();
    return window;
}

void PanelController::fadeOnboardingWindow(QWindow* window)
{
    OnboardingWindow::fade(window);
}

// -- The desktop ---------------------------------------------------------------------------------

void PanelController::watchScreens()
{
    auto* app = qGuiApp;
    m_observers << connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        screenParametersChanged();
    });
    // Queued: while the signal runs, the leaving screen is still listed.
    m_observers << connect(
        app, &QGuiApplication::screenRemoved, this, [this] { screenParametersChanged(); },
        Qt::QueuedConnection);
    m_observers << connect(app, &QGuiApplication::primaryScreenChanged, this,
                           [this](QScreen*) { screenParametersChanged(); });
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    m_observers << connect(app, &QGuiApplication::applicationStateChanged, this,
                           [this](Qt::ApplicationState state) {
                               if (state == Qt::ApplicationActive)
                                   checkHealth();
                           });
}

void PanelController::watchScreen(QScreen* screen)
{
    m_observers << connect(screen, &QScreen::geometryChanged, this,
                           [this] { screenParametersChanged(); });
    m_observers << connect(screen, &QScreen::availableGeometryChanged, this,
                           [this] { screenParametersChanged(); });
}

void PanelController::watchSession(SessionWatcher& session)
{
    m_observers << connect(&session, &SessionWatcher::goingToSleep, this,
                           &PanelController::closeChat);
    m_observers << connect(&session, &SessionWatcher::locked, this, &PanelController::closeChat);
    m_observers << connect(&session, &SessionWatcher::wokeUp, this, &PanelController::wake);
    m_observers << connect(&session, &SessionWatcher::unlocked, this,
                           &PanelController::checkHealth);
}

void PanelController::closeChat()
{
    if (!m_shutDown)
        m_model.closeChat();
}

void PanelController::wake()
{
    if (m_shutDown)
        return;
    // First what fell due asleep (the acknowledgement gives the message back, the back-off
    // reconnects), then the check of whatever connection that leaves.
    m_clock.wake();
    checkHealth();
}

void PanelController::checkHealth()
{
    if (m_shutDown)
        return;
    if (RorUdad::LiveConversation* conversation = m_model.session().conversation())
        conversation->checkHealth();
}

void PanelController::screenParametersChanged()
{
    if (m_shutDown)
        return;
    m_model.closeChat();
    m_backdrop->teardown();
    cancelSettle();
    refreshGeometry(false);
    setPanelFrame(m_model.panelFrame(m_model.panelSize()));
}

bool PanelController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched != m_panel.get() && !m_shutDown) {
        if (auto* window = qobject_cast<QWindow*>(watched))
            secondaryWindowClosed(window);
        return false;
    }
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        auto* window = qobject_cast<QQuickWindow*>(watched);
        return window && (window == m_panel.get() || window == m_windows->fullApp()) &&
               escapeIn(*window);
    }
    if (watched != m_panel.get())
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::RightButton && m_model.presentation() == Presentation::Resting &&
            !(m_trayAvailable && m_trayAvailable())) {
            emit contextMenuRequested(press->globalPosition().toPoint());
            return true;
        }
        if (press->button() != Qt::LeftButton || !NotchModel::isOpen(m_model.presentation()))
            return false;
        const QRect content = desktopFrame(m_model.panelFrame(m_model.panelSize()));
        // A click in the open panel is its own (the focus asks for the keyboard again).
        if (content.contains(press->globalPosition().toPoint()))
            return false;
        m_model.closeChat();
        return true;
    }
    return false;
}

bool PanelController::escapeIn(const QQuickWindow& window)
{
    // A popup or file panel of the page keeps Escape, and so does a popup of the view itself
    // (the appearance popover), which Escape closes.
    if (m_model.presentation() == Presentation::Resting || m_model.webChat().hasModal() ||
        popupHasFocus(window))
        return false;
    m_model.escapePressed();
    return true;
}

void PanelController::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_focus->shutdown();
    m_backdrop->teardown();
    m_model.tearDown();
    m_windows->closeAll();
    cancelSettle();
    m_docking->close();
    m_shortcut->stop();
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    for (const QMetaObject::Connection& observer : std::as_const(m_observers))
        disconnect(observer);
    m_observers.clear();
    m_panel->close();
}

} // namespace VorlaShell
