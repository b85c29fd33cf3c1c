#pragma once

#include "ChatSize.h"
#include "DockEdge.h"

#include <QStringView>

namespace VorlaCore {
class Settings;
}

namespace VorlaShell {

// The keys of the dock, written by the panel controller after a dock drag.
namespace DockPreference {
inline constexpr QStringView edge = u"vorla.dock.edge";
inline constexpr QStringView verticalPosition = u"vorla.dock.verticalPosition";
inline constexpr QStringView screen = u"vorla.dock.screen";
} // namespace DockPreference

inline constexpr QStringView chatSizeKey = u"vorla.notch.chatSize";
inline constexpr QStringView onboardingSeenKey = u"vorla.onboarding.seen";

// The panel's chat size and dock in the member's settings, as the geometry's own types. Each
// read takes the stored value only when it has the expected JSON type, like every read of the
// settings, and never converts.
namespace PanelSettings {

// Exactly "compact", "large" or "full"; anything else, or nothing, is compact.
NotchGeometry::ChatSize chatSize(const VorlaCore::Settings& settings);
void setChatSize(VorlaCore::Settings& settings, NotchGeometry::ChatSize size);
// Exactly "right" is right; anything else, or nothing, is the top.
NotchGeometry::DockEdge dockEdge(const VorlaCore::Settings& settings);
void setDockEdge(VorlaCore::Settings& settings, NotchGeometry::DockEdge edge);
// A stored number, unclamped (the geometry clamps it when it places the panel); anything
// else, a number written as text too, is 0.5.
double dockVerticalPosition(const VorlaCore::Settings& settings);
void setDockVerticalPosition(VorlaCore::Settings& settings, double position);

} // namespace PanelSettings

} // namespace VorlaShell
