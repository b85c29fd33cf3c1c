#include "GlassAppearance.h"

#include <QHashFunctions>

namespace VorlaShell {

QString rawValue(GlassAppearance glass)
{
    switch (glass) {
    case GlassAppearance::Light:
        return QStringLiteral("light");
    case GlassAppearance::Dark:
        return QStringLiteral("dark");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<GlassAppearance> glassAppearanceFromRaw(QStringView text)
{
    for (GlassAppearance glass : allGlassAppearances) {
        if (text == rawValue(glass))
            return glass;
    }
    return std::nullopt;
}

QString title(GlassAppearance glass)
{
    QString text = rawValue(glass);
    text[0] = text[0].toUpper();
    return text;
}

ColorScheme colorScheme(GlassAppearance glass)
{
    return glass == GlassAppearance::Dark ? ColorScheme::Dark : ColorScheme::Light;
}

size_t qHash(GlassAppearance glass, size_t seed) noexcept
{
    return ::qHash(rawValue(glass), seed);
}

} // namespace VorlaShell
