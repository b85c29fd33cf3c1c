#include "text/TextDirection.h"

#include <cstdint>

namespace VorlaCore {

namespace {

// Range tests by unsigned subtraction, without branches.
constexpr bool inRange(char16_t c, char16_t first, char16_t last)
{
    return char16_t(c - first) <= char16_t(last - first);
}

// +1 for a right-to-left unit, -1 for a left-to-right one, else 0.
constexpr int balanceOf(char16_t c)
{
    const int rightToLeft = int(inRange(c, 0x0590, 0x06FF)) | int(inRange(c, 0x0750, 0x077F)) |
                            int(inRange(c, 0xFB1D, 0xFDFF)) | int(inRange(c, 0xFE70, 0xFEFC));
    const int leftToRight = int(inRange(char16_t(c | 0x20), u'a', u'z')) |
                            int(inRange(c, 0x00C0, 0x024F)) | int(inRange(c, 0x0370, 0x04FF));
    return rightToLeft - leftToRight;
}

} // namespace

bool TextDirection::isRightToLeft(QStringView text)
{
    // Every counted range lies in the BMP and outside the surrogates, so a scalar past U+FFFF
    // and a lone surrogate count for neither side whether pairs are decoded or not: the
    // UTF-16 units are counted one by one. Without a branch in the loop, and with a block
    // summed in 16 bits, the compiler counts many units per instruction.
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    constexpr qsizetype block = 4096; // |sum| stays within 16 bits
    qsizetype balance = 0;
    qsizetype i = 0;
    for (; i + block <= size; i += block) {
        std::int16_t sum = 0;
        for (qsizetype j = 0; j < block; ++j)
            sum = std::int16_t(sum + balanceOf(units[i + j]));
        balance += sum;
    }
    for (; i < size; ++i)
        balance += balanceOf(units[i]);
    return balance > 0;
}

} // namespace VorlaCore
