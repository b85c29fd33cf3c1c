#include "panel/PanelFocus.h"

#include "backdrop/DesktopBackdrop.h"
#include "dock/DockPreview.h"
#include "panel/PanelDocking.h"
#include "panel/SecondaryWindows.h"
#include "platform/ActiveWindowSource.h"
#include "platform/DesktopScreens.h"
#include "platform/X11WindowManager.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickView>

#include <utility>

namespace VorlaShell {

Qt::WindowFlags PanelFocus::restingFlags(const ActiveWindowSource& activeWindow)
{
    if (!activeWindow.windowManagerRunning())
        return unmanagedFlags;
    const Qt::WindowFlags flags = managedFlags | Qt::WindowDoesNotAcceptFocus;
    return activeWindow.activatesWhatItMaps() ? (flags & ~Qt::WindowType_Mask) | Qt::Tool : flags;
}

PanelFocus::PanelFocus(Panel panel, VorlaCore::Clock& clock, ActiveWindowSource& activeWindow,
                       QObject* parent)
    : QObject(parent), m_panel(std::move(panel)), m_clock(clock), m_activeWindow(activeWindow),
      m_managed(activeWindow.windowManagerRunning()),
      m_remaps(m_managed && activeWindow.activatesWhatItMaps())
{
    QQuickView& window = m_panel.window;
    if (m_managed) {
        // Mapped with a user time of 0, which tells the window manager not to activate it: the
        // pill appears without taking the keyboard from the program in front.
        window.setProperty("_q_showWithoutActivating", true);
        X11WindowManager::keepAsPanel(&window);
    }
    m_focusObserver = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
                              &PanelFocus::focusWindowChanged);
    qApp->installEventFilter(this);
}

PanelFocus::~PanelFocus()
{
    shutdown();
}

bool PanelFocus::windowManagerRunning() const
{
    return m_activeWindow.windowManagerRunning();
}

void PanelFocus::askForKeyboard(QWindow& window)
{
    window.requestActivate();
    // A window manager may turn down an application's own request (focus stealing prevention),
    // but follows one made as a pager, the member's word; under a Wayland compositor it is the
    // only road to the keyboard. Without one, the toolkit's request carries the time of the
    // last event it saw, which X ignores once the panel gave the keyboard up after it.
    if (m_activeWindow.windowManagerRunning())
        m_activeWindow.activate(quint32(window.winId()));
    else
        m_activeWindow.takeKeyboard(quint32(window.winId()));
}

void PanelFocus::rememberPriorWindow()
{
    m_priorWindow = m_activeWindow.foreign();
}

void PanelFocus::presented(NotchModel::Presentation presentation)
{
    if (!m_managed || m_shutDown)
        return;
    // Resting, the pill never takes the keyboard (nor a click's activation); open, the panel may.
    const bool open = NotchModel::isOpen(presentation);
    QQuickView& window = m_panel.window;
    Qt::WindowFlags flags = window.flags();
    flags.setFlag(Qt::WindowDoesNotAcceptFocus, !open);
    // Such a window manager reads the kind as it maps the window: the chat maps as an ordinary
    // window, which it activates, and the pill maps back as a tool window, which hands the
    // keyboard on. The listening view keeps the kind it has, so a hold never maps anything.
    if (m_remaps && presentation != NotchModel::Presentation::Listening) {
        const Qt::WindowType kind =
            presentation == NotchModel::Presentation::Chat ? Qt::Window : Qt::Tool;
        if (window.flags().testFlag(Qt::Tool) != (kind == Qt::Tool)) {
            window.hide();
            flags = (flags & ~Qt::WindowType_Mask) | kind;
        }
    }
    window.setFlags(flags);
    // The toolkit rewrites the kind and hints of a shown window for the new flags, and asks
    // again for "above" alone.
    if (window.isVisible())
        X11WindowManager::askToKeepAsPanel(&window);
    if (!open)
        return;
    // Covers shown after the panel stack above it in its layer: once they show, it goes on top.
    if (!m_panel.backdrop.isExposed()) {
        m_coversShown = connect(&m_panel.backdrop, &DesktopBackdrop::exposed, this, [this] {
            disconnect(std::exchange(m_coversShown, {}));
            if (NotchModel::isOpen(m_panel.model.presentation()))
                raise();
        });
    }
}

void PanelFocus::raise()
{
    if (m_shutDown)
        return;
    // A window manager may turn an application's own raise into a request for attention.
    if (m_managed)
        m_activeWindow.raise(quint32(m_panel.window.winId()));
    else
        m_panel.window.raise();
}

void PanelFocus::returnActivation()
{
    // Activation goes back to the program that was in front before the panel opened. Without
    // a window manager nothing moves the keyboard: the pill would keep it, and the keys typed
    // next would reach the parked chat.
    if (!m_managed)
        m_activeWindow.releaseKeyboard(quint32(m_panel.window.winId()));
    if (m_priorWindow)
        m_activeWindow.activate(*m_priorWindow);
    // No X window to give it to (a native Wayland one was in front, or none): the window
    // manager hands the keyboard on by itself once the window that has it is hidden.
    m_hideToHandBack = m_managed && !m_remaps && !m_priorWindow;
}

