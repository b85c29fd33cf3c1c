#pragma once

class QWindow;

namespace VorlaShell::X11WindowManager {

// The X11 window manager's part in where the program's windows go and which one has the keys.
// Off X11 there is no window manager to ask: every answer is "no", and nothing is changed.

// Whether a window manager runs on the display (its _NET_SUPPORTING_WM_CHECK window names
// itself). It then places and stacks the windows it manages, and it alone hands out the
// keyboard: under a Wayland compositor a window that bypasses it never gets the keys.
bool running();
// Whether the window manager reads _NET_WM_USER_TIME (it lists it in _NET_SUPPORTED), and so
// maps a window without activating it when asked. One that does not (weston's) activates every
// ordinary window it maps.
bool honoursUserTime();
// Keeps `window`, one the window manager manages, out of the taskbar, the pager and the window
// switcher. Called between creating the native window and showing it.
void keepOffTaskbar(QWindow* window);
// Keeps `window`, one the window manager manages, out of the taskbar, the pager and the window
// switcher and on every workspace, as a panel. Called before each time it is shown: a window
// manager drops these when the window is hidden.
void keepAsPanel(QWindow* window);

} // namespace VorlaShell::X11WindowManager
