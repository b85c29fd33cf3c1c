#pragma once

namespace VorlaShell {

// Makes the shell's C++ types known to QML under the import "Vorla" 1.0. Call once, before
// the first view loads.
void registerQmlTypes();

} // namespace VorlaShell
