#pragma once

#include "time/Clock.h"

#include <QEasingCurve>

namespace VorlaShell {

// A number that eases to each new target over a fixed time, from wherever it stood when the
// target changed, so a change in the middle of an ease goes on without a jump. Times are the
// clock's elapsed() readings.
class EasedValue {
public:
    using Duration = VorlaCore::Clock::Duration;

    // The common timing curves: cubic Béziers through (0, 0) and (1, 1).
    static QEasingCurve easeOut();
    static QEasingCurve easeInOut();

    EasedValue(double value, Duration duration, QEasingCurve curve);

    // From `now` on the value moves to `target`; without `animate` it is there at once.
    void setTarget(double target, Duration now, bool animate);
    double target() const { return m_to; }
    double value(Duration now) const;
    // Still on its way at `now`.
    bool easing(Duration now) const;

private:
    Duration m_duration;
    QEasingCurve m_curve;
    double m_from;
    double m_to;
    Duration m_start{0};
    bool m_animated = false;
};

} // namespace VorlaShell
