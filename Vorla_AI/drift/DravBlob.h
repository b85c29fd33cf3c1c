#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QSizeF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace VorlaShell {

// One soft ellipse of the drifting backdrop, blurred once for its size and kept as a small
// image that the scene graph stretches: moving the item (all the drift does) redraws nothing.
class DravBlobImage final {
public:
    DravBlobImage() = delete;

    // The blur runs at a resolution where its radius is about this many pixels; a blur that wide
    // leaves nothing a full-size pass would keep.
    static constexpr double workingBlurPixels = 12;

    struct Image {
        QImage image;
        // Where the image lies relative to the ellipse's frame, in points: the blur spreads past
        // the frame on every side.
        QRectF rect;
    };

    // The ellipse of `size` points in `color`, blurred with `radius` points at `scale` device
    // pixels per point; the same image (shared, not rendered again) for the same arguments.
    static Image image(const QColor& color, const QSizeF& size, double radius, double scale);
    static void clearCache();
};

class DravBlob : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double blurRadius READ blurRadius WRITE setBlurRadius NOTIFY blurRadiusChanged)

public:
    explicit DravBlob(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    double blurRadius() const { return m_blurRadius; }
    void setBlurRadius(double radius);

signals:
    void colorChanged();
    void blurRadiusChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QColor m_color = Qt::transparent;
    double m_blurRadius = 90;
    // Set when the image must be made again; a move leaves it alone.
    bool m_stale = true;
};

// The wash colours of a background theme for QML: `colors` holds the five of morning, dusk and
// night (base fill first) and none for the desktop.
class DravColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString background READ background WRITE setBackground NOTIFY backgroundChanged)
    Q_PROPERTY(QVariantList colors READ colors NOTIFY backgroundChanged)

public:
    using QObject::QObject;

    QString background() const { return m_background; }
    void setBackground(const QString& background);
    QVariantList colors() const;

signals:
    void backgroundChanged();

private:
    QString m_background = QStringLiteral("morning");
};

} // namespace VorlaShell
