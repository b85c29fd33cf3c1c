#include "drift/DravBlob.h"

#include "appearance/BoxBlur.h"
#include "appearance/NotchBackground.h"

#include <QCache>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <cmath>

namespace VorlaShell {

namespace {

struct CacheKey {
    QRgb color;
    int width;
    int height;
    int radius;
    int scalePercent;
    bool operator==(const CacheKey&) const = default;
};

size_t qHash(const CacheKey& key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.color, key.width, key.height, key.radius, key.scalePercent);
}

QCache<CacheKey, DravBlobImage::Image>& cache()
{
    // Four ellipses, a window or two, each at one size at a time.
    static QCache<CacheKey, DravBlobImage::Image> images(16);
    return images;
}

DravBlobImage::Image render(const QColor& color, const QSizeF& size, double radius, double scale)
{
    if (size.isEmpty() || scale <= 0 || radius < 0)
        return {};
    const double pixelRadius = radius * scale;
    // Points to working pixels; never above the output resolution.
    const double factor =
        scale *
        (pixelRadius > 0 ? std::min(1.0, DravBlobImage::workingBlurPixels / pixelRadius) : 1.0);
    const int workRadius = int(std::lround(radius * factor));
    const int margin = boxBlurPasses * workRadius + 1;
    const QSizeF ellipse = size * factor;
    QImage image(int(std::ceil(ellipse.width())) + 2 * margin,
                 int(std::ceil(ellipse.height())) + 2 * margin,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(QPointF(margin, margin), ellipse));
    }
    boxBlur(image, workRadius);
    const QRectF rect(QPointF(-margin, -margin) / factor, QSizeF(image.size()) / factor);
    return {image, rect};
}

} // namespace

DravBlobImage::Image DravBlobImage::image(const QColor& color, const QSizeF& size, double radius,
                                          double scale)
{
    const CacheKey key{color.rgba(), int(std::lround(size.width() * scale)),
                       int(std::lround(size.height() * scale)), int(std::lround(radius * scale)),
                       int(std::lround(scale * 100))};
    if (const Image* cached = cache().object(key))
        return *cached;
    Image rendered = render(color, size, radius, scale);
    cache().insert(key, new Image(rendered));
    return rendered;
}

void DravBlobImage::clearCache()
{
    cache().clear();
}

DravBlob::DravBlob(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void DravBlob::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    m_stale = true;
    emit colorChanged();
    update();
}

void DravBlob::setBlurRadius(double radius)
{
    if (qFuzzyCompare(radius + 1, m_blurRadius + 1))
        return;
    m_blurRadius = radius;
    m_stale = true;
    emit blurRadiusChanged();
    update();
}

void DravBlob::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        m_stale = true;
        update();
    }
}

QSGNode* DravBlob::updatePaintNode(QSGNode* node, UpdatePaintNodeData*)
{
    auto* imageNode = static_cast<QSGImageNode*>(node);
    if (!m_stale && imageNode)
        return imageNode;
    m_stale = false;
    const DravBlobImage::Image blob =
        DravBlobImage::image(m_color, size(), m_blurRadius, window()->effectiveDevicePixelRatio());
    if (blob.image.isNull()) {
        delete imageNode;
        return nullptr;
    }
    if (!imageNode) {
        imageNode = window()->createImageNode();
        imageNode->setOwnsTexture(true);
        imageNode->setFiltering(QSGTexture::Linear);
    }
    imageNode->setTexture(window()->createTextureFromImage(blob.image));
    imageNode->setRect(blob.rect);
    return imageNode;
}

void DravColors::setBackground(const QString& background)
{
    if (background == m_background)
        return;
    m_background = background;
    emit backgroundChanged();
}

QVariantList DravColors::colors() const
{
    QVariantList colors;
    if (const auto background = notchBackgroundFromRaw(m_background)) {
        for (const QColor& color : dravColors(*background))
            colors.append(color);
    }
    return colors;
}

} // namespace VorlaShell
