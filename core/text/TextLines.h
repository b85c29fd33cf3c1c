#pragma once

#include <QList>
#include <QStringView>

namespace VorlaCore {

// How a carriage return directly followed by a line feed is read.
enum class CrLf {
    TwoBreaks, // each ends a line of its own, with an empty line between them
    OneBreak,  // one line end, as files written on Windows mean it
};

// A line break: U+000A to U+000D, U+0085, U+2028 or U+2029. None of them is a surrogate.
constexpr bool isLineBreak(char16_t c)
{
    return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// Calls `line` with each line of `text` in order, in one pass and without a list: split at
// every line break, "\r\n" as `crLf` says. The empty text is one empty line.
template <typename LineHandler>
void forEachLine(QStringView text, CrLf crLf, LineHandler&& line)
{
    const QChar* const begin = text.data();
    const QChar* const end = begin + text.size();
    const QChar* start = begin;
    // UTF-16 units can be read one by one: every break lies in the BMP.
    for (const QChar* at = begin; at != end; ++at) {
        if (!isLineBreak(at->unicode()))
            continue;
        line(QStringView(start, at));
        if (crLf == CrLf::OneBreak && *at == u'\r' && at + 1 != end && at[1] == u'\n')
            ++at;
        start = at + 1;
    }
    line(QStringView(start, end));
}

// The lines of a text, each line break ending one: "\r\n" ends two lines, with an empty one
// between them. The empty text is one empty line.
QList<QStringView> splitLines(QStringView text);

// A blank, a tab or another space separator (Zs); line breaks are not.
bool isInlineSpace(char32_t c);

// The text without inline spaces at either end.
QStringView trimmedInlineSpaces(QStringView text);

} // namespace VorlaCore