bool PanelFocus::hideToHandBack()
{
    return std::exchange(m_hideToHandBack, false) && m_panel.window.isActive() && !m_shutDown;
}

void PanelFocus::stopWaitingForCovers()
{
    if (!m_coversShown)
        return;
    disconnect(std::exchange(m_coversShown, {}));
    raise();
}

void PanelFocus::cancelWait()
{
    m_hideToHandBack = false;
    disconnect(std::exchange(m_coversShown, {}));
}

void PanelFocus::raiseAboveBackdrop()
{
    // Windows outside the window manager stack in the order they are raised.
    if (DockPreview* preview = m_panel.docking.preview(); preview && preview->isVisible())
        preview->raise();
    m_panel.windows.raiseAppearance();
}

void PanelFocus::followTour(QWindow& window)
{
    // Shown, the tour asks for the keyboard as the open panel does.
    connect(
        &window, &QWindow::visibleChanged, this,
        [this, tour = QPointer<QWindow>(&window)](bool visible) {
            if (visible && tour && !m_shutDown)
                askForKeyboard(*tour);
        },
        Qt::QueuedConnection);
}

void PanelFocus::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    cancelWait();
    disconnect(std::exchange(m_focusObserver, {}));
    qApp->removeEventFilter(this);
}

bool PanelFocus::keepsChatOpen() const
{
    return !NotchModel::isOpen(m_panel.model.presentation()) ||
           m_panel.model.webChat().hasModal() || m_panel.docking.isDragging();
}

void PanelFocus::focusWindowChanged(QWindow* focus)
{
    const QPointer<QWindow> previous = std::exchange(m_lastFocus, focus);
    if (m_shutDown || previous != &m_panel.window || focus)
        return;
    // Activation moving to another program's window (Alt+Tab, a click on it) stands for a click
    // outside: without a compositor, where there is no backdrop to click, and wherever the
    // window manager gave the open panel the keyboard, since it moves it on its own.
    if (!m_managed && (!m_panel.backdrop.windows().isEmpty() || m_panel.compositing()))
        return;
    // While the panel opens the window manager may still move the activation about (the covers
    // and the panel's new window it maps); the settle asks for the keyboard afterwards.
    if (m_managed && m_panel.settling())
        return;
    if (keepsChatOpen())
        return;
    if (!m_managed) {
        // Only another program takes the keyboard here. The pill's own release leaves it to the
        // pointer's window, and the toolkit reports that loss late, maybe to a chat open again.
        const std::optional<quint32> holder = m_activeWindow.keyboardWindow();
        if (holder && *holder != quint32(m_panel.window.winId()))
            m_panel.model.closeChat();
        return;
    }
    // The toolkit may report the keyboard gone though the window manager keeps the panel
    // active (kwin, while the panel's new window replaces the old one), and announces the
    // active window only after the focus moved: only activation that moved to another
    // program, or to a native Wayland window, closes the chat.
    m_activationCheck = m_clock.schedule(activationCheck, [this] { checkActivation(); });
}

void PanelFocus::checkActivation()
{
    if (m_shutDown || m_lastFocus || keepsChatOpen())
        return;
    const std::optional<quint32> active = m_activeWindow.current();
    if (active && (*active == quint32(m_panel.window.winId()) || !m_activeWindow.foreign()))
        return;
    m_panel.model.closeChat();
}

bool PanelFocus::eventFilter(QObject* watched, QEvent* event)
{
    // A window manager drops the panel's states when it is hidden: they are written before
    // each map, and asked for once the window is mapped (the toolkit maps it after this event),
    // in case the window manager took in the hiding only after the writing.
    if (event->type() == QEvent::Show && watched == &m_panel.window && m_managed && !m_shutDown) {
        X11WindowManager::keepAsPanel(&m_panel.window);
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_shutDown && m_panel.window.isVisible())
                    X11WindowManager::askToKeepAsPanel(&m_panel.window);
            },
            Qt::QueuedConnection);
    }
    if (event->type() != QEvent::MouseButtonPress || m_shutDown)
        return false;
    NotchModel& model = m_panel.model;
    // Every click in the tour asks for the keyboard again, where the window manager hands it out.
    if (watched == model.onboardingWindow() && m_activeWindow.windowManagerRunning()) {
        askForKeyboard(*model.onboardingWindow());
        return false;
    }
    // Every click in the open panel asks for the keyboard again: the window manager may have
    // given it to another window meanwhile.
    if (watched != &m_panel.window || !m_managed)
        return false;
    const auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::LeftButton || !NotchModel::isOpen(model.presentation()))
        return false;
    const QRect content = DesktopScreens::desktopFrame(model.panelFrame(model.panelSize()));
    if (content.contains(press->globalPosition().toPoint()))
        askForKeyboard(m_panel.window);
    return false;
}

} // namespace VorlaShell
