#include "text/TextLines.h"

#include <QChar>

namespace VorlaCore {

QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    forEachLine(text, CrLf::TwoBreaks, [&lines](QStringView line) { lines.append(line); });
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
