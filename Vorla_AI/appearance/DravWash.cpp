#include "DravWash.h"

#include "appearance/BoxBlur.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace VorlaShell {

namespace {

// The blur runs at a resolution where its radius is about this many pixels.
constexpr double workingBlurPixels = 12;
constexpr int blurPasses = boxBlurPasses;

struct Blob {
    double width;
    double height;
    double x;
    double y;
    // The two lower blobs hang from the bottom edge.
    bool fromBottom;
};

// Sizes and offsets in widths of the space (y from the bottom for the lower blobs).
constexpr std::array<Blob, 4> blobs{{
    {0.7, 0.6, -0.18, -0.32, false},
    {0.55, 0.5, 0.59, -0.1, false},
    {0.7, 0.55, 0.4, -0.25, true},
    {0.45, 0.4, 0.05, -0.2, true},
}};

struct CacheKey {
    int background;
    int width;
    int height;
    int scalePercent;
    bool operator==(const CacheKey&) const = default;
};

size_t qHash(const CacheKey& key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.background, key.width, key.height, key.scalePercent);
}

QCache<CacheKey, QImage>& cache()
{
    // A handful of windows and swatches, each at one size at a time.
    static QCache<CacheKey, QImage> images(24);
    return images;
}

} // namespace

QImage DravWashImage::render(NotchBackground background, const QSizeF& size, double scale)
{
    const QList<QColor> colors = dravColors(background);
    const QSize pixels(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    if (colors.size() != 5 || pixels.isEmpty() || scale <= 0)
        return {};

    const double radius = blurRadius * scale;
    // Work at a fraction of the size so the blur is cheap; never above the output size.
    const double factor = std::min(1.0, workingBlurPixels / radius);
    const double w = pixels.width() * factor;
    const double h = pixels.height() * factor;
    const int workRadius = std::max(1, int(std::lround(radius * factor)));
    const int margin = blurPasses * workRadius + 1;

    QImage work(std::max(1, int(std::ceil(w))), std::max(1, int(std::ceil(h))),
                QImage::Format_ARGB32_Premultiplied);
    work.fill(colors[0]);
    QPainter painter(&work);
    for (size_t i = 0; i < blobs.size(); ++i) {
        const Blob& blob = blobs[i];
        const QSizeF ellipse(blob.width * w, blob.height * w);
        const QPointF origin(blob.x * w, blob.fromBottom ? h + blob.y * w : blob.y * w);
        // Each blob is blurred on its own, with room for the blur to spread.
        QImage layer(int(std::ceil(ellipse.width())) + 2 * margin,
                     int(std::ceil(ellipse.height())) + 2 * margin,
                     QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter blobPainter(&layer);
            blobPainter.setRenderHint(QPainter::Antialiasing);
            blobPainter.setPen(Qt::NoPen);
            blobPainter.setBrush(colors[qsizetype(i) + 1]);
            blobPainter.drawEllipse(QRectF(QPointF(margin, margin), ellipse));
        }
        boxBlur(layer, workRadius);
        painter.drawImage(origin - QPointF(margin, margin), layer);
    }
    painter.end();

    // Bilinear scaling is all a blur this wide needs, and far cheaper than area sampling.
    QImage result(pixels, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter scaler(&result);
        scaler.setCompositionMode(QPainter::CompositionMode_Source);
        scaler.setRenderHint(QPainter::SmoothPixmapTransform);
        scaler.drawImage(QRectF(QPointF(), QSizeF(pixels)), work);
    }
    result.setDevicePixelRatio(scale);
    return result;
}

QImage DravWashImage::image(NotchBackground background, const QSizeF& size, double scale)
{
    const CacheKey key{int(background), int(std::ceil(size.width() * scale)),
                       int(std::ceil(size.height() * scale)), int(std::lround(scale * 100))};
    if (const QImage* cached = cache().object(key))
        return *cached;
    QImage rendered = render(background, size, scale);
    cache().insert(key, new QImage(rendered));
    return rendered;
}

void DravWashImage::clearCache()
{
    cache().clear();
}

DravWash::DravWash(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    // Drawn only where the design draws it: pointer events go to what lies below.
    setAcceptedMouseButtons(Qt::NoButton);
}

void DravWash::setBackground(const QString& background)
{
    const NotchBackground value =
        notchBackgroundFromRaw(background).value_or(NotchBackground::Morning);
    if (value == m_background)
        return;
    m_background = value;
    emit backgroundChanged();
    update();
}

void DravWash::setCornerRadius(double radius)
{
    if (qFuzzyCompare(radius + 1, m_cornerRadius + 1))
        return;
    m_cornerRadius = radius;
    setAntialiasing(radius > 0);
    emit cornerRadiusChanged();
    update();
}

void DravWash::paint(QPainter* painter)
{
    const double scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QImage wash = DravWashImage::image(m_background, size(), scale);
    if (wash.isNull())
        return;
    const QRectF bounds(QPointF(), size());
    if (m_cornerRadius > 0) {
        QPainterPath rounded;
        rounded.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setClipPath(rounded);
    }
    // Otherwise the clip edge is hard: the wash is an image of exactly this rectangle.
    painter->drawImage(bounds, wash);
}

} // namespace VorlaShell
