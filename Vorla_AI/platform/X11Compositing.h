#pragma once

#include <QString>
#include <QWindow>

#include <optional>

namespace VorlaShell::X11Compositing {

// The one answer to "does a compositor draw the desktop?", which decides whether a translucent
// window shows what lies below it or black. On X11: whether a compositing manager owns
// _NET_WM_CM_S0. Off X11 (Wayland, the offscreen platform) the platform composites its windows
// itself: yes.
bool compositorRunning();

// The X11 facts the desktop backdrop depends on. Off X11 every answer is "no".

// Whether the root window's _NET_SUPPORTED lists `atomName`.
bool supports(const QString& atomName);
// Asks the compositor to blur what lies behind the whole of `window`.
void requestBlurBehind(QWindow* window);
// Keeps what `window` shows where it is on the screen when the window is moved and resized in
// one step (static bit gravity), until the window draws its next frame; otherwise the old
// picture is shown from the new top left corner for a frame.
void keepContentInPlace(QWindow* window);
// The number of 32-bit items of a window's property, or nothing when it is not set.
std::optional<int> propertyLength(QWindow* window, const QString& atomName);

inline constexpr char blurBehindAtom[] = "_KDE_NET_WM_BLUR_BEHIND_REGION";

} // namespace VorlaShell::X11Compositing
