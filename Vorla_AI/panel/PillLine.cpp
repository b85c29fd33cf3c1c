#include "panel/PillLine.h"

#include <QFontMetricsF>
#include <QStringList>

#include <cmath>

namespace VorlaShell {

namespace {

double widthAt(const QString& text, QFont font, int pixelSize)
{
    font.setPixelSize(pixelSize);
    return QFontMetricsF(font).horizontalAdvance(text);
}

} // namespace

PillLine PillLine::fit(const QString& text, double room, const QFont& font)
{
    const int full = font.pixelSize();
    const int smallest = int(std::ceil(full * 0.8));
    for (int size = full; size >= smallest; --size) {
        if (widthAt(text, font, size) <= room)
            return {text, size};
    }
    const QString separator = QStringLiteral(" · ");
    const QStringList clauses = text.split(separator);
    for (qsizetype count = clauses.size() - 1; count > 0; --count) {
        const QString leading = clauses.first(count).join(separator);
        for (int size = full; size >= smallest; --size) {
            if (widthAt(leading, font, size) <= room)
                return {leading, size};
        }
    }
    return {text, smallest};
}

} // namespace VorlaShell
