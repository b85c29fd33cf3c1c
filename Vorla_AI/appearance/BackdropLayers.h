#pragma once

#include "appearance/GlassAppearance.h"
#include "appearance/NotchBackground.h"

#include <QColor>
#include <QImage>
#include <QSizeF>

namespace VorlaShell {

// The panel's backdrop as one picture: the glass, the theme's wash over it and the tint over
// everything. Where nothing composites the window (reduced transparency, or a bare X server,
// where clear pixels show black) the glass is its solid colour and the wash fully opaque.
struct BackdropLayers {
    NotchBackground background = NotchBackground::Morning;
    GlassAppearance glass = GlassAppearance::Light;
    bool opaque = false;

    // The glass: the solid colour, or over a compositor the translucent stand-in for the
    // desktop's blur.
    QColor glassColor() const;
    // 1 when opaque, else 0.72; the desktop theme has no wash.
    double washOpacity() const;
    QColor tint() const;

    // The three layers over a space of `size` points at `scale` device pixels a point.
    QImage image(const QSizeF& size, double scale) const;
};

} // namespace VorlaShell
