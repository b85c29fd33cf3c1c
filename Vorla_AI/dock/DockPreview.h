#pragma once

#include "DockEdge.h"
#include "notch/NotchSilhouette.h"

#include <QColor>
#include <QRasterWindow>
#include <QString>

namespace VorlaShell {

// Where a dragged panel will dock: the panel's outline, tinted and stroked, in a window that
// never takes input or focus and stays out of the window manager's way.
class DockPreview final : public QRasterWindow {
    Q_OBJECT
public:
    static inline const QString previewTitle = QStringLiteral("Vorla dock preview");
    // Room around the outline inside the window, so the stroke is never cut by its edge.
    static constexpr double padding = 4;
    static QColor accent() { return QColor::fromRgb(0xF4, 0xA9, 0x8A); }

    DockPreview();

    // Takes the outline for `edge`; only a new edge rebuilds the picture.
    void setShape(NotchGeometry::DockEdge edge, double neckWidth, double neckHeight);
    bool hasShape() const { return m_hasShape; }
    NotchGeometry::DockEdge edge() const { return m_shape.dock; }
    int pictureBuilds() const { return m_pictureBuilds; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPainterPath outline() const;
    void updateMask();

    NotchSilhouette m_shape;
    bool m_hasShape = false;
    int m_pictureBuilds = 0;
};

} // namespace VorlaShell
