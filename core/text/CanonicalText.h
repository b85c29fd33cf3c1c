#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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

// A text whose equality is canonical equivalence. A value type made of these (and of lists
// and optionals of them) gets that equality from a defaulted operator==. The text itself
// is kept exactly as given; only comparison looks through its normal form.
class CanonicalText {
public:
    CanonicalText() = default;
    CanonicalText(QString text) : m_text(std::move(text)) {}
    CanonicalText(const char16_t* text) : m_text(QString::fromUtf16(text)) {}
    CanonicalText(const CanonicalText&) = default;
    CanonicalText& operator=(const CanonicalText&) = default;
    // Out of line: inlined into std::optional's moves, GCC 12 reports the moved-from QString
    // as maybe uninitialised.
    CanonicalText(CanonicalText&& other) noexcept;
    CanonicalText& operator=(CanonicalText&& other) noexcept;
    ~CanonicalText() = default;

    const QString& text() const { return m_text; }
    operator const QString&() const { return m_text; }

    bool operator==(const CanonicalText& other) const
    {
        return canonicallyEqual(m_text, other.m_text);
    }
    bool operator==(const QString& other) const { return canonicallyEqual(m_text, other); }

private:
    QString m_text;
};

using CanonicalTextList = QList<CanonicalText>;

QStringList plainTexts(const CanonicalTextList& texts);

// Negative, zero or positive as `a` comes before, with or after `b` in code point order.
// QString's own comparison works on UTF-16 code units and puts U+1F600 before U+FFFD.
int compareCodePoints(QStringView a, QStringView b);

// Canonically equivalent texts compare equal; otherwise the code point order of their
// composed forms.
bool canonicallyLess(const QString& a, const QString& b);

} // namespace VorlaCore
