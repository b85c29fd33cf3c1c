#pragma once

#include <QString>

#include <optional>

namespace VorlaCore {

// Texts that are canonically equivalent: "e" with a combining acute equals "é". The normal
// forms are only built when the raw texts differ.
bool canonicallyEqual(QStringView a, QStringView b);
inline bool canonicallyEqual(const QString& a, const QString& b)
{
    return canonicallyEqual(QStringView(a), QStringView(b));
}
bool canonicallyEqual(const std::optional<QString>& a, const std::optional<QString>& b);

} // namespace VorlaCore
