#pragma once

#include <QByteArray>
#include <QImage>

namespace VorlaShell {

// The program's icon, drawn from the brand mark: the mark still and in its two brand colours on
// a dark rounded tile, so it reads on light and dark desktops alike. The package's icons and a
// notification's picture are drawn here; nothing of it is a stored image.
namespace AppIcon {

// The icon as a square image of `size` pixels.
QImage image(int size);
// The same drawing as a scalable SVG document.
QByteArray svg();

} // namespace AppIcon

} // namespace VorlaShell
