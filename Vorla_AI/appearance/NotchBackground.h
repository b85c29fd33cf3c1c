#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

namespace VorlaShell {

// The background theme the panel's backdrop paints; the picker shows them in this order.
enum class NotchBackground { Morning, Dusk, Night, Desktop };

inline constexpr std::array<NotchBackground, 4> allNotchBackgrounds{
    NotchBackground::Morning, NotchBackground::Dusk, NotchBackground::Night,
    NotchBackground::Desktop};

// The stored text ("morning", "dusk", "night", "desktop"); also its identifier.
QString rawValue(NotchBackground background);
// Exactly one of the four stored texts, compared case-sensitively; nothing otherwise.
std::optional<NotchBackground> notchBackgroundFromRaw(QStringView text);
// The stored text with its first letter capitalised: "Morning".
QString title(NotchBackground background);
// The wash of a theme: the base fill, then the four soft blobs; empty for the desktop, which
// shows the desktop glass without a wash.
QList<QColor> dravColors(NotchBackground background);

size_t qHash(NotchBackground background, size_t seed = 0) noexcept;

} // namespace VorlaShell
