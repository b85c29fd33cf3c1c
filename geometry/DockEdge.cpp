#include "DockEdge.h"

#include <QHashFunctions>

namespace NotchGeometry {

QString rawValue(DockEdge edge)
{
    switch (edge) {
    case DockEdge::Top:
        return QStringLiteral("top");
    case DockEdge::Right:
        return QStringLiteral("right");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<DockEdge> dockEdgeFromRaw(QStringView text)
{
    for (DockEdge edge : {DockEdge::Top, DockEdge::Right}) {
        if (text == rawValue(edge))
            return edge;
    }
    return std::nullopt;
}

size_t qHash(DockEdge edge, size_t seed) noexcept
{
    return ::qHash(rawValue(edge), seed);
}

} // namespace NotchGeometry
