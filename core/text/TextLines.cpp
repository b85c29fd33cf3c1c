#include "text/TextLines.h"

#include <QChar>

namespace VorlaCore {

namespace {

bool isLineBreak(char16_t c)
{
    return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

} // namespace

QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    // Every break and space separator lies in the BMP, and no surrogate equals one, so
    // UTF-16 units can be read one by one here.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i].unicode())) {
            lines.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.sliced(start));
    return lines;
}

bool isInlineSpace(char32_t c)
{
    if (c == u' ' || c == u'\t')
        return true;
    return c >= 0x00A0 && QChar::category(c) == QChar::Separator_Space;
}

QStringView trimmedInlineSpaces(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isInlineSpace(text[begin].unicode()))
        ++begin;
    while (end > begin && isInlineSpace(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace VorlaCore
