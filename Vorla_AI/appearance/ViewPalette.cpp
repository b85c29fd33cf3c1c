/*
 * Provides the colour object that QML and C++ share within one engine. of() registers the QML
 * types if needed and has the engine make the singleton through create(); follow() then ties its
 * dark flag to the stored glass, and bindings update through the inherited changed signal. The
 * light and dark member palettes do not follow that setting, and the remaining colours are fixed
 * values that need no instance.
 */
#include "ViewPalette.h"

#include "AppearanceSettings.h"
#include "Color.h"
#include "GlassAppearance.h"
#include "NotchBackground.h"

#include <QQmlEngine>

// Generated with the Vorla QML module.
void qml_register_types_Vorla();

namespace VorlaShell {

ViewPalette::ViewPalette(QObject* parent) : PaletteColors(false, parent)
{
    // Handed to the views by forGlass, which would otherwise give a parentless object to the
    // script engine to collect.
    QQmlEngine::setObjectOwnership(&m_light, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&m_dark, QQmlEngine::CppOwnership);
}

ViewPalette::~ViewPalette() = default;

ViewPalette* ViewPalette::create(QQmlEngine*, QJSEngine*)
{
    return new ViewPalette;
}

ViewPalette& ViewPalette::of(QQmlEngine& engine)
{
    int type = qmlTypeId("Vorla", 1, 0, "Style");
    if (type < 0) {
        // Qt registers the module's types when a view first imports it, and the palette is
        // asked for before any view loads. Registered now, the import finds them there.
        qml_register_types_Vorla();
        type = qmlTypeId("Vorla", 1, 0, "Style");
    }
    Q_ASSERT(type >= 0);
    // The engine calls create() at the first request and returns that same object later, so the
    // C++ side changes the very palette the views are bound to.
    auto* palette = engine.singletonInstance<ViewPalette*>(type);
    Q_ASSERT(palette);
    return *palette;
}

void ViewPalette::follow(QQmlEngine& engine, VorlaCore::Settings& settings)
{
    of(engine).follow(settings);
}

void ViewPalette::follow(VorlaCore::Settings& settings)
{
    // Assigning destroys the previous AppearanceSettings and with it its connection, so after
    // following twice only the newer settings drive the palette.
    m_appearance = std::make_unique<AppearanceSettings>(settings);
    connect(m_appearance.get(), &AppearanceSettings::glassChanged, this,
            [this] { setDark(m_appearance->glassValue() == GlassAppearance::Dark); });
    // The connection reports later changes only; this call takes over the glass already stored.
    setDark(m_appearance->glassValue() == GlassAppearance::Dark);
}

PaletteColors* ViewPalette::forGlass(const QString& glass)
{
    return glassAppearanceFromRaw(glass) == GlassAppearance::Dark ? &m_dark : &m_light;
}

QColor ViewPalette::band()
{
    return Color::hex(0x000000);
}

QColor ViewPalette::bandInk()
{
    return Color::hex(0xF4EEE9);
}

QColor ViewPalette::tagFill()
{
    return Color::hex(0x1F2329);
}

QColor ViewPalette::brandTile()
{
    return Color::hex(0xFBEBE1);
}

QColor ViewPalette::brandMark()
{
    return Color::hex(0x12161C);
}

QColor ViewPalette::morningBase()
{
    // first() needs a list that is not empty, which holds for the morning wash but not for the
    // desktop theme.
    return dravColors(NotchBackground::Morning).first();
}

QColor ViewPalette::morningGlow()
{
    return dravColors(NotchBackground::Morning).last();
}

QColor ViewPalette::tourScreen()
{
    return QColor::fromRgbF(1, 1, 1, 0.42f);
}

QColor ViewPalette::tourScreenEdge()
{
    return QColor::fromRgbF(1, 1, 1, 0.9f);
}

QColor ViewPalette::tourPanelEdge()
{
    return Color::hex(0xFFFFFF);
}

QColor ViewPalette::tourComposer()
{
    return QColor::fromRgbF(1, 1, 1, 0.8f);
}

QColor ViewPalette::tourSizeMarker()
{
    return Color::hex(0xFFFFFF);
}

QColor ViewPalette::keycapFace()
{
    return QColor::fromRgbF(1, 1, 1, 0.85f);
}

QColor ViewPalette::keycapFacePressed()
{
    return QColor::fromRgbF(1, 1, 1, 1);
}

QColor ViewPalette::keycapEdge()
{
    return QColor::fromRgbF(0, 0, 0, 0.08f);
}

QColor ViewPalette::keycapShadow()
{
    return QColor::fromRgbF(0, 0, 0, 0.12f);
}

QColor ViewPalette::keycapShadowPressed()
{
    // Pressing cuts the shadow from 0.12 to 0.04 while the face goes from 0.85 to opaque.
    return QColor::fromRgbF(0, 0, 0, 0.04f);
}

QColor ViewPalette::popoverEdge()
{
    return QColor::fromRgbF(0, 0, 0, 0.08f);
}

QColor ViewPalette::pillRestMark()
{
    return QColor::fromRgbF(1, 1, 1, 0.3f);
}

} // namespace VorlaShell
