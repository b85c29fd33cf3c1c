#include "platform/X11WindowManager.h"

#include "platform/Xcb.h"

#include <QWindow>

#include <array>
#include <optional>

namespace VorlaShell::X11WindowManager {

namespace {

// The window a window's _NET_SUPPORTING_WM_CHECK names, when it names one.
std::optional<xcb_window_t> checkWindow(xcb_connection_t* c, xcb_window_t window, xcb_atom_t check)
{
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_WINDOW ||
        xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

} // namespace

bool running()
{
    xcb_connection_t* c = Xcb::connection();
    if (!c)
        return false;
    const xcb_atom_t check = Xcb::atom(c, "_NET_SUPPORTING_WM_CHECK", true);
    if (check == XCB_ATOM_NONE)
        return false;
    // A window manager that went away leaves the root's property naming a window that is
    // gone, or that no longer names itself.
    const std::optional<xcb_window_t> named = checkWindow(c, Xcb::rootWindow(c), check);
    return named && *named != XCB_WINDOW_NONE && checkWindow(c, *named, check) == named;
}

void keepOffTaskbar(QWindow* window)
{
    xcb_connection_t* c = Xcb::connection();
    if (!c || !window)
        return;
    const xcb_atom_t state = Xcb::atom(c, "_NET_WM_STATE");
    const std::array<xcb_atom_t, 2> skip{Xcb::atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                         Xcb::atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    if (state == XCB_ATOM_NONE || skip[0] == XCB_ATOM_NONE || skip[1] == XCB_ATOM_NONE)
        return;
    // Qt adds its own states to these when it maps the window.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), state,
                        XCB_ATOM_ATOM, 32, uint32_t(skip.size()), skip.data());
    xcb_flush(c);
}

} // namespace VorlaShell::X11WindowManager
