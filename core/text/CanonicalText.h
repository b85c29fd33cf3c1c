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

// Negative, zero or positive as `a` comes before, with or after `b` in code point order.
// QString's own comparison works on UTF-16 code units and puts U+1F600 before U+FFFD.
int compareCodePoints(QStringView a, QStringView b);

// Canonically equivalent texts compare equal; otherwise the code point order of their
// composed forms.
bool canonicallyLess(const QString& a, const QString& b);

} // namespace VorlaCore
