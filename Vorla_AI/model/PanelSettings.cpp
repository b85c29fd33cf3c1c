#include "model/PanelSettings.h"

#include "config/Settings.h"

namespace VorlaShell::PanelSettings {

NotchGeometry::ChatSize chatSize(const VorlaCore::Settings& settings)
{
    const std::optional<QString> text = settings.string(chatSizeKey);
    if (!text)
        return NotchGeometry::ChatSize::Compact;
    return NotchGeometry::chatSizeFromRaw(*text).value_or(NotchGeometry::ChatSize::Compact);
}

void setChatSize(VorlaCore::Settings& settings, NotchGeometry::ChatSize size)
{
    settings.setString(chatSizeKey, NotchGeometry::rawValue(size));
}

NotchGeometry::DockEdge dockEdge(const VorlaCore::Settings& settings)
{
    const std::optional<QString> text = settings.string(DockPreference::edge);
    return text == QStringLiteral("right") ? NotchGeometry::DockEdge::Right
                                           : NotchGeometry::DockEdge::Top;
}

void setDockEdge(VorlaCore::Settings& settings, NotchGeometry::DockEdge edge)
{
    settings.setString(DockPreference::edge, NotchGeometry::rawValue(edge));
}

double dockVerticalPosition(const VorlaCore::Settings& settings)
{
    return settings.number(DockPreference::verticalPosition).value_or(0.5);
}

void setDockVerticalPosition(VorlaCore::Settings& settings, double position)
{
    settings.setNumber(DockPreference::verticalPosition, position);
}

} // namespace VorlaShell::PanelSettings
