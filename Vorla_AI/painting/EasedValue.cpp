#include "painting/EasedValue.h"

#include <QPointF>

#include <algorithm>
#include <utility>

namespace VorlaShell {

namespace {

QEasingCurve bezier(QPointF first, QPointF second)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1, 1));
    return curve;
}

} // namespace

QEasingCurve EasedValue::easeOut()
{
    return bezier(QPointF(0, 0), QPointF(0.58, 1));
}

QEasingCurve EasedValue::easeInOut()
{
    return bezier(QPointF(0.42, 0), QPointF(0.58, 1));
}

EasedValue::EasedValue(double value, Duration duration, QEasingCurve curve)
    : m_duration(duration), m_curve(std::move(curve)), m_from(value), m_to(value)
{
}

void EasedValue::setTarget(double target, Duration now, bool animate)
{
    if (target == m_to && (animate || !easing(now)))
        return;
    m_from = animate ? value(now) : target;
    m_to = target;
    m_start = now;
    m_animated = animate && m_duration.count() > 0;
}

double EasedValue::value(Duration now) const
{
    if (!easing(now))
        return m_to;
    const double progress =
        std::clamp(double((now - m_start).count()) / double(m_duration.count()), 0.0, 1.0);
    return m_from + (m_to - m_from) * m_curve.valueForProgress(progress);
}

bool EasedValue::easing(Duration now) const
{
    return m_animated && now - m_start < m_duration;
}

} // namespace VorlaShell
