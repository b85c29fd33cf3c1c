/*
 * Compares texts by canonical equivalence and orders them by code point. Equality and
 * canonicallyLess() both go through Normalization Form C, so texts that are equal never sort
 * before one another. compareCodePoints() itself doesn't normalise.
 */
#include "text/CanonicalText.h"

#include <algorithm>

namespace VorlaCore {

namespace {

// Orders UTF-16 code units so that comparing them compares code points: surrogates stand
// for code points above U+FFFF and must sort after U+E000..U+FFFF.
char16_t codePointKey(char16_t unit)
{
    if (unit < 0xD800)
        return unit;
    // Moves U+E000..U+FFFF down to 0xD800..0xF7FF, and the surrogates below go up to
    // 0xF800..0xFFFF, so no two units share a key.
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    return char16_t(unit + 0x2000);
}

} // namespace

bool canonicallyEqual(QStringView a, QStringView b)
{
    if (a == b)
        return true;
    return a.toString().normalized(QString::NormalizationForm_C) ==
           b.toString().normalized(QString::NormalizationForm_C);
}

bool canonicallyEqual(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Both are set or both empty here; two empty ones are equal.
    return !a || canonicallyEqual(*a, *b);
}

CanonicalText::CanonicalText(CanonicalText&& other) noexcept = default;
CanonicalText& CanonicalText::operator=(CanonicalText&& other) noexcept = default;

QStringList plainTexts(const CanonicalTextList& texts)
{
    QStringList plain;
    plain.reserve(texts.size());
    for (const CanonicalText& text : texts)
        plain.append(text.text());
    return plain;
}

int compareCodePoints(QStringView a, QStringView b)
{
    // The first differing unit decides. Without one, the shorter text is a prefix and comes first:
    // "ab" before "abc".
    const auto [p, q] = std::mismatch(a.cbegin(), a.cend(), b.cbegin(), b.cend());
    if (p != a.cend() && q != b.cend())
        return int(codePointKey(p->unicode())) - int(codePointKey(q->unicode()));
    if (p == a.cend() && q == b.cend())
        return 0;
    return p == a.cend() ? -1 : 1;
}

bool canonicallyLess(const QString& a, const QString& b)
{
    return compareCodePoints(a.normalized(QString::NormalizationForm_C),
                             b.normalized(QString::NormalizationForm_C)) < 0;
}

} // namespace VorlaCore
