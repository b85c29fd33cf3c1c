#pragma once

#include <QDBusConnection>

namespace VorlaShell {

// The desktop's wish for less motion. Linux has no single switch: GNOME and the desktops
// that follow it turn animations off through "enable-animations", which the desktop portal
// publishes to sandboxed and plain programs alike.
struct ReduceMotion final {
    ReduceMotion() = delete;

    static constexpr int portalTimeoutMs = 150;

    // Read afresh on every call. Without a portal, or with an answer of any other shape,
    // motion stays on.
    static bool isOn();
    static bool isOn(const QDBusConnection& bus);
};

} // namespace VorlaShell
