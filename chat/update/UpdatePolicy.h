#pragma once

#include <QHashFunctions>

#include <cstddef>
#include <utility>

namespace RorUdad {

// What to do with an update the framework found.
namespace UpdatePolicy {

enum class Action {
    // Ask the member in the update window.
    Show,
    // Answer install without showing anything: the framework downloads and prepares it.
    DownloadQuietly,
    // Answer dismiss and stage the update for installation when the program quits.
    InstallOnQuit,
};

// A check the member started and a critical update are shown; otherwise an update that is
// already downloaded installs on quit, and one that is not downloads quietly.
Action action(bool userInitiated, bool critical, bool downloaded);

inline size_t qHash(Action action, size_t seed = 0) noexcept
{
    return ::qHash(std::to_underlying(action), seed);
}

} // namespace UpdatePolicy

} // namespace RorUdad
