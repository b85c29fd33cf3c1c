#include "VorlaMarkItem.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>

#include <algorithm>
#include <vector>

namespace VorlaShell {

namespace {

// One box pass along rows (`horizontal`) or columns, on every channel of premultiplied pixels.
void boxPass(QImage& image, int radius, bool horizontal)
{
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const int window = 2 * radius + 1;
    std::vector<QRgb> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> QRgb& {
            return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                              : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
        };
        for (int i = 0; i < length; ++i)
            line[static_cast<size_t>(i)] = at(i);
        int sums[4] = {0, 0, 0, 0};
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= length)
                return;
            const QRgb p = line[static_cast<size_t>(i)];
            sums[0] += sign * qAlpha(p);
            sums[1] += sign * qRed(p);
            sums[2] += sign * qGreen(p);
            sums[3] += sign * qBlue(p);
        };
        for (int i = -radius; i < radius; ++i)
            add(i, 1);
        for (int i = 0; i < length; ++i) {
            add(i + radius, 1);
            at(i) = qRgba(sums[1] / window, sums[2] / window, sums[3] / window, sums[0] / window);
            add(i - radius, -1);
        }
    }
}

// A blur of premultiplied `image` by three box passes, close to a Gaussian of `radius`.
QImage blurred(const QImage& image, int radius)
{
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (radius <= 0)
        return result;
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(result, radius, true);
        boxPass(result, radius, false);
    }
    return result;
}

} // namespace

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
    QImage glow = blurred(shape, qRound(m_glowRadius * ratio / 3));
    glow.setDevicePixelRatio(ratio);
    painter.drawImage(QPointF(), glow);
}

} // namespace VorlaShell
