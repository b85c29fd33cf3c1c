#include "notch/NotchSilhouette.h"

#include <QBrush>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>
#include <QQuickWindow>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace VorlaShell {

using NotchGeometry::DockEdge;

QPainterPath NotchSilhouette::path(const QSizeF& size) const
{
    const double w = size.width();
    const double h = size.height();
    QPainterPath p;
    // quadTo takes the control point first, then the end point.
    if (dock == DockEdge::Right) {
        const double r = std::min({24.0, w / 2, h / 2});
        p.moveTo(w, 0);
        p.lineTo(w, h);
        p.lineTo(r, h);
        p.quadTo(0, h, 0, h - r);
        p.lineTo(0, r);
        p.quadTo(0, 0, r, 0);
        p.closeSubpath();
        return p;
    }
    if (neckHeight > 0 && h > neckHeight + 4) {
        const double n = neckHeight;
        const double r = std::min(n * 0.5, 12.0);
        const double side = std::max((w - neckWidth) * 0.5, 0.0);
        const double c = std::min((h - n) * 0.5, std::min(side, 24.0));
        const double midX = w / 2;
        const double left = midX - neckWidth / 2;
        const double right = midX + neckWidth / 2;
        p.moveTo(left, 0);
        p.lineTo(right, 0);
        p.quadTo(right - r, 0, right - r, r);
        p.lineTo(right - r, n - r);
        p.quadTo(right - r, n, right, n);
        p.lineTo(w - c, n);
        p.quadTo(w, n, w, n + c);
        p.lineTo(w, h - c);
        p.quadTo(w, h, w - c, h);
        p.lineTo(c, h);
        p.quadTo(0, h, 0, h - c);
        p.lineTo(0, n + c);
        p.quadTo(0, n, c, n);
        p.lineTo(left, n);
        p.quadTo(left + r, n, left + r, n - r);
        p.lineTo(left + r, r);
        p.quadTo(left + r, 0, left, 0);
        p.closeSubpath();
        return p;
    }
    const double a = 12;
    const double b = std::min(std::max(h * 0.25, 8.0), 24.0);
    p.moveTo(0, 0);
    p.lineTo(w, 0);
    p.quadTo(w - a, 0, w - a, a);
    p.lineTo(w - a, h - b);
    p.quadTo(w - a, h, w - a - b, h);
    p.lineTo(a + b, h);
    p.quadTo(a, h, a, h - b);
    p.lineTo(a, a);
    p.quadTo(a, 0, 0, 0);
    p.closeSubpath();
    return p;
}

void NotchShapeItem::setDockRight(bool right)
{
    setAndUpdate(m_shape.dock, right ? DockEdge::Right : DockEdge::Top,
                 &NotchShapeItem::shapeChanged);
}

void NotchShapeItem::setNeckWidth(double width)
{
    setAndUpdate(m_shape.neckWidth, width, &NotchShapeItem::shapeChanged);
}

void NotchShapeItem::setNeckHeight(double height)
{
    setAndUpdate(m_shape.neckHeight, height, &NotchShapeItem::shapeChanged);
}

void NotchSilhouetteItem::setFillColor(const QColor& color)
{
    setAndUpdate(m_fill, color, &NotchSilhouetteItem::shapeChanged);
}

void NotchSilhouetteItem::setStrokeColor(const QColor& color)
{
    setAndUpdate(m_stroke, color, &NotchSilhouetteItem::shapeChanged);
}

void NotchSilhouetteItem::setStrokeWidth(double width)
{
    setAndUpdate(m_strokeWidth, width, &NotchSilhouetteItem::shapeChanged);
}

