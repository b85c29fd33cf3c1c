#include "voice/ClockText.h"

#include <cmath>
#include <limits>

namespace RorUdad {

QString clockText(double seconds)
{
    constexpr int largest = std::numeric_limits<int>::max();
    // Converting NaN, an infinity or a value out of range to int is undefined behaviour.
    int whole = 0;
    if (std::isfinite(seconds) && seconds > 0)
        whole = seconds >= double(largest) ? largest : static_cast<int>(seconds);
    return QString::asprintf("%d:%02d", whole / 60, whole % 60);
}

} // namespace RorUdad
