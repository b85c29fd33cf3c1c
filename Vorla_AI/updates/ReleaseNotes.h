#pragma once

#include <QStringList>
#include <QStringView>

namespace VorlaShell {

// The notes of an update's description: the texts of its HTML list items, or else its
// non-empty lines; tags removed, ends trimmed, empty items dropped. Entities stay as written.
QStringList releaseNoteItems(QStringView description);

} // namespace VorlaShell
