#pragma once

#include "ChatSize.h"
#include "DockEdge.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace NotchGeometry {

// One screen as the panel sees it, with every panel size and the panel's frame at either dock.
// Frames are y-up: origin at the primary screen's bottom-left corner, y growing upwards (see
// DesktopCoordinates for the way to and from Qt's desktop). Rectangles are read like
// CoreGraphics reads them: min, max and size of the standardised rectangle.
class NotchGeometry {
public:
    // `safeAreaTop` and the two areas beside the camera describe a notch; a screen without both
    // areas, or with an inset of 0, has none. Without `visibleFrame` the full frame is used.
    NotchGeometry(const QRectF& screen, const std::optional<QRectF>& visibleFrame,
                  double safeAreaTop, const std::optional<QRectF>& leftArea,
                  const std::optional<QRectF>& rightArea);

    const QRectF& screen() const { return m_screen; }
    const QRectF& visibleFrame() const { return m_visibleFrame; }
    double cameraWidth() const { return m_cameraWidth; }
    double topInset() const { return m_topInset; }
    double centerX() const { return m_centerX; }
    bool hasNotch() const { return m_hasNotch; }

    // The resting pill.
    QSizeF closedSize() const;
    QSizeF closedSize(DockEdge edge) const;
    QSizeF compactChatSize() const;
    // A full chat shows in its own window, so the panel keeps the compact bounds for it.
    QSizeF chatSize(ChatSize size) const;
    QSizeF chatSize(ChatSize size, DockEdge edge) const;
    QSizeF listeningSize() const;
    QSizeF listeningSize(DockEdge edge) const;
    // The panel window: the largest content the panel shows plus a margin, so the content can
    // change size inside it without the window moving.
    QSizeF panelSize() const;
    QSizeF panelSize(DockEdge edge) const;

    // The frame of a panel of `size` at `edge`. At the top it is centred on the camera and kept
    // on the screen; at the right, `position` is the fraction of the visible height, from its
    // bottom, where the panel's centre sits (clamped to 0...1, not a number counts as 0).
    QRectF dockFrame(DockEdge edge, const QSizeF& size, double position) const;

private:
    QRectF m_screen;
    QRectF m_visibleFrame;
    double m_cameraWidth = 0;
    double m_topInset = 0;
    double m_centerX = 0;
    bool m_hasNotch = false;
};

// The edge a panel dropped at `point` would snap to on the screen `frame`: the top or right
// edge within 80 points (inclusive), the nearer of the two, top on a tie. Never left or bottom.
std::optional<DockEdge> candidateEdge(const QPointF& point, const QRectF& frame);

} // namespace NotchGeometry
