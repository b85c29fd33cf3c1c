#include "appearance/BackdropLayers.h"

#include "appearance/Color.h"
#include "appearance/DravWash.h"

#include <QPainter>

#include <cmath>

namespace VorlaShell {

QColor BackdropLayers::glassColor() const
{
    const bool dark = glass == GlassAppearance::Dark;
    const quint32 rgb = dark ? 0x1B222B : 0xEFEDF2;
    return opaque ? Color::hex(rgb) : Color::hex(rgb, 0.62);
}

double BackdropLayers::washOpacity() const
{
    return opaque ? 1.0 : 0.72;
}

QColor BackdropLayers::tint() const
{
    return glass == GlassAppearance::Dark ? Color::hex(0x0E141B, 0.38) : Color::hex(0xFFFFFF, 0.26);
}

QImage BackdropLayers::image(const QSizeF& size, double scale) const
{
    const QSize pixels(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    if (pixels.isEmpty() || scale <= 0)
        return {};
    QImage result(pixels, QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(scale);
    result.fill(glassColor());
    QPainter painter(&result);
    const QRectF bounds(QPointF(), size);
    const QImage wash = DravWashImage::image(background, size, scale);
    if (!wash.isNull()) {
        painter.setOpacity(washOpacity());
        painter.drawImage(bounds, wash);
        painter.setOpacity(1);
    }
    painter.fillRect(bounds, tint());
    return result;
}

} // namespace VorlaShell
