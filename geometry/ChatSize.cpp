/*
 * Maps each chat size to its stored text, its label and its successor, and reads a size back from
 * stored text. The switches have no default, so a new size needs a case in each of them and an
 * entry in allChatSizes, or reading it back fails.
 */
#include "ChatSize.h"

#include <QHashFunctions>

namespace NotchGeometry {

QString rawValue(ChatSize size)
{
    switch (size) {
    case ChatSize::Compact:
        return QStringLiteral("compact");
    case ChatSize::Large:
        return QStringLiteral("large");
    case ChatSize::Full:
        return QStringLiteral("full");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<ChatSize> chatSizeFromRaw(QStringView text)
{
    // Searching through rawValue keeps reading and writing in agreement without a second table.
    for (ChatSize size : allChatSizes) {
        if (text == rawValue(size))
            return size;
    }
    return std::nullopt;
}

QString title(ChatSize size)
{
    switch (size) {
    case ChatSize::Compact:
        return QStringLiteral("Compact");
    case ChatSize::Large:
        return QStringLiteral("Large \u00B7 2\u00D7");
    case ChatSize::Full:
        return QStringLiteral("Full app");
    }
    Q_UNREACHABLE();
    return {};
}

ChatSize next(ChatSize size)
{
    switch (size) {
    case ChatSize::Compact:
        return ChatSize::Large;
    case ChatSize::Large:
        return ChatSize::Full;
    case ChatSize::Full:
        return ChatSize::Compact;
    }
    Q_UNREACHABLE();
    return ChatSize::Compact;
}

size_t qHash(ChatSize size, size_t seed) noexcept
{
    // The qualified name selects Qt's string hash instead of this overload.
    return ::qHash(rawValue(size), seed);
}

} // namespace NotchGeometry
