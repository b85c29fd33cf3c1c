#include "platform/X11ActiveWindow.h"

#include "platform/X11WindowManager.h"
#include "platform/Xcb.h"

#include <unistd.h>

namespace VorlaShell {

namespace {

// The first 32-bit value of a window's property, when it has one.
std::optional<quint32> cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                xcb_atom_t type)
{
    const XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const quint32*>(xcb_get_property_value(reply.get()));
}

// The window with the X input focus, when one has it (not none, nor the pointer's window).
std::optional<quint32> inputFocus(xcb_connection_t* c)
{
    const XcbReply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!reply || reply->focus == XCB_NONE || reply->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return std::nullopt;
    return quint32(reply->focus);
}

// Moves the X input focus and returns once the server has done it: the server orders requests
// per connection only, so whoever asks next on another connection (the toolkit's own, another
// program's) sees the new focus. The window may have gone meanwhile (BadMatch, BadWindow):
// then the focus stays where it was.
void setInputFocus(xcb_connection_t* c, uint8_t revertTo, xcb_window_t window)
{
    const XcbReply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_set_input_focus_checked(c, revertTo, window, XCB_CURRENT_TIME)));
}

} // namespace

std::optional<quint32> X11ActiveWindow::current() const
{
    xcb_connection_t* c = Xcb::connection();
    if (!c)
        return std::nullopt;
    const std::optional<quint32> window =
        cardinal(c, Xcb::rootWindow(c), Xcb::atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (!window || *window == XCB_NONE)
        return std::nullopt;
    return window;
}

std::optional<quint32> X11ActiveWindow::foreign() const
{
    xcb_connection_t* c = Xcb::connection();
    const std::optional<quint32> active = current();
    if (!c || !active)
        return std::nullopt;
    // A window of this process is not another program.
    const std::optional<quint32> pid =
        cardinal(c, *active, Xcb::atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
    if (pid && *pid == quint32(getpid()))
        return std::nullopt;
    return active;
}

void X11ActiveWindow::activate(quint32 window)
{
    // Source 2: a pager.
    X11WindowManager::ask(window, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0});
}

void X11ActiveWindow::raise(quint32 window)
{
    // Source 2: a pager; no sibling: above every window of its layer.
    X11WindowManager::ask(window, "_NET_RESTACK_WINDOW",
                          {2, XCB_WINDOW_NONE, XCB_STACK_MODE_ABOVE});
}

void X11ActiveWindow::releaseKeyboard(quint32 window)
{
    xcb_connection_t* c = Xcb::connection();
    if (!c || inputFocus(c) != window)
        return;
    // Nothing moves the keyboard on its own without a window manager: left alone, it stays
    // with the window that took it. X's own default, the pointer's window, takes it back.
    setInputFocus(c, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT);
}

void X11ActiveWindow::takeKeyboard(quint32 window)
{
    xcb_connection_t* c = Xcb::connection();
    if (!c)
        return;
    // The focus cannot go to a window that is not viewable (BadMatch).
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return;
    setInputFocus(c, XCB_INPUT_FOCUS_PARENT, window);
}

std::optional<quint32> X11ActiveWindow::keyboardWindow() const
{
    xcb_connection_t* c = Xcb::connection();
    return c ? inputFocus(c) : std::nullopt;
}

bool X11ActiveWindow::windowManagerRunning() const
{
    return X11WindowManager::running();
}

bool X11ActiveWindow::activatesWhatItMaps() const
{
    return X11WindowManager::running() && !X11WindowManager::honoursUserTime();
}

} // namespace VorlaShell
