#pragma once

#include "platform/Installation.h"

#include <QIcon>
#include <QImage>

namespace VorlaShell {

// The drawn tray icon: the brand mark 16 high, black and still, centred in 26 x 16, as one
// image per scale. The icon is a mask, so hosts that tint symbolic icons tint it.
QImage trayIconImage(int scale);
QIcon markTrayIcon();

// The tray icon: once installed, the program's icon from the icon theme, by name (a tray host
// draws it at its own size); the drawn mark when the theme has none, and from a build folder.
QIcon trayIcon(InstallKind install = Installation::current());

} // namespace VorlaShell
