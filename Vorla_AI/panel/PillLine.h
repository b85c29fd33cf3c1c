#pragma once

#include <QFont>
#include <QString>

namespace VorlaShell {

// The top pill's one line as it fits the room its wing leaves: at the font's size, shrunk down
// to 0.8 of it where that lets the whole line read; else its leading " · " clauses that read
// whole at 0.8 ("Click to open" of "Click to open · Drag to the top or right edge"); else the
// whole line at 0.8, for the view to end in an ellipsis. Never a word cut off at the pill's edge.
struct PillLine {
    QString text;
    int pixelSize = 0;

    bool operator==(const PillLine&) const = default;

    // `font` has a pixel size; `room` is in pixels.
    static PillLine fit(const QString& text, double room, const QFont& font);
};

} // namespace VorlaShell
