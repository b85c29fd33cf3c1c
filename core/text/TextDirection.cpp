#include "text/TextDirection.h"

#include <QChar>

namespace VorlaCore {

namespace {

// Range tests by unsigned subtraction, without branches, so the loop over a long text stays
// about as fast as a bare walk over its code points.
constexpr bool inRange(char32_t c, char32_t first, char32_t last)
{
    return c - first <= last - first;
}

int rightToLeftScalar(char32_t c)
{
    return int(inRange(c, 0x0590, 0x06FF)) | int(inRange(c, 0x0750, 0x077F)) |
           int(inRange(c, 0xFB1D, 0xFDFF)) | int(inRange(c, 0xFE70, 0xFEFC));
}

int leftToRightScalar(char32_t c)
{
    return int(inRange(c | 0x20, U'a', U'z')) | int(inRange(c, 0x00C0, 0x024F)) |
           int(inRange(c, 0x0370, 0x04FF));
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
        if (c < 0x80) { // most text: a letter or nothing
            leftToRight += int(inRange(c | 0x20, U'a', U'z'));
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        rightToLeft += rightToLeftScalar(c);
        leftToRight += leftToRightScalar(c);
    }
    return rightToLeft > leftToRight;
}

} // namespace VorlaCore
