#include "onboarding/TourPlacement.h"

namespace VorlaShell {

TourPlacement TourPlacement::place(NotchGeometry::DockEdge edge,
                                   const NotchGeometry::NotchGeometry& geometry,
                                   const QRectF& panelFrame, const QList<QRectF>& screens,
                                   const std::optional<QRectF>& mainScreen)
{
    const QRectF r = panelFrame.normalized();
    QRectF s = mainScreen ? mainScreen->normalized() : fallbackScreen;
    for (const QRectF& screen : screens) {
        if (screen.normalized().intersects(r)) {
            s = screen.normalized();
            break;
        }
    }

    // y-up: minX is left(), maxY is bottom() of the standardised rectangle.
    double k = 0;
    double v = 0;
    if (edge == NotchGeometry::DockEdge::Right) {
        k = r.width();
        v = r.center().y();
    } else {
        // The middle of the panel's left ear, half the top inset below its top edge.
        const double camera = geometry.hasNotch() ? geometry.cameraWidth() : 0;
        k = (r.width() - camera) / 2;
        v = r.bottom() - geometry.topInset() / 2;
    }
    return {s, QPointF(r.left() - s.left() + k / 2, s.bottom() - v)};
}

} // namespace VorlaShell
