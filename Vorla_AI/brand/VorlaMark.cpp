#include "VorlaMark.h"

#include "appearance/Color.h"

#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace VorlaShell {

namespace {

constexpr QPointF designCentre{52, 32};
constexpr double loopRadius = 22;
constexpr double bandWidth = 11;
// 3.5 units clear of the visible band on each side.
constexpr double clearanceWidth = 18;

// A loop of radius 22 around x = `centreX`, stroked to a band of `width`.
QPainterPath band(double centreX, double width)
{
    QPainterPath circle;
    circle.addEllipse(QRectF(centreX - loopRadius, designCentre.y() - loopRadius, 2 * loopRadius,
                             2 * loopRadius));
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(10);
    QPainterPath outline = stroker.createStroke(circle);
    outline.setFillRule(Qt::OddEvenFill);
    return outline;
}

} // namespace

QPainterPath VorlaStrand::designPath() const
{
    const double own = top ? 66 + drift : 38 - drift;
    const double other = top ? 38 - drift : 66 + drift;

    const QPainterPath loop = band(own, bandWidth);
    const QPainterPath clearance = band(other, clearanceWidth);

    // Apex on the design centre, opening up for the top strand and down for the bottom one, so
    // it covers exactly one of the two crossings.
    const double y0 = top ? -20 : 84;
    QPainterPath wedge;
    wedge.setFillRule(Qt::OddEvenFill);
    wedge.moveTo(designCentre);
    wedge.lineTo(4, y0);
    wedge.lineTo(100, y0);
    wedge.closeSubpath();

    QPainterPath cut = clearance.intersected(wedge);
    cut.setFillRule(Qt::OddEvenFill);
    QPainterPath strand = loop.subtracted(cut);
    strand.setFillRule(Qt::OddEvenFill);
    return strand;
}

QPainterPath VorlaStrand::path(const QRectF& r) const
{
    const double k = std::min(r.width() / designSize.width(), r.height() / designSize.height());
    const QTransform fit(k, 0, 0, k, r.center().x() - designCentre.x() * k,
                         r.center().y() - designCentre.y() * k);
    return fit.map(designPath());
}

std::optional<VorlaCore::Clock::Duration> VorlaMark::redrawInterval() const
{
    if (sways())
        return swayInterval;
    return std::nullopt;
}

double VorlaMark::drift(const QDateTime& now) const
{
    if (!sways())
        return spread;
    return swayAmplitude * std::sin(std::numbers::pi * referenceSeconds(now) / swayHalfPeriod);
}

QColor VorlaMark::topColor() const
{
    return working ? Color::hex(0xBDB4C6) : color;
}

QColor VorlaMark::bottomColor() const
{
    return working ? Color::hex(0xF4A98A) : color;
}

void VorlaMark::paint(QPainter& painter, const QRectF& bounds, const QDateTime& now) const
{
    const QSizeF frame = frameSize();
    const QRectF r(bounds.center() - QPointF(frame.width() / 2, frame.height() / 2), frame);
    const double d = drift(now);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const bool top : {true, false}) {
        QPainterPath strand = VorlaStrand{top, d}.path(r);
        strand.setFillRule(Qt::WindingFill);
        painter.fillPath(strand, top ? topColor() : bottomColor());
    }
    painter.restore();
}

double referenceSeconds(const QDateTime& time)
{
    static const qint64 reference =
        QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    return double(time.toMSecsSinceEpoch() - reference) / 1000;
}

} // namespace VorlaShell
