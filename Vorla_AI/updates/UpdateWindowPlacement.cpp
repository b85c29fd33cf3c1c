#include "updates/UpdateWindowPlacement.h"

namespace VorlaShell::UpdateWindowPlacement {

std::optional<qsizetype> screenUnder(QPoint pointer, const QList<QRect>& screenFrames)
{
    for (qsizetype i = 0; i < screenFrames.size(); ++i) {
        if (screenFrames.at(i).contains(pointer))
            return i;
    }
    return std::nullopt;
}

QPoint origin(const QRect& available, QSize window)
{
    // Halves in floating point, as the frame arithmetic is; rounded once at the end.
    const double x = available.x() + available.width() / 2.0 - window.width() / 2.0;
    const double y = available.y() + available.height() / 2.0 - window.height() / 2.0 - raise;
    return {qRound(x), qRound(y)};
}

} // namespace VorlaShell::UpdateWindowPlacement
