#include "platform/X11Compositing.h"

#include "platform/Xcb.h"

namespace VorlaShell::X11Compositing {

bool compositorRunning()
{
    xcb_connection_t* c = Xcb::connection();
    if (!c)
        return true;
    // Qt puts its windows on the first X screen: a RandR or Xinerama desktop is one X screen,
    // however many monitors it spans.
    const xcb_atom_t selection = Xcb::atom(c, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE)
        return false;
    const XcbReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
}

bool supports(const QString& atomName)
{
    xcb_connection_t* c = Xcb::connection();
    if (!c)
        return false;
    const xcb_atom_t wanted = Xcb::atom(c, atomName.toLatin1(), true);
    const xcb_atom_t supported = Xcb::atom(c, "_NET_SUPPORTED", true);
    if (wanted == XCB_ATOM_NONE || supported == XCB_ATOM_NONE)
        return false;
    // Enough for every atom a window manager lists, with room to spare.
    constexpr uint32_t maxItems = 4096;
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, Xcb::rootWindow(c), supported, XCB_ATOM_ATOM, 0, maxItems),
        nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return false;
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    for (int i = 0; i < count; ++i) {
        if (atoms[i] == wanted)
            return true;
    }
    return false;
}

void requestBlurBehind(QWindow* window)
{
    xcb_connection_t* c = Xcb::connection();
    if (!c || !window)
        return;
    const xcb_atom_t blur = Xcb::atom(c, blurBehindAtom);
    if (blur == XCB_ATOM_NONE)
        return;
    // An empty region means the whole window.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), blur,
                        XCB_ATOM_CARDINAL, 32, 0, nullptr);
    xcb_flush(c);
}

void keepContentInPlace(QWindow* window)
{
    xcb_connection_t* c = Xcb::connection();
    if (!c || !window)
        return;
    const uint32_t gravity = XCB_GRAVITY_STATIC;
    xcb_change_window_attributes(c, xcb_window_t(window->winId()), XCB_CW_BIT_GRAVITY, &gravity);
    xcb_flush(c);
}

std::optional<int> propertyLength(QWindow* window, const QString& atomName)
{
    xcb_connection_t* c = Xcb::connection();
    if (!c || !window)
        return std::nullopt;
    const xcb_atom_t property = Xcb::atom(c, atomName.toLatin1(), true);
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window->winId()), property, XCB_ATOM_ANY, 0, 1024),
        nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    return xcb_get_property_value_length(reply.get()) / 4;
}

} // namespace VorlaShell::X11Compositing
