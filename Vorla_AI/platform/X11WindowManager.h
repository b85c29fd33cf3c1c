#pragma once

class QWindow;

namespace VorlaShell::X11WindowManager {

// The X11 window manager's part in where the program's windows go and which one has the keys.
// Off X11 there is no window manager to ask: every answer is "no", and nothing is changed.

// Whether a window manager runs on the display (its _NET_SUPPORTING_WM_CHECK window names
// itself). It then places and stacks the windows it manages, and it alone hands out the
// keyboard: under a Wayland compositor a window that bypasses it never gets the keys.
bool running();
// Keeps `window`, one the window manager manages, out of the taskbar and the pager. Called
// between creating the native window and showing it.
void keepOffTaskbar(QWindow* window);

} // namespace VorlaShell::X11WindowManager
