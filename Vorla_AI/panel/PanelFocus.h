#pragma once

#include "model/NotchModel.h"

#include "time/Clock.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QQuickView;
class QWindow;

namespace VorlaShell {

class ActiveWindowSource;
class DesktopBackdrop;
class PanelDocking;
class SecondaryWindows;

// The panel's standing with the window manager, an X11 one or a Wayland compositor's through
// XWayland, and the keyboard it hands out. Where a window manager runs, the panel is one of its
// windows from the start and stays one, resting or open: its native window is never made again,
// so a hold or an open never moves the keyboard between windows of the program's (which
// XWayland reports as the held keys let go and pressed again). Resting, it takes no keyboard;
// open, it stacks above its covers, asks for the keyboard, and closes the chat when the
// activation moves to another program. Under a window manager that activates every ordinary
// window it maps, the open chat is one, and the pill and the listening view a tool window: the
// panel maps again (hidden and shown, not made again) when the chat opens and when it goes, never
// during a hold. Without a window manager the panel stays outside any, and
// hands back the keyboard it took when it rests. It also keeps the windows outside the window
// manager stacked above the backdrop, and gives the activation back to the program that had it
// when the panel returns to rest. Made and driven by the panel controller, which owns it; main
// thread only.
class PanelFocus final : public QObject {
    Q_OBJECT
public:
    // How long a keyboard loss of the managed panel waits for the window manager to say
    // where the activation went.
    static constexpr VorlaCore::Clock::Duration activationCheck{200};

    // Without a window manager, the panel stays outside any, which lets it sit wherever it is
    // put.
    static constexpr Qt::WindowFlags unmanagedFlags =
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
        Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint;
    // With one, it is an ordinary top-level window of the window manager, above the others: one
    // that it focuses and places where asked (some place tool windows themselves and never
    // focus them).
    static constexpr Qt::WindowFlags managedFlags = Qt::Window | Qt::FramelessWindowHint |
                                                    Qt::WindowStaysOnTopHint |
                                                    Qt::NoDropShadowWindowHint;
    // The panel's flags at rest, on the desktop `activeWindow` describes. A window manager that
    // activates every ordinary window it maps gets a tool window, which it never activates.
    static Qt::WindowFlags restingFlags(const ActiveWindowSource& activeWindow);

    // What the focus reads of the panel it serves; every part must outlive this object.
    struct Panel {
        QQuickView& window;
        NotchModel& model;
        DesktopBackdrop& backdrop;
        PanelDocking& docking;
        SecondaryWindows& windows;
        // Whether the latest presentation still waits for its settle step.
        std::function<bool()> settling;
        // Whether a compositing manager runs on the display.
        std::function<bool()> compositing;
    };

    // The panel's window must be at rest, with restingFlags(), and not yet shown. Starts following
    // the application's focus and the clicks that ask for the keyboard again.
    PanelFocus(Panel panel, VorlaCore::Clock& clock, ActiveWindowSource& activeWindow,
               QObject* parent = nullptr);
    ~PanelFocus() override;

    // Whether a window manager hands out the activation.
    bool windowManagerRunning() const;
    // The panel is a window of the window manager; see PanelController::isManaged().
    bool isManaged() const { return m_managed; }
    // Asks the window manager for the keyboard for `window`.
    void askForKeyboard(QWindow& window);

    // The panel opens from rest or from the window presentation: the other program's window
    // that is active now gets the activation back when the panel returns to rest.
    void rememberPriorWindow();
    // The panel shows `presentation`: open, it may take the keyboard, and it goes above its
    // covers once they show where they are still on their way; at rest it takes none.
    void presented(NotchModel::Presentation presentation);
    // Puts the panel on top: of the windows outside the window manager, or of its layer.
    void raise();
    // The panel, which had the keyboard, went back to rest.
    void returnActivation();
    // Once the resting panel's content closed: whether it still has the keyboard that no
    // request could give back, so that it must be hidden for a moment to hand it on.
    bool hideToHandBack();
    // The open panel waits for its covers no longer (they never showed, or a drag hid them),
    // and goes on top now.
    void stopWaitingForCovers();
    // A new presentation begins: the wait of the last one for its covers ends unanswered.
    void cancelWait();
    // Windows outside the window manager stack in the order they are raised: the dock
    // preview and the appearance window go back above the backdrop.
    void raiseAboveBackdrop();
    // The tour's window asks for the keyboard whenever it shows.
    void followTour(QWindow& window);
    // Stops everything; a second call does nothing.
    void shutdown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusWindowChanged(QWindow* focus);
    void checkActivation();
    bool keepsChatOpen() const;

    Panel m_panel;
    VorlaCore::Clock& m_clock;
    ActiveWindowSource& m_activeWindow;
    VorlaCore::TimerHandle m_activationCheck;
    // The open panel waits for its covers to show, then goes above them.
    QMetaObject::Connection m_coversShown;
    QMetaObject::Connection m_focusObserver;
    // The other program's window that was active when the panel last opened from rest.
    std::optional<quint32> m_priorWindow;
    QPointer<QWindow> m_lastFocus;
    bool m_managed = false;
    // The window manager activates every ordinary window it maps: the panel is a tool window
    // but for the chat, and maps again (the same native window) to change kind.
    bool m_remaps = false;
    bool m_hideToHandBack = false;
    bool m_shutDown = false;
};

} // namespace VorlaShell
