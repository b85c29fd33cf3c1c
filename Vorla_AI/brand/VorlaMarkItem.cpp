#include "VorlaMarkItem.h"

#include "appearance/BoxBlur.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>

#include <algorithm>

namespace VorlaShell {

VorlaMarkItem::VorlaMarkItem(QQuickItem* parent) : ClockPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    updateImplicitSize();
}

void VorlaMarkItem::setGlowRadius(double radius)
{
    setAndUpdate(m_glowRadius, std::max(0.0, radius), &VorlaMarkItem::markChanged);
}

void VorlaMarkItem::updateImplicitSize()
{
    const QSizeF frame = m_mark.frameSize();
    setImplicitSize(frame.width() + 2 * m_glowRadius, frame.height() + 2 * m_glowRadius);
}

void VorlaMarkItem::paint(QPainter* painter)
{
    const QDateTime now = VorlaCore::Clock::system().now();
    const QRectF bounds(QPointF(), QSizeF(width(), height()));
    if (m_glowRadius > 0 && m_glowColor.alpha() > 0)
        paintGlow(*painter, bounds, now);
    painter->setRenderHint(QPainter::Antialiasing);
    m_mark.paint(*painter, bounds, now);
}

// The glow is the resting silhouette (at the mark's current drift) in the glow colour, blurred.
void VorlaMarkItem::paintGlow(QPainter& painter, const QRectF& bounds, const QDateTime& now) const
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QImage shape((bounds.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (shape.isNull())
        return;
    shape.setDevicePixelRatio(ratio);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        VorlaMark silhouette = m_mark;
        silhouette.working = false;
        silhouette.spread = m_mark.drift(now);
        silhouette.color = m_glowColor;
        silhouette.paint(p, bounds, now);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(bounds, m_glowColor);
    }
    boxBlur(shape, qRound(m_glowRadius * ratio / 3));
    painter.drawImage(QPointF(), shape);
}

} // namespace VorlaShell