void NotchSilhouetteItem::paint(QPainter* painter)
{
    const QPainterPath outline = m_shape.path(size());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(outline);
    painter->fillPath(outline, m_fill);
    if (m_strokeWidth > 0) {
        QPen pen(m_stroke, m_strokeWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter->strokePath(outline, pen);
    }
}

void NotchBackdropItem::setBackground(const QString& background)
{
    setAndUpdate(m_layers.background,
                 notchBackgroundFromRaw(background).value_or(NotchBackground::Morning),
                 &NotchBackdropItem::shapeChanged);
}

void NotchBackdropItem::setGlass(const QString& glass)
{
    setAndUpdate(m_layers.glass, glassAppearanceFromRaw(glass).value_or(GlassAppearance::Light),
                 &NotchBackdropItem::shapeChanged);
}

void NotchBackdropItem::setOpaque(bool opaque)
{
    setAndUpdate(m_layers.opaque, opaque, &NotchBackdropItem::shapeChanged);
}

void NotchBackdropItem::setHairline(const QColor& color)
{
    setAndUpdate(m_hairline, color, &NotchBackdropItem::shapeChanged);
}

void NotchBackdropItem::setStripHeight(double height)
{
    setAndUpdate(m_stripHeight, height, &NotchBackdropItem::shapeChanged);
}

void NotchBackdropItem::paint(QPainter* painter)
{
    const double scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    paintLayers(*painter, m_shape, size(), scale, m_layers, m_hairline, m_stripHeight);
}

void NotchBackdropItem::paintLayers(QPainter& painter, const NotchSilhouette& shape,
                                    const QSizeF& size, double scale, const BackdropLayers& layers,
                                    const QColor& hairline, double stripHeight)
{
    QImage picture = layers.image(size, scale);
    if (picture.isNull())
        return;
    const QPainterPath outline = shape.path(size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Each layer is filled as a shape cut to the outline, so every edge is antialiased (a clip
    // path is not).
    picture.setDevicePixelRatio(1);
    QBrush backdrop(picture);
    backdrop.setTransform(QTransform::fromScale(1 / scale, 1 / scale));
    painter.fillPath(outline, backdrop);
    QPainterPathStroker stroker;
    stroker.setWidth(1);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(10);
    painter.fillPath(stroker.createStroke(outline).intersected(outline), hairline);
    if (stripHeight > 0) {
        QPainterPath strip;
        strip.addRect(QRectF(0, 0, size.width(), stripHeight));
        painter.fillPath(outline.intersected(strip), Qt::black);
    }
    painter.restore();
}

void NotchShadowItem::setStrength(double strength)
{
    setAndUpdate(m_strength, strength, &NotchShadowItem::shapeChanged);
}

void NotchShadowItem::setRadius(double radius)
{
    setAndUpdate(m_radius, radius, &NotchShadowItem::shapeChanged);
}

void NotchShadowItem::setOffset(double offset)
{
    setAndUpdate(m_offset, offset, &NotchShadowItem::shapeChanged);
}

void NotchShadowItem::paint(QPainter* painter)
{
    paintShadow(*painter, m_shape, size(), m_strength, m_radius, m_offset);
}

void NotchShadowItem::paintShadow(QPainter& painter, const NotchSilhouette& shape,
                                  const QSizeF& size, double strength, double radius, double offset)
{
    const QSizeF inner(size.width() - 2 * radius, size.height() - 2 * radius);
    if (inner.width() <= 0 || inner.height() <= 0 || strength <= 0)
        return;
    const QPainterPath outline = shape.path(inner).translated(radius, radius + offset);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A blur approximated by rings: each step widens the shape by radius / steps and adds one
    // equal layer, so it fades from `strength` inside the outline (the layers compound to it)
    // to nothing `radius` outside it.
    const int steps = std::max(1, int(radius / 4));
    QColor ink(Qt::black);
    ink.setAlphaF(float(1 - std::pow(1 - std::min(strength, 1.0), 1.0 / (steps + 1))));
    painter.fillPath(outline, ink);
    QPainterPathStroker stroker;
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    for (int i = 1; i <= steps; ++i) {
        stroker.setWidth(2 * radius * i / steps);
        painter.fillPath(stroker.createStroke(outline).united(outline), ink);
    }
    painter.restore();
}

} // namespace VorlaShell
