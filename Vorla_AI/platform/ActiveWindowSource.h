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
    // Whether a window manager hands out the activation: then only the windows it manages can
    // have the keyboard (under a Wayland compositor, the only road to it).
    virtual bool windowManagerRunning() const = 0;
};

} // namespace VorlaShell
