#pragma once

#include <QString>

#include <optional>

namespace VorlaShell {

// The program shows its windows on X11 only (under Wayland through XWayland). Without an X
// server that accepts a connection, Qt aborts with a message about platform plugins; this
// says what is missing instead, as one sentence. Empty when the X server accepts the
// connection. Meant to run before the application object exists.
[[nodiscard]] std::optional<QString> missingGraphicalSession();

} // namespace VorlaShell
