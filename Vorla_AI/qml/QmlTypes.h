#pragma once

namespace VorlaShell {

// Makes the shell's C++ types known to QML under the import "Vorla" 1.0. The program calls it
// once at start-up, before the first view loads; tests that load views call it themselves.
// It includes every type it registers, so none of them may include it back.
void registerQmlTypes();

} // namespace VorlaShell
