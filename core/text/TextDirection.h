#pragma once

#include <QStringView>

namespace VorlaCore {

// Whether a text reads right to left: more letters of Hebrew and Arabic (with their
// presentation forms) than of Latin, Greek and Cyrillic. Counted in code points; every
// other character (digits, punctuation, other scripts, emoji) counts for neither side, and
// a tie is left to right.
struct TextDirection final {
    TextDirection() = delete;

    static bool isRightToLeft(QStringView text);
};

// The account models name the same rule this way.
using DravDirection = TextDirection;

} // namespace VorlaCore
