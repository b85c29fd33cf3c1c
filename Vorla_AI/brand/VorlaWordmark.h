#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

namespace VorlaShell {

// The product's name as an image, in a box of `width` by width x 28 / 88.
struct VorlaWordmark {
    double width = 88;

    QSizeF frameSize() const { return {width, width * 28 / 88}; }
    // Where an image of `imageSize` is drawn in the frame: as large as fits with its own aspect
    // ratio, centred.
    QRectF imageRect(const QSizeF& imageSize) const;
    static QString accessibilityLabel() { return QStringLiteral("Vorla AI"); }
};

} // namespace VorlaShell
