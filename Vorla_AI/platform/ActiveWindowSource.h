#pragma once

#include <QtGlobal>

#include <optional>

namespace VorlaShell {

// The desktop's active window, so the panel can hand activation back to the program that was in
// front before it opened, and ask for it when it needs the keyboard. Windows are the desktop's
// ids.
class ActiveWindowSource {
public:
    virtual ~ActiveWindowSource() = default;

    // The active window, whichever program's; none when no X window is active (under a
    // Wayland compositor, a native window is).
    virtual std::optional<quint32> current() const = 0;
    // The active window, when it belongs to another program.
    virtual std::optional<quint32> foreign() const = 0;
    // Asks the desktop to activate `window`, another program's or one of ours.
    virtual void activate(quint32 window) = 0;
    // Asks the window manager to stack `window`, one of ours that it manages, above the others
    // of its layer, as a pager would (the request window managers follow without their
    // focus-stealing rules).
    virtual void raise(quint32 window) = 0;
    // `window`, one of ours outside any window manager, gives up the keyboard it may hold: it
    // goes to whatever window the pointer is over.
    virtual void releaseKeyboard(quint32 window) = 0;
    // `window`, one of ours outside any window manager, takes the keyboard, when it is shown.
    virtual void takeKeyboard(quint32 window) = 0;
    // The window that has the keyboard, whichever program's; none when it goes to the pointer's
    // window or nowhere.
    virtual std::optional<quint32> keyboardWindow() const = 0;
    // Whether a window manager hands out the activation: then only the windows it manages can
    // have the keyboard (under a Wayland compositor, the only road to it).
    virtual bool windowManagerRunning() const = 0;
    // Whether that window manager activates every ordinary window it maps, whatever the window
    // asks (it reads no user time): it then gives the keyboard only to ordinary windows, and
    // only as it maps them.
    virtual bool activatesWhatItMaps() const = 0;
};

} // namespace VorlaShell
