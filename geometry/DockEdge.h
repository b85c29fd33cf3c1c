#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <optional>

namespace NotchGeometry {

// The screen edge the panel docks to: centred on the camera at the top, or at a chosen height
// on the right.
enum class DockEdge { Top, Right };

// The stored text of an edge ("top", "right").
QString rawValue(DockEdge edge);
// Exactly one of the two stored texts, compared case-sensitively; nothing otherwise.
std::optional<DockEdge> dockEdgeFromRaw(QStringView text);

size_t qHash(DockEdge edge, size_t seed = 0) noexcept;

} // namespace NotchGeometry
