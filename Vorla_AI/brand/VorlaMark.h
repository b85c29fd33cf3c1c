#pragma once

#include "appearance/NotchPalette.h"
#include "time/Clock.h"

#include <QColor>
#include <QDateTime>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QPainter;

namespace VorlaShell {

// One of the mark's two linked loops, drawn in a 104 x 64 design space (origin top left, y down,
// centre (52, 32)) and fitted into any rectangle. The top strand is the right-hand loop with a
// gap where the left-hand loop crosses over it above the centre; the bottom strand is the
// left-hand loop with a gap below the centre. `drift` moves each loop outwards by that many
// design units.
struct VorlaStrand {
    bool top = true;
    double drift = 0;

    static constexpr QSizeF designSize{104, 64};

    // The strand in design units, before fitting.
    QPainterPath designPath() const;
    // The strand scaled to fit `r` with the design centre on the centre of `r`.
    QPainterPath path(const QRectF& r) const;
};

// The brand mark: two linked loops from geometry, any size and colour. While working it sways
// (unless motion is reduced) and shows the brand's two colours; otherwise its loops stand
// `spread` design units apart.
struct VorlaMark {
    // Height in points; the frame is 1.6 times as wide.
    double size = 20;
    // Both loops when not working. The primary ink of the default palette; views pass their own.
    QColor color = NotchPalette().ink();
    bool working = false;
    double spread = 0;
    bool reduceMotion = false;

    // One sway is 2.8 s, 2 units to each side, redrawn at most 24 times a second (every 42 ms).
    static constexpr double swayAmplitude = 2;
    static constexpr double swayHalfPeriod = 1.4;
    static constexpr VorlaCore::Clock::Duration swayInterval{42};

    QSizeF frameSize() const { return {1.6 * size, size}; }
    bool sways() const { return working && !reduceMotion; }
    // How often the mark redraws by itself: while it sways, else never.
    std::optional<VorlaCore::Clock::Duration> redrawInterval() const;
    // The loops' drift at `now`: the sway while swaying, else `spread`.
    double drift(const QDateTime& now) const;
    QColor topColor() const;
    QColor bottomColor() const;

    // Draws the mark's frame centred in `bounds`: the top strand, then the bottom one.
    void paint(QPainter& painter, const QRectF& bounds, const QDateTime& now) const;
};

// Seconds since 1 January 2001 00:00 UTC, the epoch every animation phase counts from.
double referenceSeconds(const QDateTime& time);

} // namespace VorlaShell
