#include "vault/KeychainSessionVault.h"

#include "vault/SessionVault.h"

#include "time/Clock.h"

#include <QLoggingCategory>

namespace VorlaShell {

namespace {
Q_LOGGING_CATEGORY(lcVault, "ai.vorla.desktop.vault")
}

void KeychainSessionVault::restore(VorlaCore::CookieStorage* storage)
{
    const VorlaCore::Clock& clock = VorlaCore::Clock::system();
    const VorlaCore::Clock::Duration start = clock.elapsed();
    SessionVault::restore(storage);
    qCDebug(lcVault) << "restore took" << (clock.elapsed() - start).count() << "ms";
}

void KeychainSessionVault::save(VorlaCore::CookieStorage* storage)
{
    SessionVault::save(storage);
}

} // namespace VorlaShell
