/*
 * Exposes one NotchPalette to QML, where a single changed signal makes bindings read the colours
 * again.
 */
#include "PaletteColors.h"

#include "Color.h"

namespace VorlaShell {

PaletteColors::PaletteColors(bool darkGlass, QObject* parent)
    : QObject(parent), m_palette(darkGlass)
{
}

void PaletteColors::setDark(bool dark)
{
    if (m_palette.dark == dark)
        return;
    // Stored before the signal, because bindings call the getters during the emit; `peach` and
    // `lilac` stay untouched, as their properties are CONSTANT.
    m_palette.dark = dark;
    emit changed();
}

QColor PaletteColors::desktopGlass() const
{
    return dark() ? Color::hex(0x1B222B, 0.62) : Color::hex(0xEFEDF2, 0.62);
}

QColor PaletteColors::solidGlass() const
{
    return dark() ? Color::hex(0x1B222B) : Color::hex(0xEFEDF2);
}

QColor PaletteColors::glassTint() const
{
    return dark() ? Color::hex(0x0E141B, 0.38) : Color::hex(0xFFFFFF, 0.26);
}

} // namespace VorlaShell
