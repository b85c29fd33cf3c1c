#include "AppearanceKey.h"

#include "config/Settings.h"

namespace VorlaShell {

NotchBackground storedBackground(const VorlaCore::Settings& settings)
{
    const std::optional<QString> text = settings.string(AppearanceKey::background);
    if (!text)
        return NotchBackground::Morning;
    return notchBackgroundFromRaw(*text).value_or(NotchBackground::Morning);
}

void storeBackground(VorlaCore::Settings& settings, NotchBackground background)
{
    settings.setString(AppearanceKey::background, rawValue(background));
}

GlassAppearance storedGlass(const VorlaCore::Settings& settings)
{
    const std::optional<QString> text = settings.string(AppearanceKey::glass);
    if (!text)
        return GlassAppearance::Light;
    return glassAppearanceFromRaw(*text).value_or(GlassAppearance::Light);
}

void storeGlass(VorlaCore::Settings& settings, GlassAppearance glass)
{
    settings.setString(AppearanceKey::glass, rawValue(glass));
}

void storeAppearance(VorlaCore::Settings& settings, NotchBackground background,
                     GlassAppearance glass)
{
    settings.setStrings({{AppearanceKey::background, rawValue(background)},
                         {AppearanceKey::glass, rawValue(glass)}});
}

} // namespace VorlaShell
