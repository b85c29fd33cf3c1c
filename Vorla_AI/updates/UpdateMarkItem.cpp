#include "updates/UpdateMarkItem.h"

#include "model/NotchModel.h"

#include <QPainter>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace VorlaShell {

UpdateMarkItem::UpdateMarkItem(QQuickItem* parent)
    : QQuickPaintedItem(parent), m_clock(VorlaCore::Clock::system())
{
    changed();
}

void UpdateMarkItem::setMarkSize(double size)
{
    if (m_mark.size == size)
        return;
    m_mark.size = size;
    changed();
}

void UpdateMarkItem::setColor(const QColor& color)
{
    if (m_mark.color == color)
        return;
    m_mark.color = color;
    changed();
}

void UpdateMarkItem::setWorking(bool working)
{
    if (m_mark.working == working)
        return;
    m_mark.working = working;
    m_mark.reduceMotion = NotchModel::reduceMotion();
    changed();
}

void UpdateMarkItem::setSpread(double spread)
{
    if (m_mark.spread == spread)
        return;
    m_mark.spread = spread;
    changed();
}

void UpdateMarkItem::setGlowColor(const QColor& color)
{
    if (m_glowColor == color)
        return;
    m_glowColor = color;
    changed();
}

void UpdateMarkItem::setGlowRadius(double radius)
{
    if (m_glowRadius == radius)
        return;
    m_glowRadius = std::max(0.0, radius);
    changed();
}

void UpdateMarkItem::changed()
{
    const QSizeF frame = m_mark.frameSize();
    setImplicitSize(frame.width() + 2 * m_glowRadius, frame.height() + 2 * m_glowRadius);
    emit markChanged();
    update();
    scheduleRedraw();
}

void UpdateMarkItem::scheduleRedraw()
{
    const auto interval = m_mark.redrawInterval();
    if (!interval) {
        m_redraw.cancel();
        return;
    }
    if (m_redraw.isPending())
        return;
    m_redraw = m_clock.schedule(*interval, [this] {
        update();
        scheduleRedraw();
    });
}

void UpdateMarkItem::paint(QPainter* painter)
{
    const QDateTime now = m_clock.now();
    const QRectF frame(m_glowRadius, m_glowRadius, m_mark.frameSize().width(),
                       m_mark.frameSize().height());
    if (m_glowRadius > 0 && m_glowColor.alpha() > 0) {
        const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
        QImage shape((size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        if (!shape.isNull()) {
            shape.setDevicePixelRatio(ratio);
            shape.fill(Qt::transparent);
            {
                QPainter p(&shape);
                p.setRenderHint(QPainter::Antialiasing);
                VorlaMark silhouette = m_mark;
                silhouette.working = false;
                silhouette.spread = m_mark.drift(now);
                silhouette.color = m_glowColor;
                silhouette.paint(p, frame, now);
                p.setCompositionMode(QPainter::CompositionMode_SourceIn);
                p.fillRect(QRectF(QPointF(), size()), m_glowColor);
            }
            QImage glow = blurred(shape, qRound(m_glowRadius * ratio / 3));
            glow.setDevicePixelRatio(ratio);
            painter->drawImage(QPointF(), glow);
        }
    }
    painter->setRenderHint(QPainter::Antialiasing);
    m_mark.paint(*painter, frame, now);
}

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

} // namespace

QImage UpdateMarkItem::blurred(const QImage& image, int radius)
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

} // namespace VorlaShell
