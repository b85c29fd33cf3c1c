#pragma once

#include <QString>

namespace VorlaShell {

// Prepares QtWebEngine for the web chat and the web sign-in. Must run before the
// QApplication is created.
void initializeWebEngine();

// Lets the web engine expose its pages to assistive technology through AT-SPI. Qt WebEngine does
// that on Linux only when QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY is set before its first page is
// made; it is read once, so a screen reader started later sees no page until the next start.
// Set only while one runs, since Chromium then builds the tree of every page while Qt's bridge
// is on. A value already set by the member is kept.
void exposePagesToAssistiveTechnology();

// The Chromium flags `flags` (as QTWEBENGINE_CHROMIUM_FLAGS reads them: separated by spaces,
// double quotes around spaces within one) with those that keep a hidden page's scripts at full
// speed added. Features disabled there already stay disabled along with ours.
QString withUnthrottledHiddenPages(const QString& flags);

} // namespace VorlaShell
