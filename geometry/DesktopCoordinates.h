#pragma once

#include <QPointF>
#include <QRectF>

namespace NotchGeometry {

// Qt's desktop is y-down with its origin where the windowing system puts it; the panel's
// geometry is y-up with its origin at the bottom-left corner of the primary screen. This is the
// one conversion between the two: screens and the pointer come in through fromDesktop, panel
// frames go out through toDesktop.
class DesktopCoordinates {
public:
    // `primaryScreen` is the primary screen's geometry in Qt's coordinates. Pass
    // QRectF(QScreen::geometry()): QRect's bottom() is one short of the edge.
    explicit DesktopCoordinates(const QRectF& primaryScreen);

    QPointF fromDesktop(const QPointF& point) const;
    QRectF fromDesktop(const QRectF& rect) const;
    QPointF toDesktop(const QPointF& point) const;
    QRectF toDesktop(const QRectF& rect) const;

private:
    // The primary screen's bottom-left corner in Qt's coordinates.
    double m_originX;
    double m_originY;
};

} // namespace NotchGeometry
