#include "VorlaWordmark.h"

namespace VorlaShell {

QRectF VorlaWordmark::imageRect(const QSizeF& imageSize) const
{
    const QSizeF frame = frameSize();
    if (imageSize.isEmpty())
        return {};
    const QSizeF fitted = imageSize.scaled(frame, Qt::KeepAspectRatio);
    return {(frame.width() - fitted.width()) / 2, (frame.height() - fitted.height()) / 2,
            fitted.width(), fitted.height()};
}

} // namespace VorlaShell
