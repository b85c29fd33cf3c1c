#pragma once

#include "DockEdge.h"
#include "NotchGeometry.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>

namespace VorlaShell {

// Where the tour window goes and where in it the flying mark lands. Inputs are in the panel's
// y-up frame; the landing point comes out in the window's own y-down coordinates, converted
// once here.
struct TourPlacement {
    // The screen the window covers, y-up.
    QRectF screen;
    // In the window: origin at its top left, y down.
    QPointF landing;

    bool operator==(const TourPlacement&) const = default;

    // Used when there is no screen at all.
    static constexpr QRectF fallbackScreen{0, 0, 1512, 982};

    // `panelFrame` is the resting panel's frame (NotchModel::panelFrame of the resting size);
    // `screens` in the platform's order. The window covers the first screen that meets the
    // panel, else the main screen, else the fallback.
    static TourPlacement place(NotchGeometry::DockEdge edge,
                               const NotchGeometry::NotchGeometry& geometry,
                               const QRectF& panelFrame, const QList<QRectF>& screens,
                               const std::optional<QRectF>& mainScreen);
};

} // namespace VorlaShell
