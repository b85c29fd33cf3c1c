#pragma once

#include <QColor>
#include <QtGlobal>

namespace VorlaShell::Color {

// An opaque sRGB colour from 0xRRGGBB; bits above the lower 24 are ignored.
QColor hex(quint32 value);
// The same colour at the given opacity (0 to 1).
QColor hex(quint32 value, double opacity);

} // namespace VorlaShell::Color
