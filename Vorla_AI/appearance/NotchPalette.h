#pragma once

#include <QColor>

namespace VorlaShell {

// The colours the views draw with, handed down the view tree. Every colour follows from
// `dark` (the glass is dark), and the dark glass's tint from `peach`.
struct NotchPalette {
    bool dark = false;
    QColor peach;
    QColor lilac;

    NotchPalette();
    explicit NotchPalette(bool darkGlass);

    // Primary text and icons.
    QColor ink() const;
    // Secondary text, hints, small buttons: the ink, partly transparent.
    QColor secondaryInk() const;
    // Fills of cards and fields.
    QColor surface() const;
    // 1-point strokes and the panel outline.
    QColor hairline() const;
    // Control tint of the panel.
    QColor tint() const;
    // Accents; the top of the level bars.
    QColor accent() const;
    // The bottom of the level bars.
    QColor secondaryAccent() const;
    // Fill of prominent circular and capsule buttons, and the label drawn on it.
    QColor buttonFill() const;
    QColor buttonLabel() const;

    bool operator==(const NotchPalette&) const = default;
};

} // namespace VorlaShell
