#pragma once

#include "time/Clock.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

namespace VorlaShell {

// The level meter of the listening view: 29 thin bars whose heights follow the microphone level
// under an envelope, with a ripple travelling along them while recording.
struct Waveform {
    float level = 0;
    bool active = false;
    bool reduceMotion = false;

    static constexpr int barCount = 29;
    static constexpr double barWidth = 3;
    static constexpr double barSpacing = 4;
    static constexpr double cornerRadius = 2;
    static constexpr double silentHeight = 3;
    // Level changes ease out over this; with reduce motion they cut.
    static constexpr VorlaCore::Clock::Duration levelEase{80};

    // How often the bars redraw by itself: every 42 ms, at most 24 times a second, while
    // recording with motion allowed, else never.
    std::optional<VorlaCore::Clock::Duration> redrawInterval() const;

    // Between 0.1 and 1; 1 with reduce motion.
    double ripple(int bar, double seconds) const;
    // About 0.21 at both ends, 1 in the middle.
    static double envelope(int bar);
    // From 3 (silent) to 32 points.
    double barHeight(int bar, double seconds) const;
    // Each bar's rectangle in `bounds`: a row spaced 4 apart, centred both ways. `seconds`
    // counts from 1 January 2001 UTC, as every animation phase does.
    QList<QRectF> bars(const QRectF& bounds, double seconds) const;
    QString accessibilityLabel() const;
};

} // namespace VorlaShell
