#pragma once

#include <QtGlobal>

#include <optional>

namespace VorlaShell {

// The desktop's active window as the window manager announces it (_NET_ACTIVE_WINDOW on the
// X11 root window), so the panel can hand activation back to the program that was in front.
// Without X11 or a window manager that keeps the property there is nothing to read.
class ActiveWindow {
public:
    ActiveWindow() = delete;

    // The active window, when it belongs to another program.
    static std::optional<quint32> foreign();
    // Asks the window manager to activate `window`.
    static void activate(quint32 window);
};

} // namespace VorlaShell
