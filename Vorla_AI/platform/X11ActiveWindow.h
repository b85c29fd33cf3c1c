#pragma once

#include "platform/ActiveWindowSource.h"

namespace VorlaShell {

// The active window as the window manager announces it: _NET_ACTIVE_WINDOW on the X11 root
// window, on the application's own connection. A window whose _NET_WM_PID is this process is
// not another program's. Without X11, or a window manager that keeps the property, there is
// nothing to read.
class X11ActiveWindow final : public ActiveWindowSource {
public:
    std::optional<quint32> current() const override;
    std::optional<quint32> foreign() const override;
    // A pager-like _NET_ACTIVE_WINDOW request to the root window, which window managers honour
    // without their focus-stealing rules.
    void activate(quint32 window) override;
    // A pager-like _NET_RESTACK_WINDOW request.
    void raise(quint32 window) override;
    // Moves the X input focus to the pointer's window, when `window` has it; done when it returns.
    void releaseKeyboard(quint32 window) override;
    // Moves the X input focus to `window` as of now, when it is viewable; done when it returns.
    void takeKeyboard(quint32 window) override;
    // The X input focus.
    std::optional<quint32> keyboardWindow() const override;
    bool windowManagerRunning() const override;
    bool activatesWhatItMaps() const override;
};

} // namespace VorlaShell
