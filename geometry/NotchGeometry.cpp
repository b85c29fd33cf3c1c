#include "NotchGeometry.h"

#include <algorithm>
#include <cmath>

namespace NotchGeometry {

namespace {

// CoreGraphics reads a rectangle through its standardised form; QRectF keeps the signs.
double minX(const QRectF& r)
{
    return std::min(r.x(), r.x() + r.width());
}
double maxX(const QRectF& r)
{
    return std::max(r.x(), r.x() + r.width());
}
double minY(const QRectF& r)
{
    return std::min(r.y(), r.y() + r.height());
}
double maxY(const QRectF& r)
{
    return std::max(r.y(), r.y() + r.height());
}
double width(const QRectF& r)
{
    return std::abs(r.width());
}
double height(const QRectF& r)
{
    return std::abs(r.height());
}

// Min edges inclusive, max edges exclusive, as CoreGraphics tests containment.
bool contains(const QRectF& r, const QPointF& p)
{
    return p.x() >= minX(r) && p.x() < maxX(r) && p.y() >= minY(r) && p.y() < maxY(r);
}

constexpr double noNotchCameraWidth = 120;
constexpr double noNotchTopInset = 28;
constexpr double snapDistance = 80;

} // namespace

NotchGeometry::NotchGeometry(const QRectF& screen, const std::optional<QRectF>& visibleFrame,
                             double safeAreaTop, const std::optional<QRectF>& leftArea,
                             const std::optional<QRectF>& rightArea)
    : m_screen(screen), m_visibleFrame(visibleFrame.value_or(screen))
{
    if (safeAreaTop > 0 && leftArea && rightArea && minX(*rightArea) > maxX(*leftArea)) {
        m_cameraWidth = minX(*rightArea) - maxX(*leftArea);
        m_centerX = (maxX(*leftArea) + minX(*rightArea)) * 0.5;
        m_topInset = safeAreaTop;
        m_hasNotch = true;
    } else {
        m_cameraWidth = noNotchCameraWidth;
        m_topInset = noNotchTopInset;
        m_centerX = minX(screen) + width(screen) * 0.5;
        m_hasNotch = false;
    }
}

QSizeF NotchGeometry::closedSize() const
{
    return {m_hasNotch ? m_cameraWidth + 160 : 184, m_topInset + 4};
}

QSizeF NotchGeometry::closedSize(DockEdge edge) const
{
    return edge == DockEdge::Right ? QSizeF(44, 96) : closedSize();
}

QSizeF NotchGeometry::compactChatSize() const
{
    return {std::min(width(m_screen) - 32, 448.0),
            std::min(height(m_screen) - m_topInset - 48, 460.0)};
}

QSizeF NotchGeometry::chatSize(ChatSize size) const
{
    if (size == ChatSize::Large) {
        return {std::min(width(m_screen) - 32, 896.0),
                std::min(height(m_screen) - m_topInset - 48, 920.0)};
    }
    return compactChatSize();
}

QSizeF NotchGeometry::chatSize(ChatSize size, DockEdge edge) const
{
    QSizeF result = chatSize(size);
    if (edge == DockEdge::Right)
        result.setHeight(std::min(result.height(), height(m_visibleFrame) - 32));
    return result;
}

QSizeF NotchGeometry::listeningSize() const
{
    return {std::min(width(m_screen) - 32, 448.0), m_topInset + 116};
}

QSizeF NotchGeometry::listeningSize(DockEdge edge) const
{
    return edge == DockEdge::Right ? QSizeF(320, 160) : listeningSize();
}

QSizeF NotchGeometry::panelSize() const
{
    const QSizeF large = chatSize(ChatSize::Large);
    const QSizeF listening = listeningSize();
    return {std::min(std::max(large.width(), listening.width()) + 40, width(m_screen)),
            std::min(std::max(large.height(), listening.height()) + 32, height(m_screen))};
}

QSizeF NotchGeometry::panelSize(DockEdge edge) const
{
    if (edge == DockEdge::Top)
        return panelSize();
    const QSizeF large = chatSize(ChatSize::Large);
    const double visibleLimit = height(m_visibleFrame) - 32;
    return {std::min(large.width() + 40, width(m_screen)),
            std::min(std::min(large.height(), visibleLimit) + 32, visibleLimit)};
}

QRectF NotchGeometry::dockFrame(DockEdge edge, const QSizeF& size, double position) const
{
    const double w = size.width();
    const double h = size.height();
    if (edge == DockEdge::Top) {
        // When the panel is wider than the screen the right bound wins.
        const double x =
            std::min(maxX(m_screen) - w, std::max(minX(m_screen), m_centerX - w * 0.5));
        return {x, maxY(m_screen) - h, w, h};
    }
    double p = position;
    if (!(p >= 0))
        p = 0;
    else if (p > 1)
        p = 1;
    const double y0 = minY(m_visibleFrame) + p * height(m_visibleFrame) - h * 0.5;
    // The lower bound wins when the panel is taller than the visible frame less its margins.
    const double y =
        std::max(minY(m_visibleFrame) + 16, std::min(maxY(m_visibleFrame) - 16 - h, y0));
    return {maxX(m_screen) - w, y, w, h};
}

std::optional<DockEdge> candidateEdge(const QPointF& point, const QRectF& frame)
{
    const QRectF grown(minX(frame) - 1, minY(frame) - 1, width(frame) + 2, height(frame) + 2);
    if (!contains(grown, point))
        return std::nullopt;
    const double dx = std::abs(maxX(frame) - point.x());
    const double dy = std::abs(maxY(frame) - point.y());
    if (std::min(dx, dy) > snapDistance)
        return std::nullopt;
    return dx < dy ? DockEdge::Right : DockEdge::Top;
}

} // namespace NotchGeometry
