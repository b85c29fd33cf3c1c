/*
 * Derives the interface colours from the `dark` flag on each call, so nothing is cached and a
 * changed flag shows at the next read.
 */
#include "NotchPalette.h"

#include "Color.h"

namespace VorlaShell {

NotchPalette::NotchPalette() : NotchPalette(false) {}

NotchPalette::NotchPalette(bool darkGlass)
    : dark(darkGlass), peach(Color::hex(0xF4A98A)), lilac(Color::hex(0xBDB4C6))
{
}

QColor NotchPalette::ink() const
{
    return dark ? Color::hex(0xF4EEE9) : Color::hex(0x12161C);
}

QColor NotchPalette::secondaryInk() const
{
    QColor color = ink();
    // Replaces just the alpha of the ink, so both texts keep one hue.
    color.setAlphaF(dark ? 0.64f : 0.62f);
    return color;
}

QColor NotchPalette::surface() const
{
    return Color::hex(0xFFFFFF, dark ? 0.13 : 0.62);
}

QColor NotchPalette::hairline() const
{
    return Color::hex(0xFFFFFF, dark ? 0.28 : 0.75);
}

QColor NotchPalette::tint() const
{
    // Reads the `peach` field, whereas accent() has its own literal of the same value: changing
    // the field moves the dark tint alone.
    return dark ? peach : Color::hex(0x9B472C);
}

QColor NotchPalette::accent() const
{
    return dark ? Color::hex(0xF4A98A) : Color::hex(0xF08F6D);
}

QColor NotchPalette::secondaryAccent() const
{
    return dark ? Color::hex(0xBDB4C6) : Color::hex(0x7F8CA2);
}

QColor NotchPalette::buttonFill() const
{
    return dark ? Color::hex(0xFBEBE1) : Color::hex(0x12161C);
}

QColor NotchPalette::buttonLabel() const
{
    return dark ? Color::hex(0x12161C) : Color::hex(0xFFFFFF);
}

} // namespace VorlaShell
