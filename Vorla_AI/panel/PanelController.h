#pragma once

#include "model/NotchModel.h"
#include "panel/NotchViewState.h"
#include "panel/PanelAnnouncements.h"
#include "panel/PanelFocus.h"
#include "platform/X11Compositing.h"
#include "shortcuts/GlobalShortcut.h"

#include "time/Clock.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QRegion>

#include <functional>
#include <memory>

class QPainterPath;
class QPoint;
class QQmlEngine;
class QQuickItem;
class QQuickView;
class QQuickWindow;
class QScreen;
class QWindow;

namespace VorlaCore {
class Settings;
}

namespace VorlaShell {

class ActiveWindowSource;
class DesktopBackdrop;
class FrameTracker;
class KeyboardBackend;
class PanelDocking;
class PanelMask;
class SecondaryWindows;
class SessionWatcher;

// The one object that presents the panel. It owns the panel window that hosts NotchView.qml,
// the global hot keys, the desktop backdrop, the docking drag, the secondary windows and the
// panel's focus with the window manager (PanelFocus), and follows the screens and the
// session's sleep and lock. It answers the model's panel requests: asked for a presentation,
// it arranges the panel and writes the presentation back. Main thread only.
class PanelController final : public QObject, public PanelRequests {
    Q_OBJECT
public:
    static constexpr VorlaCore::Clock::Duration restingSettle{240};
    static constexpr VorlaCore::Clock::Duration openSettle{460};
    // How long a keyboard loss of the managed panel waits for the window manager to say
    // where the activation went.
    static constexpr VorlaCore::Clock::Duration activationCheck = PanelFocus::activationCheck;

    // Whether the panel masks itself to its content: true when `Auto` finds no compositing
    // manager on the X11 display, where clear pixels would show black.
    enum class Masking { Auto, Always, Never };

    // The desktop the panel listens to and acts on.
    struct Desktop {
        KeyboardBackend& keyboard;
        SessionWatcher& session;
        ActiveWindowSource& activeWindow;
        // Whether a tray host shows the status item.
        std::function<bool()> trayAvailable = &PanelController::systemTrayAvailable;
        // Whether a compositing manager draws the desktop.
        std::function<bool()> compositing = &X11Compositing::compositorRunning;
    };
    static bool systemTrayAvailable();

    // The model, clock, settings and desktop must outlive the controller. Builds the panel
    // window, installs itself as the model's panel requests, starts the hot keys and shows the
    // panel at rest. The panel uses `engine` when given (it must outlive the controller), its
    // own otherwise.
    PanelController(NotchModel& model, VorlaCore::Clock& clock, VorlaCore::Settings& settings,
                    Desktop desktop, Masking masking = Masking::Auto, QQmlEngine* engine = nullptr,
                    QObject* parent = nullptr);
    ~PanelController() override;

    // -- PanelRequests ----------------------------------------------------------------------
    void present(NotchModel::Presentation presentation) override;
    QWindow* signInWindow() override;
    void focusComposer() override;
    void showAbout() override;
    void bringToFront(QWindow* window) override;
    QWindow* showOnboardingWindow(NotchModel& model, Onboarding& tour) override;
    void fadeOnboardingWindow(QWindow* window) override;

    // The tray's Appearance item and its shortcut.
    void showAppearance();

    // Picks the panel's screen and stores its geometry in the model.
    void refreshGeometry(bool preferPointerScreen);
    // The screens changed: the chat closes and the pill moves to the chosen screen.
    void screenParametersChanged();
    // Tears everything down at termination; a second call does nothing.
    void shutdown();

    QQuickWindow* panel() const;
    NotchViewState& viewState() { return m_viewState; }
    GlobalShortcut& shortcut() { return *m_shortcut; }
    DesktopBackdrop& backdrop() { return *m_backdrop; }
    PanelDocking& docking() { return *m_docking; }
    SecondaryWindows& windows() { return *m_windows; }
    // The settle step of the latest presentation is waiting on the clock.
    bool isSettling() const { return m_settle.isPending() || m_shrinkDeadline.isPending(); }
    // The panel's frame in Qt's desktop coordinates for a y-up frame of the model.
    QRect desktopFrame(const QRectF& frame) const;
    bool masked() const { return m_mask != nullptr; }
    // The panel is a window of the window manager, resting and open, wherever one runs: its
    // native window is made once. Without one it stays outside any.
    bool isManaged() const { return m_focus->isManaged(); }
    // The window's mask, in its own coordinates; empty when it has none.
    QRegion maskRegion() const;

signals:
    // A context click on the pill where no tray shows the status menu: the menu belongs there.
    void contextMenuRequested(const QPoint& globalPosition);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void installShortcutCallbacks();
    // The desktop bound the open key, or none.
    void openKeyChanged();
    // The desktop bound the hold, or cannot pass it from every app.
    void holdKeyChanged();
    void watchScreens();
    void watchScreen(QScreen* screen);
    // Sleep and lock close the chat; waking runs what fell due asleep, and waking and
    // unlocking check the connection.
    void watchSession(SessionWatcher& session);
    void watchDocking();
    void closeChat();
    void wake();
    void checkHealth();
    void settle(NotchModel::Presentation presentation, bool wasChat);
    // Shrinks the window to the pill while no frame of the view is on its way to the screen.
    void shrinkBetweenFrames();
    void cancelSettle();
    void setPanelFrame(const QRectF& frame);
    // The panel's window took a new frame: the view follows.
    void panelFrameChanged();
    // The panel's outline now, in the window's coordinates.
    QPainterPath outline() const;
    // A popup or file panel of the web chat's page opened or closed.
    void modalChanged(bool open);
    // The keys moved inside the panel's view: into or out of a popup of its own.
    void viewPopupChanged();
    void showBackdrop();
    void secondaryWindowClosed(QWindow* window);
    // Escape in the panel or the full-app window: whether it was taken.
    bool escapeIn(const QQuickWindow& window);

    NotchModel& m_model;
    VorlaCore::Clock& m_clock;
    VorlaCore::Settings& m_settings;
    std::function<bool()> m_trayAvailable;
    std::function<bool()> m_compositing;
    NotchViewState m_viewState;
    PanelAnnouncements m_announcements;
    std::unique_ptr<QQuickView> m_panel;
    std::unique_ptr<GlobalShortcut> m_shortcut;
    std::unique_ptr<DesktopBackdrop> m_backdrop;
    std::unique_ptr<PanelDocking> m_docking;
    std::unique_ptr<SecondaryWindows> m_windows;
    std::unique_ptr<FrameTracker> m_frames;
    std::unique_ptr<PanelMask> m_mask;
    // Goes first: it reads the panel, the backdrop, the docking and the windows.
    std::unique_ptr<PanelFocus> m_focus;
    VorlaCore::TimerHandle m_settle;
    QMetaObject::Connection m_shrink;
    VorlaCore::TimerHandle m_shrinkDeadline;
    QList<QMetaObject::Connection> m_observers;
    // The view's item that holds the panel's current frame; found on first use.
    mutable QPointer<QQuickItem> m_panelItem;
    bool m_filtering = false;
    bool m_shutDown = false;
    // A popup of the panel's view (the appearance popover) holds the keys.
    bool m_viewPopup = false;
};

} // namespace VorlaShell
