#include "platform/GraphicalSession.h"

#include "config/AppIdentity.h"

#include <QByteArray>

#include <xcb/xcb.h>

namespace VorlaShell {

std::optional<QString> missingGraphicalSession()
{
    const QString needs = VorlaCore::VorlaAppIdentity::displayName() +
                          QStringLiteral(" needs a graphical desktop session (X11, or Wayland "
                                         "with XWayland)");
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return needs + QStringLiteral(", and neither DISPLAY nor WAYLAND_DISPLAY is set.");
        return needs + QStringLiteral(": this Wayland session has no XWayland (DISPLAY is not "
                                      "set).");
    }
    // A connection refused for any reason (no server, no permission) fails the same way in Qt.
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool refused = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (!refused)
        return std::nullopt;
    return needs + QStringLiteral(", and the X display \"%1\" cannot be opened.")
                       .arg(QString::fromLocal8Bit(display));
}

} // namespace VorlaShell
