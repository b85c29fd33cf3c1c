#pragma once

#include <QList>
#include <QStringView>

namespace VorlaCore {

// The lines of a text, split at every line break on its own: U+000A to U+000D, U+0085,
// U+2028 and U+2029. A carriage return followed by a line feed ends two lines, with an
// empty one between them. The empty text is one empty line.
QList<QStringView> splitLines(QStringView text);

// A blank, a tab or another space separator (Zs); line breaks are not.
bool isInlineSpace(char32_t c);

// The text without inline spaces at either end.
QStringView trimmedInlineSpaces(QStringView text);

} // namespace VorlaCore
