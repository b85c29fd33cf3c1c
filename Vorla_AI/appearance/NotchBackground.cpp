#include "NotchBackground.h"

#include "Color.h"

#include <QHashFunctions>

namespace VorlaShell {

QString rawValue(NotchBackground background)
{
    switch (background) {
    case NotchBackground::Morning:
        return QStringLiteral("morning");
    case NotchBackground::Dusk:
        return QStringLiteral("dusk");
    case NotchBackground::Night:
        return QStringLiteral("night");
    case NotchBackground::Desktop:
        return QStringLiteral("desktop");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<NotchBackground> notchBackgroundFromRaw(QStringView text)
{
    for (NotchBackground background : allNotchBackgrounds) {
        if (text == rawValue(background))
            return background;
    }
    return std::nullopt;
}

QString title(NotchBackground background)
{
    QString text = rawValue(background);
    text[0] = text[0].toUpper();
    return text;
}

QList<QColor> dravColors(NotchBackground background)
{
    switch (background) {
    case NotchBackground::Morning:
        return {Color::hex(0xC8C9D4), Color::hex(0x8E9AAD), Color::hex(0xBDB4C6),
                Color::hex(0xF4A98A), Color::hex(0xF8C8AE)};
    case NotchBackground::Dusk:
        return {Color::hex(0xF6C3A9), Color::hex(0xF4A98A), Color::hex(0xFBEBE1),
                Color::hex(0xE3B3A5), Color::hex(0xBDB4C6)};
    case NotchBackground::Night:
        return {Color::hex(0x0E141B), Color::hex(0x3A3F57), Color::hex(0x6E4B52),
                Color::hex(0xB8705A), Color::hex(0x2D3A4C)};
    case NotchBackground::Desktop:
        return {};
    }
    Q_UNREACHABLE();
    return {};
}

size_t qHash(NotchBackground background, size_t seed) noexcept
{
    return ::qHash(rawValue(background), seed);
}

} // namespace VorlaShell
