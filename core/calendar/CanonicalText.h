#pragma once

#include <QString>

#include <optional>

namespace VorlaCore {

// Calendar texts are equal when they are canonically equivalent: a title written as "e"
// and a combining acute equals the same title written with "é". The normal forms are only
// built when the raw texts differ.
bool canonicallyEqual(const QString& a, const QString& b);
bool canonicallyEqual(const std::optional<QString>& a, const std::optional<QString>& b);

} // namespace VorlaCore
