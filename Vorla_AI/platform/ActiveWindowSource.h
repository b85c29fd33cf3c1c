#pragma once

#include <QtGlobal>

#include <optional>

namespace VorlaShell {

// The desktop's active window, so the panel can hand activation back to the program that was in
// front before it opened. Windows are the desktop's ids.
class ActiveWindowSource {
public:
    virtual ~ActiveWindowSource() = default;

    // The active window, when it belongs to another program.
    virtual std::optional<quint32> foreign() const = 0;
    // Asks the desktop to activate `window`.
    virtual void activate(quint32 window) = 0;
};

} // namespace VorlaShell
