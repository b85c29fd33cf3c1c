#include "Color.h"

namespace VorlaShell::Color {

QColor hex(quint32 value)
{
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

QColor hex(quint32 value, double opacity)
{
    QColor color = hex(value);
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace VorlaShell::Color
