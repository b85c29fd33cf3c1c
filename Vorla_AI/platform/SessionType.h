#pragma once

#include <QDBusConnection>
#include <QString>

#include <functional>

namespace VorlaShell {

enum class SessionType { X11, Wayland, Other };

// The kind of graphical session the program runs in, as logind knows it. The environment
// (WAYLAND_DISPLAY, XDG_SESSION_TYPE) is not asked: it is inherited, and a program started
// from a terminal inside another session or from a service would read someone else's answer.
struct LogindSession final {
    LogindSession() = delete;

    static constexpr int timeoutMs = 1000;

    // logind's session "Type" text: "x11" and "wayland" name the two; anything else (tty, mir,
    // unspecified, an absent or mistyped answer) is Other.
    static SessionType fromType(const QString& type);

    // Asks `bus` (the system bus in production) for the session of this process, or the
    // user's graphical session when the process runs outside one; `done` receives the answer
    // once, from the event loop.
    static void readType(const QDBusConnection& bus, std::function<void(SessionType)> done);
};

} // namespace VorlaShell
