#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <array>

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
// Asks the window manager to keep `window`, one it manages and shows, above the others and as
// keepAsPanel() does. What keepAsPanel() writes holds only where the window manager reads it as
// it maps the window: one that takes in the window's last hiding only after it was shown again
// (mutter under Wayland) drops it then. Called after each time the window is shown.
void askToKeepAsPanel(QWindow* window);
// Sends the window manager the client message `message` about `window`, with `data`, through
// the root window: how a window it manages asks it for a change.
void ask(quint32 window, QByteArrayView message, std::array<quint32, 4> data);

} // namespace VorlaShell::X11WindowManager
