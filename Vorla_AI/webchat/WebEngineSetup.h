#pragma once

#include <QString>

namespace VorlaShell {

// Prepares QtWebEngine for the web chat and the web sign-in. Must run before the
// QApplication is created.
void initializeWebEngine();

// The Chromium flags `flags` (as QTWEBENGINE_CHROMIUM_FLAGS reads them: separated by spaces,
// double quotes around spaces within one) with those that keep a hidden page's scripts at full
// speed added. Features disabled there already stay disabled along with ours.
QString withUnthrottledHiddenPages(const QString& flags);

} // namespace VorlaShell
