#include "text/TextDirection.h"

#include <QChar>

namespace VorlaCore {

namespace {

bool isRightToLeftScalar(char32_t c)
{
    return (c >= 0x0590 && c <= 0x05FF) || (c >= 0x0600 && c <= 0x06FF) ||
           (c >= 0x0750 && c <= 0x077F) || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFC);
}

bool isLeftToRightScalar(char32_t c)
{
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0x00C0 && c <= 0x024F) ||
           (c >= 0x0370 && c <= 0x04FF);
}

} // namespace

bool TextDirection::isRightToLeft(QStringView text)
{
    qsizetype rightToLeft = 0;
    qsizetype leftToRight = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Code points, not UTF-16 units; a lone surrogate is no scalar and counts for
        // neither side.
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        if (isRightToLeftScalar(c))
            ++rightToLeft;
        else if (isLeftToRightScalar(c))
            ++leftToRight;
    }
    return rightToLeft > leftToRight;
}

} // namespace VorlaCore
