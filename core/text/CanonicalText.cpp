#include "text/CanonicalText.h"

namespace VorlaCore {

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

} // namespace VorlaCore
