#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace VorlaShell {

// The font files compiled into the program: Figtree (titles) and Instrument Sans (body text),
// in the weights the views use.
QStringList fontFiles();

// Registers the program's fonts for this process, before any view is built; while they are
// registered, a second call does nothing.
void registerFonts();
// Registers each file in turn. A missing file, or one that is not a font, is skipped without a
// word: the views then fall back to the system's font. Returns the ids of the fonts
// registered.
QList<int> registerFonts(const QStringList& files);

} // namespace VorlaShell
