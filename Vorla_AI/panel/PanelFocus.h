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
// XWayland, and the keyboard it hands out. At rest the pill stays outside the window manager;
// open, the panel becomes one of its windows once its covers show, asks it for the keyboard,
// and closes the chat when the activation moves to another program. It also keeps the windows
// outside the window manager stacked above the backdrop, and gives the activation back to the
// program that had it when the panel returns to rest. Made and driven by the panel controller,
// which owns it; main thread only.
class PanelFocus final : public QObject {
    Q_OBJECT
public:
    // How long a keyboard loss of the managed panel waits for the window manager to say
    // where the activation went.
    static constexpr VorlaCore::Clock::Duration activationCheck{200};

    // At rest the pill stays outside the window manager, which lets it sit wherever it is put.
    static constexpr Qt::WindowFlags restingFlags =
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
        Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint;
    // Open, it is an ordinary top-level window of the window manager, above the others: one
    // that it focuses and places where asked (some place tool windows themselves and never
    // focus them).
    static constexpr Qt::WindowFlags managedFlags = Qt::Window | Qt::FramelessWindowHint |
                                                    Qt::WindowStaysOnTopHint |
                                                    Qt::NoDropShadowWindowHint;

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

    // The panel's window must be at rest, with restingFlags. Starts following the
    // application's focus and the clicks that ask for the keyboard again.
    PanelFocus(Panel panel, VorlaCore::Clock& clock, ActiveWindowSource& activeWindow,
               QObject* parent = nullptr);
    ~PanelFocus() override;

    // Whether a window manager hands out the activation.
    bool windowManagerRunning() const;
    // The open panel is a window of the window manager; see PanelController::isManaged().
    bool isManaged() const { return m_managed; }
    // Makes the panel a window of the window manager, or takes it out again; only where a
    // window manager runs.
    void setManaged(bool managed);
    // Asks the window manager for the keyboard for `window`.
    void askForKeyboard(QWindow& window);

    // The panel opens from rest or from the window presentation: the other program's window
    // that is active now gets the activation back when the panel returns to rest.
    void rememberPriorWindow();
    // The panel shows `presentation`: open, it becomes the window manager's, once its covers
    // show where they are still on their way; at rest it leaves the window manager.
    void presented(NotchModel::Presentation presentation);
    // The panel, which had the keyboard, went back to rest.
    void returnActivation();
    // The open panel waits for its covers no longer (they never showed, or a drag hid them).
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
    // The open panel waits for its covers to show before it becomes the window manager's.
    QMetaObject::Connection m_coversShown;
    QMetaObject::Connection m_focusObserver;
    // The other program's window that was active when the panel last opened from rest.
    std::optional<quint32> m_priorWindow;
    QPointer<QWindow> m_lastFocus;
    bool m_managed = false;
    bool m_shutDown = false;
};

} // namespace VorlaShell
