#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

namespace NotchGeometry {

// How large the chat shows: in the panel (compact or large) or in its own window (full).
enum class ChatSize { Compact, Large, Full };

inline constexpr std::array<ChatSize, 3> allChatSizes{ChatSize::Compact, ChatSize::Large,
                                                      ChatSize::Full};

// The stored text of a size ("compact", "large", "full"); also its identifier.
QString rawValue(ChatSize size);
// Exactly one of the three stored texts, compared case-sensitively; nothing otherwise.
std::optional<ChatSize> chatSizeFromRaw(QStringView text);
// The label the chat actions show for a size.
QString title(ChatSize size);
// The size the chat actions' switch selects after this one, cycling back to compact.
ChatSize next(ChatSize size);

size_t qHash(ChatSize size, size_t seed = 0) noexcept;

} // namespace NotchGeometry
