#pragma once

namespace VorlaShell {

// Prepares QtWebEngine for the web chat and the web sign-in. Must run before the
// QApplication is created.
void initializeWebEngine();

} // namespace VorlaShell
