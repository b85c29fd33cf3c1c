#include "platform/X11WindowManager.h"

#include "platform/Xcb.h"

#include <QWindow>

#include <algorithm>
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

bool honoursUserTime()
{
    xcb_connection_t* c = Xcb::connection();
    if (!c)
        return false;
    const xcb_atom_t supported = Xcb::atom(c, "_NET_SUPPORTED", true);
    const xcb_atom_t userTime = Xcb::atom(c, "_NET_WM_USER_TIME", true);
    if (supported == XCB_ATOM_NONE || userTime == XCB_ATOM_NONE)
        return false;
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, Xcb::rootWindow(c), supported, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, userTime) != atoms + count;
}

namespace {

template <std::size_t N>
void setStates(QWindow* window, const std::array<const char*, N>& names)
{
    xcb_connection_t* c = Xcb::connection();
    if (!c || !window)
        return;
    const xcb_atom_t state = Xcb::atom(c, "_NET_WM_STATE");
    std::array<xcb_atom_t, N> states{};
    for (std::size_t i = 0; i < N; ++i)
        states[i] = Xcb::atom(c, names[i]);
    if (state == XCB_ATOM_NONE ||
        std::find(states.cbegin(), states.cend(), XCB_ATOM_NONE) != states.cend())
        return;
    // Qt adds its own states to these when it maps the window.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), state,
                        XCB_ATOM_ATOM, 32, uint32_t(states.size()), states.data());
    xcb_flush(c);
}

} // namespace

void keepOffTaskbar(QWindow* window)
{
    // kwin keeps its window switcher apart from the taskbar: a window it offers there takes
    // Alt+Tab's activation (a cover of the open chat's did, and the keys stayed in the chat).
    setStates(window, std::array{"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                                 "_KDE_NET_WM_STATE_SKIP_SWITCHER"});
}

void keepAsPanel(QWindow* window)
{
    setStates(window, std::array{"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                                 "_KDE_NET_WM_STATE_SKIP_SWITCHER", "_NET_WM_STATE_STICKY"});
    xcb_connection_t* c = Xcb::connection();
    if (!c || !window)
        return;
    const xcb_atom_t desktop = Xcb::atom(c, "_NET_WM_DESKTOP");
    if (desktop == XCB_ATOM_NONE)
        return;
    // Every workspace.
    const uint32_t all = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), desktop,
                        XCB_ATOM_CARDINAL, 32, 1, &all);
    xcb_flush(c);
}

void askToKeepAsPanel(QWindow* window)
{
    xcb_connection_t* c = Xcb::connection();
    if (!c || !window)
        return;
    const auto id = quint32(window->winId());
    // Two states a message, each added by the application itself.
    constexpr quint32 add = 1;
    constexpr quint32 application = 1;
    const auto state = [c](const char* name) { return quint32(Xcb::atom(c, name)); };
    ask(id, "_NET_WM_STATE",
        {add, state("_NET_WM_STATE_ABOVE"), state("_NET_WM_STATE_STICKY"), application});
    ask(id, "_NET_WM_STATE",
        {add, state("_NET_WM_STATE_SKIP_TASKBAR"), state("_NET_WM_STATE_SKIP_PAGER"), application});
    ask(id, "_NET_WM_STATE", {add, state("_KDE_NET_WM_STATE_SKIP_SWITCHER"), 0, application});
    // Every workspace.
    ask(id, "_NET_WM_DESKTOP", {0xFFFFFFFF, application, 0, 0});
}

void ask(quint32 window, QByteArrayView message, std::array<quint32, 4> data)
{
    xcb_connection_t* c = Xcb::connection();
    if (!c)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Xcb::atom(c, message);
    for (std::size_t i = 0; i < data.size(); ++i)
        event.data.data32[i] = data[i];
    xcb_send_event(c, 0, Xcb::rootWindow(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

} // namespace VorlaShell::X11WindowManager
