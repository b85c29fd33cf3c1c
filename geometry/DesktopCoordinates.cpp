#include "DesktopCoordinates.h"

namespace NotchGeometry {

DesktopCoordinates::DesktopCoordinates(const QRectF& primaryScreen)
    : m_originX(primaryScreen.normalized().left()), m_originY(primaryScreen.normalized().bottom())
{
}

QPointF DesktopCoordinates::fromDesktop(const QPointF& point) const
{
    return {point.x() - m_originX, m_originY - point.y()};
}

// A rectangle's top edge in Qt is its max-y edge here, and the other way round.
QRectF DesktopCoordinates::fromDesktop(const QRectF& rect) const
{
    const QRectF r = rect.normalized();
    return {r.x() - m_originX, m_originY - (r.y() + r.height()), r.width(), r.height()};
}

QPointF DesktopCoordinates::toDesktop(const QPointF& point) const
{
    return {point.x() + m_originX, m_originY - point.y()};
}

QRectF DesktopCoordinates::toDesktop(const QRectF& rect) const
{
    const QRectF r = rect.normalized();
    return {r.x() + m_originX, m_originY - (r.y() + r.height()), r.width(), r.height()};
}

} // namespace NotchGeometry
