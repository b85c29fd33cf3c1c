#include "AppearanceSettings.h"

#include "appearance/AppearanceKey.h"
#include "config/Settings.h"

namespace VorlaShell {

AppearanceSettings::AppearanceSettings(VorlaCore::Settings& settings, QObject* parent)
    : QObject(parent), m_settings(settings)
{
    connect(&m_settings, &VorlaCore::Settings::changed, this, &AppearanceSettings::settingChanged);
}

QString AppearanceSettings::background() const
{
    return rawValue(storedBackground(m_settings));
}

void AppearanceSettings::setBackground(const QString& background)
{
    // Only the four themes are ever written.
    if (const auto value = notchBackgroundFromRaw(background))
        storeBackground(m_settings, *value);
}

QString AppearanceSettings::glass() const
{
    return rawValue(storedGlass(m_settings));
}

void AppearanceSettings::setGlass(const QString& glass)
{
    if (const auto value = glassAppearanceFromRaw(glass))
        storeGlass(m_settings, *value);
}

NotchBackground AppearanceSettings::backgroundValue() const
{
    return storedBackground(m_settings);
}

GlassAppearance AppearanceSettings::glassValue() const
{
    return storedGlass(m_settings);
}

QString AppearanceSettings::colorScheme() const
{
    return VorlaShell::colorScheme(storedGlass(m_settings)) == ColorScheme::Dark
               ? QStringLiteral("dark")
               : QStringLiteral("light");
}

NotchPalette AppearanceSettings::palette() const
{
    return NotchPalette(storedGlass(m_settings) == GlassAppearance::Dark);
}

QStringList AppearanceSettings::backgrounds()
{
    QStringList list;
    for (const NotchBackground background : allNotchBackgrounds)
        list.append(rawValue(background));
    return list;
}

QStringList AppearanceSettings::glasses()
{
    QStringList list;
    for (const GlassAppearance glass : allGlassAppearances)
        list.append(rawValue(glass));
    return list;
}

QString AppearanceSettings::title(const QString& raw)
{
    if (const auto background = notchBackgroundFromRaw(raw))
        return VorlaShell::title(*background);
    if (const auto glass = glassAppearanceFromRaw(raw))
        return VorlaShell::title(*glass);
    return {};
}

void AppearanceSettings::choose(const QString& background)
{
    const auto value = notchBackgroundFromRaw(background);
    if (!value)
        return;
    switch (*value) {
    case NotchBackground::Night:
        storeAppearance(m_settings, *value, GlassAppearance::Dark);
        break;
    case NotchBackground::Morning:
    case NotchBackground::Dusk:
        storeAppearance(m_settings, *value, GlassAppearance::Light);
        break;
    case NotchBackground::Desktop:
        storeBackground(m_settings, *value);
        break;
    }
}

QString AppearanceSettings::pageTheme(NotchBackground background, GlassAppearance glass)
{
    if (glass == GlassAppearance::Dark)
        return QStringLiteral("night");
    return background == NotchBackground::Dusk ? QStringLiteral("dusk") : QStringLiteral("morning");
}

QString AppearanceSettings::pageTheme() const
{
    return pageTheme(storedBackground(m_settings), storedGlass(m_settings));
}

void AppearanceSettings::pageThemeReported(VorlaCore::Settings& settings, const QString& theme)
{
    const std::optional<NotchBackground> background = notchBackgroundFromRaw(theme);
    if (!background || theme == pageTheme(storedBackground(settings), storedGlass(settings)))
        return;
    storeAppearance(settings, *background,
                    *background == NotchBackground::Night ? GlassAppearance::Dark
                                                          : GlassAppearance::Light);
}

void AppearanceSettings::settingChanged(const QString& key)
{
    if (key == AppearanceKey::background)
        emit backgroundChanged();
    else if (key == AppearanceKey::glass)
        emit glassChanged();
}

} // namespace VorlaShell
