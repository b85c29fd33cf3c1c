#pragma once

namespace VorlaShell::Space {

// The spacing scale of every view, in points.
inline constexpr double xs = 4;
inline constexpr double sm = 8;
inline constexpr double md = 12;
inline constexpr double lg = 16;
inline constexpr double xl = 24;
inline constexpr double xxl = 32;

} // namespace VorlaShell::Space
