#include "Waveform.h"

#include <cmath>
#include <numbers>

namespace VorlaShell {

std::optional<VorlaCore::Clock::Duration> Waveform::redrawInterval() const
{
    if (!active || reduceMotion)
        return std::nullopt;
    return VorlaCore::Clock::Duration(42);
}

double Waveform::ripple(int bar, double seconds) const
{
    if (reduceMotion)
        return 1;
    return 0.55 + 0.45 * std::sin(1.8 * bar + 9 * seconds);
}

double Waveform::envelope(int bar)
{
    return std::pow(std::sin((bar + 1) / 30.0 * std::numbers::pi), 0.7);
}

double Waveform::barHeight(int bar, double seconds) const
{
    return double(level) * barCount * envelope(bar) * ripple(bar, seconds) + silentHeight;
}

QList<QRectF> Waveform::bars(const QRectF& bounds, double seconds) const
{
    const double rowWidth = barCount * barWidth + (barCount - 1) * barSpacing;
    const double left = bounds.center().x() - rowWidth / 2;
    QList<QRectF> rects;
    rects.reserve(barCount);
    for (int i = 0; i < barCount; ++i) {
        const double height = barHeight(i, seconds);
        rects.append(QRectF(left + i * (barWidth + barSpacing), bounds.center().y() - height / 2,
                            barWidth, height));
    }
    return rects;
}

QString Waveform::accessibilityLabel() const
{
    return active ? QStringLiteral("Microphone is recording")
                  : QStringLiteral("Microphone is not recording");
}

} // namespace VorlaShell
