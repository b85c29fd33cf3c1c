#pragma once

#include <QString>

namespace RorUdad {

// A duration as minutes and two-digit seconds, "%d:%02d", from the whole seconds (fraction
// dropped): 75.9 s reads 1:15. A negative duration, NaN and infinity read as 0:00; durations
// beyond the range of int are held at its largest value.
QString clockText(double seconds);

} // namespace RorUdad
