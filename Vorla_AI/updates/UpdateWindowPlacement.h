#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace VorlaShell {

// Where the update window opens: on the screen under the pointer, centred in its available
// area and 60 px above centre.
namespace UpdateWindowPlacement {

inline constexpr int raise = 60;

// The first screen, in the given order, whose frame holds `pointer`.
std::optional<qsizetype> screenUnder(QPoint pointer, const QList<QRect>& screenFrames);
// The window's top-left corner in the available area (Qt's y runs down, so "above" subtracts).
QPoint origin(const QRect& available, QSize window);

} // namespace UpdateWindowPlacement

} // namespace VorlaShell
