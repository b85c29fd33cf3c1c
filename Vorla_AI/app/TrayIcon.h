#pragma once

#include <QIcon>
#include <QImage>

namespace VorlaShell {

// The tray icon: the brand mark 16 high, black and still, centred in 26 x 16, as one image per
// scale. The icon is a mask, so hosts that tint symbolic icons tint it.
QImage trayIconImage(int scale);
QIcon trayIcon();

} // namespace VorlaShell
