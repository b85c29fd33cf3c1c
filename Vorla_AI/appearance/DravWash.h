#pragma once

#include "appearance/NotchBackground.h"

#include <QImage>
#include <QQuickPaintedItem>
#include <QSize>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace VorlaShell {

// The soft gradient wash of a background theme: a base fill and four blurred ellipses.
//
// The design blurs each ellipse with a Gaussian of radius 48 points. Here three passes of a
// box blur of radius 48 stand for it (three box passes come within a few per cent of a
// Gaussian), run at a reduced resolution: a blur that wide leaves nothing a full-size pass
// would keep, and the small image is scaled up smoothly. Images are cached per theme, pixel
// size and scale, so a window that redraws at the same size renders nothing.
class DravWashImage final {
public:
    DravWashImage() = delete;

    static constexpr double blurRadius = 48;

    // The wash of `background` for a space of `size` points at `scale` device pixels per
    // point; a null image for a theme without wash colours (the desktop).
    static QImage image(NotchBackground background, const QSizeF& size, double scale);
    // Renders without the cache.
    static QImage render(NotchBackground background, const QSizeF& size, double scale);
    static void clearCache();
};

// The wash as a view. `background` is the theme's stored text; a text that names no theme
// reads as morning, as the stored setting does.
class DravWash : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString background READ background WRITE setBackground NOTIFY backgroundChanged)
    // Clips the wash to a rounded rectangle (0: the plain rectangle).
    Q_PROPERTY(
        double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)

public:
    explicit DravWash(QQuickItem* parent = nullptr);

    QString background() const { return rawValue(m_background); }
    void setBackground(const QString& background);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);

    void paint(QPainter* painter) override;

signals:
    void backgroundChanged();
    void cornerRadiusChanged();

private:
    NotchBackground m_background = NotchBackground::Morning;
    double m_cornerRadius = 0;
};

} // namespace VorlaShell
