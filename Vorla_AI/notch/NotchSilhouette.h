#pragma once

#include "DockEdge.h"
#include "appearance/BackdropLayers.h"
#include "painting/ClockPaintedItem.h"

#include <QColor>
#include <QPainterPath>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace VorlaShell {

// The panel's outline in its own coordinates (origin top left, y down): at the right edge a
// rectangle rounded on its left side; at the top either the open panel's neck over the camera
// band with a body below it, or the closed pill whose top corners flare into the screen edge.
struct NotchSilhouette {
    NotchGeometry::DockEdge dock = NotchGeometry::DockEdge::Top;
    double neckWidth = 0;
    double neckHeight = 0;

    QPainterPath path(const QSizeF& size) const;
};

// An item drawn from the panel's outline: the outline's dock edge and neck, for the views.
class NotchShapeItem : public VorlaShell::ClockPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool dockRight READ dockRight WRITE setDockRight NOTIFY shapeChanged)
    Q_PROPERTY(double neckWidth READ neckWidth WRITE setNeckWidth NOTIFY shapeChanged)
    Q_PROPERTY(double neckHeight READ neckHeight WRITE setNeckHeight NOTIFY shapeChanged)
public:
    using ClockPaintedItem::ClockPaintedItem;

    bool dockRight() const { return m_shape.dock == NotchGeometry::DockEdge::Right; }
    void setDockRight(bool right);
    double neckWidth() const { return m_shape.neckWidth; }
    void setNeckWidth(double width);
    double neckHeight() const { return m_shape.neckHeight; }
    void setNeckHeight(double height);

signals:
    // Any input of the drawing, the derived items' own included.
    void shapeChanged();

protected:
    NotchSilhouette m_shape;
};

// The outline for the views: filled and, when `strokeWidth` is above 0, stroked inside it with
// flat caps and mitred joins (the clip to the outline hides the outer half of the stroke).
class NotchSilhouetteItem : public VorlaShell::NotchShapeItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(NotchSilhouette)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY shapeChanged)
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor NOTIFY shapeChanged)
    Q_PROPERTY(double strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY shapeChanged)
public:
    using NotchShapeItem::NotchShapeItem;

    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor& color);
    QColor strokeColor() const { return m_stroke; }
    void setStrokeColor(const QColor& color);
    double strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(double width);

    void paint(QPainter* painter) override;

private:
    QColor m_fill = Qt::black;
    QColor m_stroke = Qt::transparent;
    double m_strokeWidth = 0;
};

// The open panel's layers inside its outline, from the back: the backdrop of the theme and the
// glass, the hairline outline (its outer half cut by the outline), and when `stripHeight` is
// above 0 the black strip over the screen's top edge, cut to the outline too.
class NotchBackdropItem : public VorlaShell::NotchShapeItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(NotchPanelBackdrop)
    // The stored texts of the settings; one that names no case reads as the default.
    Q_PROPERTY(QString background READ background WRITE setBackground NOTIFY shapeChanged)
    Q_PROPERTY(QString glass READ glass WRITE setGlass NOTIFY shapeChanged)
    // The backdrop without see-through glass.
    Q_PROPERTY(bool opaque READ opaque WRITE setOpaque NOTIFY shapeChanged)
    Q_PROPERTY(QColor hairline READ hairline WRITE setHairline NOTIFY shapeChanged)
    Q_PROPERTY(double stripHeight READ stripHeight WRITE setStripHeight NOTIFY shapeChanged)
public:
    using NotchShapeItem::NotchShapeItem;

    QString background() const { return rawValue(m_layers.background); }
    void setBackground(const QString& background);
    QString glass() const { return rawValue(m_layers.glass); }
    void setGlass(const QString& glass);
    bool opaque() const { return m_layers.opaque; }
    void setOpaque(bool opaque);
    QColor hairline() const { return m_hairline; }
    void setHairline(const QColor& color);
    double stripHeight() const { return m_stripHeight; }
    void setStripHeight(double height);

    void paint(QPainter* painter) override;
    // The layers of `layers` inside `shape` for an item of `size` at `scale`.
    static void paintLayers(QPainter& painter, const NotchSilhouette& shape, const QSizeF& size,
                            double scale, const BackdropLayers& layers, const QColor& hairline,
                            double stripHeight);

private:
    BackdropLayers m_layers;
    QColor m_hairline = Qt::transparent;
    double m_stripHeight = 0;
};

// The panel's shadow: the outline's shape moved down by `offset`, blurred over `radius` and
// drawn in black at `strength`. The item is the outline's rectangle grown by `radius` on each
// side, so that the blur has room.
class NotchShadowItem : public VorlaShell::NotchShapeItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(NotchShadow)
    Q_PROPERTY(double strength READ strength WRITE setStrength NOTIFY shapeChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY shapeChanged)
    Q_PROPERTY(double offset READ offset WRITE setOffset NOTIFY shapeChanged)
public:
    using NotchShapeItem::NotchShapeItem;

    double strength() const { return m_strength; }
    void setStrength(double strength);
    double radius() const { return m_radius; }
    void setRadius(double radius);
    double offset() const { return m_offset; }
    void setOffset(double offset);

    void paint(QPainter* painter) override;
    // The shadow of `shape` in an item of `size`.
    static void paintShadow(QPainter& painter, const NotchSilhouette& shape, const QSizeF& size,
                            double strength, double radius, double offset);

private:
    double m_strength = 0.1;
    double m_radius = 20;
    double m_offset = 8;
};

} // namespace VorlaShell
