#pragma once

#include <QByteArrayView>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace VorlaShell {

// xcb hands every reply (and every checked request's error) over to the caller, to be released
// with free().
struct XcbFree {
    void operator()(void* reply) const { std::free(reply); }
};

// Owns one xcb reply. Dropping a returned reply unread is always a mistake: the request was
// made for its answer.
template <typename T>
class [[nodiscard]] XcbReply : public std::unique_ptr<T, XcbFree> {
public:
    using std::unique_ptr<T, XcbFree>::unique_ptr;
};

// The application's own X11 connection and the lookups every X11 adapter needs.
namespace Xcb {

// The application's connection, or null off the xcb platform, without a GUI application, or
// once the connection has failed.
xcb_connection_t* connection();
xcb_window_t rootWindow(xcb_connection_t* connection);
// The atom named `name`; XCB_ATOM_NONE when the lookup fails, or when `onlyIfExists` is set
// and no client has made the atom yet.
[[nodiscard]] xcb_atom_t atom(xcb_connection_t* connection, QByteArrayView name,
                              bool onlyIfExists = false);

} // namespace Xcb

} // namespace VorlaShell
