#pragma once

#include <QDBusConnection>

namespace VorlaShell {

// Whether an assistive technology (a screen reader such as Orca, or another AT-SPI client) runs
// in this session, as the toolkits read it: the accessibility bus's launcher is on the session
// bus and its status says so (`org.a11y.Status`: `IsEnabled` or `ScreenReaderEnabled`), or Qt's
// own switch QT_LINUX_ACCESSIBILITY_ALWAYS_ON forces Qt's bridge on. Never starts the launcher.
[[nodiscard]] bool assistiveTechnologyRuns(const QDBusConnection& sessionBus);

} // namespace VorlaShell
