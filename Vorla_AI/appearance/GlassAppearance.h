#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

namespace VorlaShell {

// The tint of the panel's glass, and with it the palette's light or dark inks.
enum class GlassAppearance { Light, Dark };

inline constexpr std::array<GlassAppearance, 2> allGlassAppearances{GlassAppearance::Light,
                                                                    GlassAppearance::Dark};

// The colour scheme the views under a glass ask for.
enum class ColorScheme { Light, Dark };

// The stored text ("light", "dark"); also its identifier.
QString rawValue(GlassAppearance glass);
// Exactly one of the two stored texts, compared case-sensitively; nothing otherwise.
std::optional<GlassAppearance> glassAppearanceFromRaw(QStringView text);
// The stored text with its first letter capitalised: "Light".
QString title(GlassAppearance glass);
ColorScheme colorScheme(GlassAppearance glass);

size_t qHash(GlassAppearance glass, size_t seed = 0) noexcept;

} // namespace VorlaShell
