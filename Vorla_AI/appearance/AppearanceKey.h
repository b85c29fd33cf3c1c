#pragma once

#include "GlassAppearance.h"
#include "NotchBackground.h"

#include <QStringView>

namespace VorlaCore {
class Settings;
}

namespace VorlaShell {

// The two appearance settings the member chooses, as stored in the settings.
namespace AppearanceKey {
inline constexpr QStringView background = u"vorla.notch.background";
inline constexpr QStringView glass = u"vorla.notch.glass";
} // namespace AppearanceKey

// The stored theme; a missing value, a non-string or a text that names no theme is morning.
NotchBackground storedBackground(const VorlaCore::Settings& settings);
void storeBackground(VorlaCore::Settings& settings, NotchBackground background);
// The stored glass; a missing value, a non-string or a text that names no glass is light.
GlassAppearance storedGlass(const VorlaCore::Settings& settings);
void storeGlass(VorlaCore::Settings& settings, GlassAppearance glass);
// Both settings as one change: no reader ever sees the new theme under the old glass.
void storeAppearance(VorlaCore::Settings& settings, NotchBackground background,
                     GlassAppearance glass);

} // namespace VorlaShell
